/*
 * Checks the list page reader and the paging helpers. ReadListPage cuts a section between a start
 * and an end marker, reads the summary and page count from it, and turns each matched item into a
 * title, thumbnail address and detail address, never using the last match as a title; caps limit
 * titles, addresses and item count. ComposePageLabel builds the current-page label,
 * RewriteRootAddress maps the movie and series roots to list addresses, and StepToNextPage and
 * StepToPreviousPage turn a PagingState into a PagingStep.
 */
#include "catalogue/ListPageReader.h"

#include <gtest/gtest.h>

namespace {

// One title of a list page as the site writes it (UTF-8), with a line break
// inside so that "." has to cross it.
std::string TitleHtml(int n, const std::string& alt) {
    const std::string id = std::to_string(n);
    return "<li class=\"item\"><a href=\"/detail/" + id + ".html\" title=\"t\">\r\n<img src=\"/thumb/" + id +
           ".jpg\" alt=\"" + alt + "\" title=\"t\"></a><div> </div>\n";
}

// The default summary claims 60 records on 3 pages, which the reader turns into a page count of 3
// whatever number of titles follows.
std::string ListPageHtml(int matches, const std::string& summary = "共 60 条记录 ，共 3 页") {
    std::string page = "<html><body><div class=\"list_p\"><div class=\"pages\"><span>" + summary + "</span></div><ul>";
    for (int i = 1; i <= matches; ++i)
        page += TitleHtml(i, "片名" + std::to_string(i) + "下载");
    return page + "</ul><div class=\"tag\">tags</div></body></html>";
}

TEST(ListPageReaderTest, LastMatchIsNotATitle) {
    for (int matches : {0, 1, 2, 5}) {
        SCOPED_TRACE(matches);
        const ListPage page = ReadListPage(ListPageHtml(matches));
        // A count of n matches gives n-1 items and 0 gives 0, so 5 matches yield items 1 to 4.
        ASSERT_EQ(page.items.size(), static_cast<size_t>(matches > 0 ? matches - 1 : 0));
        for (size_t i = 0; i < page.items.size(); ++i) {
            const std::string id = std::to_string(i + 1);
            EXPECT_EQ(page.items[i].title, Ansi("片名") + id);
            EXPECT_EQ(page.items[i].thumbnailAddress, "/thumb/" + id + ".jpg");
            EXPECT_EQ(page.items[i].detailAddress, "/detail/" + id + ".html");
        }
        EXPECT_EQ(page.pageSummary, Ansi("共 60 条记录 ，共 3 页"));
        EXPECT_EQ(page.pageCount, 3);
    }
}

TEST(ListPageReaderTest, TitlesAreCutAfterDecoding) {
    std::string page = ListPageHtml(0);
    const size_t at = page.find("</ul>");
    // Three items go in before the list ends: one whose alt lacks the marker, one whose marker is
    // percent-encoded, and a last one that only closes the list.
    page.insert(at, TitleHtml(1, "no marker here") + TitleHtml(2, "%E7%89%87%E4%B8%8B%E8%BD%BD") + TitleHtml(3, "x"));
    const ListPage read = ReadListPage(page);
    ASSERT_EQ(read.items.size(), 2u);
    // An alt without the marker gives an empty title while its addresses are still read.
    EXPECT_EQ(read.items[0].title, "");
    EXPECT_EQ(read.items[0].detailAddress, "/detail/1.html");
    EXPECT_EQ(read.items[1].title, Ansi("片"));
}

TEST(ListPageReaderTest, MissingMarkers) {
    // Without the end marker there is no section at all.
    std::string noEnd = ListPageHtml(4);
    noEnd.erase(noEnd.find("<div class=\"tag\">"));
    const ListPage withoutEnd = ReadListPage(noEnd);
    EXPECT_EQ(withoutEnd.section, "");
    EXPECT_EQ(withoutEnd.pageSummary, "");
    EXPECT_EQ(withoutEnd.pageCount, 0);
    EXPECT_TRUE(withoutEnd.items.empty());

    // Without the start marker the section runs from near the top of the page.
    std::string noStart = ListPageHtml(4);
    // Changing one letter of the start marker leaves the section without a start, yet 4 matches
    // still give 3 items.
    noStart.replace(noStart.find("list_p"), 6, "list_q");
    EXPECT_EQ(ReadListPage(noStart).items.size(), 3u);

    // Without the summary marker, the summary is the section from its 12th
    // byte up to its first "</span>", and the count is 0.
    const std::string noSummary = "<div class=\"list_p\">0123456789ABCDEF</span>" + TitleHtml(1, "a下载") +
                                  TitleHtml(2, "b下载") + "<div class=\"tag\">";
    const ListPage withoutSummary = ReadListPage(noSummary);
    EXPECT_EQ(withoutSummary.pageSummary, "BCDEF");
    EXPECT_EQ(withoutSummary.pageCount, 0);
    EXPECT_EQ(withoutSummary.items.size(), 1u);
    EXPECT_EQ(ReadListPage(Bytes()).items.size(), 0u);
}

// Fields a hostile page made huge: a title keeps its first kMaxTitleBytes
// (never half a character), an address too long to be one reads as empty.
TEST(ListPageReaderTest, HugeFieldsAreCappedOrDropped) {
    const std::string longTitle(3000, 'x');
    const std::string chineseTitle = [] {
        std::string t = "a";  // odd start: a cut at 1024 would split a character
        for (int i = 0; i < 1000; ++i)
            t += "长";
        return t;
    }();
    // One byte longer than kMaxAddressBytes, so both addresses built from it are over the limit.
    const std::string longPath = "/" + std::string(kMaxAddressBytes, 'p');
    std::string page = "<div class=\"list_p\">";
    page += "<li class=\"i\"><a href=\"" + longPath + "\" title=\"t\"><img src=\"/ok.jpg\" alt=\"" + longTitle +
            "下载\" title=\"t\"></a><div> </div>";
    page += "<li class=\"i\"><a href=\"/ok.html\" title=\"t\"><img src=\"" + longPath + "\" alt=\"" + chineseTitle +
            "下载\" title=\"t\"></a><div> </div>";
    // This closing item is the last match, which is why three matches give two items.
    page += "<li class=\"end\"> </div><div class=\"tag\">";
    const ListPage read = ReadListPage(page);
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[0].title, std::string(kMaxTitleBytes, 'x'));
    EXPECT_EQ(read.items[0].detailAddress, "");
    EXPECT_EQ(read.items[0].thumbnailAddress, "/ok.jpg");
    // The title starts with one single-byte letter and continues in two-byte GBK characters, so
    // the cut stops one byte short of kMaxTitleBytes rather than splitting a character.
    EXPECT_EQ(read.items[1].title, Ansi(chineseTitle).substr(0, kMaxTitleBytes - 1));
    EXPECT_EQ(read.items[1].thumbnailAddress, "");
    EXPECT_EQ(read.items[1].detailAddress, "/ok.html");
}

