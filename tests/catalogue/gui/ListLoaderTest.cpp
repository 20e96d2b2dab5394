/*
 * Tests for the list page loader, run against a local test site from ListSiteFixture that serves
 * list pages and thumbnails and records each request. Each test serves pages, points the session
 * at a list address, and runs LoadListPage directly or on a std::thread. When a thread is used, it
 * pumps GUI events until the tree and both paging buttons are enabled again, which marks the end
 * of the load. It then checks the rows, the session's ThumbnailList, the page label, the cache
 * file entries and the requests the site saw. The paging handlers NextPage and PreviousPage only
 * queue tasks in `started`, so RunStartedTasks must follow them before anything is checked.
 */
#include <QListWidget>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "catalogue/CacheFiles.h"
#include "catalogue/CacheWriter.h"
#include "catalogue/gui/ListLoader.h"
#include "catalogue/gui/ThumbnailPlaceholder.h"
#include "catalogue/gui/TitleListRows.h"
#include "net/Fetch.h"
#include "net/ResponseCache.h"
#include "net/SiteAddresses.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/TextEdge.h"
#include "tests/support/FailingPages.h"
#include "tests/support/gui/ListSiteFixture.h"

namespace {

// Adds the page-serving helper and the readers for what the window shows, on top of the fixture's
// site, window and session.
class ListLoaderTest : public ListSiteFixture {
protected:
    // Three titles; the second one's thumbnail is not a picture.
    void ServeThreeTitlePage(const std::string& path, const std::string& summary = "共 9 条记录 ，共 3 页") {
        site.Serve("/t/red.png", SolidPicture(Qt::red));
        site.Serve("/t/broken.png", "<html>not a picture</html>");
        site.Serve("/t/blue.png", SolidPicture(Qt::blue));
        // Each title is a name, an absolute thumbnail address on this site and a detail path, so a
        // row can be traced to both its picture and its cache entry.
        site.Serve(path, ListPageHtml({{"红色", site.Base() + "/t/red.png", "/detail/1.html"},
                                       {"坏图", site.Base() + "/t/broken.png", "/detail/2.html"},
                                       {"蓝色", site.Base() + "/t/blue.png", "/detail/3.html"}},
                                      summary));
    }

    // Threaded tests disable the tree before a load and wait for this to turn true, so it only
    // reports the end of a load if the loader re-enables all three controls at the end.
    bool BrowsingEnabled() const {
        return window->树型框1->isEnabled() && window->按钮1->isEnabled() && window->按钮2->isEnabled();
    }
    Text Label() const { return FromQString(window->透明标签1->text()); }
    // Connection ids seen by the picture site during the first of two loads, compared with the
    // second load's ids to show that connections were reused.
    std::set<int> firstLoadConnections;
    // Row titles in list order, read through RowTitle from each item rather than from its display
    // text.
    std::vector<Text> RowTitles() const {
        std::vector<Text> titles;
        for (int i = 0; i < window->超级列表框1->count(); ++i)
            titles.push_back(RowTitle(*window->超级列表框1->item(i)));
        return titles;
    }
};

// The centre pixel is compared, not a corner, because the stored thumbnail's top-left pixel is
// transparent, as a test below checks.
QColor CentreOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

TEST_F(ListLoaderTest, CategoryLoadOnATaskFillsRowsThumbnailsAndCache) {
    ServeThreeTitlePage("/list/a/");
    EnterListOf("/list/a/");
    // Disabled by hand so that BrowsingEnabled can only turn true once the load gives the controls
    // back.
    window->树型框1->setEnabled(false);

    std::thread task(LoadListPage);
    // The task is joined before pumping, so whatever it hands to the GUI thread waits in the event
    // queue until PumpUntil processes it.
    task.join();
    ASSERT_TRUE(PumpUntil([&] { return BrowsingEnabled(); }));

    EXPECT_EQ(RowTitles(), (std::vector<Text>{Ansi("红色"), Ansi("坏图"), Ansi("蓝色")}));
    EXPECT_EQ(window->超级列表框1->item(1)->text(), QStringLiteral("坏图"));
    EXPECT_EQ(Label(), Ansi("共 9 条记录 ，共 3 页 当前第1页"));

    const auto thumbnails = ReadSession(&SessionState::ThumbnailList);
    ASSERT_TRUE(thumbnails);
    ASSERT_EQ(thumbnails->Count(), 3);
    // Each row keeps its own picture: the broken one gets the placeholder and
    // the row after it still shows blue, not a neighbour's picture.
    ImageList reference(QSize(103, 137));
    reference.AddMasked(ThumbnailPlaceholderPicture());
    EXPECT_EQ(thumbnails->Image(1), reference.Image(0));
    const QColor expected[] = {Qt::red, CentreOf(reference.Image(0)), Qt::blue};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        QListWidgetItem* item = window->超级列表框1->item(row);
        // kRowImageRole holds the row's index into ThumbnailList, and it must equal the row even
        // when a picture failed.
        EXPECT_EQ(item->data(kRowImageRole).toInt(), row);
        EXPECT_EQ(CentreOf(qvariant_cast<QImage>(item->data(Qt::DecorationRole))), expected[row]);
    }
    EXPECT_EQ(thumbnails->Image(0).pixelColor(0, 0).alpha(), 0);

