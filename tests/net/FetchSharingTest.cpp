// How fetches share one link: a page the user asked for never waits behind
// a list's pictures, and the limits judge the link rather than one share.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FetchTestFixture.h"
#include "net/Fetch.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using FetchSharingTest = FetchTest;

// Sends the body in pieces of `piece` bytes, one every `every`.
bool Trickle(int fd, const std::string& body, size_t piece, std::chrono::milliseconds every) {
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
        return false;
    for (size_t at = 0; at < body.size(); at += piece) {
        std::this_thread::sleep_for(every);
        if (!SendAll(fd, body.substr(at, piece)))
            return false;
    }
    return true;
}

TEST_F(FetchSharingTest, APageAskedForDuringAListLoadEndsBeforeThePicturesAndWithinItsOwnLimit) {
    // Every picture takes 1.5 s; the page answers at once, but may take only
    // 700 ms from the moment its transfer starts.
    SetFetchTransferLimitForTesting(FetchKind::Page, 700ms);
    LoopbackServer server(
        [](int fd, const ReceivedRequest& request) {
            if (request.target.starts_with("/pic/"))
                Trickle(fd, std::string(300, 'p'), 30, 150ms);
            else
                SendAll(fd, KeptAliveResponse("HTTP/1.1 200 OK", "detail page"));
        },
        LoopbackServer::Connections::KeepAlive);

    std::vector<Text> pictures;
    for (int i = 0; i < 12; ++i)
        pictures.push_back(server.Address("/pic/" + std::to_string(i)));
    std::atomic<int> picturesIn{0};
    std::thread listLoad([&] {
        FetchPictures(
            pictures,
            [&](size_t, Bytes) {
                ++picturesIn;
                return true;
            },
            Clock::now() + 30s);
    });
    while (server.Requests().size() < 6)
        std::this_thread::sleep_for(5ms);

    EXPECT_EQ(FetchPage(server.Address("/detail/1.html"), FetchKind::SitePage), "detail page");
    EXPECT_EQ(picturesIn.load(), 0);
    listLoad.join();
    EXPECT_EQ(picturesIn.load(), 12);
}

TEST_F(FetchSharingTest, OnASlowLinkAPictureFarFromInStartsAgainAfterThePageAndOneAlmostInIsKept) {
    // The link carries about 16 000 bytes a second. When the page is asked
    // for, the far picture is more than half in but still owes more than a
    // second; the near one owes a hundred bytes, which it sends only after
    // the page went out.
    const std::string far(60000, 'f'), near(2000, 'n');
    std::atomic<size_t> farSent{0};
    std::atomic<bool> pageSent{false};
    LoopbackServer server(
        [&](int fd, const ReceivedRequest& request) {
            if (request.target == "/pic/far") {
                SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 60000\r\n\r\n");
                for (size_t at = 0; at < far.size(); at += 400) {
                    std::this_thread::sleep_for(25ms);
                    if (!SendAll(fd, far.substr(at, 400)))
                        return;
                    farSent += 400;
                }
            } else if (request.target == "/pic/near") {
                SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + near.substr(0, 1900));
                while (!pageSent.load())
                    std::this_thread::sleep_for(5ms);
                SendAll(fd, near.substr(1900));
            } else {
                SendAll(fd, KeptAliveResponse("HTTP/1.1 200 OK", "detail page"));
                pageSent = true;
            }
        },
        LoopbackServer::Connections::KeepAlive);

    std::map<size_t, Bytes> got;
    std::thread listLoad([&] {
        FetchPictures(
            {server.Address("/pic/far"), server.Address("/pic/near")},
            [&](size_t index, Bytes body) {
                got[index] = std::move(body);
                return true;
            },
            Clock::now() + 60s);
    });
    while (farSent.load() < 34000)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(FetchPage(server.Address("/detail/1.html"), FetchKind::SitePage), "detail page");
    listLoad.join();

    EXPECT_EQ(got[0], far);
    EXPECT_EQ(got[1], near);
    std::map<std::string, int> asked;
    for (const ReceivedRequest& request : server.Requests())
        ++asked[request.target];
    EXPECT_EQ(asked["/pic/far"], 2);
    EXPECT_EQ(asked["/pic/near"], 1);
}

TEST_F(FetchSharingTest, OnALinkWithRoomForOnePictureTheNextIsAskedForWhileTheLastBytesOfTheOneBeforeCome) {
    // One link of 4 000 bytes a second, every connection's pieces in turn,
    // for pictures of 9 000: one at a time.
    const std::string body(9000, 'p');
    std::mutex link;
    std::mutex mutex;
    std::vector<std::string> events;
    const auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    LoopbackServer server(
        [&](int fd, const ReceivedRequest& request) {
            note("asked " + request.target);
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n");
            for (size_t at = 0; at < body.size(); at += 200) {
                std::lock_guard carried(link);
                std::this_thread::sleep_for(50ms);
                if (!SendAll(fd, body.substr(at, 200)))
                    return;
            }
            note("sent " + request.target);
        },
        LoopbackServer::Connections::KeepAlive);

    std::map<size_t, Bytes> got = FetchEveryPicture({server.Address("/pic/0"), server.Address("/pic/1")}, 30s);
    EXPECT_EQ(got[0], body);
    EXPECT_EQ(got[1], body);
    // Both start before the link is judged; then the second waits for the
    // first, and is asked for again before the first is all sent.
    std::lock_guard lock(mutex);
    const auto sentFirst = std::find(events.begin(), events.end(), "sent /pic/0");
    ASSERT_NE(sentFirst, events.end());
    EXPECT_EQ(std::count(events.begin(), sentFirst, "asked /pic/1"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "sent /pic/1"), 1);
}

