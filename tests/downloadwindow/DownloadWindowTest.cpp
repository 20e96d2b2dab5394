// The download window and its watcher over a store in a temporary folder
// and a fake aria2 that answers at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "downloadwindow/DownloadWindow.h"
#include "downloadwindow/DownloadWindowEvents.h"
#include "platform/gui/Shell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

namespace fs = std::filesystem;

namespace {

// aria2 as the watcher sees it: tasks by gid, every call made.
struct FakeAria2 {
    // The fake's whole state: List, Answer and the multicall branch all read and change this map,
    // so a pause or removal shows up in the next poll.
    std::map<std::string, nlohmann::json> tasks;  // gid -> status object
    // Each call is recorded as its method name plus its first string parameter, for example
    // "aria2.forceRemove " followed by the gid. addUri's first parameter is an array, so it is
    // recorded bare, which is why the tests match it by prefix.
    std::vector<std::string> calls;
    // A later addUri for the same address overwrites the options of an earlier one.
    std::map<std::string, nlohmann::json> optionsGiven;  // address -> options of its last addUri
    // When false, every call fails with "Connection refused", standing for an aria2 that no longer
    // answers.
    bool answers = true;
    // When false, startEngine reports failure together with kAria2MissingMessage.
    bool engineStarts = true;
    int starts = 0;
    // Lets Answer reopen the store during addUri and check whether the gid was already saved.
    std::string storePath;
    // Whether every task id was in the store before aria2 heard of it.
    bool idsRecordedFirst = true;

    // Builds a minimal status object. The length is always "10", and completedLength is "10" only
    // for "complete". downloadSpeed is "5" only for "active". There is one file, with the given
    // path and a single uri.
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

    // Groups tasks the way aria2 lists them: "waiting" also returns paused tasks, and "stopped"
    // returns both complete and error tasks. Any other status must match exactly.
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
            // The caller picks the gid through the options, and the fake answers with that same
            // gid.
            const std::string gid = params[1]["gid"];
            // Reopens the store on each add to see only what had already been saved before aria2
            // heard of the gid.
            const auto store = DownloadStore::Open(storePath);
            bool recorded = false;
            for (const DownloadRecord& record : store->Records())
                recorded = recorded || record.gid == gid;
            // Once a single add arrives with an unsaved gid, the flag stays false for good.
            idsRecordedFirst = idsRecordedFirst && recorded;
            optionsGiven[params[0][0]] = params[1];
            // A new task starts waiting, and its file path is the given dir and out joined by "/".
            tasks[gid] = Status(gid, "waiting",
                                params[1]["dir"].get<std::string>() + "/" + params[1]["out"].get<std::string>(),
                                params[0][0]);
            return gid;
        }
        // Other methods carry the gid as their first parameter. A call without one acts on "",
        // which matches no task.
        const std::string gid = params.is_array() && !params.empty() && params[0].is_string() ? params[0] : "";
        if (method == "aria2.forceRemove" || method == "aria2.removeDownloadResult")
            tasks.erase(gid);
        // Pause and unpause change only tasks the fake knows about. Unknown gids are ignored but
        // still answered with "OK".
        if (method == "aria2.forcePause" && tasks.count(gid))
            tasks[gid]["status"] = "paused";
        if (method == "aria2.unpause" && tasks.count(gid))
            tasks[gid]["status"] = "waiting";
        if (method == "aria2.tellWaiting")
            return List("waiting");
        if (method == "aria2.tellStopped")
            return List("stopped");
        // Every other method, including the two removals, answers "OK".
        return "OK";
    }

    WatcherServices Services() {
        WatcherServices services;
        // Counts engine starts, so a test can see that a silent aria2 was started again.
        services.startEngine = [this] {
            ++starts;
            EngineStart start;
            start.ok = engineStarts;
            // The endpoint is never dialed: the sender below ignores it.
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
                        // The stat counts come from the current map. numStoppedTotal is the size
                        // of the whole map, not the number of stopped tasks.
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
        // Jobs run inline, so a LookNow or an action has finished all of its work by the time it
        // returns.
        services.runJob = [](std::function<void()> job) { job(); };
        // The clock is fixed at 100000. With Hand's retryAt of 100030 that gives "30 秒后", and a
        // handedAgainAt of 100000 counts as just now.
        services.now = [] { return std::int64_t{100000}; };
        return services;
    }
};

class DownloadWindowTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The store file sits under root/data, the path the fake reopens to check ids.
        aria2_.storePath = root + "/data/downloads.sqlite";
        downloads_ = root + "/下载";
        store_ = DownloadStore::Open(aria2_.storePath);
        ASSERT_TRUE(store_);
    }
    // Hands over one item of the title 某剧, then overwrites its state and reason. attempts is 2
    // only for RetryWaiting, which shows as "第 2 次".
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
    // Builds a window wired to the fake aria2. Problems, confirm questions and opened folders are
    // recorded in the fixture instead of being shown.
    std::unique_ptr<DownloadWindow> Open() {
        DownloadWindowServices services;
        services.watcher = aria2_.Services();
        services.watcher.downloadFolder = [this] { return downloads_; };
        services.openStore = [this] { return DownloadStore::Open(aria2_.storePath); };
        services.watcher.notices = notices_.Notices();
        // A notice counts as awaiting its action exactly while noticeShown_ is true.
        services.watcher.notices.awaitingAction = [this] { return noticeShown_; };
        services.watcher.noticesWanted = [this] { return noticesWanted_; };
        services.watcher.openFolder = [this](const std::string& folder) { openedFolders_.push_back(folder); };
        services.treeSettingsPath = QString::fromStdString(root + "/download-window.ini");
        services.showProblem = [this](QWidget*, const QString& text) { problems_.push_back(text.toStdString()); };
        services.confirm = [this](QWidget*, const QString& text) {
            questions_.push_back(text.toStdString());
            // Answers every question with confirms_. Setting it to false acts like choosing 取消.
            return confirms_;
        };
        auto window = std::make_unique<DownloadWindow>(std::move(services));
        ConnectDownloadWindowEvents(*window);
        HandleDownloadWindowCreated(*window);
        return window;
    }
    // The file rows of the one title, as the tree shows them.
    static QModelIndex FileRow(DownloadWindow& window, int row, int column = 0) {
        // Every handed item shares the title 某剧, so the sorter has one top row and the files are
        // its children.
        return window.sorter->index(row, column, window.sorter->index(0, 0));
    }
    static std::string Cell(DownloadWindow& window, int row, int column) {
        return FileRow(window, row, column).data().toString().toStdString();
    }
    // Replaces the selection with whole file rows, so actions see exactly these rows.
    static void Select(DownloadWindow& window, std::initializer_list<int> rows) {
        window.tree->clearSelection();
        for (int row : rows)
            window.tree->selectionModel()->select(FileRow(window, row),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    DownloadState StateOf(std::int64_t id) { return store_->Find(id)->state; }

    FakeAria2 aria2_;
    std::string downloads_;
    std::unique_ptr<DownloadStore> store_;
    std::vector<std::string> problems_;
    std::vector<std::string> questions_;
    bool confirms_ = true;
    NoticeRecorder notices_;
    bool noticesWanted_ = true;
    bool noticeShown_ = false;
    std::vector<std::string> openedFolders_;
};

TEST_F(DownloadWindowTest, RowsShowTheStoresDownloadsAndAFinishedOneHandedAgainIsSelected) {
    // Its 250 of 1000 bytes show as "25.0%".
    const std::int64_t paused = Hand("第1集", DownloadState::Paused);
    DownloadRecord part = *store_->Find(paused);
    part.doneBytes = 250;
    part.totalBytes = 1000;
    store_->Save(part);
    Hand("第2集", DownloadState::Failed, "Resource not found");
    Hand("第3集", DownloadState::RetryWaiting, "Failed to establish connection, cause: Connection refused");
    const std::int64_t done = Hand("第4集", DownloadState::Complete);
    DownloadRecord record = *store_->Find(done);
    // With 2118 of 2118 bytes done it shows "100.0%". handedAgainAt equals the fixed clock, which
    // makes it the row selected on opening.
    record.totalBytes = record.doneBytes = 2118;
    record.handedAgainAt = 100000;
    store_->Save(record);
    auto window = Open();

    const struct {
        const char* name;
        const char* progress;
        const char* state;
    } expected[] = {
        {"第1集.mp4", "25.0%", "暂停"},
        {"第2集.mp4", "", "出错：服务器上没有这个文件（404）"},
        {"第3集.mp4", "", "等待重试（第 2 次，30 秒后）"},
        {"第4集.mp4", "100.0%", "已下载"},
    };
    ASSERT_EQ(window->sorter->rowCount(), 1);
    // The one title row sums up its files: 1 of 4 complete, 1 failed.
    EXPECT_EQ(window->sorter->index(0, DownloadTreeModel::State).data().toString().toStdString(), "1/4 完成，1 个出错");
    ASSERT_EQ(window->sorter->rowCount(window->sorter->index(0, 0)), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(Cell(*window, r, DownloadTreeModel::Name), expected[r].name) << r;
        EXPECT_EQ(Cell(*window, r, DownloadTreeModel::Progress), expected[r].progress) << r;
        EXPECT_EQ(Cell(*window, r, DownloadTreeModel::State), expected[r].state) << r;
    }
    EXPECT_NE(FileRow(*window, 1, DownloadTreeModel::State)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .toStdString()
                  .find("Resource not found"),
              std::string::npos)
        << "aria2's own words in the tool tip";
    const QModelIndexList selected = window->tree->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0], FileRow(*window, 3));
    // The RetryWaiting file is the one counted under 等待.
    EXPECT_EQ(window->status->text().toStdString(),
              "共 4 个任务：下载中 0，等待 1，暂停 1，完成 1，出错 1；速度 0 B/s");
    // Enabled while a failed download is listed.
    EXPECT_TRUE(window->retryAllAction->isEnabled());
    EXPECT_TRUE(aria2_.calls.empty()) << "nothing to download, no window shown: aria2 is left alone";
}

