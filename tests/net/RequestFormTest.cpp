#include <gtest/gtest.h>

#include "net/RequestForm.h"

namespace {

const std::string acceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

TEST(RequestMethod, KeepsPostInAnyCaseAndTurnsAllElseIntoGet) {
    EXPECT_EQ(NormaliseRequestMethod("post"), "post");
    EXPECT_EQ(NormaliseRequestMethod("PoSt"), "PoSt");
    EXPECT_EQ(NormaliseRequestMethod("POST"), "POST");
    EXPECT_EQ(NormaliseRequestMethod(""), "GET");
    EXPECT_EQ(NormaliseRequestMethod("get"), "GET");
    EXPECT_EQ(NormaliseRequestMethod("POST "), "GET");
    EXPECT_EQ(NormaliseRequestMethod("PUT"), "GET");
}

TEST(RequestHeaders, AddsOnlyTheDefaultLinesWhoseNamesAreMissing) {
    EXPECT_EQ(CompleteRequestHeaders("", "http://a/b", "GET", ""),
              acceptLine + "Referer: http://a/b\r\nAccept-Language: zh-cn\r\n");
    EXPECT_EQ(CompleteRequestHeaders("rEfErEr: http://elsewhere/\r\n", "http://a/b", "GET", ""),
              "rEfErEr: http://elsewhere/\r\n" + acceptLine + "Accept-Language: zh-cn\r\n");
    EXPECT_EQ(CompleteRequestHeaders("ACCEPT: text/html\r\naccept-language: en\r\n", "http://a/", "GET", ""),
              "ACCEPT: text/html\r\naccept-language: en\r\nReferer: http://a/\r\n");
}

TEST(RequestHeaders, AddsContentLinesOnlyForAPostWithABody) {
    const std::string defaults = acceptLine + "Referer: http://a/\r\nAccept-Language: zh-cn\r\n";
    EXPECT_EQ(CompleteRequestHeaders("", "http://a/", "post", "a=1"),
              defaults + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n");
    EXPECT_EQ(CompleteRequestHeaders("", "http://a/", "POST", ""), defaults);
    EXPECT_EQ(CompleteRequestHeaders("", "http://a/", "GET", "a=1"), defaults);
}

TEST(RequestHeaders, KeepsLineBreaksOfTheAddressOutOfTheReferer) {
    const std::string text = CompleteRequestHeaders("", "http://a/x\r\nX-Evil: 1", "GET", "");
    EXPECT_NE(text.find("Referer: http://a/x%0D%0AX-Evil: 1\r\n"), std::string::npos);
}

TEST(RequestHeaderLines, SplitsAtEveryBreakAndKeepsEmptyValues) {
    EXPECT_EQ(SplitRequestHeaderLines("A: 1\r\nB: 2\r\n"), (std::vector<std::string>{"A: 1", "B: 2"}));
    EXPECT_EQ(SplitRequestHeaderLines("A: 1\nB: 2\rC: 3"), (std::vector<std::string>{"A: 1", "B: 2", "C: 3"}));
    EXPECT_EQ(SplitRequestHeaderLines("X-Empty:\r\n\r\n"), (std::vector<std::string>{"X-Empty;"}));
    EXPECT_TRUE(SplitRequestHeaderLines("").empty());
}

}  // namespace
