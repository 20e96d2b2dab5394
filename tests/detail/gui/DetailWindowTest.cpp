// The detail window against a small site served from the test itself.

#include <httplib.h>

#include "tests/support/gui/LayoutTable.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "detail/gui/DetailWindow.h"
#include "detail/gui/DetailWindowEvents.h"
#include "download/gui/AddressWindowEvents.h"
#include "platform/Tasks.h"
#include "platform/gui/TextEdge.h"
#include "session/SessionState.h"
#include "tests/support/LoopbackSite.h"
#include "tests/support/gui/GuiEvents.h"

namespace {

// A detail page in the site's shape, UTF-8 like the real one.
struct DetailPage {
    std::string poster;  // the whole img tag
    std::string title = "英雄";
    std::string director = "张艺谋";
    // Empty by default, so no format is offered.
    std::string links;
    std::string synopsis =
        R"(<style type="text/css">#jianjie'><div class="cont"><p>秦王&nbsp;遇刺。</p>#quick_box{}</style>)";

    std::string Build() const {
        return "<html><body><div class=\"weizhi\">位置：首页</div>\n<div class=\"pic\">" + poster +
               "</div>\n<div class=\"info\" style=\"margin-top:4px\"><ul>\n"
               "<li>类型：<a href=\"/list/1.html\" title=\"动作片\" target=\"_blank\">动作</a></li>\n"
               "<li>年代：<a href=\"/list/20.html\" target=\"_blank\">2002</a></li>\n"
               "<li>地区：<a href=\"/list/30.html\" target=\"_blank\">大陆</a></li>\n"
               "<li>语言：<a href=\"/list/40.html\" target=\"_blank\">国语</a></li>\n"
               "<li>导演：<a href=\"/d/1.html\" target=\"_blank\">" +
               director +
               "</a></li>\n"
               "<li>主演：<a href=\"/s/1.html\" target=\"_blank\">李连杰</a><a href=\"/s/2.html\" "
               "target=\"_blank\">梁朝伟</a></li></ul>\n<script>pinglun();</script>\n"
               "<script>function pinglun(){ setCookie('short_df_mname','" +
               title + "',{path: '/'}); dialog.open(); }</script>\n<ul><li>下载文件：" + links + "</a></li></ul>\n" +
               synopsis + "\n<div class=\"content_like\">相关</div></body></html>";
    }
};

// The alt attribute is included because the reader takes a poster address only when an alt=
// follows it.
std::string PosterTag(const std::string& address) { return "<img src=\"" + address + "\" alt=\"x\" />"; }

// A 190 by 250 picture, the size of the poster box, saved as PNG in memory so the served bytes can
// be compared with what the poster box holds.
std::string PngBytes() {
    QImage image(190, 250, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Session fields hold text in the local encoding, so UTF-8 literals are converted before
// comparing.
Text Gbk(const std::string& utf8) { return Utf8ToAnsi(utf8); }

class DetailWindowTest : public ::testing::Test {
protected:
    // Resets the session, makes each started task run on its own thread kept in tasks so tests can
    // join it, and serves the poster, a non-picture, a gated slow page and the movie pages.
    void SetUp() override {
        WithSession([](SessionState& s) { s = SessionState{}; });
        InitSessionState();
        SetTaskStarterForTesting([this](std::function<void()> routine) { tasks.emplace_back(std::move(routine)); });
        httplib::Server& server = site.Server();
        poster = PngBytes();
        server.Get("/poster/1.png",
                   [this](const httplib::Request&, httplib::Response& res) { res.set_content(poster, "image/png"); });
        server.Get("/poster/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("not a picture", "image/jpeg");
        });
        // The handler marks the request as arrived and blocks until the gate opens, which holds a
        // load in flight while a test closes its window.
        server.Get("/slow/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(gateMutex);
            slowRequested = true;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return gateOpen; });
            res.set_content(pages[req.matches[1].str()], "text/html");
        });
        // A path with no page served gets an empty body, since the map lookup inserts one.
        server.Get("/(movie/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_content(pages[req.matches[1].str()], "text/html");
        });
        ASSERT_TRUE(site.Start());
        base = site.Base();
    }

    // The gate opens first so a handler still blocked returns and its task can be joined before
    // the site stops.
    void TearDown() override {
        OpenGate();
        for (auto& task : tasks)
            task.join();
        site.Stop();
        windows.clear();
        SetTaskStarterForTesting(nullptr);
        SetAddressWindowOpenerForTesting(nullptr);
    }

    // Pages are set up before the server is asked for them.
    void Serve(const std::string& path, const DetailPage& page) { pages[path] = page.Build(); }

    // The address is written to the session first; the created handler then starts the load, whose
    // thread lands in tasks.
    DetailWindow& Open(const Text& detailPageUrl) {
        WriteSession(&SessionState::DetailPageUrl, detailPageUrl);
        windows.push_back(std::make_unique<DetailWindow>());
        DetailWindow& window = *windows.back();
        window.show();
        ConnectDetailWindowEvents(window);
        HandleDetailWindowCreated(window);
        return window;
    }

    // Gives up after ten seconds so that a broken load fails the test
    // instead of hanging it.
    static bool WaitUntil(const std::function<bool()>& done) { return PumpUntil(done, std::chrono::seconds(10)); }

    // Waits for the last started load to end and its updates to arrive.
    void FinishLoads() {
        for (auto& task : tasks)
            task.join();
        tasks.clear();
        DrainEvents();
    }

    // Returns once the slow handler has been entered, so the load is known to be waiting on the
    // gate.
    void WaitForSlowRequest() {
        std::unique_lock lock(gateMutex);
        gateChanged.wait(lock, [this] { return slowRequested; });
    }

    void OpenGate() {
        std::lock_guard lock(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }

    LoopbackSite site;
    std::string base;
    std::string poster;
    std::map<std::string, std::string> pages;
    // Threads of started loads; each is joined before its results are checked or the fixture ends.
    std::vector<std::thread> tasks;
    std::vector<std::unique_ptr<DetailWindow>> windows;

    // The gate state is shared between the server's handler thread and the test thread and is read
    // and written only under gateMutex.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool slowRequested = false;
    bool gateOpen = false;
};

