// The list loader against a site that misbehaves: slow, cut, silent and
// malformed pages, loaded the way the paging buttons load them. The GUI must
// keep processing its events while a page arrives, the load must end, and
// whatever the page still yields must be listed, cached and found again.

#include <QListWidget>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "catalogue/CacheFiles.h"
#include "catalogue/gui/CacheEntries.h"
#include "catalogue/gui/ListLoader.h"
#include "catalogue/gui/TitleListRows.h"
#include "detail/gui/DetailWindow.h"
#include "download/gui/AddressTextWindow.h"
#include "download/gui/AddressWindow.h"
#include "net/FetchSettings.h"
#include "platform/gui/TextEdge.h"
#include "tests/support/LoopbackSite.h"
#include "tests/support/gui/ListSiteFixture.h"

namespace {

using namespace std::chrono_literals;

// How a hostile route sends its page. Every route waits a little before its
// first byte, so each load lasts at least that long whatever the machine's speed.
enum class Delivery {
    Trickle,  // the whole page, a few bytes at a time with pauses
    Cut,      // the full length announced, half the page sent, the connection closed
    Silent,   // half the page, then nothing while the connection stays open
};

class HostileSite {
public:
    bool Start() {
        site_.Server().set_keep_alive_max_count(1);
        site_.Server().Get(
            ".*", [this](const httplib::Request& request, httplib::Response& response) { Answer(request, response); });
        return site_.Start();
    }
    ~HostileSite() {
        stopping_ = true;
        site_.Stop();
    }
    std::string Base() const { return site_.Base(); }
    void Serve(const std::string& path, std::string body, Delivery delivery) {
        std::lock_guard lock(mutex_);
        routes_[path] = {std::move(body), delivery};
    }

private:
    struct Route {
        std::string body;
        Delivery delivery = Delivery::Trickle;
    };

    void Answer(const httplib::Request& request, httplib::Response& response) {
        Route route;
        {
            std::lock_guard lock(mutex_);
            const auto found = routes_.find(request.path);
            if (found == routes_.end()) {
                response.status = 404;
                return;
            }
            route = found->second;
        }
        std::this_thread::sleep_for(150ms);
        // The deliveries go out as written: the server library would gzip a
        // chunked one for a client that accepts it and keep the half page in
        // its compressor.
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        auto body = std::make_shared<std::string>(std::move(route.body));
        const std::size_t half = body->size() / 2;
        switch (route.delivery) {
            case Delivery::Trickle:
                response.set_content_provider(body->size(), "text/html",
                                              [body](size_t offset, size_t, httplib::DataSink& sink) {
                                                  std::this_thread::sleep_for(30ms);
                                                  const size_t piece = std::min<size_t>(body->size() - offset, 400);
                                                  return sink.write(body->data() + offset, piece);
                                              });
                break;
            case Delivery::Cut:
                response.set_content_provider(body->size(), "text/html",
                                              [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                                  if (offset >= half)
                                                      return false;
                                                  return sink.write(body->data() + offset, half - offset);
                                              });
                break;
            case Delivery::Silent:
                response.set_chunked_content_provider("text/html",
                                                      [this, body, half](size_t offset, httplib::DataSink& sink) {
                                                          if (offset == 0)
                                                              return sink.write(body->data(), half);
                                                          // Quiet until the test ends; the client gives up first.
                                                          for (int i = 0; i < 1500 && !stopping_; ++i)
                                                              std::this_thread::sleep_for(20ms);
                                                          return false;
                                                      });
                break;
        }
    }

    LoopbackSite site_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
};

class HostileSiteTest : public ListSiteFixture {
protected:
    void SetUp() override {
        ListSiteFixture::SetUp();
        ASSERT_TRUE(hostile.Start());
        SetFetchIdleLimitForTesting(400ms);
    }
    void TearDown() override {
        SetFetchIdleLimitForTesting(0ms);
        ListSiteFixture::TearDown();
    }

    // Page 1 of a list of two pages is shown; 下一页 will load `path` + "p.2".
    void ShowFirstPageOf(const std::string& path) {
        WithSession([&](SessionState& s) {
            s.CategoryId = 1;
            s.CategoryLabel = Ansi("电影动作");
            s.ListAddress = hostile.Base() + path;
            s.CurrentPage = 1;
            s.PageCount = 2;
            s.PageSummary = Ansi("共 40 条记录 ，共 2 页");
        });
    }

    // Presses 下一页, runs the load it starts until it ends, and counts the
    // ticks of a 20 ms timer meanwhile.
    int NextPageCountingTicks() {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        window->按钮2->click();
        RunStartedTasks();
        timer.stop();
        return ticks;
    }

