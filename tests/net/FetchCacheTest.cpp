#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "FetchTestFixture.h"
#include "net/Fetch.h"
#include "net/ResponseCache.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

class FetchCacheTest : public FetchTest {
protected:
    void TearDown() override {
        SetResponseCacheLimitsForTesting({});
        FetchTest::TearDown();
    }
};

// Answers "version N" (N counting the full answers) with the given headers,
// and 304 to a request that holds the tag of the latest version.
class ValidatingServer {
public:
    explicit ValidatingServer(std::string headers)
        : headers_(std::move(headers)), server_([this](int fd, const ReceivedRequest& request) {
              const std::string tag = "\"v" + std::to_string(versions_) + "\"";
              if (request.head.find("If-None-Match: " + tag + "\r\n") != std::string::npos) {
                  SendAll(fd, HttpResponse("HTTP/1.1 304 Not Modified", "", "ETag: " + tag + "\r\n"));
                  return;
              }
              ++versions_;
              SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "version " + std::to_string(versions_),
                                       "ETag: \"v" + std::to_string(versions_) + "\"\r\n" + headers_));
          }) {}

    LoopbackServer& Server() { return server_; }

private:
    const std::string headers_;
    std::atomic<int> versions_{0};
    LoopbackServer server_;
};

struct RevisitCase {
    const char* name;
    std::string headers;
    bool picture;
    std::vector<std::string> secondRequest;  // header lines it must carry; empty: no request at all
    bool conditional;
    const char* secondBody;
};

class Revisit : public FetchCacheTest, public ::testing::WithParamInterface<RevisitCase> {};

TEST_P(Revisit, UsesAFreshCopyAsksAboutAStaleOneAndNeverKeepsWhatIsForbidden) {
    const RevisitCase& c = GetParam();
    ValidatingServer site(c.headers);
    const std::string address = site.Server().Address("/thing");
    const auto fetch = [&] { return c.picture ? FetchOnePicture(address) : FetchPage(address, FetchKind::SitePage); };
    EXPECT_EQ(fetch(), "version 1");
    EXPECT_EQ(fetch(), c.secondBody);
    const auto requests = site.Server().Requests();
    if (c.secondRequest.empty() && !c.conditional) {
        EXPECT_EQ(requests.size(), 1u);
        return;
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].head.find("If-None-Match") != std::string::npos, c.conditional);
    for (const std::string& line : c.secondRequest)
        EXPECT_NE(requests[1].head.find(line + "\r\n"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, Revisit,
    ::testing::Values(
        RevisitCase{"FreshPictureIsNotAskedFor", "Cache-Control: max-age=600\r\n", true, {}, false, "version 1"},
        RevisitCase{"OldPictureIsFreshByItsAge",
                    "Last-Modified: Wed, 07 Dec 2011 09:06:05 GMT\r\n",
                    true,
                    {},
                    false,
                    "version 1"},
        RevisitCase{"StalePageIsAskedAboutAnd304GivesTheKeptBody",
                    "Last-Modified: Wed, 07 Dec 2011 09:06:05 GMT\r\nCache-Control: no-cache\r\n",
                    false,
                    {"If-None-Match: \"v1\"", "If-Modified-Since: Wed, 07 Dec 2011 09:06:05 GMT"},
                    true,
                    "version 1"},
        RevisitCase{"ForbiddenIsFetchedWhole",
                    "Cache-Control: no-store\r\n",
                    true,
                    {"Accept-Language: zh-cn"},
                    false,
                    "version 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchCacheTest, TheUpdatePageIsAlwaysAskedAbout) {
    ValidatingServer site("Last-Modified: Wed, 07 Dec 2011 09:06:05 GMT\r\n");
    const std::string address = site.Server().Address("/update.html");
    EXPECT_EQ(FetchPageText(address, FetchKind::UpdatePage), "version 1");
    EXPECT_EQ(FetchPageText(address, FetchKind::UpdatePage), "version 1");
    ASSERT_EQ(site.Server().Requests().size(), 2u);
    EXPECT_NE(site.Server().Requests()[1].head.find("If-None-Match: \"v1\""), std::string::npos);
}

TEST_F(FetchCacheTest, KeepsOnDiskWhatMemoryHasNoRoomForAndLetsTheLeastRecentlyUsedGo) {
    // Memory too small for any response; the disk holds about two of them.
    SetResponseCacheLimitsForTesting({1, 1800});
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        SendAll(fd, HttpResponse("HTTP/1.1 200 OK", request.target + std::string(600, '.'),
                                 "Cache-Control: max-age=600\r\n"));
    });
    const auto requested = [&] { return server.Requests().size(); };
    const std::string a = server.Address("/a"), b = server.Address("/b"), c = server.Address("/c");
    EXPECT_EQ(FetchOnePicture(a), "/a" + std::string(600, '.'));
    EXPECT_EQ(FetchOnePicture(a), "/a" + std::string(600, '.'));
    EXPECT_EQ(requested(), 1u);
    FetchOnePicture(b);
    FetchOnePicture(a);  // a is now used more recently than b
    FetchOnePicture(c);  // b leaves
    EXPECT_EQ(requested(), 3u);
    FetchOnePicture(a);
    FetchOnePicture(c);
    EXPECT_EQ(requested(), 3u);
    FetchOnePicture(b);
    EXPECT_EQ(requested(), 4u);
    EXPECT_LE(ResponseCacheUse().diskBytes, ResponseCacheLimits().diskBytes);
    EXPECT_EQ(ResponseCacheUse().memoryBytes, 0);
}

TEST_F(FetchCacheTest, KeepsNothingOfACutBodyOrAnError) {
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        if (request.target == "/cut")
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nCache-Control: max-age=600\r\n\r\nhalf");
        else
            SendAll(fd, HttpResponse("HTTP/1.1 404 Not Found", "gone", "Cache-Control: max-age=600\r\n"));
    });
    for (const char* path : {"/cut", "/missing"}) {
        FetchOnePicture(server.Address(path));
        FetchOnePicture(server.Address(path));
    }
    EXPECT_EQ(server.Requests().size(), 4u);
}

}  // namespace