TEST_F(FetchSharingTest, LimitsCutTheStalledTransferAndLeaveThoseThatShareTheLinkAndProgress) {
    // Each picture alone runs at 400 bytes a second, below the floor of one
    // transfer, and longer than the picture limit; six together are well
    // above the floor. One picture stalls after its first bytes.
    SetFetchTransferLimitForTesting(FetchKind::Picture, 400ms);
    SetFetchSpeedFloorForTesting(1000, 1s);
    SetFetchIdleLimitForTesting(600ms);
    const std::string body(600, 'x');
    LoopbackServer server(
        [&](int fd, const ReceivedRequest& request) {
            if (request.target == "/stall") {
                SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\nxxxxxxxxxx");
                WaitForPeerClose(fd, 10s);
                return;
            }
            Trickle(fd, body, 20, 50ms);
        },
        LoopbackServer::Connections::KeepAlive);
    std::vector<Text> addresses;
    for (int i = 0; i < 5; ++i)
        addresses.push_back(server.Address("/pic/" + std::to_string(i)));
    addresses.push_back(server.Address("/stall"));

    std::map<size_t, Bytes> got = FetchEveryPicture(addresses, 30s);
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(got[i], body) << i;
    EXPECT_EQ(got[5], "xxxxxxxxxx");
}

// Which of the requests a server holds it answers once it holds as many as
// the fetcher should have running.
enum class AnswerOrder {
    Together,      // every one held, as a round of equal replies comes back
    OldestAlone,   // one at a time, so each reply frees one place
    AllButNewest,  // all but one, which comes back with the next round
};

// A server whose link keeps up with anything: it answers nothing until it
// holds every request the fetcher should have running (`width`, or all still
// to come), then answers in the given order. A fetcher that leaves a place
// unused finds its requests held; after `patience` with nothing new the
// server answers what it holds anyway and counts a shortfall.
class RoundServer {
public:
    RoundServer(int width, int total, AnswerOrder order)
        : width_(width),
          total_(total),
          order_(order),
          server_([this](int fd, const ReceivedRequest& request) { Answer(fd, request); },
                  LoopbackServer::Connections::KeepAlive) {}

    LoopbackServer& Server() { return server_; }
    int MostHeld() {
        std::lock_guard lock(mutex_);
        return mostHeld_;
    }
    int Shortfalls() {
        std::lock_guard lock(mutex_);
        return shortfalls_;
    }

private:
    static constexpr auto patience = 2s;

    void Answer(int fd, const ReceivedRequest& request) {
        std::unique_lock lock(mutex_);
        const int arrival = ++arrived_;
        held_.push_back(arrival);
        mostHeld_ = std::max(mostHeld_, static_cast<int>(held_.size()));
        ReleaseWhenFull();
        while (!released_.count(arrival))
            if (changed_.wait_for(lock, patience) == std::cv_status::timeout && !released_.count(arrival)) {
                ++shortfalls_;
                Release(held_.size());
            }
        lock.unlock();
        SendAll(fd, KeptAliveResponse("HTTP/1.1 200 OK", "picture " + request.target));
    }

    // Near the end fewer are due than the width, so one answer may leave
    // the server holding all still due.
    void ReleaseWhenFull() {
        while (!held_.empty() && held_.size() >= static_cast<size_t>(std::min(width_, total_ - answered_))) {
            switch (order_) {
                case AnswerOrder::Together: Release(held_.size()); break;
                case AnswerOrder::OldestAlone: Release(1); break;
                case AnswerOrder::AllButNewest: Release(std::max<size_t>(1, held_.size() - 1)); break;
            }
        }
    }

    // Answers the oldest `count` held.
    void Release(size_t count) {
        for (; count > 0 && !held_.empty(); --count) {
            released_.insert(held_.front());
            held_.pop_front();
            ++answered_;
        }
        changed_.notify_all();
    }

    const int width_;
    const int total_;
    const AnswerOrder order_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> held_;
    std::set<int> released_;
    int arrived_ = 0;
    int answered_ = 0;
    int mostHeld_ = 0;
    int shortfalls_ = 0;
    LoopbackServer server_;
};

struct RoundCase {
    const char* name;
    AnswerOrder order;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class PicturesOnALinkThatKeepsUp : public FetchSharingTest, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(PicturesOnALinkThatKeepsUp, RunSixAtATimeFromTheFirstRoundToTheLastWhateverOrderTheRepliesComeIn) {
    // The fetcher looks at its limits only when its connections bring
    // something: a place a reply freed must be taken on that reply, not at
    // a later look, or the server waits and the pictures do not all come.
    SetFetchCheckIntervalForTesting(60s);
    constexpr int pictures = 20;
    RoundServer round(FetchConnectionsPerHost(), pictures, GetParam().order);
    std::vector<Text> addresses;
    for (int i = 0; i < pictures; ++i)
        addresses.push_back(round.Server().Address("/pic/" + std::to_string(i)));

    std::map<size_t, Bytes> got = FetchEveryPicture(addresses, 20s);
    ASSERT_EQ(got.size(), static_cast<size_t>(pictures));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], "picture /pic/" + std::to_string(i)) << i;
    EXPECT_EQ(round.MostHeld(), 6);
    EXPECT_EQ(round.Shortfalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, PicturesOnALinkThatKeepsUp,
                         ::testing::Values(RoundCase{"Together", AnswerOrder::Together},
                                           RoundCase{"OldestAlone", AnswerOrder::OldestAlone},
                                           RoundCase{"AllButNewest", AnswerOrder::AllButNewest}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
