/*
 * Drives AddressWindow end to end against a loopback HTTP site serving address pages in the site's
 * form. The fixture points XDG_DATA_HOME at a temporary folder of shell-script components that
 * append each call's arguments to a log. Each task runs on its own detached thread, with starts
 * and ends counted, and message boxes are answered automatically. Tests write the page address
 * into the session, run the creation handler, and pump events until the list and session lists
 * fill. TearDown waits until every started task has ended before the server and fixture go.
 */
#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/gui/LayoutTable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/gui/AddressTextWindow.h"
#include "download/gui/AddressTextWindowEvents.h"
#include "download/gui/AddressWindow.h"
#include "download/gui/AddressWindowEvents.h"
#include "platform/Tasks.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/TextEdge.h"
#include "session/SessionState.h"
#include "tests/support/FailingPages.h"
#include "tests/support/LoopbackSite.h"
#include "tests/support/TempFolder.h"
#include "tests/support/gui/GuiEvents.h"

namespace fs = std::filesystem;

namespace {

// "thunder://" followed by the Base64 form of "AA" + address + "ZZ".
std::string ThunderLinkOf(const std::string& address) {
    // Qt's padded Base64, so the link equals the thunderHref the page carries and can be compared
    // with the session's links.
    return "thunder://" + QByteArray::fromStdString("AA" + address + "ZZ").toBase64().toStdString();
}

// An address page in the site's form: UTF-8, the files between "weizhi" and
// "xunleidown()". A file is {title, address}.
std::string AddressPageOf(const std::string& heading, const std::vector<std::pair<std::string, std::string>>& files) {
    // The heading sits in a down_title div after the weizhi marker. Each file is one li whose
    // attributes end with the chk_sel name, and the xunleidown() link closes the list.
    std::string html = "<html><body><div class=\"weizhi\">here</div>\n<div class=\"down_title\">" + heading +
                       "</div>\n<ul>\n";
    for (const auto& [title, address] : files)
        html += "<li><input type=\"checkbox\" title=\"" + title + "\" thunderHref=\"" + ThunderLinkOf(address) +
                "\" value=\"" + address + "\" name=\"chk_sel\" /></li>\n";
    return html + "</ul><a href=\"javascript:xunleidown();\">x</a></body></html>";
}

// File set A is served at /a and /markup (first file only).
const std::vector<std::pair<std::string, std::string>> kFilesA{{"天龙八部 第1集", "http://files.example/a1.mp4"},
                                                               {"天龙八部 第2集", "http://files.example/a2.mp4"},
                                                               {"天龙八部 第3集", "http://files.example/a3.mp4"}};
// File set B is served only at /b, the page the second window loads in the late-load test.
const std::vector<std::pair<std::string, std::string>> kFilesB{{"射雕 第1集", "http://files.example/b1.mp4"},
                                                               {"射雕 第2集", "http://files.example/b2.mp4"},
                                                               {"射雕 第3集", "http://files.example/b3.mp4"}};
// The stale pair is served only by /slow, so its late arrival would be told apart from B's files.
const std::vector<std::pair<std::string, std::string>> kFilesStale{{"旧 第1集", "http://files.example/s1.mp4"},
                                                                   {"旧 第2集", "http://files.example/s2.mp4"}};

std::vector<std::string> ItemTexts(const QListWidget& list) {
    std::vector<std::string> texts;
    for (int p = 0; p < list.count(); ++p)
        texts.push_back(list.item(p)->text().toStdString());
    return texts;
}

// Session lists hold GBK text; turning it back into UTF-8 lets it be compared with the literals
// here.
std::vector<std::string> Utf8(const std::vector<Text>& texts) {
    std::vector<std::string> out;
    for (const Text& text : texts)
        out.push_back(AnsiToUtf8(text));
    return out;
}

class AddressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSessionState();
        // The title gives the captions the tests expect, and both session lists start empty so no
        // earlier test's files are seen.
        WithSession([](SessionState& s) {
            s.TitleName = Ansi("天龙八部");
            s.ThunderLinks.clear();
            s.DownloadAddresses.clear();
        });
        if (const char* before = getenv("XDG_DATA_HOME"))
            savedHome = before;
        home = MakeTempFolder("downloadgui");
        ASSERT_FALSE(home.empty());
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        components = home / "墨川手机视频" / "components";
        fs::create_directories(components);
        callLog = home / "calls.log";
        InstallComponent("ThunderAgent.Agent");
        InstallComponent("FG2CatchUrl.Netscape");

