/*
 * Checks the response cache that fetches use, by driving fetches against loopback servers and
 * reading the cache's use and limits back. ValidatingServer numbers its full answers and answers
 * 304 to the latest tag, so the Revisit cases can tell a second fetch served from the cache from
 * one that was revalidated or fetched whole. Other tests shrink the limits to force memory-to-disk
 * spill and least-recently-used eviction. They also check that cut bodies and errors are not kept,
 * that one store's write steps do not grow with the row count, the store's file modes, and that a
 * lookup never creates the store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "FetchTestFixture.h"
#include "net/Fetch.h"
#include "net/ResponseCache.h"
#include "platform/DataHome.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

class FetchCacheTest : public FetchTest {
protected:
    // Hands empty limits back before the base fixture tears down, so limits shrunk by one test do
    // not carry into the next one.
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
              // The tag follows the current count. After the first full answer versions_ is 1 and
              // the tag is "v1", so a request holding "v1" gets a 304 and the count stays 1.
              // Before any answer the tag is "v0", which no request can hold.
              const std::string tag = "\"v" + std::to_string(versions_) + "\"";
              // Matching the whole header line with its CRLF means a request holding an older tag,
              // or only part of this one, gets a full answer.
              if (request.head.find("If-None-Match: " + tag + "\r\n") != std::string::npos) {
                  SendAll(fd, HttpResponse("HTTP/1.1 304 Not Modified", "", "ETag: " + tag + "\r\n"));
                  return;
              }
              // The count rises before the body and ETag are built, so the first full answer is
              // "version 1" with tag "v1", followed by the caller's headers.
              ++versions_;
              SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "version " + std::to_string(versions_),
                                       "ETag: \"v" + std::to_string(versions_) + "\"\r\n" + headers_));
          }) {}

    LoopbackServer& Server() { return server_; }

private:
    const std::string headers_;
    // Counts full answers and decides which tag earns a 304; only the handler reads or changes it.
    std::atomic<int> versions_{0};
    // Declared last, so headers_ and versions_ are built before the server and its handler exist,
    // and are destroyed only after the server is.
    LoopbackServer server_;
};

struct RevisitCase {
    const char* name;
    std::string headers;
    bool picture;
    // Carried lines are matched with their CRLF, so each entry must be a whole header line.
    std::vector<std::string> secondRequest;  // header lines it must carry; empty: no request at all
    // Whether the second request must carry If-None-Match; the check fails both when it is missing
    // and when it is sent unasked.
    bool conditional;
    // What the second fetch must return: "version 1" when the kept copy is used or confirmed by a
    // 304, "version 2" when it is fetched whole.
    const char* secondBody;
};

class Revisit : public FetchCacheTest, public ::testing::WithParamInterface<RevisitCase> {};

TEST_P(Revisit, UsesAFreshCopyAsksAboutAStaleOneAndNeverKeepsWhatIsForbidden) {
    const RevisitCase& c = GetParam();
    ValidatingServer site(c.headers);
    const std::string address = site.Server().Address("/thing");
    // Pictures and site pages go through different fetch calls, so each case states which kind it
    // revisits.
    const auto fetch = [&] { return c.picture ? FetchOnePicture(address) : FetchPage(address, FetchKind::SitePage); };
    EXPECT_EQ(fetch(), "version 1");
    EXPECT_EQ(fetch(), c.secondBody);
    const auto requests = site.Server().Requests();
    // Only a case that asks for neither carried lines nor a conditional request expects the cache
    // to answer alone. ForbiddenIsFetchedWhole lists a line, so it goes on to the two-request
    // checks.
    if (c.secondRequest.empty() && !c.conditional) {
        EXPECT_EQ(requests.size(), 1u);
        return;
    }
    ASSERT_EQ(requests.size(), 2u);
    // Compares presence with the flag, so an If-None-Match on an unconditional refetch fails the
    // case as well.
    EXPECT_EQ(requests[1].head.find("If-None-Match") != std::string::npos, c.conditional);
    for (const std::string& line : c.secondRequest)
        EXPECT_NE(requests[1].head.find(line + "\r\n"), std::string::npos) << line;
}

// In the third case no-cache forces a question; the server sees "v1", answers 304, and the kept
// "version 1" comes back. In the fourth, no-store makes the second fetch a full one, so the
// server's count reaches 2.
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

TEST_F(FetchCacheTest, TheUpdatePageIsNeverKeptAndAlwaysAskedForWhole) {
    // Even a very long max-age together with a Last-Modified date must not let an update page be
    // kept.
    ValidatingServer site("Cache-Control: max-age=315360000\r\nLast-Modified: Wed, 07 Dec 2011 09:06:05 GMT\r\n");
    const std::string address = site.Server().Address("/update.html");
    EXPECT_EQ(FetchPageText(address, FetchKind::UpdatePage), "version 1");
    EXPECT_EQ(FetchPageText(address, FetchKind::UpdatePage), "version 2");
    ASSERT_EQ(site.Server().Requests().size(), 2u);
    EXPECT_EQ(site.Server().Requests()[1].head.find("If-None-Match"), std::string::npos);
    // Both counters at zero show the update page was never stored, not just stored and then passed
    // over.
    EXPECT_EQ(ResponseCacheUse().diskBytes, 0);
    EXPECT_EQ(ResponseCacheUse().memoryBytes, 0);
}

TEST_F(FetchCacheTest, KeepsOnDiskWhatMemoryHasNoRoomForAndLetsTheLeastRecentlyUsedGo) {
    // Memory too small for any response; the disk holds about two of them.
    SetResponseCacheLimitsForTesting({1, 1800});
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        SendAll(fd, HttpResponse("HTTP/1.1 200 OK", request.target + std::string(600, '.'),
                                 "Cache-Control: max-age=600\r\n"));
    });
    // Counts the requests that reached the server, so any fetch the cache answers leaves it
    // unchanged.
    const auto requested = [&] { return server.Requests().size(); };
    const std::string a = server.Address("/a"), b = server.Address("/b"), c = server.Address("/c");
    EXPECT_EQ(FetchOnePicture(a), "/a" + std::string(600, '.'));
    EXPECT_EQ(FetchOnePicture(a), "/a" + std::string(600, '.'));
    EXPECT_EQ(requested(), 1u);
    FetchOnePicture(b);
    FetchOnePicture(a);  // a is now used more recently than b
    // With room for about two, storing c pushes out b, the one least recently used, since a was
    // touched after it.
    FetchOnePicture(c);  // b leaves
    EXPECT_EQ(requested(), 3u);
    FetchOnePicture(a);
    FetchOnePicture(c);
    EXPECT_EQ(requested(), 3u);
    // Eviction runs in the background, so the writes must finish before b is fetched again.
    // Otherwise the fourth request could depend on timing.
    ASSERT_TRUE(FinishResponseCacheWrites(5s));  // b leaves in the background
    FetchOnePicture(b);
    EXPECT_EQ(requested(), 4u);
    EXPECT_LE(ResponseCacheUse().diskBytes, ResponseCacheLimits().diskBytes);
    // Memory stays empty because its one-byte limit admits no response.
    EXPECT_EQ(ResponseCacheUse().memoryBytes, 0);
}

TEST_F(FetchCacheTest, KeepsNothingOfACutBodyOrAnError) {
    // "/cut" declares 100 bytes but sends 4, and "/missing" is a 404. Both carry max-age=600, so
    // only a refusal to keep them explains a second request.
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
    // Two paths, each fetched twice with nothing served from the cache, makes 4 requests.
    EXPECT_EQ(server.Requests().size(), 4u);
}

// The disk work of one more store, once the store holds `rows` responses
// and, when `full`, has room for no more.
std::int64_t StoreWorkWhenHolding(int rows, bool full) {
    // Each call starts from an empty store, so rows kept by an earlier call do not change the
    // count.
    ResetResponseCacheForTesting();
    constexpr std::int64_t rowBytes = 3300;
    // When full, the disk limit is exactly rows times (rowBytes + 40). For 10 rows that is 33400,
    // so the extra store must push one row out. Otherwise 64 MiB leaves ample room.
    SetResponseCacheLimitsForTesting({1, full ? rows * (rowBytes + 40) : std::int64_t{64} << 20});
    const auto keep = [](int n) {
        // Adding 100000 keeps every name the same length: n=0 gives 100000.jpg and n=3000 gives
        // 103000.jpg. Row size therefore does not vary with n.
        const std::string url = "http://127.0.0.1/thumb/" + std::to_string(100000 + n) + ".jpg";
        KeepStoredResponse(
            url, StoredResponse{std::string(rowBytes, 'x'), "HTTP/1.1 200 OK\r\n\r\n", CacheRule{true, 1, "", ""}});
    };
    for (int n = 0; n < rows; ++n)
        keep(n);
    // Only the steps of the final store are measured; the filling stores before it are excluded.
    const std::int64_t before = ResponseCacheWriteStepsForTesting();
    keep(rows);
    return ResponseCacheWriteStepsForTesting() - before;
}

TEST_F(FetchCacheTest, AStoreCostsTheSameWhateverTheStoreHolds) {
    const std::int64_t roomy = StoreWorkWhenHolding(10, false);
    // 10 rows and 3000 rows must cost exactly the same steps, so a store must not scan what is
    // already kept.
    EXPECT_EQ(StoreWorkWhenHolding(3000, false), roomy);
    const std::int64_t fullOfFew = StoreWorkWhenHolding(10, true);
    const std::int64_t fullOfMany = StoreWorkWhenHolding(3000, true);
    EXPECT_EQ(fullOfMany, fullOfFew);
    // Beyond the store itself, a full store finds and deletes one row: a
    // few statements, never a pass over the rows.
    EXPECT_LE(fullOfMany, roomy * 4);
    EXPECT_LE(ResponseCacheUse().diskBytes, ResponseCacheLimits().diskBytes);
}

// lstat reports a symlink's own mode rather than its target's. The mask keeps the permission bits,
// and a missing path gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(FetchCacheTest, TheStoreIsTheUsersAloneAndAPlantedRowIsNeitherReadNorTrusted) {
    // The store sits in the program's folder under the user's cache home.
    const std::string folder = UserCacheHome() + "/墨川手机视频";
    const std::string file = folder + "/http-cache.sqlite";
    KeepStoredResponse("http://127.0.0.1/kept.jpg",
                       StoredResponse{"picture", "HTTP/1.1 200 OK\r\n\r\n", CacheRule{true, 1, "", ""}});
    // The store's files exist only once the background write has finished.
    ASSERT_TRUE(FinishResponseCacheWrites(5s));
    EXPECT_EQ(ModeOf(folder), 0700u);
    // The main file and the two companion files SQLite creates in write-ahead mode must each be
    // readable by the owner alone.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(ModeOf(file + suffix), 0600u) << suffix;

    // A row whose body is past a picture's limit, with a size column that
    // says it is small.
    CloseResponseCacheForTesting();
    // The planted body is a 9 MiB zeroblob, past the picture limit passed in below.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO responses VALUES ('http://127.0.0.1/planted.jpg', zeroblob(9 * 1048576), "
                           "'HTTP/1.1 200 OK\r\n\r\n', 9000000000, '', '', 1, 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // The use measure must count the planted body, so the cache has seen the row before the
    // lookup.
    EXPECT_GE(ResponseCacheUse().diskBytes, 9 * 1048576);
    // Looked up with the picture limit, the oversized row is refused rather than handed back.
    EXPECT_FALSE(FindStoredResponse("http://127.0.0.1/planted.jpg", FetchBodyLimit(FetchKind::Picture)));
    EXPECT_LT(ResponseCacheUse().diskBytes, 1048576);  // and it is gone
    // The row kept earlier through the cache's own writer still comes back, so the refusal is
    // limited to the planted row.
    EXPECT_TRUE(FindStoredResponse("http://127.0.0.1/kept.jpg", FetchBodyLimit(FetchKind::Picture)));
}

TEST_F(FetchCacheTest, ALookupMakesNoStoreAndFindsWhatTheWriterKeepsOnceItHasMadeOne) {
    // Memory keeps nothing, so every answer below comes from the disk.
    ResetResponseCacheForTesting();
    // A memory limit of 1 keeps nothing in memory; 1 MiB of disk is room enough for the one small
    // response.
    SetResponseCacheLimitsForTesting({1, std::int64_t{1} << 20});
    const std::string file = UserCacheHome() + "/墨川手机视频/http-cache.sqlite";
    const std::string url = "http://127.0.0.1/first.jpg";
    EXPECT_FALSE(FindStoredResponse(url, FetchBodyLimit(FetchKind::Picture)));
    // A failed lookup leaves no file behind, so reading alone never creates the store.
    EXPECT_FALSE(std::filesystem::exists(file));

    KeepStoredResponse(url, StoredResponse{"picture", "HTTP/1.1 200 OK\r\n\r\n", CacheRule{true, 1, "", ""}});
    // The file only appears once the background write is finished; checking earlier would race it.
    ASSERT_TRUE(FinishResponseCacheWrites(5s));
    EXPECT_TRUE(std::filesystem::exists(file));
    const auto found = FindStoredResponse(url, FetchBodyLimit(FetchKind::Picture));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->body, "picture");
}

}  // namespace