    EXPECT_EQ(WithSession([](SessionState& s) { return std::pair(s.PageSummary, s.PageCount); }),
              std::pair(Ansi("共 9 条记录 ，共 3 页"), 3));
    const std::string root = dataHome;
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电影动作"), 1, Ansi("红色")), "/detail/1.html");
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电影动作"), 1, Ansi("坏图")), "/detail/2.html");
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电影动作"), 1, Ansi("蓝色")), "/detail/3.html");
    // Cache writes are queued, so they are flushed before the file's existence is checked.
    ASSERT_TRUE(FlushQueuedProfileWrites());
    EXPECT_TRUE(std::filesystem::exists(CacheFile("电影动作")));

    // The page first, then its thumbnails side by side, in any order.
    std::vector<std::string> requests = site.TakeRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "/list/a/");
    // Only the page request has a fixed place, first; the three thumbnails may come in any order,
    // so the rest is sorted before comparing.
    std::sort(requests.begin() + 1, requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"/list/a/", "/t/blue.png", "/t/broken.png", "/t/red.png"}));
}

TEST_F(ListLoaderTest, PagesWithoutTitlesLeaveTheListEmptyAndTheControlsEnabled) {
    struct Case {
        const char* name;
        std::string body;
        Text label;
    };
    const Case cases[] = {
        {"one match only", ListPageHtml({}, "共 0 条记录 ，共 1 页"), Ansi("共 0 条记录 ，共 1 页 当前第1页")},
        {"no list section", "<html><body>maintenance</body></html>", Ansi(" 当前第1页")},
    };
    // Each case first fills the list with three rows, so a count of zero shows that the empty page
    // cleared earlier rows rather than merely adding none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeThreeTitlePage("/list/full/");
        EnterListOf("/list/full/");
        LoadListPage();
        ASSERT_EQ(window->超级列表框1->count(), 3);

        site.Serve("/list/empty/", c.body);
        EnterListOf("/list/empty/");
        LoadListPage();
        EXPECT_EQ(window->超级列表框1->count(), 0);
        EXPECT_EQ(ReadSession(&SessionState::ThumbnailList)->Count(), 0);
        // Without a list section there is no summary, so the label is only the page suffix.
        EXPECT_EQ(Label(), c.label);
        EXPECT_TRUE(BrowsingEnabled());
        // A page that came with nothing on it keeps the busy picture.
        TickMainWindowTimer(*window);
        EXPECT_FALSE(window->图片框1->isHidden());
    }
}