    std::vector<Text> RowTitles() const {
        std::vector<Text> titles;
        for (int i = 0; i < window->超级列表框1->count(); ++i)
            titles.push_back(RowTitle(*window->超级列表框1->item(i)));
        return titles;
    }
    bool BrowsingEnabled() const {
        return window->树型框1->isEnabled() && window->按钮1->isEnabled() && window->按钮2->isEnabled();
    }
    Text Label() const { return FromQString(window->透明标签1->text()); }

    // Clicks each row in turn; the addresses the detail window was opened with.
    std::vector<Text> ClickEveryRow() {
        detailOpenings.clear();
        for (int i = 0; i < window->超级列表框1->count(); ++i) {
            window->超级列表框1->setCurrentRow(i);
            OpenSelectedTitle();
        }
        return detailOpenings;
    }

    HostileSite hostile;
};

const std::vector<TitleSpec> kPlainTitles = {
    {"红色", "", "/detail/1.html"}, {"蓝色", "", "/detail/2.html"}, {"绿色", "", "/detail/3.html"}};
const std::string kSummary = "共 40 条记录 ，共 2 页";

TEST_F(HostileSiteTest, GuiKeepsProcessingEventsWhileAHostilePageLoadsOnIt) {
    const std::string page = ListPageHtml(kPlainTitles, kSummary);
    struct Case {
        const char* name;
        Delivery delivery;
        size_t rows;
        Text label;
    };
    // Half a page is no page: it is said so, as a page that never came is.
    const Case cases[] = {
        {"trickled in small pieces", Delivery::Trickle, 3, Ansi("共 40 条记录 ，共 2 页 当前第2页")},
        {"cut mid-body", Delivery::Cut, 0, ListPageUnreachableLabel()},
        {"never ends, ended by the idle limit", Delivery::Silent, 0, ListPageUnreachableLabel()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/" + std::to_string(static_cast<int>(c.delivery)) + "/";
        hostile.Serve(path + "p.2", page, c.delivery);
        ShowFirstPageOf(path);

        const int ticks = NextPageCountingTicks();
        EXPECT_GT(ticks, 0) << "no GUI event was processed during the load";

        EXPECT_EQ(window->超级列表框1->count(), static_cast<int>(c.rows));
        EXPECT_EQ(Label(), c.label);
        EXPECT_EQ(ReadSession(&SessionState::CurrentPage), 2);
        EXPECT_TRUE(BrowsingEnabled()) << "the controls stay disabled after the load";
        if (c.rows > 0) {
            EXPECT_EQ(ClickEveryRow(), (std::vector<Text>{"/detail/1.html", "/detail/2.html", "/detail/3.html"}));
        }
    }
}

// A page that reaches the program with one of the list reader's markers gone.
TEST_F(HostileSiteTest, PagesMissingAMarkerYieldWhatTheReaderRulesLeave) {
    const std::string page = ListPageHtml(kPlainTitles, kSummary);
    const std::vector<Text> allTitles{Ansi("红色"), Ansi("蓝色"), Ansi("绿色")};
    struct Case {
        std::string marker;
        std::vector<Text> rows;
        int pageCount;
        Text label;
    };
    const Case cases[] = {
        // Without its start the section begins 19 bytes into the page, which
        // in this small page is inside the first item: the others are found.
        {"<div class=\"list_p\">", {allTitles[1], allTitles[2]}, 2, Ansi("共 40 条记录 ，共 2 页 当前第2页")},
        // Without its end there is no section at all.
        {"<div class=\"tag\">", {}, 0, Ansi(" 当前第2页")},
        // The summary then runs from near the section's start to the first
        // "</span>": longer than 100 bytes, so the row count takes its place.
        {"pages\"><span>", allTitles, 2, Ansi("共 3 条记录 ，共1页 当前第1页")},
        // The page count is then read from 3 bytes into the summary: the
        // record count.
        {"，共", allTitles, 40, Ansi("共 40 条记录  2 页 当前第2页")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        std::string broken = page;
        for (size_t at; (at = broken.find(c.marker)) != std::string::npos;)
            broken.erase(at, c.marker.size());
        hostile.Serve("/m/p.2", broken, Delivery::Trickle);
        ShowFirstPageOf("/m/");

        EXPECT_GT(NextPageCountingTicks(), 0);
        EXPECT_EQ(RowTitles(), c.rows);
        EXPECT_EQ(ReadSession(&SessionState::PageCount), c.pageCount);
        EXPECT_EQ(Label(), c.label);
        EXPECT_TRUE(BrowsingEnabled());
        const std::vector<Text> addresses = ClickEveryRow();
        for (size_t i = 0; i < addresses.size(); ++i)
            EXPECT_EQ(addresses[i], "/detail/" + std::to_string(i + 4 - addresses.size()) + ".html");
    }
}

// Titles whose bytes are not UTF-8, or that hold what structures a cache
// file, are listed, cached and found again by a click on their row.
TEST_F(HostileSiteTest, OddAndMalformedTitlesAreListedCachedAndFoundAgain) {
    const std::vector<TitleSpec> titles = {
        {"甲\r\n乙", "", "/d/crlf"},
        {"\n开头换行", "", "/d/lf"},
        {"片名=续集", "", "/d/equals"},
        {"[第一部]", "", "/d/bracket"},
        {"]=[", "", "/d/mixed"},
        {";分号", "", "/d/semicolon"},
        // Each malformed sequence becomes "?": two titles that differed only
        // there would share one cache entry, the later one's.
        {"坏\xFF一", "", "/d/ff"},
        {"坏\xE9\xA3二", "", "/d/truncated"},
        {"坏\xC0\xAF三", "", "/d/overlong"},
        {"坏\xED\xA0\x80四", "", "/d/surrogate"},
        {"结尾\xE9", "", "/d/cut-at-end"},
    };
    hostile.Serve("/odd/p.2", ListPageHtml(titles, kSummary), Delivery::Trickle);
    ShowFirstPageOf("/odd/");

    EXPECT_GT(NextPageCountingTicks(), 0);
    const std::vector<Text> rows = RowTitles();
    ASSERT_EQ(rows.size(), titles.size());
    // Well-formed titles come through whole; a malformed sequence becomes "?"
    // and the characters around it stay.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(rows[i], Ansi(titles[i].title)) << i;
    const char* const kept[] = {"一", "二", "三", "四"};
    for (size_t i = 6; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].rfind(Ansi("坏"), 0), 0u);
        EXPECT_NE(rows[i].find('?'), Text::npos);
        EXPECT_EQ(rows[i].substr(rows[i].size() - 2), Ansi(kept[i - 6]));
    }
    EXPECT_EQ(rows[10].rfind(Ansi("结尾"), 0), 0u);

    std::vector<Text> expected;
    for (const TitleSpec& t : titles)
        expected.push_back(t.detail);
    EXPECT_EQ(ClickEveryRow(), expected);
    // Each one also reads back directly, so no entry shadows another.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(ReadCacheEntryAt(dataHome, Ansi("电影动作"), 2, rows[i]), titles[i].detail) << i;
}

// Tells whether anything opened a file since the watch began.
class FileOpenWatch {
public:
    explicit FileOpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~FileOpenWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Valid() const { return fd_ >= 0; }
    bool Opened() const {
        alignas(inotify_event) char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_;
};

// Markup in anything the site sends is shown as the characters it is: an
// <img> naming a local file never makes a control open that file.
TEST_F(HostileSiteTest, MarkupInEveryShownFieldIsShownAsText) {
    const std::string picture = dataHome + "/local.png";
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
    }
    const std::string markup = "<b>粗</b><img src=\"" + picture + "\">";
    FileOpenWatch watch(picture);
    ASSERT_TRUE(watch.Valid());