TEST_F(DetailWindowTest, EveryControlSitsAtItsPlaceWithItsTextAndFont) {
    DetailWindow& window = Open(base + "/movie/layout.html");
    // Each entry names a control and gives its position and size, and for some also the expected
    // text, font and point size.
    ExpectLayout(window, {
                             {"图片框1", 1, 1, 190, 250},
                             {"编辑框1", 191, 1, 240, 250, "", "宋体", 14},
                             {"图形按钮1", -11, 251, 450, 60, ""},
                             {"图形按钮2", -11, 311, 450, 60, ""},
                             {"图形按钮3", -11, 371, 450, 60, ""},
                             {"图片框2", 199, 127, 32, 32},
                             {"透明标签1", 91, 166, 248, 40, "页面不存在，或已被删除！", "宋体", 21},
                         });
    EXPECT_EQ(window.size(), ClientSizeOf({436, 462}));
    EXPECT_TRUE(window.windowTitle().isEmpty());
}

TEST_F(DetailWindowTest, FullPageShowsPosterTextAndOfferedFormats) {
    DetailPage page;
    page.poster = PosterTag(base + "/poster/1.png");
    // hdmp4 lacks its link title, so only mp4 and 3gp are offered.
    page.links = "<a href=\"" + base +
                 "/down/1/3gp\" title=\"英雄3gp\" target=\"_blank\">3GP</a> "
                 "<a href=\"" +
                 base +
                 "/down/1/mp4\" title=\"英雄mp4\" target=\"_blank\">MP4</a> "
                 "<a href=\"" +
                 base + "/down/1/hdmp4\" target=\"_blank\">高清</a>";
    Serve("movie/1.html", page);

    DetailWindow& window = Open(base + "/movie/1.html");
    // Before the load finishes the title is still empty and the spinner in 图片框2 shows.
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_TRUE(window.图片框2->isVisible());
    FinishLoads();

    EXPECT_EQ(window.图片框1->PictureBytes(), poster);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("英雄"));
    EXPECT_EQ(window.编辑框1->toPlainText(),
              QStringLiteral("英雄\n类型：动作片\n年代：2002\n地区：大陆\n语言：国语\n导演：张艺谋\n"
                             "主演： 李连杰 梁朝伟\n内容简介：\n秦王遇刺。"));
    EXPECT_FALSE(window.透明标签1->isVisible());
    // 图形按钮1 is the hdmp4 button, as the button test below shows, so it stays off for want of a
    // title.
    EXPECT_FALSE(window.图形按钮1->isEnabled());
    EXPECT_TRUE(window.图形按钮2->isEnabled());
    EXPECT_TRUE(window.图形按钮3->isEnabled());
    WithSession([&](SessionState& s) {
        EXPECT_EQ(s.TitleName, Gbk("英雄"));
        EXPECT_EQ(s.AddressPageUrlMp4, base + "/down/1/mp4");
        EXPECT_EQ(s.LinkTitleMp4, Gbk("英雄mp4"));
        EXPECT_EQ(s.AddressPageUrl3gp, base + "/down/1/3gp");
        // The hdmp4 address is stored even though the format is not offered; only its link title
        // is empty.
        EXPECT_EQ(s.AddressPageUrlHdMp4, base + "/down/1/hdmp4");
        EXPECT_TRUE(s.LinkTitleHdMp4.empty());
    });
    // The spinner is hidden by the window's timer rather than by the load, so the test waits for
    // it.
    EXPECT_TRUE(WaitUntil([&] { return !window.图片框2->isVisible(); }));
}