TEST_F(DownloadWindowTest, TheWatcherGivesAria2EachUnfinishedDownloadOnceUnderAnIdRecordedFirst) {
    const std::int64_t a = Hand("第1集"), b = Hand("第2集"), c = Hand("第3集");
    // A task no record claims; the first look is expected to remove it.
    aria2_.tasks["ffffffffffffffff"] = FakeAria2::Status("ffffffffffffffff", "waiting", "/x", "http://s/x.mp4");
    auto window = Open();
    window->watcher.LookNow();
    // Exactly three adds, one for each record, even though a foreign task was already there.
    EXPECT_EQ(std::count_if(aria2_.calls.begin(), aria2_.calls.end(),
                            [](const std::string& call) { return call.rfind("aria2.addUri", 0) == 0; }),
              3);
    EXPECT_TRUE(aria2_.idsRecordedFirst);
    EXPECT_FALSE(aria2_.tasks.count("ffffffffffffffff")) << "a task no download claims goes";
    // Two more looks must give nothing again, because the tasks are already known under their
    // recorded gids.
    window->watcher.LookNow();
    window->watcher.LookNow();
    EXPECT_EQ(aria2_.tasks.size(), 3u) << "none is given twice";

    // aria2 finishes one with a video, one with a web page, and one fails.
    const std::string gidA = store_->Find(a)->gid, gidB = store_->Find(b)->gid, gidC = store_->Find(c)->gid;
    fs::create_directories(downloads_ + "/墨川手机视频/某剧");
    // Content starting with an MP4 "ftyp" box is kept as a video. The HTML start written for b is
    // judged not to be one.
    std::ofstream(store_->Find(a)->Path()) << "ftypmp42xx";
    std::ofstream(store_->Find(b)->Path()) << "<html>oops";
    aria2_.tasks[gidA]["status"] = "complete";
    aria2_.tasks[gidB]["status"] = "complete";
    aria2_.tasks[gidC]["status"] = "error";
    // A connection failure becomes RetryWaiting on its first attempt, "10 秒后". The missing file in
    // the earlier test stayed a plain failure.
    aria2_.tasks[gidC]["errorCode"] = "1";
    aria2_.tasks[gidC]["errorMessage"] = "Failed to establish connection, cause: Connection refused";
    window->watcher.LookNow();
    EXPECT_EQ(StateOf(a), DownloadState::Complete);
    EXPECT_EQ(StateOf(b), DownloadState::Failed);
    EXPECT_EQ(store_->Find(b)->reason, "网站返回的不是视频文件");
    EXPECT_FALSE(fs::exists(store_->Find(b)->Path())) << "the error page is not kept";
    EXPECT_EQ(StateOf(c), DownloadState::RetryWaiting);
    EXPECT_EQ(Cell(*window, 2, DownloadTreeModel::State), "等待重试（第 1 次，10 秒后）");
    EXPECT_TRUE(aria2_.tasks.empty()) << "stopped tasks are forgotten";
}

