#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "downloadengine/TaskRetry.h"
#include "downloadwindow/DownloadWindow.h"
#include "downloadwindow/DownloadWindowEvents.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

nlohmann::json Task(const std::string& gid, const std::string& status, const std::string& total,
                    const std::string& done, const std::string& speed, const std::string& path,
                    const std::string& error = "") {
    return {{"gid", gid},
            {"status", status},
            {"totalLength", total},
            {"completedLength", done},
            {"downloadSpeed", speed},
            {"errorMessage", error},
            {"files", {{{"path", path}, {"uris", {{{"uri", "http://s/file/" + gid + ".mp4"}}}}}}}};
}

// aria2 as the window sees it: the answer to the next poll, every call made.
struct FakeAria2 {
    nlohmann::json active = nlohmann::json::array();
    nlohmann::json waiting = nlohmann::json::array();
    nlohmann::json stopped = nlohmann::json::array();
    bool answers = true;
    bool engineStarts = true;
    int engineStarts_count = 0;
    int listReadings = 0;
    std::vector<std::string> calls;
    std::vector<QString> problems;
    std::vector<QString> questions;
    bool confirms = true;
    std::string downloadFolder = "/d";
    // What aria2.addUri adds (重试): the task it answers with, running.
    std::optional<nlohmann::json> added;

    DownloadWindowServices Services() {
        DownloadWindowServices services;
        services.startEngine = [this] {
            ++engineStarts_count;
            EngineStart start;
            start.ok = engineStarts;
            start.endpoint = {"http://127.0.0.1:1/jsonrpc", "s"};
            start.error = engineStarts ? "" : kAria2MissingMessage;
            return start;
        };
        services.call = [this](const Aria2Endpoint&, const std::string& method, const nlohmann::json& params) {
            Aria2Reply reply;
            const bool list = method == "aria2.tellWaiting" || method == "aria2.tellStopped";
            if (list)
                ++listReadings;
            else if (method != "system.multicall")
                calls.push_back(method + (params.empty() ? "" : " " + params[0].dump()));
            else
                calls.push_back("poll");
            reply.ok = answers;
            if (!answers) {
                reply.error = "Connection refused";
            } else if (method == "system.multicall") {
                const nlohmann::json stat = {{"downloadSpeed", "2048"},
                                             {"numActive", std::to_string(active.size())},
                                             {"numWaiting", std::to_string(waiting.size())},
                                             {"numStopped", std::to_string(stopped.size())},
                                             {"numStoppedTotal", std::to_string(stopped.size())}};
                reply.result = {{stat}, {active}};
            } else if (method == "aria2.addUri" && added) {
                reply.result = (*added)["gid"];
                active.push_back(*added);
            } else if (method == "aria2.removeDownloadResult") {
                for (nlohmann::json* list : {&waiting, &stopped})
                    list->erase(std::remove_if(list->begin(), list->end(),
                                               [&](const nlohmann::json& task) { return task["gid"] == params[0]; }),
                                list->end());
            } else if (list) {
                // One page of the list, as aria2 cuts it.
                const nlohmann::json& all = method == "aria2.tellWaiting" ? waiting : stopped;
                const std::size_t offset = params[0].get<std::size_t>();
                const std::size_t count = params[1].get<std::size_t>();
                reply.result = nlohmann::json::array();
                for (std::size_t i = offset; i < all.size() && i < offset + count; ++i)
                    reply.result.push_back(all[i]);
            }
            return reply;
        };
        services.runJob = [](std::function<void()> job) { job(); };
        services.showProblem = [this](QWidget*, const QString& text) { problems.push_back(text); };
        services.confirm = [this](QWidget*, const QString& text) {
            questions.push_back(text);
            return confirms;
        };
        services.downloadFolder = [this] { return downloadFolder; };
        services.recordedFile = [](const std::string&) { return std::string{}; };
        return services;
    }

    int Polls() const { return static_cast<int>(std::count(calls.begin(), calls.end(), "poll")); }
};

QString Cell(DownloadWindow& window, int row, int column) { return window.model.index(row, column).data().toString(); }

