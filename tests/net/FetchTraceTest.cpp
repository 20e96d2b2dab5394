/*
 * Tests the lines the fetcher writes to the trace sink. The fixture captures those lines in a list
 * guarded by a mutex. One test checks that a refused fetch and a fetch cut off for being idle each
 * leave exactly one line naming the address. The other checks that a complete answer leaves none.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FetchTestFixture.h"
#include "net/Fetch.h"
#include "platform/Processes.h"
#include "platform/Trace.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

class FetchTrace : public FetchTest {
protected:
    void SetUp() override {
        FetchTest::SetUp();
        SetTraceSinkForTesting([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    void TearDown() override {
        // The sink is cleared before the base TearDown, so no capture lambda can run on this
        // fixture once it is torn down.
        SetTraceSinkForTesting({});
        FetchTest::TearDown();
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A fetch that gives an empty list says why, naming its address.
TEST_F(FetchTrace, AFailedFetchSaysWhy) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(FindFreeLoopbackPort()) + "/list";
    EXPECT_TRUE(FetchPage(refused, FetchKind::Page).empty());

    LoopbackServer silent([](int, const ReceivedRequest&) { std::this_thread::sleep_for(1s); });
    // The handler sleeps for 1 s without answering, so the 100 ms idle limit ends the fetch first
    // and gives the "idle too long" reason.
    SetFetchIdleLimitForTesting(100ms);
    EXPECT_TRUE(FetchPage(silent.Address("/silent"), FetchKind::Page).empty());

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with start 0 returning 0 checks that the line begins with this text. The reason for a
    // refused connection that follows the prefix is not checked.
    EXPECT_EQ(lines[0].rfind("mochuan: fetch: " + refused + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "mochuan: fetch: " + silent.Address("/silent") + ": idle too long");
}

TEST_F(FetchTrace, AWholeAnswerLeavesNoLine) {
    LoopbackServer site([](int fd, const ReceivedRequest&) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        EXPECT_EQ(::write(fd, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    });
    EXPECT_EQ(FetchPageText(site.Address("/"), FetchKind::Page), "ok");
    EXPECT_TRUE(Lines().empty());
}

}  // namespace