TEST_F(DownloadWindowTest, ActionsChangeTheStoreAndDeleteOnlyTheRecordedFile) {
    const std::int64_t running = Hand("第1集"), failed = Hand("第2集", DownloadState::Failed, "Resource not found"),
                       done = Hand("第3集", DownloadState::Complete);
    const std::string folder = downloads_ + "/墨川手机视频/某剧";
    auto window = Open();
    window->show();
    fs::create_directories(folder);
    // Notes that the program made this folder, which is what allows it to be removed once empty at
    // the end of this test.
    store_->NoteMadeFolder(folder);
    std::ofstream(store_->Find(running)->Path()) << "part";
    // The ".aria2" control file beside the partial file must go along with it.
    std::ofstream(store_->Find(running)->Path() + ".aria2") << "control";
    std::ofstream(store_->Find(done)->Path()) << "video";
    // A differently numbered file that no record names, which must survive every removal.
    std::ofstream(folder + "/第2集.1.mp4") << "someone else's";

    Select(*window, {0});
    PauseSelectedTasks(*window);
    EXPECT_EQ(StateOf(running), DownloadState::Paused);
    ResumeSelectedTasks(*window);
    // Resume only has to leave Paused; the state it moves to next is up to the watcher.
    EXPECT_NE(StateOf(running), DownloadState::Paused);
    RetryAllFailedTasks(*window);
    EXPECT_NE(StateOf(failed), DownloadState::Failed);
    Select(*window, {0});
    CopySelectedTaskAddresses(*window);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "http://s/file/第1集.mp4");

    // 删除任务 on a finished one keeps its file; on an unfinished one it asks
    // and takes the partial file and its control file.
    Select(*window, {2});
    // Removing a finished download asks nothing and keeps its file.
    RemoveSelectedTasks(*window, false);
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(fs::exists(folder + "/第3集.mp4"));
    Select(*window, {0});
    confirms_ = false;
    RemoveSelectedTasks(*window, false);
    EXPECT_TRUE(store_->Find(running)) << "取消 leaves it";
    confirms_ = true;
    // The second question must name the file it is about to delete.
    RemoveSelectedTasks(*window, false);
    ASSERT_EQ(questions_.size(), 2u);
    EXPECT_NE(questions_[1].find("第1集.mp4"), std::string::npos);
    // The record and the files are gone only after the next look.
    window->watcher.LookNow();
    EXPECT_FALSE(store_->Find(running));
    EXPECT_FALSE(fs::exists(folder + "/第1集.mp4"));
    EXPECT_FALSE(fs::exists(folder + "/第1集.mp4.aria2"));
    EXPECT_TRUE(fs::exists(folder + "/第2集.1.mp4")) << "a file no download recorded stays";

    // The last file gone, the title folder the program made goes too.
    for (const char* name : {"/第2集.1.mp4", "/第3集.mp4"})
        fs::remove(folder + name);
    // The title row stands for all of its files.
    window->tree->clearSelection();
    // Selecting the title row stands for all of its files.
    window->tree->selectionModel()->select(window->sorter->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    RemoveSelectedTasks(*window, true);
    // The title folder goes too, because it was noted as made here and is now empty.
    window->watcher.LookNow();
    EXPECT_TRUE(store_->Records().empty());
    EXPECT_FALSE(fs::exists(folder));
    window->hide();
}

TEST_F(DownloadWindowTest, EngineProblemsAreToldOnceAndASilentAriaIsLookedForAgain) {
    Hand("第1集");
    aria2_.engineStarts = false;
    auto window = Open();
    // Showing added tasks tries to start the engine. The look after it must not report the same
    // failure a second time.
    ShowAddedTasks(*window);
    window->watcher.LookNow();
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_NE(problems_[0].find("aria2"), std::string::npos);
    // The status line shows the missing-engine message itself.
    EXPECT_EQ(window->status->text().toStdString(), kAria2MissingMessage);

    aria2_.engineStarts = true;
    ShowAddedTasks(*window);
    EXPECT_TRUE(window->watcher.Connected());
    // The one waiting record was handed to aria2 once the engine started.
    EXPECT_EQ(aria2_.tasks.size(), 1u);
    // aria2 stops answering: the next look starts it again.
    aria2_.answers = false;
    window->watcher.LookNow();
    EXPECT_FALSE(window->watcher.Connected());
    aria2_.answers = true;
    const int starts = aria2_.starts;
    window->watcher.LookNow();
    // A look after a failed call starts the engine once more instead of waiting.
    EXPECT_EQ(aria2_.starts, starts + 1);
    EXPECT_TRUE(window->watcher.Connected());
    window->hide();
}

