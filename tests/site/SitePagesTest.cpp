// The bundled site's pages, cut with the markers and rules the program's
// readers use, so that every page the site serves reads as intended.

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "net/SiteAddresses.h"
#include "platform/Base64.h"
#include "site/SitePages.h"
#include "text/Text.h"

namespace {

// Base address given to every page maker; addresses expected in the pages are built from the same
// base.
const std::string kBase = "http://127.0.0.1:8086";

// Converts the catalogue's UTF-8 strings to the ANSI text the cut-out values are in, so the two
// can be compared.
Text G(const std::string& utf8) { return Utf8ToAnsi(utf8); }

// Collects each non-overlapping match, in order of position in the text.
std::vector<Text> AllMatches(const Text& text, const char* pattern) {
    boost::regex regex(pattern);
    std::vector<Text> found;
    for (boost::sregex_iterator it(text.begin(), text.end(), regex), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

// A function-local static builds the default catalogue on first use and shares it across tests;
// the first test checks that rebuilding with the same seed gives the same titles.
const SiteCatalogue& Catalogue() {
    static const SiteCatalogue catalogue = BuildSiteCatalogue();
    return catalogue;
}

// Only the double-byte characters, as the detail reader keeps a synopsis
// that still holds a tag.
Text KeepTwoByte(const Text& text) {
    // A byte of 0x7F or above is taken as the lead of a two-byte character and copied with the
    // byte after it; every single-byte character, tag text included, is dropped. For example "<b>"
    // followed by two two-byte characters keeps just those four bytes.
    Text kept;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x7F) {
            kept += text.substr(i, 2);
            ++i;
        }
    return kept;
}

Text RemoveSynopsisMarkup(Text synopsis) {
    // Each piece is removed everywhere in turn, question marks included, so cut and expected
    // synopses compare without the page's markup.
    for (const char* piece : {"&nbsp;", "<p>", "</p>", "<br />", "\"cont\">", "<strong>", "</strong>", "</p", "?"})
        synopsis = ReplaceSubtext(synopsis, piece);
    return synopsis;
}

struct ListCut {
    Text summary;
    int pageCount = 0;
    std::vector<Text> matches;
};

ListCut CutListPage(const std::string& page) {
    // The list section runs from the list_p div to the tag div and is URL-decoded before it is
    // cut.
    Text section = UrlDecodeToAnsi(TextBetween(page, "<div class=\"list_p\">", "<div class=\"tag\">"));
    ListCut cut;
    cut.summary = TextBetween(section, "pages\"><span>", "</span>");
    // The page count is the number between the two markers inside the summary.
    cut.pageCount = TextToInt(TextBetween(cut.summary, Ansi("，共"), Ansi(" 页")));
    // The lazy pattern makes each match run from one li class to the nearest following closing
    // div.
    cut.matches = AllMatches(section, "<li class=(.*?) </div>");
    return cut;
}

}  // namespace

TEST(SiteCatalogue, SameSeedSameSiteOtherSeedOtherTitles) {
    SiteCatalogue again = BuildSiteCatalogue();
    // A different seed must change the names of more than 100 titles, while the default seed
    // rebuilds the same names.
    SiteCatalogue other = BuildSiteCatalogue(kDefaultSiteSeed + 1);
    ASSERT_EQ(again.titles.size(), Catalogue().titles.size());
    int differing = 0;
    for (std::size_t i = 0; i < again.titles.size(); ++i) {
        EXPECT_EQ(again.titles[i].name, Catalogue().titles[i].name);
        differing += other.titles[i].name != again.titles[i].name;
    }
    EXPECT_GT(differing, 100);
    // Every listed category but 微电影 has titles; 微电影 stays empty on purpose.
    for (const CategoryRow& row : CategoryTable())
        EXPECT_EQ(TitlesOfCategory(Catalogue(), row.id).empty(), row.id == 14) << row.id;
}

TEST(SiteListPages, CutsGiveSummaryPageCountAndEveryTitle) {
    struct Case {
        int category;
        int page;
    };
    // The last page of category 101 is among the cases, so the slice of the final page is checked
    // too.
    int lastMovieRootPage = ListPageCount(Catalogue(), 101);
    for (Case c : {Case{101, 1}, Case{101, 2}, Case{101, lastMovieRootPage}, Case{1, 1}, Case{14, 1}, Case{15, 1},
                   Case{24, 1}, Case{30, 2}, Case{35, 1}, Case{36, 1}, Case{62, 1}, Case{71, 1}, Case{102, 3}}) {
        SCOPED_TRACE(testing::Message() << "category " << c.category << " page " << c.page);
        ListCut cut = CutListPage(MakeListPage(Catalogue(), kBase, c.category, c.page));
        const std::vector<int>& ids = TitlesOfCategory(Catalogue(), c.category);
        EXPECT_EQ(cut.pageCount, ListPageCount(Catalogue(), c.category));
        // The summary must be exactly what ListSummary writes for the category's title count and
        // page count.
        EXPECT_EQ(cut.summary, G(ListSummary(static_cast<int>(ids.size()), cut.pageCount)));
        // The page label the program builds must stay within its 100 bytes.
        EXPECT_LE(TextLength(cut.summary + Ansi(" 当前第") + NumberToText(c.page) + Ansi("页")), 100);

        // Page p starts at (p - 1) * kTitlesPerListPage; shown is what is left from there, capped
        // at one page, and 0 for a page past the end. With 20 per page and 45 titles, page 3
        // starts at 40 and shows 5.
        std::size_t first = static_cast<std::size_t>(c.page - 1) * kTitlesPerListPage;
        std::size_t shown = std::min<std::size_t>(kTitlesPerListPage, ids.size() > first ? ids.size() - first : 0);
        ASSERT_EQ(cut.matches.size(), shown + 1) << "one unused match follows the titles";
        for (std::size_t i = 0; i < shown; ++i) {
            const SiteTitle& title = *FindSiteTitle(Catalogue(), ids[first + i]);
            const Text& m = cut.matches[i];
            // Each match gives the name from its alt attribute, the thumbnail from src and the
            // detail address from href, each compared with the catalogue title at that position.
            EXPECT_EQ(TextBetween(TextBetween(m, "alt=\"", "title="), "", Ansi("下载\"")), G(title.name));
            EXPECT_EQ(TextBetween(TextBetween(m, "src=\"", "></a>"), "", "\""), ThumbnailAddress(kBase, title));
            EXPECT_EQ(TextBetween(TextBetween(m, "href=\"", " title="), "", "\""), DetailAddress(kBase, title));
        }
    }
}

TEST(SiteListPages, EveryListPathAndPageSuffixIsRouted) {
    for (const CategoryRow& row : CategoryTable()) {
        // Each category's own list path reads as page 1, and with "p.3" appended as page 3.
        auto first = ParseListPath(row.listPath);
        auto third = ParseListPath(std::string(row.listPath) + "p.3");
        ASSERT_TRUE(first && third) << row.listPath;
        EXPECT_EQ(first->categoryId, row.id);
        EXPECT_EQ(first->page, 1);
        EXPECT_EQ(third->page, 3);
    }
    // The shorter paths /list/1/ and /list/2/ route to categories 101 and 102.
    EXPECT_EQ(ParseListPath("/list/1/p.2")->categoryId, 101);
    EXPECT_EQ(ParseListPath("/list/2/")->categoryId, 102);
    // Rejected: an empty, zero or non-numeric page number, an unknown category, a path without its
    // trailing slash, and a negative page.
    for (const char* junk : {"/list/1/7/p.", "/list/1/7/p.0", "/list/1/7/p.x", "/list/9/", "/list/1/7", "/movie/p.-1"})
        EXPECT_FALSE(ParseListPath(junk)) << junk;
}

TEST(SiteDetailPages, EveryTitleReadsBackThroughTheDetailMarkers) {
    for (const SiteTitle& title : Catalogue().titles) {
        SCOPED_TRACE(title.id);
        std::string address = DetailAddress(kBase, title);
        // The path of the detail address parses back to the title's own id.
        ASSERT_EQ(ParseDetailPath(PathOfAddress(address)), title.id);
        // The reader tells series from movies by "tv" anywhere in the address.
        EXPECT_EQ(FindText(address, "tv") != -1, title.kind == CategoryKind::Series);

        Text page = MakeDetailPage(Catalogue(), kBase, title);
        // Every value the detail reader wants lies between these two markers; an empty block means
        // one of them is missing.
        Text block = TextBetween(page, "weizhi", "content_like");
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(TextBetween(TextBetween(block, "src=\"", "alt="), "", "\""), PosterAddress(kBase, title));

        // The info list is URL-decoded before its labelled fields are cut.
        Text info = UrlDecodeToAnsi(TextBetween(block, "margin-top", "pinglun();"));
        EXPECT_EQ(
            TextBetween(TextBetween(TextBetween(info, Ansi("类型："), Ansi("年代：")), "title=\"", ">"), "", "\""),
            G(title.genre));
        EXPECT_EQ(TextBetween(TextBetween(info, Ansi("年代："), "</li>"), "blank\">", "</a>"), G(title.year));
        EXPECT_EQ(TextBetween(TextBetween(info, Ansi("地区："), "</li>"), "blank\">", "</a>"), G(title.region));
        EXPECT_EQ(TextBetween(TextBetween(info, Ansi("语言："), "</li>"), "blank\">", "</a>"), G(title.language));
        EXPECT_EQ(TextBetween(TextBetween(info, Ansi("导演："), "</li>"), "blank\">", "</a>"), G(title.director));
        // Cast names are joined, each after a space, in page order, and must equal the catalogue's
        // cast in the same order.
        Text cast;
        for (const Text& m : AllMatches(TextBetween(info, Ansi("主演"), "</ul>"), ">(.*?)</a>"))
            cast += " " + TextBetween(m, ">", "</a>");
        Text expectedCast;
        for (const std::string& name : title.cast)
            expectedCast += " " + G(name);
        EXPECT_EQ(cast, expectedCast);

        // The title is read from the script between the pinglun function's opening and the
        // dialog.open call, after URL-decoding.
        Text titlePart = UrlDecodeToAnsi(TextBetween(block, "function pinglun(){", "dialog.open"));
        EXPECT_EQ(TextBetween(titlePart, "short_df_mname','", "',{path: '/'})"), G(title.name));

        // The links section starts at a fixed byte marker and ends at the first closing link and
        // list item.
        Text links = UrlDecodeToAnsi(TextBetween(block, "\xE6\x96\x87\xE4\xBB\xB6\xEF\xBC", "</a></li>"));
        bool offered[3] = {false, false, false};
        for (const Text& m : AllMatches(links, "href=\"(.*?)target=")) {
            Text link = TextBetween(m, "href=\"", "\"");
            // The suffix is the link from its last slash on, slash included, and is matched
            // against the three format segments.
            Text suffix = TextRight(link, TextLength(link) - FindTextReverse(link, "/"));
            for (int f = 0; f < 3; ++f)
                if (suffix == kFormatSegments[f]) {
                    offered[f] = true;
                    EXPECT_EQ(link, AddressPageAddress(kBase, title, f));
                    EXPECT_FALSE(TextBetween(m, "title=\"", "\"").empty());
                }
        }
        // A format's page is linked exactly when the title has that format.
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(offered[f], title.formats[f]) << kFormatSegments[f];
    }
}

TEST(SiteDetailPages, SynopsisComesOutByEachRuleOfItsKind) {
    // Titles are counted by kind (series or not) and synopsis form, so the test also proves all
    // four combinations occur.
    int seen[2][2] = {{0, 0}, {0, 0}};
    for (const SiteTitle& title : Catalogue().titles) {
        SCOPED_TRACE(title.id);
        Text page = MakeDetailPage(Catalogue(), kBase, title);
        Text block = TextBetween(page, "weizhi", "content_like");
        Text synopsis;
        if (title.kind == CategoryKind::Series) {
            // A series synopsis sits in the cont div when there is one; series of form 1 have
            // none, so their expected text is cleared below.
            if (FindText(block, "<div class=\"cont\">") != -1)
                synopsis = UrlDecodeToAnsi(TextBetween(block, "<div class=\"cont\">", "</div>"));
        } else {
            // For other kinds the synopsis is first sought in a piece ending at a style close;
            // form 1 lacks it, and the reader then falls back to the whole page from #jianjie to
            // content_like.
            Text piece = TextBetween(block, "#jianjie'>", "</style>");
            EXPECT_EQ(piece.empty(), title.synopsisForm == 1);
            if (piece.empty())
                piece = TextBetween(page, "#jianjie", "content_like");
            piece = UrlDecodeToAnsi(piece);
            // The synopsis ends at #quick_box, or at the next div where #quick_box is absent.
            synopsis = TextBetween(piece, "<div class=", "#quick_box");
            if (synopsis.empty())
                synopsis = TextBetween(piece, "<div class=", "<div class=");
        }
        synopsis = RemoveSynopsisMarkup(synopsis);
        Text expected = RemoveSynopsisMarkup(G(title.synopsis));
        if (title.kind == CategoryKind::Series && title.synopsisForm == 1)
            expected.clear();
        // If a tag survives the markup removal, only the two-byte characters of both sides are
        // compared, with one fixed phrase taken out of each.
        if (FindText(synopsis, "<") != -1) {
            synopsis = ReplaceSubtext(KeepTwoByte(synopsis), Ansi("宋体"));
            expected = ReplaceSubtext(KeepTwoByte(expected), Ansi("宋体"));
        }
        EXPECT_EQ(synopsis, expected);
        EXPECT_EQ(synopsis.empty(), title.kind == CategoryKind::Series && title.synopsisForm == 1);
        ++seen[title.kind == CategoryKind::Series][title.synopsisForm];
    }
    for (auto& kind : seen)
        for (int count : kind)
            EXPECT_GT(count, 0) << "every synopsis form appears";
}

TEST(SiteAddressPages, StretchesCarryTitleThunderLinkAndPlainAddress) {
    int multiEpisode = 0;
    for (const SiteTitle& title : Catalogue().titles) {
        // Only titles whose id is a multiple of 9 are checked, for each format they offer.
        if (title.id % 9 != 0)
            continue;
        for (int f = 0; f < 3; ++f) {
            if (!title.formats[f])
                continue;
            SCOPED_TRACE(testing::Message() << title.id << " " << kFormatSegments[f]);
            // The section runs from weizhi to the xunleidown() call.
            Text section = TextBetween(MakeAddressPage(Catalogue(), kBase, title, f), "weizhi", "xunleidown()");
            EXPECT_EQ(UrlDecodeToAnsi(TextBetween(section, "down_title\">", "</div>")), G(AddressHeading(title, f)));
            // One stretch per episode, each from a title attribute to the chk_sel that follows it.
            std::vector<Text> stretches = AllMatches(section, "title=(.*?)chk_sel");
            ASSERT_EQ(static_cast<int>(stretches.size()), title.episodes);
            multiEpisode += title.episodes > 1;
            for (int e = 1; e <= title.episodes; ++e) {
                const Text& m = stretches[e - 1];
                Text shown = UrlDecodeToAnsi(TextBetween(m, "title=\"", "\""));
                // A shown title that still holds a quote after decoding is cut at that quote.
                if (FindText(shown, "\"") != -1)
                    shown = TextBetween(shown, "", "\"");
                EXPECT_EQ(shown, G(FileTitle(title, e)));
                Text plain = TextBetween(m, "value=\"", "\"");
                EXPECT_EQ(plain, SampleFileAddress(kBase, title, f, e));
                Text link = TextBetween(m, "thunderHref=\"", "\"");
                EXPECT_EQ(TextLeft(link, 10), "thunder://");
                // TextMid from position 11 takes what follows the 10-character scheme; strict
                // base64 decoding of it must give the plain address between AA and ZZ.
                EXPECT_EQ(TextBetween(BytesToText(DecodeBase64Strict(TextMid(link, 11, 1000))), "AA", "ZZ"), plain);
                // The plain address's path parses back to the same episode number.
                auto file = ParseSampleFilePath(PathOfAddress(plain));
                ASSERT_TRUE(file);
                EXPECT_EQ(file->episode, e);
            }
        }
    }
    // At least one checked title has several episodes, so more than the first stretch gets
    // checked.
    EXPECT_GT(multiEpisode, 0);
}

TEST(SiteSampleFiles, EachFileHasItsOwnBytes) {
    // Sample files differ when the title id, the format or the episode differs, and are equal for
    // the same three.
    EXPECT_NE(MakeSampleFile(1, 0, 1), MakeSampleFile(1, 1, 1));
    EXPECT_NE(MakeSampleFile(1, 0, 1), MakeSampleFile(1, 0, 2));
    EXPECT_NE(MakeSampleFile(1, 0, 1), MakeSampleFile(2, 0, 1));
    EXPECT_EQ(MakeSampleFile(7, 2, 3), MakeSampleFile(7, 2, 3));
}

TEST(SiteUpdatePage, BlockHoldsVersionAddressAndTwoLinesOfNotes) {
    Text page = MakeUpdatePage(kBase, "1.1");
    // The block lies between two five-slash markers; labelled fields inside give the version, the
    // download address and the notes up to the end label.
    Text block = TextBetween(page, "/////", "/////");
    EXPECT_EQ(TextBetween(block, Ansi("新版本="), Ansi("下载地址=")), "1.1");
    Text address = TextBetween(block, Ansi("下载地址="), Ansi("更新说明="));
    EXPECT_EQ(address, UpdateDownloadAddress(kBase, "1.1"));
    Text notes = TextBetween(block, Ansi("更新说明="), Ansi("结束"));
    // The notes are exactly two lines separated by CRLF.
    EXPECT_EQ(SplitText(notes, "\r\n").size(), 2u);
}

TEST(SiteUpdatePage, ServedAtThePathOfTheProgramsUpdateAddressOnly) {
    // The item id is the one part of the program's address the site cannot
    // know by its form; the rest of the path is written out here.
    boost::smatch parts;
    const std::string address = UpdatePageAddress();
    // Any host is accepted; the 24 hex digits of the item id are captured, and the query must be a
    // 13-digit time stamp.
    ASSERT_TRUE(boost::regex_match(address, parts,
                                   boost::regex("http://[^/]+/mk\xC7\xE0\xCA\xAF/blog/item/([0-9a-f]{24})\\.html"
                                                "\\?timeStamp=[0-9]{13}")))
        << address;
    const std::string id = parts[1];
    const std::string gbkPath = "/mk\xC7\xE0\xCA\xAF/blog/item/" + id + ".html";
    const std::string utf8Path = "/mk\xE9\x9D\x92\xE7\x9F\xB3/blog/item/" + id + ".html";
    std::string otherId = id;
    // Changing the first character of the id gives another id of the same form.
    otherId[0] = otherId[0] == '0' ? '1' : '0';
    struct Case {
        std::string path;
        bool served;
    };
    // Served: the gbk and utf8 forms of the path. Not served: another id, an attached query, no
    // .html, the name segment missing, no id, or an empty path.
    const std::vector<Case> cases{
        {gbkPath, true},
        {utf8Path, true},
        {"/mk\xC7\xE0\xCA\xAF/blog/item/" + otherId + ".html", false},
        {gbkPath + "?timeStamp=1323248765432", false},
        {gbkPath.substr(0, gbkPath.size() - 5), false},
        {"/mk/blog/item/" + id + ".html", false},
        {"/mk\xC7\xE0\xCA\xAF/blog/item/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdatePagePath(c.path), c.served) << AnsiToUtf8(c.path);
}

TEST(SiteFaults, TitleAndListFaultsKeepThePageReadable) {
    // With OddTitles and BadUtf8, more than 50 names gain a newline, equals sign or bracket, and
    // more than 50 gain a question mark when converted.
    SiteCatalogue odd = BuildSiteCatalogue(kDefaultSiteSeed, {SiteFault::OddTitles, SiteFault::BadUtf8});
    int oddNames = 0, badNames = 0;
    for (const SiteTitle& title : odd.titles) {
        oddNames += title.name.find_first_of("\n=[") != std::string::npos;
        badNames += G(title.name).find('?') != std::string::npos;
    }
    EXPECT_GT(oddNames, 50);
    EXPECT_GT(badNames, 50);
    // Even with such names the first list page gives a full page of matches plus the trailing one,
    // and the first name reads back intact.
    ListCut cut = CutListPage(MakeListPage(odd, kBase, 101, 1));
    ASSERT_EQ(cut.matches.size(), static_cast<std::size_t>(kTitlesPerListPage + 1));
    const SiteTitle& first = *FindSiteTitle(odd, TitlesOfCategory(odd, 101)[0]);
    EXPECT_EQ(TextBetween(TextBetween(cut.matches[0], "alt=\"", "title="), "", Ansi("下载\"")), G(first.name));

    // HugeList fills category 14, empty by default, with kHugeListItems titles, all on a single
    // page.
    SiteCatalogue huge = BuildSiteCatalogue(kDefaultSiteSeed, {SiteFault::HugeList});
    ListCut big = CutListPage(MakeListPage(huge, kBase, 14, 1));
    EXPECT_EQ(big.matches.size(), static_cast<std::size_t>(kHugeListItems + 1));
    EXPECT_EQ(big.pageCount, 1);
}

TEST(SiteFaults, MissingMarkersAlwaysDropTheSameMarkerOfAPage) {
    const SiteTitle& title = *FindSiteTitle(Catalogue(), 3);
    struct Case {
        PageKind kind;
        std::string page;
    };
    for (const Case& c : {Case{PageKind::List, MakeListPage(Catalogue(), kBase, 1, 1)},
                          Case{PageKind::Detail, MakeDetailPage(Catalogue(), kBase, title)},
                          Case{PageKind::Address, MakeAddressPage(Catalogue(), kBase, title, 0)},
                          Case{PageKind::Update, MakeUpdatePage(kBase, "2.0")}}) {
        // Each page loses some bytes, and a repeat call with the same kind and path drops the same
        // marker.
        std::string dropped = DropOneMarker(c.page, c.kind, "/some/path");
        EXPECT_LT(dropped.size(), c.page.size());
        EXPECT_EQ(dropped, DropOneMarker(c.page, c.kind, "/some/path"));
    }
}