        // Tasks run on threads as in the program; the test learns when each ends.
        SetTaskStarterForTesting([this](std::function<void()> routine) {
            ++tasksStarted;
            std::thread([this, routine = std::move(routine)] {
                routine();
                ++tasksEnded;
            }).detach();
        });

        httplib::Server& server = site.Server();
        server.Get("/a", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(AddressPageOf("天龙八部 mp4 下载", kFilesA), "text/html");
        });
        server.Get("/b", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(AddressPageOf("射雕 mp4 下载", kFilesB), "text/html");
        });
        server.Get("/markup", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(AddressPageOf("<b>天龙八部</b> &amp; mp4", {kFilesA[0]}), "text/html");
        });
        server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>nothing here</html>", "text/html");
        });
        // Blocks a server thread: it flags that the request arrived, then holds the answer until
        // ReleaseSlow, so a window can be closed while its load is in flight.
        server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(slowMutex);
            slowAsked = true;
            slowChanged.notify_all();
            slowChanged.wait(lock, [this] { return slowReleased; });
            res.set_content(AddressPageOf("旧", kFilesStale), "text/html");
        });
        ASSERT_TRUE(site.Start());
        // Every message box answers Ok without showing. Taking the calls here drops any left from
        // earlier tests.
        SetMessageBoxAnswerForTesting(MessageAnswer::Ok);
        TakeMessageBoxCalls();
    }

    void TearDown() override {
        // The text window has no parent, so it is deleted on its own. ReleaseSlow comes before the
        // wait; otherwise a task stuck on /slow would never end.
        window.reset();
        delete TheAddressTextWindow();
        ReleaseSlow();
        // Every task must have ended before the server and the fixture go.
        EXPECT_TRUE(PumpUntil([this] { return tasksEnded.load() == tasksStarted; }));
        site.Stop();
        SetTaskStarterForTesting(nullptr);
        // Puts the call limit back to ten seconds after the background hand-off test raises it.
        SetAutomationCallTimeLimitForTesting(std::chrono::seconds(10));
        SetMessageBoxAnswerForTesting(std::nullopt);
        fs::remove_all(home);
        setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    }

    // Each run appends one line: the ProgID, then each argument in brackets. owner_all makes the
    // script executable.
    void InstallComponent(const std::string& progId) {
        const fs::path file = components / progId;
        std::ofstream(file) << "#!/bin/sh\nline=\"" << progId << "\"\nfor a in \"$@\"; do line=\"$line [$a]\"; done\n"
                            << "echo \"$line\" >> '" << callLog.string() << "'\n";
        fs::permissions(file, fs::perms::owner_all);
    }

    // Read afresh on each call; the log file does not exist until a component has run, so the
    // result is empty then.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(callLog);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Opens a window for the page at path, as the format button does.
    AddressWindow& Open(const std::string& path) { return OpenAt(site.Base() + path); }
    // The address is written to the session in GBK before the window exists, because the creation
    // handler and its load take it from there.
    AddressWindow& OpenAt(const std::string& address) {
        WriteSession(&SessionState::AddressPageUrl, Utf8ToAnsi(address));
        window = std::make_unique<AddressWindow>();
        ConnectAddressWindowEvents(*window);
        HandleAddressWindowCreated(*window);
        window->show();
        return *window;
    }

    // Both the list and the session's address list must reach the count, since the test goes on to
    // read either.
    AddressWindow& OpenFilled(const std::string& path, int count) {
        AddressWindow& w = Open(path);
        EXPECT_TRUE(PumpUntil([&] {
            return w.选择列表框1->count() == count &&
                   ReadSession(&SessionState::DownloadAddresses).size() == static_cast<size_t>(count);
        }));
        return w;
    }

    // Set under the mutex so that the handler waiting on slowChanged sees the change through its
    // predicate.
    void ReleaseSlow() {
        std::lock_guard lock(slowMutex);
        slowReleased = true;
        slowChanged.notify_all();
    }

    fs::path home, components, callLog;
    std::string savedHome;
    LoopbackSite site;
    std::unique_ptr<AddressWindow> window;
    // Atomic because the task threads change them while the GUI thread polls them.
    std::atomic<int> tasksEnded{0};
    std::atomic<int> tasksStarted{0};

    std::mutex slowMutex;
    std::condition_variable slowChanged;
    // Both flags are guarded by slowMutex and change slowChanged's predicates.
    bool slowAsked = false;
    bool slowReleased = false;
};