TEST_F(DetailWindowTest, FailedPosterShowsTheNoticeAndKeepsTheSpinner) {
    DetailPage page;
    page.poster = PosterTag(base + "/poster/none.png");  // 404
    page.links = "<a href=\"" + base + "/down/2/mp4\" title=\"英雄mp4\" target=\"_blank\">MP4</a>";
    Serve("movie/2.html", page);

    DetailWindow& window = Open(base + "/movie/2.html");
    FinishLoads();
    // One timer tick, which hides the spinner once a poster or text is there; here neither is, so
    // it stays.
    TickDetailWindowTimer(window);

    EXPECT_TRUE(window.透明标签1->isVisible());
    // With no poster the info text stays empty even though the rest of the page was read.
    EXPECT_TRUE(window.编辑框1->toPlainText().isEmpty());
    EXPECT_TRUE(window.图片框2->isVisible());
    // The rest of the page was still read.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("英雄"));
    EXPECT_TRUE(window.图形按钮2->isEnabled());
    EXPECT_FALSE(window.图形按钮1->isEnabled());
}

TEST_F(DetailWindowTest, NetworkFailureLeavesEverythingEmptyAndDisabled) {
    // Fields of an earlier title: the formats go, the title is replaced.
    WithSession([](SessionState& s) {
        s.TitleName = "old";
        s.AddressPageUrlMp4 = "http://old/mp4";
        s.LinkTitleMp4 = "old";
    });
    // The load goes to port 1 of the loopback address, where the page read is expected to fail.
    DetailWindow& window = Open("http://127.0.0.1:1/movie/3.html");
    FinishLoads();

    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_TRUE(window.透明标签1->isVisible());
    EXPECT_TRUE(window.编辑框1->toPlainText().isEmpty());
    for (PictureButton* button : {window.图形按钮1, window.图形按钮2, window.图形按钮3})
        EXPECT_FALSE(button->isEnabled());
    // A failed load clears the title and every format field left from the earlier title.
    WithSession([](SessionState& s) {
        EXPECT_TRUE(s.TitleName.empty());
        EXPECT_TRUE(s.AddressPageUrlMp4.empty());
        EXPECT_TRUE(s.LinkTitleMp4.empty());
    });
}

TEST_F(DetailWindowTest, PageOfGarbageWithAPosterThatIsNotAPicture) {
    // Cut short, malformed UTF-8 and a poster that no decoder reads: the
    // poster still counts, so the info text shows its bare labels.
    pages["movie/4.html"] = "\xE6\x96<div class=\"weizhi\"><img src=\"" + base +
                            "/poster/text\" alt=\xFF\xFE<li>导演：\xC0 content_like";
    DetailWindow& window = Open(base + "/movie/4.html");
    FinishLoads();

    // The poster box holds the raw bytes as served even though they do not decode as a picture.
    EXPECT_EQ(window.图片框1->PictureBytes(), "not a picture");
    EXPECT_FALSE(window.透明标签1->isVisible());
    EXPECT_EQ(window.编辑框1->toPlainText(),
              QStringLiteral("\n类型：\n年代：\n地区：\n语言：\n导演：\n主演：\n内容简介：\n"));
    EXPECT_TRUE(window.windowTitle().isEmpty());
}

