#pragma once
// Each fetcher test leaves the process-wide settings as the program has them.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// The pictures through one picture batch, as a list load fetches them: each
// body by its index, the empty body for one that failed.
inline std::map<size_t, Bytes> FetchEveryPicture(const std::vector<Text>& addresses,
                                                 std::chrono::steady_clock::duration limit) {
    std::map<size_t, Bytes> got;
    FetchPictures(
        addresses,
        [&](size_t index, Bytes picture) {
            got[index] = std::move(picture);
            return true;
        },
        std::chrono::steady_clock::now() + limit);
    return got;
}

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
