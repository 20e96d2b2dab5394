/*
 * Checks the session-driven cache calls against the fixture's data root: preparation records that
 * root as the drive root and creates the cache files, WriteCacheEntry files the session's current
 * item under its category and page, and a click on a loaded list row opens the address recorded
 * for that row's title.
 */
#include <QListWidget>
#include <QTest>

#include "catalogue/CacheFiles.h"
#include "catalogue/gui/CacheEntries.h"
#include "catalogue/gui/ListLoader.h"
#include "tests/support/gui/ListSiteFixture.h"

namespace {

using CacheEntriesTest = ListSiteFixture;

TEST_F(CacheEntriesTest, PrepareDataDirectoryCreatesEveryCacheFileOnce) {
    PrepareDataDirectory();
    // Preparation stores the fixture's data root as the session's drive root.
    EXPECT_EQ(ReadSession(&SessionState::DriveRoot), dataHome);

    const std::filesystem::path folder = dataHome + "/墨川手机视频/数据";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u) << entry.path();
    }
    // 73 empty files, the same set the category table yields.
    EXPECT_EQ(files, 73);
    EXPECT_TRUE(std::filesystem::exists(CacheFile("电影微电影")));
    EXPECT_TRUE(std::filesystem::exists(CacheFile("电视剧美剧")));

    // A second start leaves written files alone.
    WriteCacheEntryAt(dataHome, 62, 1, Ansi("剧"), "/d/9");
    PrepareDataDirectory();
    EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电视剧美剧"), 1, Ansi("剧")), "/d/9");
}

TEST_F(CacheEntriesTest, WriteCacheEntryRecordsTheCurrentItemUnderItsPage) {
    WithSession([](SessionState& s) {
        s.CategoryId = 62;
        s.CurrentPage = 2;
        s.ItemTitle = Ansi("美剧一");
        s.ItemDetailAddress = "/detail/62.html";
    });
    WriteCacheEntry();
    // Category 62 writes to the 电视剧美剧 file in section [P2]; page 1 of the same file has nothing
    // for that title.
    EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电视剧美剧"), 2, Ansi("美剧一")), "/detail/62.html");
    EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电视剧美剧"), 1, Ansi("美剧一")), "");

    // A group item's id 0 names no file: nothing is written anywhere.
    WithSession([](SessionState& s) { s.CategoryId = 0; });
    WriteCacheEntry();
    // This test never prepared the folder, so the single file is the one just written for category
    // 62.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dataHome + "/墨川手机视频/数据"),
                            std::filesystem::directory_iterator()),
              1);
}

class OpenSelectedTitleTest : public ListSiteFixture {
protected:
    void SetUp() override {
        ListSiteFixture::SetUp();
        // Rows 1 and 2 share a title, so their cache entry holds only the later address.
        site.Serve("/list/b/", ListPageHtml({{"第一部", "", "/detail/a.html"},
                                             {"第二部", "", "/detail/b.html"},
                                             {"第二部", "", "/detail/c.html"}},
                                            "共 3 条记录 ，共 1 页"));
        EnterListOf("/list/b/");
        LoadListPage();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->超级列表框1->count(), 3);
    }

    void ClickAt(QPoint where) { QTest::mouseClick(window->超级列表框1->viewport(), Qt::LeftButton, {}, where); }
    QPoint CentreOfRow(int row) { return window->超级列表框1->visualItemRect(window->超级列表框1->item(row)).center(); }
};

TEST_F(OpenSelectedTitleTest, AClickOnARowOpensItsRecordedAddress) {
    ClickAt(CentreOfRow(0));
    // Two rows of one title: the later address is the one kept.
    ClickAt(CentreOfRow(1));
    EXPECT_EQ(detailOpenings, (std::vector<Text>{"/detail/a.html", "/detail/c.html"}));
}

TEST_F(OpenSelectedTitleTest, NothingOpensWithoutASelectedRow) {
    // A click on the empty area right of the last row selects nothing, even
    // with a row selected before.
    window->超级列表框1->setCurrentRow(0);
    const QRect last = window->超级列表框1->visualItemRect(window->超级列表框1->item(2));
    ClickAt(QPoint(last.right() + 40, last.center().y()));
    window->超级列表框1->clearSelection();
    // With no selected row, OpenSelectedTitle opens nothing, not even an empty address.
    OpenSelectedTitle();
    EXPECT_TRUE(detailOpenings.empty());
}

TEST_F(OpenSelectedTitleTest, AGroupLabelFindsNoFileAndOpensAnEmptyAddress) {
    WithSession([](SessionState& s) {
        s.CategoryLabel = Ansi("类型");
        s.DetailPageUrl = "stale";
    });
    ClickAt(CentreOfRow(0));
    // The label "类型" names no cache file, so the lookup gives an empty address, and that empty
    // address is still opened in place of the stale one.
    EXPECT_EQ(detailOpenings, std::vector<Text>{""});
}

}  // namespace
