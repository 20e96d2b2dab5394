// The download window and its watcher over a store in a temporary folder
// and a fake aria2 that answers at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "downloadwindow/DownloadWindow.h"
#include "downloadwindow/DownloadWindowEvents.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// aria2 as the watcher sees it: tasks by gid, every call made.
struct FakeAria2 {
    std::map<std::string, nlohmann::json> tasks;  // gid -> status object
    std::vector<std::string> calls;
    bool answers = true;
    bool engineStarts = true;
    int starts = 0;
    std::string storePath;
    // Whether every task id was in the store before aria2 heard of it.
    bool idsRecordedFirst = true;

    static nlohmann::json Status(const std::string& gid, const std::string& status, const std::string& path,
                                 const std::string& address) {
        return {{"gid", gid},
                {"status", status},
                {"totalLength", "10"},
                {"completedLength", status == "complete" ? "10" : "0"},
                {"downloadSpeed", status == "active" ? "5" : "0"},
                {"errorCode", "0"},
                {"errorMessage", ""},
                {"files", {{{"path", path}, {"uris", {{{"uri", address}}}}}}}};
    }

    nlohmann::json List(const char* status) const {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [gid, task] : tasks)
            if (task["status"] == status || (std::string(status) == "waiting" && task["status"] == "paused") ||
                (std::string(status) == "stopped" && (task["status"] == "complete" || task["status"] == "error")))
                list.push_back(task);
        return list;
    }

    nlohmann::json Answer(const std::string& method, const nlohmann::json& params) {
        calls.push_back(method + (params.is_array() && !params.empty() && params[0].is_string()
                                      ? " " + params[0].get<std::string>()
                                      : ""));
        if (method == "aria2.addUri") {
            const std::string gid = params[1]["gid"];
            const auto store = DownloadStore::Open(storePath);
            bool recorded = false;
            for (const DownloadRecord& record : store->Records())
                recorded = recorded || record.gid == gid;
            idsRecordedFirst = idsRecordedFirst && recorded;
            tasks[gid] = Status(gid, "waiting",
                                params[1]["dir"].get<std::string>() + "/" + params[1]["out"].get<std::string>(),
                                params[0][0]);
            return gid;
        }
        const std::string gid = params.is_array() && !params.empty() && params[0].is_string() ? params[0] : "";
        if (method == "aria2.forceRemove" || method == "aria2.removeDownloadResult")
            tasks.erase(gid);
        if (method == "aria2.forcePause" && tasks.count(gid))
            tasks[gid]["status"] = "paused";
        if (method == "aria2.unpause" && tasks.count(gid))
            tasks[gid]["status"] = "waiting";
        if (method == "aria2.tellWaiting")
            return List("waiting");
        if (method == "aria2.tellStopped")
            return List("stopped");
        return "OK";
    }

    WatcherServices Services() {
        WatcherServices services;
        services.startEngine = [this] {
            ++starts;
            EngineStart start;
            start.ok = engineStarts;
            start.endpoint = {"http://127.0.0.1:1/jsonrpc", "s"};
            start.error = engineStarts ? "" : kAria2MissingMessage;
            return start;
        };
        services.sender = [this](const Aria2Endpoint&) -> Aria2Send {
            return [this](const std::string& method, nlohmann::json params, std::function<void(Aria2Reply)> done) {
                Aria2Reply reply;
                reply.ok = answers;
                if (!answers) {
                    reply.error = "Connection refused";
                } else if (method == "system.multicall") {
                    reply.result = nlohmann::json::array();
                    for (const auto& call : params[0]) {
                        const std::string inner = call["methodName"];
                        if (inner == "aria2.getGlobalStat")
                            reply.result.push_back(
                                nlohmann::json::array({{{"downloadSpeed", "5"},
                                                        {"numActive", std::to_string(List("active").size())},
                                                        {"numWaiting", std::to_string(List("waiting").size())},
                                                        {"numStopped", std::to_string(List("stopped").size())},
                                                        {"numStoppedTotal", std::to_string(tasks.size())}}}));
                        else if (inner == "aria2.tellActive")
                            reply.result.push_back(nlohmann::json::array({List("active")}));
                        else
                            reply.result.push_back(nlohmann::json::array({Answer(inner, call["params"])}));
                    }
                } else {
                    reply.result = Answer(method, params);
                }
                done(reply);
            };
        };
        services.runJob = [](std::function<void()> job) { job(); };
        services.now = [] { return std::int64_t{100000}; };
        return services;
    }
};

class DownloadWindowTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        aria2_.storePath = root + "/data/downloads.sqlite";
        downloads_ = root + "/下载";
        store_ = DownloadStore::Open(aria2_.storePath);
        ASSERT_TRUE(store_);
    }
    std::int64_t Hand(const std::string& item, DownloadState state = DownloadState::Waiting,
                      const std::string& reason = "") {
        HandOffAsk ask{"http://s/file/" + item + ".mp4", "某剧", item, "", "", downloads_, 4};
        const HandOffResult result = store_->HandOver(ask, 99000);
        DownloadRecord record = *store_->Find(result.id);
        record.state = state;
        record.reason = reason;
        record.attempts = state == DownloadState::RetryWaiting ? 2 : 0;
        record.retryAt = 100030;
        store_->Save(record);
        return result.id;
    }
    std::unique_ptr<DownloadWindow> Open() {
        DownloadWindowServices services;
        services.watcher = aria2_.Services();
        services.watcher.downloadFolder = [this] { return downloads_; };
        services.openStore = [this] { return DownloadStore::Open(aria2_.storePath); };
        services.showProblem = [this](QWidget*, const QString& text) { problems_.push_back(text.toStdString()); };
        services.confirm = [this](QWidget*, const QString& text) {
            questions_.push_back(text.toStdString());
            return confirms_;
        };
        auto window = std::make_unique<DownloadWindow>(std::move(services));
        ConnectDownloadWindowEvents(*window);
        HandleDownloadWindowCreated(*window);
        return window;
    }
    static std::string Cell(DownloadWindow& window, int row, int column) {
        return window.model.index(row, column).data().toString().toStdString();
    }
    static void Select(DownloadWindow& window, std::initializer_list<int> rows) {
        window.table->clearSelection();
        for (int row : rows)
            window.table->selectionModel()->select(window.model.index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    DownloadState StateOf(std::int64_t id) { return store_->Find(id)->state; }

    FakeAria2 aria2_;
    std::string downloads_;
    std::unique_ptr<DownloadStore> store_;
    std::vector<std::string> problems_;
    std::vector<std::string> questions_;
    bool confirms_ = true;
};

TEST_F(DownloadWindowTest, RowsShowTheStoresDownloadsAndAFinishedOneHandedAgainIsSelected) {
    Hand("第1集", DownloadState::Paused);
    Hand("第2集", DownloadState::Failed, "Resource not found");
    Hand("第3集", DownloadState::RetryWaiting, "Failed to establish connection, cause: Connection refused");
    const std::int64_t done = Hand("第4集", DownloadState::Complete);
    DownloadRecord record = *store_->Find(done);
    record.totalBytes = record.doneBytes = 2118;
    record.handedAgainAt = 100000;
    store_->Save(record);
    auto window = Open();

    const struct {
        const char* name;
        const char* progress;
        const char* state;
    } expected[] = {
        {"第1集.mp4", "0 B", "暂停"},
        {"第2集.mp4", "0 B", "出错：服务器上没有这个文件（404）"},
        {"第3集.mp4", "0 B", "等待重试（第 2 次，30 秒后）"},
        {"第4集.mp4", "100.0%", "已下载"},
    };
    ASSERT_EQ(window->model.rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(Cell(*window, r, TaskTableModel::Name), expected[r].name) << r;
        EXPECT_EQ(Cell(*window, r, TaskTableModel::Progress), expected[r].progress) << r;
        EXPECT_EQ(Cell(*window, r, TaskTableModel::State), expected[r].state) << r;
    }
    EXPECT_EQ(window->model.index(1, TaskTableModel::State).data(Qt::ToolTipRole).toString().toStdString(),
              "Resource not found");
    const QModelIndexList selected = window->table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 3);
    EXPECT_EQ(window->status->text().toStdString(),
              "共 4 个任务：下载中 0，等待 0，暂停 1，完成 1，出错 1，等待重试 1；速度 0 B/s");
    EXPECT_TRUE(window->retryAllAction->isEnabled());
    EXPECT_TRUE(aria2_.calls.empty()) << "nothing to download, no window shown: aria2 is left alone";
}

