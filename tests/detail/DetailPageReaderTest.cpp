/*
 * Tests how a detail page is read: the page text and the detail block cut from it go with the page
 * address and a reused boost::regex into ReadDetailFields, whose fields ComposeInfoText joins into
 * the labelled info text and IsFormatOffered judges per format. DetailPage builds a page in the
 * site's shape whose parts each test swaps, and Read runs the whole chain on it. The fields come
 * back in the local encoding, so Utf8 converts them before they are compared with the UTF-8
 * literals here. Later tests feed truncated, malformed and oversized pages.
 */
#include <gtest/gtest.h>

#include <string>

#include "detail/DetailPageReader.h"

namespace {

// The address decides how the synopsis is found: one containing tv, as kSeriesUrl does, is read as
// a series page, any other as a movie page.
const Text kMovieUrl = "http://127.0.0.1:8086/movie/7.html";
const Text kSeriesUrl = "http://127.0.0.1:8086/tv/7.html";

// A detail page in the site's shape, UTF-8 like the real one. Each part can be
// swapped to make a variation.
struct DetailPage {
    // Tests replace the head to put text in front of the detail block, as the synopsis fallback
    // test does.
    std::string head = "<html><head><title>x</title></head><body>";
    std::string poster = R"(<img src="http://127.0.0.1:8086/poster/7.jpg" alt="英雄" />)";
    std::string genre = R"(<a href="/list/1.html" title="动作片" target="_blank">动作</a>)";
    std::string year = R"(<a href="/list/20.html" target="_blank">2002</a>)";
    std::string region = R"(<a href="/list/30.html" target="_blank">大陆</a>)";
    std::string language = R"(<a href="/list/40.html" target="_blank">国语</a>)";
    std::string director = "张艺谋";
    std::string cast =
        R"(<a href="/star/1.html" target="_blank">李连杰</a><a href="/star/2.html" target="_blank">梁朝伟</a>)";
    // The title is read from the setCookie call in the script, not from the page's title element.
    std::string title = "英雄";
    // Each link's format is known by the last segment of its href; the title attribute becomes
    // that format's link title.
    std::string links = R"(<a href="http://127.0.0.1:8086/down/7/3gp" title="英雄3gp" target="_blank">3GP</a> )"
                        R"(<a href="http://127.0.0.1:8086/down/7/mp4" title="英雄mp4" target="_blank">MP4</a> )"
                        R"(<a href="http://127.0.0.1:8086/down/7/hdmp4" title="英雄高清" target="_blank">高清</a>)";
    // The #jianjie' mark, the cont box and #quick_box bound the synopsis text that the reader
    // takes out.
    std::string synopsis =
        R"(<style type="text/css">#jianjie'><div class="cont"><p>秦王&nbsp;遇刺。</p>#quick_box{}</style>)";

