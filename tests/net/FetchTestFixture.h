#pragma once
// Each fetcher test leaves the process-wide settings as the program has them.

#include <gtest/gtest.h>

#include <chrono>

#include "net/Fetch.h"
#include "net/FetchSettings.h"

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override { connectionsPerHost_ = FetchConnectionsPerHost(); }
    void TearDown() override {
        using namespace std::chrono_literals;
        SetFetchWaitHook(nullptr);
        SetFetchIdleLimitForTesting(0ms);
        for (FetchKind kind : {FetchKind::Page, FetchKind::Picture, FetchKind::UpdatePage})
            SetFetchTransferLimitForTesting(kind, 0ms);
        SetFetchSpeedFloorForTesting(0, 0s);
        SetFetchCaFileForTesting({});
        SetFetchConnectionsPerHost(connectionsPerHost_);
    }

private:
    int connectionsPerHost_ = 0;
};