TEST_F(DetailWindowTest, TimerHidesTheSpinnerOncePosterOrTextHasArrived) {
    struct Case {
        const char* name;
        Bytes poster;
        QString text;
        bool spinnerShown;
    };
    // An empty poster or one starting with a zero byte does not count as arrived, while other
    // bytes or any text do.
    const std::vector<Case> cases = {
        {"nothing yet", "", "", true},
        {"poster starting with a zero byte", std::string("\0PNG", 4), "", true},
        {"bytes that are not a picture", "xyz", "", false},
        {"text only", "", QStringLiteral("英雄"), false},
    };
    for (const Case& c : cases) {
        DetailWindow window;
        window.show();
        window.图片框1->SetPictureBytes(c.poster);
        window.编辑框1->setPlainText(c.text);
        TickDetailWindowTimer(window);
        EXPECT_EQ(window.图片框2->isVisible(), c.spinnerShown) << c.name;
    }
}

TEST_F(DetailWindowTest, FormatButtonsHandTheirAddressToTheAddressWindow) {
    DetailWindow window;
    ConnectDetailWindowEvents(window);
    HandleDetailWindowCreated(window);
    FinishLoads();  // nothing to load; it resets the formats
    // Set after FinishLoads, since the finished load resets the format fields.
    WithSession([](SessionState& s) {
        s.AddressPageUrlHdMp4 = "http://site/hd";
        s.AddressPageUrlMp4 = "http://site/mp4";
        s.AddressPageUrl3gp = "http://site/3gp";
    });
    std::vector<Text> seen;
    // The opener records the AddressPageUrl in the session at the moment each button opens the
    // address window.
    SetAddressWindowOpenerForTesting([&] { seen.push_back(ReadSession(&SessionState::AddressPageUrl)); });
    for (PictureButton* button : {window.图形按钮1, window.图形按钮2, window.图形按钮3}) {
        button->setEnabled(true);
        button->click();
    }
    // So 图形按钮1, 2 and 3 stand for hdmp4, mp4 and 3gp.
    EXPECT_EQ(seen, (std::vector<Text>{"http://site/hd", "http://site/mp4", "http://site/3gp"}));
}

// The first window's load stalls in the slow handler, the window is closed, and a second window
// loads in full; when the first load is let go it must change neither window nor the session
// fields the second wrote.
TEST_F(DetailWindowTest, LoadOfAClosedWindowTouchesNeitherTheNextWindowNorItsFields) {
    DetailPage slow;
    slow.title = "慢片";
    slow.poster = PosterTag(base + "/poster/1.png");
    slow.links = "<a href=\"" + base + "/down/9/hdmp4\" title=\"慢片高清\" target=\"_blank\">高清</a>";
    Serve("9.html", slow);
    DetailPage fast;
    fast.poster = PosterTag(base + "/poster/text");
    fast.links = "<a href=\"" + base + "/down/1/3gp\" title=\"英雄3gp\" target=\"_blank\">3GP</a>";
    Serve("movie/1.html", fast);

    DetailWindow& first = Open(base + "/slow/9.html");
    // The first load's thread is taken out of tasks so FinishLoads for the second window does not
    // wait on the gate.
    std::thread firstLoad = std::move(tasks.back());
    tasks.clear();
    WaitForSlowRequest();
    // Closes the window while its request is held at the gate.
    first.reject();

    DetailWindow& second = Open(base + "/movie/1.html");
    FinishLoads();
    ASSERT_EQ(second.windowTitle(), QStringLiteral("英雄"));

    OpenGate();
    firstLoad.join();
    // Delivers any update the late load posted.
    DrainEvents();

    EXPECT_TRUE(first.windowTitle().isEmpty());
    EXPECT_TRUE(first.图片框1->PictureBytes().empty());
    EXPECT_EQ(second.windowTitle(), QStringLiteral("英雄"));
    EXPECT_EQ(second.图片框1->PictureBytes(), "not a picture");
    EXPECT_FALSE(second.图形按钮1->isEnabled());
    EXPECT_TRUE(second.图形按钮3->isEnabled());
    EXPECT_TRUE(second.编辑框1->toPlainText().startsWith(QStringLiteral("英雄\n")));
    WithSession([&](SessionState& s) {
        EXPECT_EQ(s.TitleName, Gbk("英雄"));
        // The slow page's hdmp4 link would have filled these; they stay as the second load left
        // them.
        EXPECT_TRUE(s.AddressPageUrlHdMp4.empty());
        EXPECT_TRUE(s.LinkTitleHdMp4.empty());
        EXPECT_EQ(s.AddressPageUrl3gp, base + "/down/1/3gp");
    });
}

}  // namespace
