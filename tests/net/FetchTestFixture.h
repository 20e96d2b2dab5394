#pragma once
// Each fetcher test leaves the process-wide settings as the program has them.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "net/Fetch.h"
#include "net/FetchSettings.h"

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override { connectionsPerHost_ = FetchConnectionsPerHost(); }
    void TearDown() override {
        using namespace std::chrono_literals;
        SetFetchWaitHook(nullptr);
        SetFetchIdleLimitForTesting(0ms);
        SetFetchCheckIntervalForTesting(0ms);
        for (FetchKind kind : {FetchKind::Page, FetchKind::Picture, FetchKind::UpdatePage})
            SetFetchTransferLimitForTesting(kind, 0ms);
        SetFetchSpeedFloorForTesting(0, 0s);
        SetFetchCaFileForTesting({});
        SetFetchConnectionsPerHost(connectionsPerHost_);
    }

private:
    int connectionsPerHost_ = 0;
};

// One picture through the picture batch, as a list load fetches it: its body,
// or the empty body when it failed.
inline Bytes FetchOnePicture(const std::string& address) {
    using namespace std::chrono_literals;
    Bytes got;
    FetchPictures(
        {address},
        [&](size_t, Bytes body) {
            got = std::move(body);
            return true;
        },
        std::chrono::steady_clock::now() + 60s);
    return got;
}