    // The list page: the summary (inside the 100-byte rule) and a title.
    hostile.Serve("/markup/p.2", ListPageHtml({{markup, "", "/detail/1.html"}}, markup + "，共 2 页"),
                  Delivery::Trickle);
    ShowFirstPageOf("/markup/");
    NextPageCountingTicks();
    ASSERT_EQ(RowTitles(), std::vector<Text>{Ansi(markup)});

    DetailWindow detail;
    AddressWindow address;
    AddressTextWindow text;
    const QString shown = QString::fromStdString(markup);
    const std::vector<std::pair<const char*, std::function<QString()>>> controls = {
        {"page label", [&] { return window->透明标签1->text(); }},
        {"title row", [&] { return window->超级列表框1->item(0)->text(); }},
        {"detail text",
         [&] {
             detail.编辑框1->setPlainText(shown);
             return detail.编辑框1->toPlainText();
         }},
        {"detail caption",
         [&] {
             detail.setWindowTitle(shown);
             return detail.windowTitle();
         }},
        {"address heading",
         [&] {
             address.透明标签1->setText(shown);
             return address.透明标签1->text();
         }},
        {"address caption",
         [&] {
             address.setWindowTitle(shown);
             return address.windowTitle();
         }},
        {"address file",
         [&] {
             address.选择列表框1->addItem(shown);
             return address.选择列表框1->item(0)->text();
         }},
        {"address text",
         [&] {
             text.编辑框1->setPlainText(shown);
             return text.编辑框1->toPlainText();
         }},
    };
    for (const auto& [name, fill] : controls) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fill().startsWith(shown.left(8)));
    }
    EXPECT_TRUE(window->透明标签1->text().startsWith(shown));
    // Paint every window: rich text would load the picture now.
    for (QWidget* w : std::initializer_list<QWidget*>{window.get(), &detail, &address, &text}) {
        w->show();
        (void)w->grab();
    }
    DrainEvents(1);
    EXPECT_FALSE(watch.Opened()) << "a control opened the file named in the page";
}

}  // namespace