    Text Build() const {
        return head + "<div class=\"weizhi\">位置：首页</div>\n<div class=\"pic\">" + poster +
               "</div>\n<div class=\"info\" style=\"margin-top:4px\"><ul>\n<li>类型：" + genre + "</li>\n<li>年代：" +
               year + "</li>\n<li>地区：" + region + "</li>\n<li>语言：" + language +
               "</li>\n<li>导演：<a href=\"/d/1.html\" target=\"_blank\">" + director + "</a></li>\n<li>主演：" + cast +
               "</li></ul>\n<script>pinglun();</script>\n<script>function pinglun(){ "
               "setCookie('short_df_mname','" +
               title + "',{path: '/'}); dialog.open(); }</script>\n<ul><li>下载文件：" + links + "</a></li></ul>\n" +
               synopsis + "\n<div class=\"content_like\">相关</div></body></html>";
    }
};

// Runs the whole chain on one built page, with a fresh regex each time and the movie address
// unless a test passes another.
DetailFields Read(const DetailPage& page, const Text& url = kMovieUrl) {
    const Text text = page.Build();
    boost::regex regex;
    return ReadDetailFields(text, CutDetailBlock(text), url, regex);
}

std::string Utf8(const Text& gbk) { return AnsiToUtf8(gbk); }

TEST(DetailPageReader, ReadsEveryFieldOfAMoviePage) {
    const DetailPage page;
    const Text text = page.Build();
    const Text block = CutDetailBlock(text);
    EXPECT_EQ(CutPosterAddress(block), "http://127.0.0.1:8086/poster/7.jpg");

    boost::regex regex;
    const DetailFields f = ReadDetailFields(text, block, kMovieUrl, regex);
    EXPECT_EQ(Utf8(f.title), "英雄");
    EXPECT_EQ(f.address3gp, "http://127.0.0.1:8086/down/7/3gp");
    EXPECT_EQ(Utf8(f.linkTitle3gp), "英雄3gp");
    EXPECT_EQ(f.addressMp4, "http://127.0.0.1:8086/down/7/mp4");
    EXPECT_EQ(Utf8(f.linkTitleMp4), "英雄mp4");
    EXPECT_EQ(f.addressHdMp4, "http://127.0.0.1:8086/down/7/hdmp4");
    EXPECT_EQ(Utf8(f.linkTitleHdMp4), "英雄高清");
    // Lines are joined with CRLF; the cast line starts with a space because each name is put after
    // one, and the &nbsp; is gone from the synopsis.
    EXPECT_EQ(Utf8(ComposeInfoText(f)),
              "英雄\r\n类型：动作片\r\n年代：2002\r\n地区：大陆\r\n语言：国语\r\n导演：张艺谋"
              "\r\n主演： 李连杰 梁朝伟\r\n内容简介：\r\n秦王遇刺。");
}

TEST(DetailPageReader, PosterAddressStopsAtItsQuote) {
    EXPECT_EQ(CutPosterAddress(R"(x <img src="/p.jpg" width="5" alt="t">)"), "/p.jpg");
    // Without a later alt= the tag yields no address.
    EXPECT_EQ(CutPosterAddress(R"(<img src="/p.jpg">)"), "");  // no alt=
}

struct LinkCase {
    const char* name;
    std::string links;
    Text addressMp4;
    std::string linkTitleMp4;
    bool mp4Offered;
};

class FormatLinks : public testing::TestWithParam<LinkCase> {};

// The links of these variations hold no 3gp link, so 3gp is never offered.
TEST_P(FormatLinks, RecogniseTheFormatByTheLastSegment) {
    DetailPage page;
    page.links = GetParam().links;
    const DetailFields f = Read(page);
    EXPECT_EQ(f.addressMp4, GetParam().addressMp4);
    EXPECT_EQ(Utf8(f.linkTitleMp4), GetParam().linkTitleMp4);
    EXPECT_EQ(IsFormatOffered(f.addressMp4, f.linkTitleMp4), GetParam().mp4Offered);
    EXPECT_FALSE(IsFormatOffered(f.address3gp, f.linkTitle3gp));
}

// The format segment must match exactly and in lower case, target="_blank" is required, a later
// link replaces an earlier one, and a link without a title is read but not offered.
INSTANTIATE_TEST_SUITE_P(
    Variations, FormatLinks,
    testing::Values(
        LinkCase{
            "LaterLinkWins",
            R"(<a href="/a/mp4" title="甲" target="_blank">1</a> <a href="/b/mp4" title="乙" target="_blank">2</a>)",
            "/b/mp4", "乙", true},
        LinkCase{"CapitalsNotRecognised", R"(<a href="/a/MP4" title="甲" target="_blank">1</a>)", "", "", false},
        LinkCase{"TrailingSlashNotRecognised", R"(<a href="/a/mp4/" title="甲" target="_blank">1</a>)", "", "", false},
        LinkCase{"LongerSegmentNotRecognised", R"(<a href="/a/xmp4" title="甲" target="_blank">1</a>)", "", "", false},
        LinkCase{"WithoutTitleNotOffered", R"(<a href="/a/mp4" target="_blank">1</a>)", "/a/mp4", "", false},
        LinkCase{"AddressWithoutSlash", R"(<a href="mp4" title="甲" target="_blank">1</a>)", "mp4", "甲", true},
        LinkCase{"NoTargetNoMatch", R"(<a href="/a/mp4" title="甲">1</a>)", "", "", false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(DetailPageReader, HdMp4AddressWithoutSlashIsRecognised) {
    DetailPage page;
    page.links = R"(<a href="hdmp4" title="高清" target="_blank">1</a>)";
    const DetailFields f = Read(page);
    // hdmp4 ends in mp4 yet fills only the hdmp4 field, as the whole last segment is compared.
    EXPECT_EQ(f.addressHdMp4, "hdmp4");
    EXPECT_TRUE(IsFormatOffered(f.addressHdMp4, f.linkTitleHdMp4));
    EXPECT_TRUE(f.addressMp4.empty());
}

TEST(DetailPageReader, DirectorKeptOnlyWithLettersAndTwoByteCharacters) {
    // A space, digit, full stop or hyphen empties the director; letters and two-byte characters,
    // including the ideographic full stop, are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"张艺谋", "张艺谋"}, {"Zhang张", "Zhang张"}, {"张 艺谋", ""},          {"张艺谋2", ""},
        {"张.艺谋", ""},      {"张-艺谋", ""},        {"张艺谋。", "张艺谋。"},
    };
    for (const auto& [given, expected] : cases) {
        DetailPage page;
        page.director = given;
        EXPECT_EQ(Utf8(Read(page).director), expected) << given;
    }
}

TEST(DetailPageReader, CastNamesEachFollowOneSpace) {
    DetailPage page;
    page.cast = "李连杰 梁朝伟";
    // Names are taken only from links, so bare text gives an empty cast; the 、 between links is
    // dropped and the space inside 乙 丙 survives.
    EXPECT_EQ(Read(page).cast, "");
    page.cast = R"(<a href="/s/1">甲</a>、<a href="/s/2" target="_blank">乙 丙</a>)";
    EXPECT_EQ(Utf8(Read(page).cast), " 甲 乙 丙");
}

TEST(DetailPageReader, PageWithoutAddressIsAMoviePageUnlessTvAppears) {
    DetailPage page;
    page.synopsis = R"(<div class="cont">第一集。</div>)";
    EXPECT_EQ(Utf8(Read(page, kSeriesUrl).synopsis), "第一集。");
    // "tv" anywhere counts, even inside another word.
    EXPECT_EQ(Utf8(Read(page, "http://127.0.0.1:8086/attvibe/7.html").synopsis), "第一集。");
    // Read as a movie page, the lack of a synopsis box makes the reader fall
    // back on the first two boxes of the whole page.
    EXPECT_EQ(Utf8(Read(page, kMovieUrl).synopsis), "位置：首页");
}

TEST(DetailPageReader, SeriesPageWithoutContentBoxHasNoSynopsis) {
    DetailPage page;
    page.synopsis = R"(<div class="story">第一集。</div>)";
    EXPECT_EQ(Read(page, kSeriesUrl).synopsis, "");
}

TEST(DetailPageReader, MovieSynopsisFallsBackOnTheWholePage) {
    DetailPage page;
    // No "</style>" in the block: the piece comes from the first "#jianjie" of
    // the page, which here stands in front of the block.
    page.head = "<html><head><style>#jianjie{}</style></head><body><div class=\"side\">侧栏";
    page.synopsis = R"(<div class="jj">无样式的简介。</div>)";
    EXPECT_EQ(Utf8(Read(page).synopsis), "\"side\">侧栏");
    // Without a second box in the piece the text runs to the quick box.
    page.head = "<html><body>";
    page.synopsis = R"(<a id="#jianjie"></a><div class="cont">无样式的简介。#quick_box)";
    EXPECT_EQ(Utf8(Read(page).synopsis), "无样式的简介。");
}

TEST(DetailPageReader, MarkupLeftInTheSynopsisLeavesOnlyChineseText) {
    DetailPage page;
    page.synopsis =
        R"(<style>#jianjie'><div class="cont"><span style="font-family:宋体">荆轲 刺秦, 2002</span>#quick_box</style>)";
    // The 宋体 inside the span's attribute goes with the tag, while the space, comma and digits are
    // filtered out of the text.
    EXPECT_EQ(Utf8(Read(page).synopsis), "荆轲刺秦");
}

TEST(DetailPageReader, RemovalsTakeAwayQuestionMarksAndUnmappableCharacters) {
    DetailPage page;
    page.synopsis = R"(<style>#jianjie'><div class="cont"><strong>真的?</strong>好看😀吗</p#quick_box</style>)";
    EXPECT_EQ(Utf8(Read(page).synopsis), "真的好看吗");
}

TEST(DetailPageReader, EscapedUtf8InFieldsIsDecoded) {
    DetailPage page;
    page.title = "%E8%8B%B1%e9%9b%84";
    // Upper and lower case hex digits both decode.
    EXPECT_EQ(Utf8(Read(page).title), "英雄");
}

TEST(DetailPageReader, EmptyPageStillShowsEveryLabel) {
    boost::regex regex;
    const DetailFields f = ReadDetailFields("", CutDetailBlock(""), kSeriesUrl, regex);
    EXPECT_EQ(CutPosterAddress(CutDetailBlock("")), "");
    // With no title the first line is empty, so the text opens with CRLF, and every label still
    // follows with an empty value.
    EXPECT_EQ(Utf8(ComposeInfoText(f)),
              "\r\n类型：\r\n年代：\r\n地区：\r\n语言：\r\n导演：\r\n主演：\r\n内容简介：\r\n");
    EXPECT_FALSE(IsFormatOffered(f.addressMp4, f.linkTitleMp4));
}

// Pages cut short at every byte, or with bytes of broken UTF-8 spliced in,
// must read without a crash (the sanitizer builds watch for more).
TEST(DetailPageReader, TruncatedOrMalformedPagesAreReadSafely) {
    const Text full = DetailPage{}.Build();
    boost::regex regex;
    // Every prefix length from 0 to the whole page is read, the empty page included.
    for (size_t n = 0; n <= full.size(); ++n) {
        const Text page = full.substr(0, n);
        const DetailFields f = ReadDetailFields(page, CutDetailBlock(page), kMovieUrl, regex);
        ComposeInfoText(f);
    }
    // Every seventh offset gets invalid UTF-8 bytes and a cut-off percent escape, and the series
    // address sends the reader down the other synopsis path.
    for (size_t at = 0; at < full.size(); at += 7) {
        Text page = full;
        page.insert(at, "\xE6\x96\xFF\x80\xC0%E6%9");
        const DetailFields f = ReadDetailFields(page, CutDetailBlock(page), kSeriesUrl, regex);
        ComposeInfoText(f);
    }
}

// A page that makes its fields huge gets them cut to their limits, never
// inside a character; an address too long to be one reads as empty.
TEST(DetailPageReader, HugeFieldsAreCut) {
    // 100000 repetitions of five characters make a synopsis far past kMaxSynopsisBytes.
    std::string story;
    for (int i = 0; i < 100000; ++i)
        story += "很长的故事";
    DetailPage page;
    page.synopsis = "<style>#jianjie'><div class=\"cont\"><p>" + story + "</p>#quick_box</style>";
    // The title is a followed by the first 2000 characters of the story, 6000 bytes in UTF-8; it
    // is expected cut to kMaxDetailFieldBytes - 1 bytes of the converted text.
    page.title = "a" + story.substr(0, 3 * 2000);
    // The part after the prefix alone is kMaxDetailAddressBytes long, so the whole address exceeds
    // the limit; the same address serves the 3gp link and the poster.
    const std::string longAddress = "http://127.0.0.1:8086/" + std::string(kMaxDetailAddressBytes, 'x');
    page.links = "<a href=\"" + longAddress + "/3gp\" title=\"t3gp\" target=\"_blank\">3GP</a> ";
    page.poster = "<img src=\"" + longAddress + "\" alt=\"x\" />";

    const DetailFields f = Read(page);
    EXPECT_EQ(f.synopsis, Ansi(story).substr(0, kMaxSynopsisBytes));
    EXPECT_EQ(f.title, ("a" + Ansi(story)).substr(0, kMaxDetailFieldBytes - 1));
    EXPECT_EQ(f.address3gp, "");
    EXPECT_FALSE(IsFormatOffered(f.address3gp, f.linkTitle3gp));
    // The poster address is cut from the block by CutPosterAddress, and it too comes back empty.
    EXPECT_EQ(CutPosterAddress(CutDetailBlock(page.Build())), "");
}

TEST(DetailPageReader, PathologicalCastKeepsTheNamesFoundBeforeTheEngineGivesUp) {
    DetailPage page;
    // 100000 > characters after the first cast link make the regex engine give up; the first 4
    // bytes of the UTF-8 cast are the space and 甲 found before that.
    page.cast = R"(<a href="/s/1" target="_blank">甲</a>)" + std::string(100000, '>');
    const DetailFields f = Read(page);
    EXPECT_EQ(Utf8(f.cast).substr(0, 4), " 甲");
}

}  // namespace
