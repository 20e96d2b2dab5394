// How fetches share one link: a page the user asked for never waits behind
// a list's pictures, and the limits judge the link rather than one share.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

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

    std::map<size_t, Bytes> got;
    FetchPictures(
        {server.Address("/pic/0"), server.Address("/pic/1")},
        [&](size_t index, Bytes picture) {
            got[index] = std::move(picture);
            return true;
        },
        Clock::now() + 30s);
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

    std::map<size_t, Bytes> got;
    FetchPictures(
        addresses,
        [&](size_t index, Bytes picture) {
            got[index] = std::move(picture);
            return true;
        },
        Clock::now() + 30s);
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(got[i], body) << i;
    EXPECT_EQ(got[5], "xxxxxxxxxx");
}

}  // namespace