TEST_F(ListLoaderTest, PageThatCannotBeFetchedSaysSoStopsTheBusyPictureAndGivesTheControlsBack) {
    const FailingPages failing;
    for (const FailingFetch& c : failing.Cases("/list/1/")) {
        SCOPED_TRACE(c.name);
        ServeThreeTitlePage("/list/full/");
        EnterListOf("/list/full/");
        LoadListPage();
        ASSERT_EQ(window->超级列表框1->count(), 3);

        // The failing address is written straight into the session, replacing the working list
        // address.
        WriteSession(&SessionState::ListAddress, Text(c.address));
        window->树型框1->setEnabled(false);
        std::thread task(LoadListPage);
        task.join();
        ASSERT_TRUE(PumpUntil([&] { return BrowsingEnabled(); }));
        EXPECT_EQ(window->超级列表框1->count(), 0);
        // The label is held as Ansi text, so it is converted to UTF-8 before comparing with the
        // message.
        EXPECT_EQ(AnsiToUtf8(Label()), "无法连接网站，请双击分类重试");
        TickMainWindowTimer(*window);
        // After a failed fetch the list is empty, yet the busy picture stays hidden.
        EXPECT_TRUE(window->图片框1->isHidden());
    }
    // The next load that empties the list shows the busy picture again.
    site.Serve("/list/empty/", ListPageHtml({}, "共 0 条记录 ，共 1 页"));
    EnterListOf("/list/empty/");
    LoadListPage();
    TickMainWindowTimer(*window);
    EXPECT_FALSE(window->图片框1->isHidden());
}

TEST_F(ListLoaderTest, LongLabelsGiveWayToTheRowCount) {
    // " 当前第1页" is 10 bytes: a 90-byte summary makes a 100-byte label.
    const struct {
        size_t summaryBytes;
        bool kept;
    } cases[] = {{90, true}, {91, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summaryBytes);
        const std::string summary(c.summaryBytes, 'x');
        ServeThreeTitlePage("/list/long/", summary);
        EnterListOf("/list/long/");
        LoadListPage();
        EXPECT_EQ(Label(), c.kept ? summary + Ansi(" 当前第1页") : Ansi("共 3 条记录 ，共1页 当前第1页"));
    }
}

TEST_F(ListLoaderTest, PagingRequestsTheNeighbouringPages) {
    ServeThreeTitlePage("/list/a/");
    ServeThreeTitlePage("/list/a/p.2");
    EnterListOf("/list/a/");
    LoadListPage();
    // Discards the first load's requests so each step sees only its own.
    site.TakeRequests();

    struct Step {
        const char* name;
        void (*handler)();
        int page;
        const char* requested;
    };
    // Page 1 is fetched at the bare list address, later pages at the address plus "p.N", and
    // PreviousPage on page 1 stays on page 1 but still reloads it.
    const Step steps[] = {
        {"next to page 2", NextPage, 2, "/list/a/p.2"},
        {"back to page 1 has no suffix", PreviousPage, 1, "/list/a/"},
        {"back on page 1 reloads it", PreviousPage, 1, "/list/a/"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.handler();
        RunStartedTasks();
        const auto requests = site.TakeRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front(), step.requested);
        EXPECT_EQ(ReadSession(&SessionState::CurrentPage), step.page);
        // The pending page address is cleared once its load has run.
        EXPECT_EQ(ReadSession(&SessionState::PendingPageAddress), "");
        EXPECT_EQ(window->超级列表框1->count(), 3);
        EXPECT_EQ(Label(), Ansi("共 9 条记录 ，共 3 页 当前第") + std::to_string(step.page) + Ansi("页"));
        EXPECT_TRUE(BrowsingEnabled());
    }
    // Page 2's titles were recorded under its own section.
    EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电影动作"), 2, Ansi("蓝色")), "/detail/3.html");
}