// A bare AddressWindow is built first to show the constructor leaves the caption empty. The /empty
// task is then awaited so no late load changes the window while its layout is read.
TEST_F(AddressWindowTest, EveryControlSitsAtItsPlaceWithItsText) {
    // The caption is the creation handler's to set.
    EXPECT_TRUE(AddressWindow().windowTitle().isEmpty());

    AddressWindow& w = Open("/empty");
    EXPECT_TRUE(PumpUntil([this] { return tasksEnded.load() == tasksStarted.load(); }));
    // Each row gives the control's name, x, y, width and height, and the text it must show where
    // one is given.
    ExpectLayout(w, {
                        {"透明标签1", 8, 7, 312, 30, ""},
                        {"选择列表框1", 6, 40, 312, 184},
                        {"图片框3", 146, 111, 32, 32},
                        {"选择框1", 8, 230, 48, 17, "全选"},
                        {"图片框2", 69, 230, 16, 17},
                        {"透明标签2", 90, 230, 50, 17, "迅雷下载"},
                        {"图片框1", 155, 230, 17, 17},
                        {"透明标签3", 175, 230, 50, 17, "快车下载"},
                        {"图片框4", 242, 230, 17, 17},
                        {"透明标签4", 262, 230, 48, 16, "下载地址"},
                    });
    EXPECT_EQ(w.size(), ClientSizeOf({331, 287}));
    EXPECT_EQ(w.windowTitle().toStdString(), "天龙八部");
}

TEST_F(AddressWindowTest, AddressTextWindowHoldsItsEditBoxAtItsPlace) {
    // Even an empty input creates the text window, whose caption is the session title followed by
    // 下载地址.
    ShowAddressText(HandOffInput{});
    AddressTextWindow* text = TheAddressTextWindow();
    ASSERT_NE(text, nullptr);
    ExpectLayout(*text, {{"编辑框1", 1, 1, 368, 216, ""}});
    EXPECT_EQ(text->size(), ClientSizeOf({376, 251}));
    EXPECT_EQ(text->windowTitle().toStdString(), "天龙八部 下载地址");
}

// Files are listed unticked in page order, and the session lists match the page's links and
// addresses. Destroying the window clears both session lists.
TEST_F(AddressWindowTest, FillsHeadingListAndBothListsInPageOrder) {
    AddressWindow& w = OpenFilled("/a", 3);
    EXPECT_EQ(w.windowTitle().toStdString(), "天龙八部");
    EXPECT_EQ(w.透明标签1->text().toStdString(), "天龙八部 mp4 下载");
    EXPECT_EQ(ItemTexts(*w.选择列表框1),
              (std::vector<std::string>{"天龙八部 第1集", "天龙八部 第2集", "天龙八部 第3集"}));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(w.选择列表框1->item(p)->checkState(), Qt::Unchecked);
    std::vector<std::string> links, addresses;
    for (const auto& [title, address] : kFilesA) {
        links.push_back(ThunderLinkOf(address));
        addresses.push_back(address);
    }
    EXPECT_EQ(Utf8(ReadSession(&SessionState::ThunderLinks)), links);
    EXPECT_EQ(Utf8(ReadSession(&SessionState::DownloadAddresses)), addresses);

    // The timer hides the busy picture once a file is listed, and stops.
    EXPECT_TRUE(PumpUntil([&] { return w.图片框3->isHidden(); }));
    EXPECT_FALSE(w.时钟1->isActive());

    window.reset();
    EXPECT_TRUE(ReadSession(&SessionState::ThunderLinks).empty());
    EXPECT_TRUE(ReadSession(&SessionState::DownloadAddresses).empty());
}