TEST_F(DownloadWindowTest, TheWatcherGivesAria2EachUnfinishedDownloadOnceUnderAnIdRecordedFirst) {
    const std::int64_t a = Hand("第1集"), b = Hand("第2集"), c = Hand("第3集");
    aria2_.tasks["ffffffffffffffff"] = FakeAria2::Status("ffffffffffffffff", "waiting", "/x", "http://s/x.mp4");
    auto window = Open();
    window->watcher.LookNow();
    EXPECT_EQ(std::count_if(aria2_.calls.begin(), aria2_.calls.end(),
                            [](const std::string& call) { return call.rfind("aria2.addUri", 0) == 0; }),
              3);
    EXPECT_TRUE(aria2_.idsRecordedFirst);
    EXPECT_FALSE(aria2_.tasks.count("ffffffffffffffff")) << "a task no download claims goes";
    window->watcher.LookNow();
    window->watcher.LookNow();
    EXPECT_EQ(aria2_.tasks.size(), 3u) << "none is given twice";

    // aria2 finishes one with a video, one with a web page, and one fails.
    const std::string gidA = store_->Find(a)->gid, gidB = store_->Find(b)->gid, gidC = store_->Find(c)->gid;
    fs::create_directories(downloads_ + "/墨川手机视频/某剧");
    std::ofstream(store_->Find(a)->Path()) << "ftypmp42xx";
    std::ofstream(store_->Find(b)->Path()) << "<html>oops";
    aria2_.tasks[gidA]["status"] = "complete";
    aria2_.tasks[gidB]["status"] = "complete";
    aria2_.tasks[gidC]["status"] = "error";
    aria2_.tasks[gidC]["errorCode"] = "1";
    aria2_.tasks[gidC]["errorMessage"] = "Failed to establish connection, cause: Connection refused";
    window->watcher.LookNow();
    EXPECT_EQ(StateOf(a), DownloadState::Complete);
    EXPECT_EQ(StateOf(b), DownloadState::Failed);
    EXPECT_EQ(store_->Find(b)->reason, "网站返回的不是视频文件");
    EXPECT_FALSE(fs::exists(store_->Find(b)->Path())) << "the error page is not kept";
    EXPECT_EQ(StateOf(c), DownloadState::RetryWaiting);
    EXPECT_EQ(Cell(*window, 2, TaskTableModel::State), "等待重试（第 1 次，10 秒后）");
    EXPECT_TRUE(aria2_.tasks.empty()) << "stopped tasks are forgotten";
}