void Select(DownloadWindow& window, std::initializer_list<int> rows) {
    window.table->clearSelection();
    for (int row : rows)
        window.table->selectionModel()->select(window.model.index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

TEST(DownloadWindow, AriasStatusRepliesBecomeRowsWithTheirStates) {
    FakeAria2 aria2;
    aria2.active = {Task("a1", "active", "1048576", "524288", "102400", "/d/墨川手机视频/剧/第1集.mp4"),
                    // Size not yet known: no time left, 0 %.
                    Task("a2", "active", "0", "0", "0", "")};
    aria2.waiting = {Task("w1", "waiting", "0", "0", "0", "/d/第2集.mp4"),
                     Task("p1", "paused", "2000", "500", "0", "/d/第3集.mp4")};
    aria2.stopped = {Task("c1", "complete", "2118", "2118", "0", "/d/第4集.mp4"),
                     Task("e1", "error", "0", "0", "0", "/d/第5集.mp4", "Resource not found"),
                     Task("r1", "removed", "0", "0", "0", "/d/gone.mp4"),
                     // Whatever aria2 sends is read defensively.
                     Task("x1", "complete", "-5", "abc", "1e9", "/d/odd.mp4"), "not a task"};
    DownloadWindow window(aria2.Services());
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);

    struct Row {
        const char* name;
        const char* size;
        const char* progress;
        const char* speed;
        const char* left;
        const char* state;
    };
    const Row expected[] = {
        {"第1集.mp4", "1.0 MB", "50.0%", "100.0 KB/s", "0:06", "下载中"},
        // Of an unknown size, what has come so far.
        {"a2.mp4", "", "0 B", "0 B/s", "", "下载中"},
        {"第2集.mp4", "", "0 B", "", "", "等待"},
        {"第3集.mp4", "2.0 KB", "25.0%", "", "", "暂停"},
        {"第4集.mp4", "2.1 KB", "100.0%", "", "", "完成"},
        {"第5集.mp4", "", "0 B", "", "", "出错：服务器上没有这个文件（404）"},
        {"odd.mp4", "", "100.0%", "", "", "完成"},
    };
    ASSERT_EQ(window.model.rowCount(), static_cast<int>(std::size(expected)));
    for (int r = 0; r < static_cast<int>(std::size(expected)); ++r) {
        const Row& row = expected[r];
        EXPECT_EQ(Cell(window, r, TaskTableModel::Name).toStdString(), row.name) << r;
        EXPECT_EQ(Cell(window, r, TaskTableModel::Size).toStdString(), row.size) << r;
        EXPECT_EQ(Cell(window, r, TaskTableModel::Progress).toStdString(), row.progress) << r;
        EXPECT_EQ(Cell(window, r, TaskTableModel::Speed).toStdString(), row.speed) << r;
        EXPECT_EQ(Cell(window, r, TaskTableModel::TimeLeft).toStdString(), row.left) << r;
        EXPECT_EQ(Cell(window, r, TaskTableModel::State).toStdString(), row.state) << r;
    }
    EXPECT_EQ(window.model.index(5, TaskTableModel::State).data(Qt::ToolTipRole).toString().toStdString(),
              "Resource not found");
    EXPECT_EQ(window.status->text().toStdString(),
              "共 7 个任务：下载中 2，等待 1，暂停 1，完成 2，出错 1；速度 2.0 KB/s");

    // A later poll with the same tasks changes values in place, without
    // reading the unchanged lists again.
    const int readings = aria2.listReadings;
    aria2.active[0]["completedLength"] = "1048576";
    PollDownloadTasks(window);
    EXPECT_EQ(Cell(window, 0, TaskTableModel::Progress).toStdString(), "100.0%");
    EXPECT_EQ(aria2.listReadings, readings);
}

TEST(DownloadWindow, RowsKeepTheirPlaceAndSelectionAndLongListsArePaged) {
    FakeAria2 aria2;
    // More stopped tasks than one page holds.
    for (int i = 0; i < kTaskPageSize + 20; ++i)
        aria2.stopped.push_back(Task("c" + std::to_string(i), "complete", "10", "10", "0", "/d/" + std::to_string(i)));
    aria2.waiting = {Task("w1", "waiting", "10", "0", "0", "/d/w1.mp4"),
                     Task("w2", "waiting", "10", "0", "0", "/d/w2.mp4")};
    DownloadWindow window(aria2.Services());
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    ASSERT_EQ(window.model.rowCount(), kTaskPageSize + 22);
    EXPECT_EQ(Cell(window, kTaskPageSize + 21, TaskTableModel::Name).toStdString(), std::to_string(kTaskPageSize + 19));
    Select(window, {1});  // w2

    // w1 starts (it moves to aria2's active list), c0 is removed, a new one comes.
    aria2.active = {aria2.waiting[0]};
    aria2.active[0]["status"] = "active";
    aria2.waiting.erase(aria2.waiting.begin());
    aria2.stopped.erase(aria2.stopped.begin());
    aria2.waiting.push_back(Task("n1", "waiting", "10", "0", "0", "/d/n1.mp4"));
    PollDownloadTasks(window);
    ASSERT_EQ(window.model.rowCount(), kTaskPageSize + 22);
    EXPECT_EQ(Cell(window, 0, TaskTableModel::Name).toStdString(), "w1.mp4");
    EXPECT_EQ(Cell(window, 0, TaskTableModel::State).toStdString(), "下载中");
    EXPECT_EQ(Cell(window, 1, TaskTableModel::Name).toStdString(), "w2.mp4");
    EXPECT_EQ(Cell(window, 2, TaskTableModel::Name).toStdString(), "1");
    EXPECT_EQ(Cell(window, kTaskPageSize + 21, TaskTableModel::Name).toStdString(), "n1.mp4");
    const QModelIndexList selected = window.table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 1);
}