TEST_F(AddressWindowTest, HeadingIsShownAsTheCharactersThePageHolds) {
    AddressWindow& w = OpenFilled("/markup", 1);
    // The heading must reach the label character for character, entities and tags included.
    EXPECT_EQ(w.透明标签1->text().toStdString(), "<b>天龙八部</b> &amp; mp4");
    // Read as markup, the label would show "天龙八部 & mp4" in bold.
    EXPECT_EQ(w.透明标签1->textFormat(), Qt::PlainText);
}

TEST_F(AddressWindowTest, PageWithoutFilesKeepsBusyPictureAndSelectAllDoesNothing) {
    // A page without files is not an error: the busy picture stays, the timer keeps running and
    // the heading stays empty.
    AddressWindow& w = Open("/empty");
    ASSERT_TRUE(PumpUntil([this] { return tasksEnded.load() == 1; }));
    DrainEvents();
    EXPECT_FALSE(w.图片框3->isHidden());
    EXPECT_TRUE(w.时钟1->isActive());
    EXPECT_TRUE(w.透明标签1->text().isEmpty());

    // With no items, clicking select-all only changes the box itself.
    w.选择框1->click();
    EXPECT_TRUE(w.选择框1->isChecked());
    EXPECT_EQ(w.选择列表框1->count(), 0);
}

TEST_F(AddressWindowTest, PageThatCannotBeFetchedStopsTheBusyPictureAndSaysSo) {
    const FailingPages failing;
    // Each FailingPages case fails the fetch in its own way. Each opens a new window, replacing
    // the last, and waits for one more task to end.
    for (const FailingFetch& c : failing.Cases("/down/1.html")) {
        SCOPED_TRACE(c.name);
        const int ended = tasksEnded.load();
        AddressWindow& w = OpenAt(c.address);
        ASSERT_TRUE(PumpUntil([&] { return tasksEnded.load() == ended + 1; }));
        DrainEvents();
        EXPECT_TRUE(w.图片框3->isHidden());
        EXPECT_FALSE(w.时钟1->isActive());
        EXPECT_EQ(w.透明标签1->text().toStdString(), "无法载入文件列表，请关闭窗口后重试");
        EXPECT_EQ(w.选择列表框1->count(), 0);
        EXPECT_TRUE(ReadSession(&SessionState::DownloadAddresses).empty());
    }
}

// A hand tick on one item leaves the select-all box unchecked. Two clicks then set every item to
// the box's state, whatever each was before.
TEST_F(AddressWindowTest, SelectAllTicksAndUnticksEveryItem) {
    AddressWindow& w = OpenFilled("/a", 3);
    w.选择列表框1->item(1)->setCheckState(Qt::Checked);  // ticked by hand
    EXPECT_FALSE(w.选择框1->isChecked());                // a single item never moves "全选"

    w.选择框1->click();
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(w.选择列表框1->item(p)->checkState(), Qt::Checked) << p;
    w.选择框1->click();
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(w.选择列表框1->item(p)->checkState(), Qt::Unchecked) << p;
}