TEST(ListPageReaderTest, LargeAndPathologicalPagesDoNotBlowUp) {
    // A page of ten thousand titles yields the first kMaxListItems.
    const ListPage large = ReadListPage(ListPageHtml(10000));
    ASSERT_EQ(large.items.size(), kMaxListItems);
    // Ids run from 1, so the last item kept has the id kMaxListItems.
    EXPECT_EQ(large.items.back().detailAddress, "/detail/" + std::to_string(kMaxListItems) + ".html");

    // Many starts without an end make the engine give up; the earlier
    // titles still count, and nothing is thrown.
    std::string page = ListPageHtml(3);
    std::string unterminated;
    for (int i = 0; i < 40000; ++i)
        unterminated += "<li class=x\n";
    page.insert(page.find("</ul>"), unterminated);
    ListPage read;
    EXPECT_NO_THROW(read = ReadListPage(page));
    // At most the two titles from the three well-formed items remain.
    EXPECT_LE(read.items.size(), 2u);
}

TEST(PageLabelTest, LongLabelsShowTheRowCount) {
    // " 当前第" + "1" + "页" is 10 GBK bytes.
    const Text fits(90, 's');
    // 90 bytes plus the 10-byte page suffix make exactly 100, which is still kept.
    EXPECT_EQ(ComposePageLabel(fits, 1, 7), fits + Ansi(" 当前第1页"));
    EXPECT_EQ(TextLength(ComposePageLabel(fits, 1, 7)), 100);
    // One byte more gives 101, and the label is replaced by a summary built from the row count 7
    // and a page count of 1.
    EXPECT_EQ(ComposePageLabel(fits + "s", 1, 7), Ansi("共 7 条记录 ，共1页 当前第1页"));
    EXPECT_EQ(ComposePageLabel("", 4, 0), Ansi(" 当前第4页"));
    // The paging label has no such limit: 200 bytes keep their text.
    EXPECT_EQ(ComposePagingLabel(Text(200, 's'), 2), Text(200, 's') + Ansi(" 当前第2页"));
}