TEST(DownloadWindow, PollsOnlyWhileShown) {
    FakeAria2 aria2;
    DownloadWindow window(aria2.Services());
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    const int atStart = aria2.Polls();
    EXPECT_FALSE(window.timer->isActive());
    QTest::qWait(1200);
    EXPECT_EQ(aria2.Polls(), atStart);

    window.show();
    QTest::qWait(1300);
    EXPECT_TRUE(window.timer->isActive());
    const int shown = aria2.Polls() - atStart;
    EXPECT_GE(shown, 2);
    EXPECT_LE(shown, 4);  // the first poll on showing, then one each 500 ms

    window.hide();
    const int atHide = aria2.Polls();
    QTest::qWait(1200);
    EXPECT_FALSE(window.timer->isActive());
    EXPECT_EQ(aria2.Polls(), atHide);
}

TEST(DownloadWindow, ActionsCallAriaForTheSelectedRowsOnly) {
    const fs::path folder = MakeTempFolder("download-window");
    ASSERT_FALSE(folder.empty());
    const fs::path file = folder / "第3集.mp4";
    std::ofstream(file) << "partial";
    std::ofstream(file.string() + ".aria2") << "control";

    FakeAria2 aria2;
    aria2.downloadFolder = folder.string();
    aria2.active = {Task("a1", "active", "10", "5", "1", (folder / "第1集.mp4").string())};
    aria2.waiting = {Task("p1", "paused", "10", "5", "0", file.string())};
    aria2.stopped = {Task("c1", "complete", "10", "10", "0", (folder / "第2集.mp4").string())};
    DownloadWindow window(aria2.Services());
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    aria2.calls.clear();

    Select(window, {0, 1});
    PauseSelectedTasks(window);
    ResumeSelectedTasks(window);
    Select(window, {2});
    RemoveSelectedTasks(window, false);
    Select(window, {1});
    CopySelectedTaskAddresses(window);
    RemoveSelectedTasks(window, true);

    EXPECT_EQ(aria2.calls, (std::vector<std::string>{
                               "aria2.forcePause \"a1\"", "aria2.saveSession", "poll", "aria2.changeOption \"p1\"",
                               "aria2.unpause \"p1\"", "aria2.saveSession", "poll", "aria2.removeDownloadResult \"c1\"",
                               "aria2.saveSession", "poll", "aria2.forceRemove \"p1\"",
                               "aria2.removeDownloadResult \"p1\"", "aria2.saveSession", "poll"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "http://s/file/p1.mp4");
    ASSERT_EQ(aria2.questions.size(), 1u);
    EXPECT_TRUE(aria2.questions[0].contains(QString::fromStdString(file.string())));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + ".aria2"));
    fs::remove_all(folder);
}

TEST(DownloadWindow, ARetriedTaskKeepsItsRowAndTheRecordsFollowIt) {
    FakeAria2 aria2;
    aria2.active = {Task("a1", "active", "10", "5", "1", "/d/第1集.mp4")};
    aria2.stopped = {Task("e1", "error", "10", "4", "0", "/d/第2集.mp4", "Resource not found"),
                     Task("c1", "complete", "10", "10", "0", "/d/第3集.mp4")};
    aria2.added = Task("r1", "active", "10", "4", "1", "/d/第2集.mp4");
    std::vector<std::string> retried;
    DownloadWindowServices services = aria2.Services();
    services.retryTask = [&retried](const Aria2Caller& call, const TaskRow& row) {
        retried.push_back(row.gid);
        return RetryTask(call, row);
    };
    DownloadWindow window(std::move(services));
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    Select(window, {1});
    ASSERT_TRUE(window.retryAction->isEnabled());

    RetrySelectedTasks(window);
    EXPECT_EQ(retried, std::vector<std::string>{"e1"});
    ASSERT_EQ(window.model.rowCount(), 3);
    EXPECT_EQ(window.model.Rows()[1].gid, "r1");
    EXPECT_EQ(Cell(window, 1, TaskTableModel::State).toStdString(), "下载中");
    EXPECT_EQ(Cell(window, 2, TaskTableModel::Name).toStdString(), "第3集.mp4");
    const QModelIndexList selected = window.table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 1);
}