// Paging back to a page seen before takes its bytes from the cache as HTTP
// allows; what the list shows, and in which order, does not change.
TEST_F(ListLoaderTest, ARevisitTakesWhatTheServerLetsItKeepAndShowsTheSame) {
    struct Case {
        const char* name;
        const char* cacheControl;
        std::vector<std::string> revisitRequests;  // sorted
        int notModified;
    };
    const std::vector<std::string> everything{"/list/a/", "/t/blue.png", "/t/broken.png", "/t/red.png"};
    const Case cases[] = {
        {"fresh by its age: nothing asked", "", {}, 0},
        {"no-cache: each asked about, none sent again", "no-cache", everything, 4},
        {"no-store: everything fetched again", "no-store", everything, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty response cache, so a revisit can only be served from what
        // that case stored.
        ResetResponseCacheForTesting();
        site.SendValidators(c.cacheControl);
        ServeThreeTitlePage("/list/a/");
        ServeThreeTitlePage("/list/a/p.2");
        EnterListOf("/list/a/");
        LoadListPage();
        const std::vector<Text> rows = RowTitles();
        const Text label = Label();
        NextPage();
        RunStartedTasks();
        // Drops page 2's requests and not-modified count so that only the revisit is measured.
        site.TakeRequests();
        site.TakeNotModified();

        PreviousPage();
        RunStartedTasks();
        std::vector<std::string> requests = site.TakeRequests();
        // When the cache answers everything no request is made at all, so the first request is
        // checked only if there is one.
        if (!requests.empty()) {
            EXPECT_EQ(requests.front(), "/list/a/");
        }
        std::sort(requests.begin(), requests.end());
        EXPECT_EQ(requests, c.revisitRequests);
        // With no-cache, each of the four stored responses (the page and three pictures) is
        // revalidated and answered as not modified; with no-store nothing was kept to revalidate.
        EXPECT_EQ(site.TakeNotModified(), c.notModified);
        EXPECT_EQ(RowTitles(), rows);
        EXPECT_EQ(Label(), label);
        const auto thumbnails = ReadSession(&SessionState::ThumbnailList);
        ASSERT_TRUE(thumbnails);
        ASSERT_EQ(thumbnails->Count(), 3);
        EXPECT_EQ(CentreOf(thumbnails->Image(0)), QColor(Qt::red));
        EXPECT_EQ(CentreOf(thumbnails->Image(2)), QColor(Qt::blue));
        EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电影动作"), 1, Ansi("蓝色")), "/detail/3.html");
        EXPECT_TRUE(BrowsingEnabled());
    }
}

TEST_F(ListLoaderTest, NextPageStopsAtTheLastPage) {
    ServeThreeTitlePage("/list/a/p.3");
    EnterListOf("/list/a/", 3);
    // Makes this load fetch page 3 of 3 directly, through the pending address.
    WithSession([](SessionState& s) { s.PendingPageAddress = s.ListAddress + "p.3"; });
    LoadListPage();
    site.TakeRequests();

    // On the last page NextPage starts no task and makes no request, yet it still clears the
    // pending address and leaves the list and label as they were.
    NextPage();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(site.TakeRequests().empty());
    EXPECT_EQ(ReadSession(&SessionState::CurrentPage), 3);
    EXPECT_EQ(ReadSession(&SessionState::PendingPageAddress), "");
    EXPECT_EQ(Label(), Ansi("共 9 条记录 ，共 3 页 当前第3页"));
    EXPECT_EQ(window->超级列表框1->count(), 3);
    EXPECT_TRUE(BrowsingEnabled());
}

TEST_F(ListLoaderTest, WithoutPageCountNextShowsPageZeroAndPreviousReloadsPageOne) {
    // No summary: the page count reads as 0.
    site.Serve("/list/a/", "<div class=\"list_p\"><div class=\"tag\">");
    EnterListOf("/list/a/");
    LoadListPage();
    site.TakeRequests();
    ASSERT_EQ(ReadSession(&SessionState::PageCount), 0);

    // With a page count of 0, NextPage moves to page 0 and only relabels, without starting a
    // fetch.
    NextPage();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(site.TakeRequests().empty());
    EXPECT_EQ(ReadSession(&SessionState::CurrentPage), 0);
    EXPECT_EQ(Label(), Ansi(" 当前第0页"));

    // PreviousPage from page 0 goes back to page 1 and fetches the bare list address.
    PreviousPage();
    RunStartedTasks();
    EXPECT_EQ(site.TakeRequests(), std::vector<std::string>{"/list/a/"});
    EXPECT_EQ(ReadSession(&SessionState::CurrentPage), 1);
    EXPECT_EQ(Label(), Ansi(" 当前第1页"));
}

TEST_F(ListLoaderTest, PagingFromARootGoesThroughItsListRoot) {
    // The root addresses are built on the program's own site address, so this
    // one needs that port for a second site.
    TestSite programSite;
    const Text base = SiteBase();
    // The port is the number after the last colon of the program's site base.
    const int port = std::stoi(base.substr(base.rfind(':') + 1));
    if (!programSite.Start(port))
        GTEST_SKIP() << "the site port " << port << " is in use";
    programSite.Serve("/list/1/p.2", ListPageHtml({{"甲", "", "/d/1"}}, "共 40 条记录 ，共 2 页"));
    // The session is set as if a root category showing base + "/movie/" were on page 1 of 2, with
    // no load having run.
    WithSession([&](SessionState& s) {
        s.CategoryId = 101;
        s.CategoryLabel = Ansi("电影");
        s.ListAddress = base + "/movie/";
        s.CurrentPage = 1;
        s.PageCount = 2;
    });

    NextPage();
    RunStartedTasks();
    // Paging from the root fetches page 2 under "/list/1/", and that becomes the session's list
    // address.
    EXPECT_EQ(programSite.TakeRequests(), (std::vector<std::string>{"/list/1/p.2"}));
    EXPECT_EQ(ReadSession(&SessionState::ListAddress), base + "/list/1/");
    EXPECT_EQ(ReadSession(&SessionState::CurrentPage), 2);
    ASSERT_EQ(window->超级列表框1->count(), 1);
    // An empty thumbnail address fetches nothing; the row has the placeholder.
    EXPECT_EQ(RowTitles(), std::vector<Text>{Ansi("甲")});
}

// The keys of one section of a cache file, in file order.
std::vector<Text> SectionKeys(const std::string& file, const std::string& section) {
    std::vector<Text> keys;
    std::ifstream in(file, std::ios::binary);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // Strips the carriage return of CRLF files so that section headers compare equal.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Every header line resets `inside`, so only keys between this section's header and
            // the next header are gathered.
            inside = line == "[" + section + "]";
        } else if (inside && line.find('=') != std::string::npos) {
            // A key is everything before the first '='; lines without '=' are skipped.
            keys.push_back(line.substr(0, line.find('=')));
        }
    }
    return keys;
}