TEST(PagingTest, RootAddressesAreRewritten) {
    const Text base = "http://h";
    // The movie root maps to /list/1/ and the series root to /list/2/; any other path, or a root
    // on another host, is returned unchanged.
    EXPECT_EQ(RewriteRootAddress("http://h/movie/", base), "http://h/list/1/");
    EXPECT_EQ(RewriteRootAddress("http://h/tv/", base), "http://h/list/2/");
    EXPECT_EQ(RewriteRootAddress("http://h/list/1/7/", base), "http://h/list/1/7/");
    EXPECT_EQ(RewriteRootAddress("http://other/movie/", base), "http://other/movie/");
    EXPECT_EQ(RewriteRootAddress(SiteBase() + "/tv/"), SiteBase() + "/list/2/");
}

TEST(PagingTest, PreviousAndNextPage) {
    const Text base = "http://h";
    // Each case gives the state as current page, page count and list address, and the expected
    // step as new page, list address, pending address, whether to load, and label page.
    const struct {
        const char* name;
        bool next;
        PagingState state;
        PagingStep expected;
    } cases[] = {
        {"next from the movie root",
         true,
         {1, 5, "http://h/movie/"},
         {2, "http://h/list/1/", "http://h/list/1/p.2", true, 2}},
        {"next in the middle",
         true,
         {2, 5, "http://h/list/2/16/"},
         {3, "http://h/list/2/16/", "http://h/list/2/16/p.3", true, 3}},
        {"next on the last page", true, {5, 5, "http://h/tv/"}, {5, "http://h/list/2/", "", false, 5}},
        {"next without page count", true, {1, 0, "http://h/list/1/7/"}, {0, "http://h/list/1/7/", "", false, 0}},
        {"next after a failed load",
         true,
         {3, -1, "http://h/list/1/7/"},
         {4, "http://h/list/1/7/", "http://h/list/1/7/p.4", true, 4}},
        {"next after a failed first load",
         true,
         {0, -1, "http://h/list/1/7/"},
         {1, "http://h/list/1/7/", "http://h/list/1/7/", true, 1}},
        {"previous on page 2",
         false,
         {2, 5, "http://h/list/1/7/"},
         {1, "http://h/list/1/7/", "http://h/list/1/7/", true, 1}},
        {"previous on page 3",
         false,
         {3, 5, "http://h/list/1/7/"},
         {2, "http://h/list/1/7/", "http://h/list/1/7/p.2", true, 2}},
        {"previous on page 1", false, {1, 5, "http://h/movie/"}, {1, "http://h/list/1/", "http://h/list/1/", true, 1}},
        {"previous after page 0",
         false,
         {0, 0, "http://h/list/1/7/"},
         {1, "http://h/list/1/7/", "http://h/list/1/7/", true, 1}},
        {"next at the largest page",
         true,
         {2147483647, 2147483647, "http://h/x/"},
         {2147483647, "http://h/x/", "", false, 2147483647}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Page 2 of 5 at /list/2/16/ steps to 3 with pending address /list/2/16/p.3; page 1 has no
        // "p." suffix, so going back from 2, staying on 1, or advancing from a failed first load
        // uses the list address as is. On the last page, or with a page count of 0, nothing loads
        // and the pending address is empty; a count of -1 still lets the page advance, and the
        // largest int page does not overflow.
        const PagingStep step = c.next ? StepToNextPage(c.state, base) : StepToPreviousPage(c.state, base);
        EXPECT_EQ(step.currentPage, c.expected.currentPage);
        EXPECT_EQ(step.listAddress, c.expected.listAddress);
        EXPECT_EQ(step.pendingPageAddress, c.expected.pendingPageAddress);
        EXPECT_EQ(step.load, c.expected.load);
        EXPECT_EQ(step.labelPage, c.expected.labelPage);
    }
}

}  // namespace