TEST_F(DownloadWindowTest, AMalformedAnswerNeverStopsTheWatcher) {
    // Answers of the wrong shape: nested arrays, an object, arrays holding the wrong types, a
    // status object with wrong field types, and null.
    const char* answers[] = {"[[[1,2,3]]]", R"({"a":1})", R"([["x"],["y"],[7]])",
                             R"([[[{"status":5,"files":"x","totalLength":[]}]],[[]]])", "null"};
    Hand("第1集");
    for (const char* answer : answers) {
        // Each answer gets a fresh watcher over the same store, with a sender that always replies
        // with that parsed JSON.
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
        // A second look must still send calls, showing the first bad answer neither threw nor
        // stopped the polling.
        EXPECT_GT(calls, first) << answer << ": every look asks again";
    }
}

TEST_F(DownloadWindowTest, ADoubleClickOnAFinishedFileOpensItWithTheDesktopsProgram) {
    Hand("第1集", DownloadState::Complete);
    Hand("第2集", DownloadState::Paused);
    const std::string opened = root + "/opened";
    const std::string opener = root + "/opener";
    // The opener script appends its first argument, so the opened file shows up one line at a
    // time.
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >>'" << opened << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    SetDesktopOpenerForTesting(opener);
    auto window = Open();

    // The title row and an unfinished file open nothing; the finished one
    // opens its own file.
    for (const QModelIndex& row : {window->sorter->index(0, 0), FileRow(*window, 1), FileRow(*window, 0, 2)})
        emit window->tree->doubleClicked(row);
    const std::string expected = downloads_ + "/墨川手机视频/某剧/第1集.mp4\n";
    std::string handed;
    // The opener runs as its own process, so the test polls until its output appears.
    EXPECT_TRUE(WaitUntil([&] {
        std::ifstream file(opened);
        handed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return !handed.empty();
    }));
    EXPECT_EQ(handed, expected);
    Select(*window, {0});
    EXPECT_TRUE(window->openFileAction->isEnabled());
    Select(*window, {1});
    EXPECT_FALSE(window->openFileAction->isEnabled());
    // Restores the default opener so later tests do not run this script.
    SetDesktopOpenerForTesting({});
}