// Thumbnails are fetched side by side and arrive in any order (here the later
// ones first, one of them failing), yet every row, image and cache entry
// keeps page order, and connections are kept for the next page.
TEST_F(ListLoaderTest, ThumbnailsArrivingOutOfOrderStillGiveRowsAndCacheInPageOrder) {
    TestSite pictures;
    // Keep-alive lets the second load reuse the first load's connections.
    ASSERT_TRUE(pictures.Start(0, /*keepAlive=*/true));
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::black, Qt::cyan, Qt::magenta, Qt::yellow, Qt::gray};
    const size_t n = std::size(colours);
    // This index is never served, so its fetch fails and its row should get the placeholder.
    const size_t failing = 3;
    std::vector<TitleSpec> titles;
    std::vector<Text> expectedTitles;
    for (size_t i = 0; i < n; ++i) {
        const std::string path = "/t/" + std::to_string(i) + ".png";
        if (i != failing)
            pictures.Serve(path, SolidPicture(colours[i]));
        // Delays fall as the index rises: with eight titles, picture 0 waits 320 ms and picture 7
        // waits 40 ms, so later pictures arrive first.
        pictures.Delay(path, static_cast<int>(n - i) * 40);
        titles.push_back({"片" + std::to_string(i), pictures.Base() + path, "/detail/" + std::to_string(i) + ".html"});
        expectedTitles.push_back(Ansi("片" + std::to_string(i)));
    }
    pictures.Serve("/list/a/", ListPageHtml(titles, "共 8 条记录 ，共 1 页"));
    ImageList reference(QSize(103, 137));
    reference.AddMasked(ThumbnailPlaceholderPicture());
    const QColor placeholder = CentreOf(reference.Image(0));

    // Two identical loads: the first records the connections used, and the second checks that some
    // of them are used again.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        WithSession([&](SessionState& s) {
            s.CategoryId = 1;
            s.CategoryLabel = Ansi("电影动作");
            s.ListAddress = pictures.Base() + "/list/a/";
            s.CurrentPage = 1;
        });
        window->树型框1->setEnabled(false);
        std::thread task(LoadListPage);
        // Events are pumped while the task is still running, before the join.
        ASSERT_TRUE(PumpUntil([&] { return BrowsingEnabled(); }));
        task.join();
        DrainEvents(1);

        ASSERT_EQ(RowTitles(), expectedTitles);
        for (size_t row = 0; row < n; ++row) {
            SCOPED_TRACE(row);
            QListWidgetItem* item = window->超级列表框1->item(static_cast<int>(row));
            EXPECT_EQ(item->data(kRowImageRole).toInt(), static_cast<int>(row));
            EXPECT_EQ(CentreOf(qvariant_cast<QImage>(item->data(Qt::DecorationRole))),
                      row == failing ? placeholder : colours[row]);
        }
        EXPECT_EQ(Label(), Ansi("共 8 条记录 ，共 1 页 当前第1页"));
        ASSERT_TRUE(FlushQueuedProfileWrites());
        EXPECT_EQ(SectionKeys(CacheFile("电影动作"), "P1"), expectedTitles);
        // Peak concurrency must stay within the per-host limit and exceed one, proving the fetches
        // overlapped.
        EXPECT_LE(pictures.MaxRequestsAtOnce(), FetchConnectionsPerHost());
        EXPECT_GT(pictures.MaxRequestsAtOnce(), 1) << "the thumbnails were fetched one after the other";
        const std::set<int> connections = pictures.TakeConnections();
        if (load == 0) {
            firstLoadConnections = connections;
        } else {
            std::vector<int> reused;
            // Both sets are sorted, as set_intersection requires.
            std::set_intersection(connections.begin(), connections.end(), firstLoadConnections.begin(),
                                  firstLoadConnections.end(), std::back_inserter(reused));
            EXPECT_FALSE(reused.empty()) << "no connection of the first page was used again";
            EXPECT_LE(connections.size(), static_cast<size_t>(FetchConnectionsPerHost()));
        }
    }
}