TEST_F(AddressWindowTest, ClosedWindowsLateLoadNeverReachesTheNextWindow) {
    // The first window is destroyed while its request is held at the server. Only after the second
    // window has filled is the stale answer let through.
    Open("/slow");
    {
        std::unique_lock lock(slowMutex);
        ASSERT_TRUE(slowChanged.wait_for(lock, std::chrono::seconds(20), [this] { return slowAsked; }));
    }
    window.reset();  // closed while its page is still coming

    AddressWindow& second = OpenFilled("/b", 3);
    ReleaseSlow();
    // Two ended tasks means the stale load has finished too. The checks then show its files
    // reached neither the second window nor the session.
    ASSERT_TRUE(PumpUntil([this] { return tasksEnded.load() == 2; }));
    DrainEvents();

    EXPECT_EQ(ItemTexts(*second.选择列表框1), (std::vector<std::string>{"射雕 第1集", "射雕 第2集", "射雕 第3集"}));
    EXPECT_EQ(second.透明标签1->text().toStdString(), "射雕 mp4 下载");
    EXPECT_EQ(Utf8(ReadSession(&SessionState::DownloadAddresses)),
              (std::vector<std::string>{"http://files.example/b1.mp4", "http://files.example/b2.mp4",
                                        "http://files.example/b3.mp4"}));
    EXPECT_EQ(ReadSession(&SessionState::ThunderLinks).size(), 3u);
}

// Pressing a label starts its hand-off. The probes leave no lines, and the expected order has
// every Thunder call before the FlashGet ones.
TEST_F(AddressWindowTest, LabelsHandTickedFilesToTheComponentsInOrder) {
    AddressWindow& w = OpenFilled("/a", 3);
    w.选择列表框1->item(0)->setCheckState(Qt::Checked);
    w.选择列表框1->item(2)->setCheckState(Qt::Checked);

    QTest::mousePress(w.透明标签2, Qt::LeftButton);
    QTest::mousePress(w.透明标签3, Qt::LeftButton);
    const std::string a1 = "http://files.example/a1.mp4", a3 = "http://files.example/a3.mp4";
    EXPECT_TRUE(PumpUntil([this] { return Calls().size() >= 6; }));
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "ThunderAgent.Agent [AddTask] [" + ThunderLinkOf(a1) + "]",
                           "ThunderAgent.Agent [CommitTasks]",
                           "ThunderAgent.Agent [AddTask] [" + ThunderLinkOf(a3) + "]",
                           "ThunderAgent.Agent [CommitTasks]",
                           "FG2CatchUrl.Netscape [AddUrl] [" + a1 + "] [] [" + a1 + "]",
                           "FG2CatchUrl.Netscape [AddUrl] [" + a3 + "] [] [" + a3 + "]",
                       }));
    EXPECT_TRUE(TakeMessageBoxCalls().empty());
}

