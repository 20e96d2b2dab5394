#include <gtest/gtest.h>

#include <string>

#include "net/HttpCaching.h"

namespace {

// 1323248765 is Wed, 07 Dec 2011 09:06:05 GMT.
constexpr std::int64_t kDate = 1323248765;
const std::string kDateLine = "Date: Wed, 07 Dec 2011 09:06:05 GMT\r\n";

struct RuleCase {
    const char* name;
    std::string block;
    std::int64_t ceiling;  // the kind's longest lifetime
    bool storable;
    std::int64_t lifetime;  // freshUntil - now
};

class CacheRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CacheRules, FollowTheResponseHeaders) {
    const RuleCase& c = GetParam();
    const CacheRule rule = ReadCacheRule(c.block, kDate, c.ceiling);
    EXPECT_EQ(rule.storable, c.storable);
    if (c.storable) {
        EXPECT_EQ(rule.freshUntil - kDate, c.lifetime);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, CacheRules,
    ::testing::Values(
        RuleCase{"MaxAgeWinsOverExpires",
                 "HTTP/1.1 200 OK\r\n" + kDateLine +
                     "Cache-Control: public, max-age=60\r\nExpires: Thu, 08 Dec 2011 09:06:05 GMT\r\n\r\n",
                 300, true, 60},
        RuleCase{"ExpiresAgainstDate",
                 "HTTP/1.1 200 OK\r\n" + kDateLine + "Expires: Wed, 07 Dec 2011 09:07:05 GMT\r\n\r\n", 300, true, 60},
        RuleCase{"AnUnreadableExpiresIsExpired",
                 "HTTP/1.1 200 OK\r\n" + kDateLine + "Expires: 0\r\nETag: \"a\"\r\n\r\n", 3600, true, 0},
        RuleCase{"AgeOfLastModifiedGuessedUpToTheCeiling",
                 "HTTP/1.1 200 OK\r\n" + kDateLine + "Last-Modified: Wed, 07 Dec 2011 08:06:05 GMT\r\n\r\n", 3600, true,
                 360},
        RuleCase{"CeilingCapsTheGuess",
                 "HTTP/1.1 200 OK\r\n" + kDateLine + "Last-Modified: Sat, 01 Jan 2000 00:00:00 GMT\r\n\r\n", 300, true,
                 300},
        RuleCase{"NoGuessKeepsTheValidatorOnly",
                 "HTTP/1.1 200 OK\r\n" + kDateLine + "Last-Modified: Sat, 01 Jan 2000 00:00:00 GMT\r\n\r\n", 0, true,
                 0},
        RuleCase{"NoCacheAlwaysAsks", "HTTP/1.1 200 OK\r\ncache-control: max-age=600, No-Cache\r\nETag: \"a\"\r\n\r\n",
                 3600, true, 0},
        RuleCase{"NoStoreForbids", "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nETag: \"a\"\r\n\r\n", 3600, false, 0},
        RuleCase{"NothingToReuseWithoutFreshnessOrValidator", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", 3600,
                 false, 0},
        RuleCase{"HugeMaxAgeStopsAtTheCeiling", "HTTP/1.1 200 OK\r\nCache-Control: max-age=315360000\r\n\r\n", 300,
                 true, 300},
        RuleCase{"MaxAgePastAnyNumberSaturates",
                 "HTTP/1.1 200 OK\r\nCache-Control: max-age=99999999999999999999999\r\n\r\n", 86400, true, 86400},
        RuleCase{"FarExpiresStopsAtTheCeiling",
                 "HTTP/1.1 200 OK\r\n" + kDateLine + "Expires: Thu, 31 Dec 2099 23:59:59 GMT\r\n\r\n", 86400, true,
                 86400},
        RuleCase{"NegativeMaxAgeIsStale", "HTTP/1.1 200 OK\r\nCache-Control: max-age=-5\r\nETag: \"a\"\r\n\r\n", 300,
                 true, 0},
        RuleCase{"AgeIsSubtracted", "HTTP/1.1 200 OK\r\nCache-Control: max-age=600\r\nAge: 100\r\n\r\n", 86400, true,
                 500},
        RuleCase{"AgePastTheLifetimeIsStale",
                 "HTTP/1.1 200 OK\r\nCache-Control: max-age=60\r\nAge: 99999999999999999999\r\nETag: \"a\"\r\n\r\n",
                 300, true, 0},
        RuleCase{"NoCeilingNeverFresh", "HTTP/1.1 200 OK\r\nCache-Control: max-age=600\r\nETag: \"a\"\r\n\r\n", 0, true,
                 0},
        RuleCase{"VaryStarForbids", "HTTP/1.1 200 OK\r\nVary: *\r\nCache-Control: max-age=60\r\n\r\n", 300, false, 0},
        RuleCase{"VaryOnTheEncodingIsKept",
                 "HTTP/1.1 200 OK\r\nVary: accept-encoding\r\nCache-Control: max-age=60\r\n\r\n", 300, true, 60},
        RuleCase{"VaryOnAnyOtherHeaderForbids",
                 "HTTP/1.1 200 OK\r\nVary: Accept-Encoding, Cookie\r\nCache-Control: max-age=60\r\n\r\n", 300, false,
                 0},
        RuleCase{"AnErrorIsNotKept", "HTTP/1.1 404 Not Found\r\nCache-Control: max-age=60\r\n\r\n", 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Revalidation, AsksWithTheValidatorsAndTakesTheNewHeadersOfA304) {
    CacheRule stored;
    stored.etag = "\"v1\"";
    stored.lastModified = "Wed, 07 Dec 2011 09:06:05 GMT";
    EXPECT_EQ(ConditionalRequestLines(stored),
              (std::vector<std::string>{"If-None-Match: \"v1\"", "If-Modified-Since: Wed, 07 Dec 2011 09:06:05 GMT"}));
    EXPECT_TRUE(ConditionalRequestLines(CacheRule{}).empty());
    CacheRule hostile;
    hostile.etag = "\"a\"\rX-Injected: 1";
    hostile.lastModified = "Wed, 07 Dec 2011 09:06:05 GMT";
    EXPECT_EQ(ConditionalRequestLines(hostile),
              (std::vector<std::string>{"If-Modified-Since: Wed, 07 Dec 2011 09:06:05 GMT"}));

    const std::string merged = MergeNotModified(
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"v1\"\r\nCache-Control: no-cache\r\n\r\n",
        "HTTP/1.1 304 Not Modified\r\nCache-Control: max-age=30\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(merged, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"v1\"\r\nCache-Control: max-age=30\r\n\r\n");
    EXPECT_EQ(ResponseStatus(merged), 200);
    EXPECT_EQ(ResponseStatus("HTTP/1.1 304 Not Modified\r\n\r\n"), 304);
    EXPECT_EQ(ResponseStatus("garbage"), 0);
}

}  // namespace