// A newer load that starts while an older one still waits for its pictures
// leaves only its own rows, and the older load records nothing more.
TEST_F(ListLoaderTest, NewerLoadDuringAnOlderOneLeavesOnlyTheNewerRows) {
    site.Serve("/t/slow.png", SolidPicture(Qt::red));
    // The 400 ms delay holds the older load in its picture stage long enough for the newer load to
    // start.
    site.Delay("/t/slow.png", 400);
    site.Serve("/list/old/", ListPageHtml({{"旧一", site.Base() + "/t/slow.png", "/old/1"},
                                           {"旧二", site.Base() + "/t/slow.png", "/old/2"}},
                                          "共 2 条记录 ，共 1 页"));
    ServeThreeTitlePage("/list/new/");

    EnterListOf("/list/old/");
    std::thread older(LoadListPage);
    // Waits until the older load has requested its slow picture, so the newer load starts while
    // the older one is still waiting for pictures.
    ASSERT_TRUE(PumpUntil([&] {
        const auto requests = site.TakeRequests();
        return std::find(requests.begin(), requests.end(), "/t/slow.png") != requests.end();
    }));
    EnterListOf("/list/new/");
    std::thread newer(LoadListPage);
    newer.join();
    older.join();
    ASSERT_TRUE(PumpUntil([&] { return BrowsingEnabled(); }));
    // Extra event passes give anything the older load might still post a chance to arrive before
    // the checks.
    DrainEvents(3);

    EXPECT_EQ(RowTitles(), (std::vector<Text>{Ansi("红色"), Ansi("坏图"), Ansi("蓝色")}));
    EXPECT_EQ(Label(), Ansi("共 9 条记录 ，共 3 页 当前第1页"));
    // An empty result means the older load wrote no cache entry for its titles.
    EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电影动作"), 1, Ansi("旧一")), "");
    EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电影动作"), 1, Ansi("红色")), "/detail/1.html");
}

}  // namespace