TEST(DownloadWindow, EngineProblemsAreToldOnceAndASilentAriaIsRestartedOnce) {
    FakeAria2 missing;
    missing.engineStarts = false;
    DownloadWindow noEngine(missing.Services());
    ConnectDownloadWindowEvents(noEngine);
    HandleDownloadWindowCreated(noEngine);
    ShowAddedTasks(noEngine);
    ShowAddedTasks(noEngine);
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_NE(missing.problems[0].toStdString().find("aria2"), std::string::npos);
    EXPECT_EQ(missing.engineStarts_count, 3) << "each hand-off tries again, quietly";
    EXPECT_EQ(missing.Polls(), 0);
    noEngine.hide();

    FakeAria2 silent;
    DownloadWindow window(silent.Services());
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    EXPECT_EQ(silent.engineStarts_count, 1);
    silent.answers = false;
    PollDownloadTasks(window);
    // Started again once; when that one does not answer either, one message.
    EXPECT_EQ(silent.engineStarts_count, 2);
    ASSERT_EQ(silent.problems.size(), 1u);
    EXPECT_EQ(silent.problems[0].toStdString(), kAria2SilentMessage);
    PollDownloadTasks(window);
    EXPECT_EQ(silent.engineStarts_count, 2);
    EXPECT_EQ(silent.problems.size(), 1u);

    // Back again (say, started by a component): the window picks it up.
    silent.answers = true;
    silent.active = {Task("a1", "active", "10", "5", "1", "/d/x.mp4")};
    ShowAddedTasks(window);
    EXPECT_EQ(window.model.rowCount(), 1);
    window.hide();
}

TEST(DownloadWindow, DeletingAFileAsksFirstAndSparesAnotherTasksFinishedFile) {
    const fs::path folder = MakeTempFolder("download-window-delete");
    ASSERT_FALSE(folder.empty());
    const fs::path episode = folder / "第1集.mp4";
    std::ofstream(episode) << "finished";
    FakeAria2 aria2;
    aria2.downloadFolder = folder.string();
    // The failed task reports the finished one's path as its own.
    aria2.stopped = {Task("c1", "complete", "8", "8", "0", episode.string()),
                     Task("e1", "error", "0", "0", "0", episode.string(), "Resource not found")};
    DownloadWindow window(aria2.Services());
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    aria2.calls.clear();

    Select(window, {1});
    aria2.confirms = false;
    RemoveSelectedTasks(window, true);
    EXPECT_TRUE(aria2.calls.empty()) << "取消 leaves the task and its file";
    aria2.confirms = true;
    RemoveSelectedTasks(window, true);
    ASSERT_EQ(aria2.questions.size(), 2u);
    EXPECT_FALSE(aria2.questions[1].contains(QString::fromStdString(episode.string())));
    EXPECT_EQ(aria2.calls,
              (std::vector<std::string>{"aria2.removeDownloadResult \"e1\"", "aria2.saveSession", "poll"}));
    EXPECT_EQ(ReadWholeFile(episode), "finished");
    fs::remove_all(folder);
}

TEST(DownloadWindow, AMalformedAnswerNeverStopsThePolling) {
    struct Case {
        const char* what;
        std::function<Aria2Reply()> answer;
    };
    const auto result = [](const char* json) {
        return [json] {
            Aria2Reply reply;
            reply.ok = true;
            reply.result = nlohmann::json::parse(json);
            return reply;
        };
    };
    const Case cases[] = {
        {"nested numbers", result("[[[1,2,3]]]")},
        {"an object", result(R"({"a":1})")},
        {"text for tasks and speed", result(R"([["x"],["y"],[7],[{"downloadSpeed":"99999999999999999999"}]])")},
        {"tasks with wrong types", result(R"([[[{"status":5,"files":"x","totalLength":[]}]],[[]],[[]],[[]]])")},
        {"a throwing call", []() -> Aria2Reply { throw std::runtime_error("broken"); }},
    };
    for (const Case& c : cases) {
        FakeAria2 aria2;
        DownloadWindowServices services = aria2.Services();
        int calls = 0;
        services.call = [&](const Aria2Endpoint&, const std::string& method, const nlohmann::json&) {
            ++calls;
            if (method == "aria2.getGlobalStat")
                return Aria2Reply{true, "ok", ""};
            return c.answer();
        };
        DownloadWindow window(services);
        ConnectDownloadWindowEvents(window);
        HandleDownloadWindowCreated(window);
        PollDownloadTasks(window);
        EXPECT_FALSE(window.polling) << c.what;
        EXPECT_FALSE(window.connecting) << c.what;
        EXPECT_GE(calls, 2) << c.what << ": every poll asks again";
    }

    // An engine start that throws is told, and the next hand-off tries again.
    FakeAria2 aria2;
    DownloadWindowServices services = aria2.Services();
    int starts = 0;
    services.startEngine = [&]() -> EngineStart {
        ++starts;
        throw std::runtime_error("filesystem error");
    };
    DownloadWindow window(services);
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    EXPECT_FALSE(window.connecting);
    ShowAddedTasks(window);
    EXPECT_EQ(starts, 2);
    window.hide();
}

}  // namespace
