#include "downloadengine/SiteUse.h"

#include <gtest/gtest.h>

namespace {

// Only downloads that still fetch by themselves keep a site on this
// computer serving; finished, paused and failed ones wait for the user.
TEST(SiteUse, PortsOfDownloadsStillFetchingFromThisComputer) {
    struct Case {
        const char* address;
        DownloadState state;
        int port;  // 0: keeps no site serving
    };
    const Case cases[] = {
        {"http://127.0.0.1:8086/file/1/mp4/1.mp4", DownloadState::Waiting, 8086},
        {"http://localhost:9000/file/2.mp4", DownloadState::Active, 9000},
        {"http://127.0.0.1:8087/file/3.mp4", DownloadState::RetryWaiting, 8087},
        {"http://127.0.0.1:8088/file/4.mp4", DownloadState::Paused, 0},
        {"http://127.0.0.1:8089/file/5.mp4", DownloadState::Failed, 0},
        {"http://127.0.0.1:8090/file/6.mp4", DownloadState::Complete, 0},
        {"http://video.example.cn:8091/file/7.mp4", DownloadState::Active, 0},
        {"http://127.0.0.1.example.cn:8092/file/8.mp4", DownloadState::Active, 0},
    };
    std::vector<DownloadRecord> records;
    std::set<int> expected;
    for (const Case& c : cases) {
        DownloadRecord record;
        record.address = c.address;
        record.state = c.state;
        records.push_back(record);
        if (c.port != 0)
            expected.insert(c.port);
    }
    EXPECT_EQ(LoopbackPortsStillFetchedFrom(records), expected);
}

}  // namespace
