/*
 * Tests of FetchPictures against local loopback servers: per-host concurrency and keep-alive reuse
 * across pages, empty bodies for failed pictures, the give-up deadline and stopping when onFetched
 * returns false. Each test builds a server whose handler shapes the replies, runs one batch, then
 * checks the recorded calls and the server's connection counts. The fixture restores the
 * process-wide fetch settings after each test, so tests may change the per-host limit freely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "FetchTestFixture.h"
#include "net/Fetch.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::pair<size_t, Bytes>>;

using FetchPicturesTest = FetchTest;

// Every call of onFetched, in order.
Calls FetchAll(const std::vector<Text>& addresses, Clock::time_point giveUpAt = Clock::now() + 60s) {
    Calls calls;
    FetchPictures(
        addresses,
        [&](size_t index, Bytes body) {
            calls.emplace_back(index, std::move(body));
            return true;
        },
        giveUpAt);
    return calls;
}

std::vector<Text> Addresses(const LoopbackServer& server, const std::string& prefix, int count) {
    std::vector<Text> addresses;
    for (int i = 0; i < count; ++i)
        addresses.push_back(server.Address(prefix + std::to_string(i)));
    return addresses;
}

// Holds each answer until `width` requests wait together (or 3 s pass), so a
// fetcher that can run that many at once always does; then the later
// pictures of a page answer first.
class CrowdedServer {
public:
    explicit CrowdedServer(int width)
        : width_(width),
          server_([this](int fd, const ReceivedRequest& request) { Answer(fd, request); },
                  LoopbackServer::Connections::KeepAlive) {}

    LoopbackServer& Server() { return server_; }

private:
    // Each arrival waits for the rest of its group of `width_`. With width 6, arrivals 1 to 6 wait
    // until arrived_ reaches 6 and arrivals 7 to 12 until it reaches 12. The 3 s timeout keeps a
    // fetcher that runs fewer at once from hanging.
    void Answer(int fd, const ReceivedRequest& request) {
        std::unique_lock lock(mutex_);
        const int arrival = ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, 3s, [&] { return arrived_ >= (arrival - 1) / width_ * width_ + width_; });
        lock.unlock();
        const int number = std::stoi(request.target.substr(request.target.rfind('/') + 1));
        // The delay shrinks as the number in the path grows: /p1/0 sleeps 60 ms and /p1/11 sleeps
        // 38 ms. Replies within a group therefore come back out of page order.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (30 - number % 30)));
        SendAll(fd, KeptAliveResponse("HTTP/1.1 200 OK", "picture " + request.target));
    }

    const int width_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    LoopbackServer server_;
};

class HostLimit : public FetchPicturesTest, public ::testing::WithParamInterface<int> {};

TEST_P(HostLimit, FetchesThatManyAtOnceOnTheCallingThreadAndReusesTheConnectionsForTheNextPage) {
    const int limit = GetParam();
    // The 6 case sets nothing, so it runs under the limit the process already has. After the 2
    // case, the fixture's TearDown puts the setting back.
    if (limit != 6)
        SetFetchConnectionsPerHost(limit);
    CrowdedServer crowded(limit);
    LoopbackServer& server = crowded.Server();
    std::atomic<int> hookCalls{0};
    SetFetchWaitHook([&] { hookCalls.fetch_add(1); });

    const auto firstPage = Addresses(server, "/p1/", 12);
    std::vector<int> seen(firstPage.size(), 0);
    const auto caller = std::this_thread::get_id();
    bool onCaller = true;
    FetchPictures(
        firstPage,
        [&](size_t index, Bytes body) {
            onCaller = onCaller && std::this_thread::get_id() == caller;
            ++seen.at(index);
            EXPECT_EQ(body, "picture /p1/" + std::to_string(index));
            return true;
        },
        Clock::now() + 60s);
    EXPECT_EQ(seen, std::vector<int>(firstPage.size(), 1));
    EXPECT_TRUE(onCaller);
    EXPECT_GT(hookCalls.load(), 0);
    // Because CrowdedServer holds each group until `limit` requests wait together, reaching
    // exactly `limit` open at once shows the fetcher fills every place and never exceeds it.
    EXPECT_EQ(server.MostConnectionsAtOnce(), limit);

    // The next page, from another thread as a newer load would run it.
    Calls secondPage;
    std::thread([&] { secondPage = FetchAll(Addresses(server, "/p2/", 12)); }).join();
    EXPECT_EQ(secondPage.size(), 12u);
    for (const auto& [index, body] : secondPage)
        EXPECT_EQ(body, "picture /p2/" + std::to_string(index));
    // The count of accepted connections still equals `limit` after the second page, so that page
    // opened no new connections and ran over the kept-alive ones.
    EXPECT_EQ(server.ConnectionsAccepted(), limit);
}

INSTANTIATE_TEST_SUITE_P(DefaultAndSet, HostLimit, ::testing::Values(6, 2));

TEST_F(FetchPicturesTest, GivesAFailedPictureTheEmptyBodyAndTheOthersTheirOwn) {
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        if (request.target == "/cut")
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        else
            SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "picture " + request.target));
    });
    // Each of indices 1 to 3 fails differently: 1 has a port with nothing listening, 2 is an
    // address with no host, and 3 announces 1000 body bytes but sends none.
    const std::vector<Text> addresses = {server.Address("/a"),
                                         "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/refused", "/no/host",
                                         server.Address("/cut"), server.Address("/e")};
    Calls calls = FetchAll(addresses);
    // Completion order isn't fixed here, so the calls are sorted by index before the comparison.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Calls{{0, "picture /a"}, {1, ""}, {2, ""}, {3, ""}, {4, "picture /e"}}));
}

// Pictures under /stall/ never answer, those under /late/ after 100 ms.
struct GiveUpCase {
    const char* name;
    int perHost;
    std::vector<std::string> paths;
    Calls expected;  // in the order of the calls
};

class GivingUp : public FetchPicturesTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(GivingUp, ReportsEveryPictureNotInByThenEmptyInPageOrder) {
    const GiveUpCase& c = GetParam();
    SetFetchConnectionsPerHost(c.perHost);
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        if (request.target.starts_with("/stall/")) {
            WaitForPeerClose(fd);
            return;
        }
        if (request.target.starts_with("/late/"))
            std::this_thread::sleep_for(100ms);
        SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "picture " + request.target));
    });
    std::vector<Text> addresses;
    for (const auto& path : c.paths)
        addresses.push_back(server.Address(path));
    EXPECT_EQ(FetchAll(addresses, Clock::now() + 500ms), c.expected);
}

// In "Running", /a and /late/c arrive within 500 ms and are reported in arrival order. The two
// stalled pictures follow with empty bodies in page order. In "NotYetStarted", /stall/a holds the
// one allowed connection, so /b and /c never start, and all three come back empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, GivingUp,
    ::testing::Values(GiveUpCase{"Running",
                                 6,
                                 {"/a", "/stall/b", "/late/c", "/stall/d"},
                                 {{0, "picture /a"}, {2, "picture /late/c"}, {1, ""}, {3, ""}}},
                      GiveUpCase{"NotYetStarted", 1, {"/stall/a", "/b", "/c"}, {{0, ""}, {1, ""}, {2, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchPicturesTest, CallsNoMoreOnceOnFetchedSaysNo) {
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        if (request.target == "/first")
            SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "first"));
        else
            WaitForPeerClose(fd);
    });
    int calls = 0;
    FetchPictures(
        {server.Address("/first"), server.Address("/stall/1"), server.Address("/stall/2")},
        [&](size_t index, Bytes body) {
            ++calls;
            EXPECT_EQ(index, 0u);
            EXPECT_EQ(body, "first");
            return false;
        },
        Clock::now() + 60s);
    // onFetched returned false after /first, so the two stalled pictures are never reported, not
    // even as empty bodies.
    EXPECT_EQ(calls, 1);
}

}  // namespace