TEST_F(DownloadWindowTest, ActionsChangeTheStoreAndDeleteOnlyTheRecordedFile) {
    const std::int64_t running = Hand("第1集"), failed = Hand("第2集", DownloadState::Failed, "Resource not found"),
                       done = Hand("第3集", DownloadState::Complete);
    const std::string folder = downloads_ + "/墨川手机视频/某剧";
    auto window = Open();
    window->show();
    fs::create_directories(folder);
    store_->NoteMadeFolder(folder);
    std::ofstream(store_->Find(running)->Path()) << "part";
    std::ofstream(store_->Find(running)->Path() + ".aria2") << "control";
    std::ofstream(store_->Find(done)->Path()) << "video";
    std::ofstream(folder + "/第2集.1.mp4") << "someone else's";

    Select(*window, {0});
    PauseSelectedTasks(*window);
    EXPECT_EQ(StateOf(running), DownloadState::Paused);
    ResumeSelectedTasks(*window);
    EXPECT_NE(StateOf(running), DownloadState::Paused);
    RetryAllFailedTasks(*window);
    EXPECT_NE(StateOf(failed), DownloadState::Failed);
    Select(*window, {0});
    CopySelectedTaskAddresses(*window);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "http://s/file/第1集.mp4");

    // 删除任务 on a finished one keeps its file; on an unfinished one it asks
    // and takes the partial file and its control file.
    Select(*window, {2});
    RemoveSelectedTasks(*window, false);
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(fs::exists(folder + "/第3集.mp4"));
    Select(*window, {0});
    confirms_ = false;
    RemoveSelectedTasks(*window, false);
    EXPECT_TRUE(store_->Find(running)) << "取消 leaves it";
    confirms_ = true;
    RemoveSelectedTasks(*window, false);
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_NE(questions_[1].find("第1集.mp4"), std::string::npos);
    window->watcher.LookNow();
    EXPECT_FALSE(store_->Find(running));
    EXPECT_FALSE(fs::exists(folder + "/第1集.mp4"));
    EXPECT_FALSE(fs::exists(folder + "/第1集.mp4.aria2"));
    EXPECT_TRUE(fs::exists(folder + "/第2集.1.mp4")) << "a file no download recorded stays";

    // The last file gone, the title folder the program made goes too.
    for (const char* name : {"/第2集.1.mp4", "/第3集.mp4"})
        fs::remove(folder + name);
    window->table->selectAll();
    RemoveSelectedTasks(*window, true);
    window->watcher.LookNow();
    EXPECT_TRUE(store_->Records().empty());
    EXPECT_FALSE(fs::exists(folder));
    window->hide();
}

TEST_F(DownloadWindowTest, EngineProblemsAreToldOnceAndASilentAriaIsLookedForAgain) {
    Hand("第1集");
    aria2_.engineStarts = false;
    auto window = Open();
    ShowAddedTasks(*window);
    window->watcher.LookNow();
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_NE(problems_[0].find("aria2"), std::string::npos);
    EXPECT_EQ(window->status->text().toStdString(), kAria2MissingMessage);

    aria2_.engineStarts = true;
    ShowAddedTasks(*window);
    EXPECT_TRUE(window->watcher.Connected());
    EXPECT_EQ(aria2_.tasks.size(), 1u);
    // aria2 stops answering: the next look starts it again.
    aria2_.answers = false;
    window->watcher.LookNow();
    EXPECT_FALSE(window->watcher.Connected());
    aria2_.answers = true;
    const int starts = aria2_.starts;
    window->watcher.LookNow();
    EXPECT_EQ(aria2_.starts, starts + 1);
    EXPECT_TRUE(window->watcher.Connected());
    window->hide();
}

TEST_F(DownloadWindowTest, AMalformedAnswerNeverStopsTheWatcher) {
    const char* answers[] = {"[[[1,2,3]]]", R"({"a":1})", R"([["x"],["y"],[7]])",
                             R"([[[{"status":5,"files":"x","totalLength":[]}]],[[]]])", "null"};
    Hand("第1集");
    for (const char* answer : answers) {
        WatcherServices services = aria2_.Services();
        int calls = 0;
        services.sender = [&](const Aria2Endpoint&) -> Aria2Send {
            return [&](const std::string&, nlohmann::json, std::function<void(Aria2Reply)> done) {
                ++calls;
                Aria2Reply reply;
                reply.ok = true;
                reply.result = nlohmann::json::parse(answer);
                done(reply);
            };
        };
        DownloadWatcher watcher(services, DownloadStore::Open(aria2_.storePath));
        watcher.LookNow();
        const int first = calls;
        watcher.LookNow();
        EXPECT_GT(calls, first) << answer << ": every look asks again";
    }
}

}  // namespace