TEST_F(DownloadWindowTest, TheDeleteQuestionNamesTenFilesAndClearingFinishedOnesKeepsTheirFiles) {
    // Twelve unfinished files, more than the question lists by name.
    for (int i = 1; i <= 12; ++i)
        Hand("第" + std::to_string(i) + "集");
    const std::int64_t done = Hand("第13集", DownloadState::Complete);
    fs::create_directories(downloads_ + "/墨川手机视频/某剧");
    std::ofstream(store_->Find(done)->Path()) << "video";
    auto window = Open();

    window->tree->selectionModel()->select(window->sorter->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    confirms_ = false;
    RemoveSelectedTasks(*window, false);
    ASSERT_EQ(questions_.size(), 1u);
    // Eleven line breaks, with a closing line "等 12 个文件": the finished file is not counted, since
    // removing it keeps its file.
    EXPECT_EQ(std::count(questions_[0].begin(), questions_[0].end(), '\n'), 11) << questions_[0];
    EXPECT_NE(questions_[0].find("\n等 12 个文件"), std::string::npos) << questions_[0];

    ASSERT_TRUE(window->clearFinishedAction->isEnabled());
    ClearFinishedTasks(*window);
    // Off the list, its record kept, so handing it over again fetches nothing.
    EXPECT_EQ(store_->Find(done)->state, DownloadState::Complete);
    // Records() no longer lists the cleared download, although Find still returns it as Complete.
    EXPECT_EQ(store_->Records().size(), 12u);
    EXPECT_TRUE(fs::exists(downloads_ + "/墨川手机视频/某剧/第13集.mp4"));
    EXPECT_FALSE(window->clearFinishedAction->isEnabled());
}

TEST_F(DownloadWindowTest, ATitleWhoseFilesSettleGetsOneNoticeOnceWhetherOrNotTheWindowIsShown) {
    const std::int64_t a = Hand("第1集"), b = Hand("第2集"), c = Hand("第3集");
    auto window = Open();
    // The first look gives all three downloads to aria2, so the fake now holds their gids.
    window->watcher.LookNow();
    fs::create_directories(downloads_ + "/墨川手机视频/某剧");
    for (const std::int64_t id : {a, b})
        std::ofstream(store_->Find(id)->Path()) << "ftypmp42xx";
    aria2_.tasks[store_->Find(a)->gid]["status"] = "complete";
    window->watcher.LookNow();
    // No notice while other files of the title are still unsettled.
    EXPECT_TRUE(notices_.Take().empty()) << "two files of the title still run";

    aria2_.tasks[store_->Find(b)->gid]["status"] = "complete";
    aria2_.tasks[store_->Find(c)->gid]["status"] = "error";
    aria2_.tasks[store_->Find(c)->gid]["errorCode"] = "3";
    aria2_.tasks[store_->Find(c)->gid]["errorMessage"] = "Resource not found";
    window->watcher.LookNow();
    // A second look over the same settled title must not send another notice.
    window->watcher.LookNow();
    std::vector<NoticeRecorder::Sent> sent = notices_.Take();
    ASSERT_EQ(sent.size(), 1u) << "one notice for the title, not one per file";
    EXPECT_EQ(sent[0].notice.summary, "某剧：2 个文件已下载完成，1 个文件下载失败");
    EXPECT_EQ(sent[0].notice.actionLabel, "打开文件夹");
    // The notice's action opens the title folder through openFolder.
    sent[0].onAction();
    EXPECT_EQ(openedFolders_, std::vector<std::string>{downloads_ + "/墨川手机视频/某剧"});

    // 重试 unsettles the title: it is told again when it settles again,
    // unless the user turned notices off.
    noticesWanted_ = false;
    RetryAllFailedTasks(*window);
    window->watcher.LookNow();
    aria2_.tasks[store_->Find(c)->gid]["status"] = "error";
    aria2_.tasks[store_->Find(c)->gid]["errorMessage"] = "Resource not found";
    window->watcher.LookNow();
    EXPECT_EQ(StateOf(c), DownloadState::Failed);
    EXPECT_TRUE(notices_.Take().empty());

    // Nothing left to do: the process stays while a notice waits for its
    // action, which it alone can run.
    int idle = 0;
    window->watcher.onIdle = [&] { ++idle; };
    // A grace of 0 lets a single look with nothing left to do count as idle.
    window->watcher.SetIdleGraceForTesting(0);
    noticeShown_ = true;
    window->watcher.LookNow();
    window->watcher.LookNow();
    // A notice waiting for its action holds off idle, since only this process can run that action.
    EXPECT_EQ(idle, 0);
    noticeShown_ = false;
    window->watcher.LookNow();
    // Once the notice is gone, the next look reports idle exactly once.
    EXPECT_EQ(idle, 1);
}

TEST_F(DownloadWindowTest, AFileOnThisComputerKeepsToOneConnectionAfterRetry) {
    // An address on this computer, which per the test's name keeps to one connection.
    const std::string address = "http://127.0.0.1:8086/file/1/mp4/1.mp4";
    const HandOffResult handed = store_->HandOver({address, "某剧", "第1集", "", "", downloads_, 4}, 99000);
    DownloadRecord record = *store_->Find(handed.id);
    record.state = DownloadState::Failed;
    record.reason = "Connection refused";
    store_->Save(record);
    auto window = Open();
    RetryAllFailedTasks(*window);
    ASSERT_TRUE(aria2_.optionsGiven.count(address));
    // split "1" keeps it to one connection, and continue "true" resumes the existing file.
    EXPECT_EQ(aria2_.optionsGiven[address].value("split", ""), "1");
    EXPECT_EQ(aria2_.optionsGiven[address].value("continue", ""), "true") << "it goes on in its own file";
}

TEST_F(DownloadWindowTest, TheListKeepsTheSortChosenInAnEarlierRun) {
    for (const char* item : {"第2集", "第10集", "第1集"})
        Hand(item);
    {
        // Written before Open so the window starts with the name column sorted descending, from
        // the saved settings.
        QSettings settings(QString::fromStdString(root + "/download-window.ini"), QSettings::IniFormat);
        settings.setValue("DownloadTree/SortColumn", "name");
        settings.setValue("DownloadTree/SortOrder", "descending");
    }
    auto window = Open();
    // Descending by episode number puts 第10集 first and 第1集 last, not the text order of the names.
    EXPECT_EQ(Cell(*window, 0, DownloadTreeModel::Name), "第10集.mp4");
    EXPECT_EQ(Cell(*window, 2, DownloadTreeModel::Name), "第1集.mp4");
    // Clearing the sort indicator falls back to episode order, even though 第2集 was handed over
    // first.
    window->tree->header()->setSortIndicator(-1, Qt::AscendingOrder);
    EXPECT_EQ(Cell(*window, 0, DownloadTreeModel::Name), "第1集.mp4") << "episode order, not hand-off order";
}

}  // namespace