TEST_F(AddressWindowTest, MissingComponentIsReportedOnceAndNothingIsCalled) {
    struct Case {
        std::string progId;
        // A pointer to member, so one loop can press either label.
        TransparentLabel* AddressWindow::*label;
        std::string message;
    };
    const std::vector<Case> cases{
        {"ThunderAgent.Agent", &AddressWindow::透明标签2, "您还没有安装迅雷"},
        {"FG2CatchUrl.Netscape", &AddressWindow::透明标签3, "您还没有安装网际快车"},
    };
    AddressWindow& w = OpenFilled("/a", 3);
    w.选择框1->click();
    // Each case removes one script and presses its label. The wait lasts until the box has been
    // shown and every task has ended, and exactly one box must come.
    for (const Case& c : cases) {
        fs::remove(components / c.progId);
        QTest::mousePress(w.*c.label, Qt::LeftButton);
        std::vector<MessageBoxCall> shown;
        EXPECT_TRUE(PumpUntil([&] {
            for (MessageBoxCall& call : TakeMessageBoxCalls())
                shown.push_back(std::move(call));
            return !shown.empty() && tasksEnded.load() == tasksStarted.load();
        }));
        ASSERT_EQ(shown.size(), 1u) << c.progId;
        EXPECT_EQ(AnsiToUtf8(shown[0].text), c.message);
        EXPECT_EQ(AnsiToUtf8(shown[0].title), "提示");
        EXPECT_EQ(shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
    }
    // Neither press reached a component, so the call log never came into being.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(AddressWindowTest, HandOffRunsInTheBackgroundWhileTheWindowKeepsAnswering) {
    // A component that takes as long as the test wants, like a download
    // manager that is slow to start. It marks its start, and gives up on its
    // own after some seconds so that a hand-off on the GUI thread fails the
    // test instead of hanging it. The call limit is raised so that such a
    // hand-off would wait for the component to end.
    SetAutomationCallTimeLimitForTesting(std::chrono::seconds(120));
    const fs::path release = home / "release";
    const fs::path started = home / "started";
    const fs::path thunder = components / "ThunderAgent.Agent";
    // The script records its first argument at start, then waits up to about twenty seconds,
    // polling every 0.02 s, for the release file before logging that argument.
    std::ofstream(thunder) << "#!/bin/sh\necho \"$1\" >> '" << started.string() << "'\n"
                           << "n=0\nwhile [ ! -e '" << release.string() << "' ] && [ $n -lt 1000 ]; do\n"
                           << "    sleep 0.02; n=$((n + 1))\ndone\n"
                           << "echo \"$1\" >> '" << callLog.string() << "'\n";
    fs::permissions(thunder, fs::perms::owner_all);
    AddressWindow& w = OpenFilled("/a", 3);
    w.选择列表框1->item(0)->setCheckState(Qt::Checked);

    QTest::mousePress(w.透明标签2, Qt::LeftButton);
    // Checked at once, with no events pumped: a hand-off run on the GUI thread would have returned
    // only after the script logged.
    ASSERT_TRUE(Calls().empty()) << "the press waited for the component to end";
    // The component runs while the GUI thread goes on handling events.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    // The timer ticks only while the event loop runs, so ten ticks while the component has started
    // but not logged show that the GUI thread stayed free.
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 10 && fs::exists(started); }));
    EXPECT_TRUE(Calls().empty());

    std::ofstream(release) << "go";
    EXPECT_TRUE(PumpUntil([this] { return Calls().size() == 2; }));
    // The script logs only its first argument, so the two lines are the method names.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddTask", "CommitTasks"}));
}

TEST_F(AddressWindowTest, AddressTextWindowIsOneWindowThatGrowsAndOutlivesTheAddressWindow) {
    AddressWindow& w = OpenFilled("/a", 3);
    // The ticked second file gives the title and address lines that appear in the text window.
    w.选择列表框1->item(1)->setCheckState(Qt::Checked);

    QTest::mousePress(w.透明标签4, Qt::LeftButton);
    AddressTextWindow* text = TheAddressTextWindow();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->parent(), nullptr);
    EXPECT_EQ(text->windowTitle().toStdString(), "天龙八部 下载地址");

    text->showMaximized();
    text->showMinimized();
    WriteSession(&SessionState::TitleName, Ansi("别的片名"));
    // The second press reuses the same window and raises it from minimised. It keeps the first
    // caption despite the new session title, and adds the ticked file's lines once more.
    QTest::mousePress(w.透明标签4, Qt::LeftButton);
    EXPECT_EQ(TheAddressTextWindow(), text);
    EXPECT_FALSE(text->isMinimized());
    EXPECT_TRUE(text->isMaximized());                                   // back to the state it was minimised from
    EXPECT_EQ(text->windowTitle().toStdString(), "天龙八部 下载地址");  // set once, when made
    const std::string twice = "天龙八部 第2集\nhttp://files.example/a2.mp4\n";
    EXPECT_EQ(text->编辑框1->toPlainText().toStdString(), twice + twice);

    // Destroying the address window leaves the text window open and still the one returned.
    window.reset();
    EXPECT_EQ(TheAddressTextWindow(), text);
    EXPECT_TRUE(text->isVisible());
}

}  // namespace
