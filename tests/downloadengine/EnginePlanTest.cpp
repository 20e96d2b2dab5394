// The rules the watcher follows, without aria2: which files are kept, which
// failures are retried and when, and what one look at aria2 changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "downloadengine/Aria2Options.h"
#include "downloadengine/EnginePlan.h"
#include "downloadengine/FinishedFile.h"
#include "downloadengine/RecordText.h"
#include "downloadengine/RetrySchedule.h"
#include "downloadengine/TaskReasons.h"

namespace {

// JudgeFinishedFile takes the first bytes, the size on disk and the announced length. Size 0 gives
// Empty. Markup, metalink or torrent openings, even after blanks or a byte-order mark, give
// NotVideo. A size below a nonzero announced length gives Short. An announced length of 0 is not
// compared, and "ftyp<html>" stays Video since only the opening counts.
TEST(FinishedFile, OnlyAVideoIsKept) {
    const struct {
        const char* what;
        std::string head;
        std::int64_t size;
        std::int64_t announced;
        FileVerdict verdict;
    } cases[] = {
        {"a video",
         "\x00\x00\x00\x18"
         "ftypmp42",
         2048, 2048, FileVerdict::Video},
        {"no length announced", "ftyp", 100, 0, FileVerdict::Video},
        {"an empty body", "", 0, 0, FileVerdict::Empty},
        {"an HTML page", "<!DOCTYPE html><html>", 119, 119, FileVerdict::NotVideo},
        {"a page in capitals after blanks", " \r\n\t<HTML><BODY>", 60, 60, FileVerdict::NotVideo},
        {"a page after a byte-order mark", "\xEF\xBB\xBF<head>", 60, 0, FileVerdict::NotVideo},
        {"a body without html", "<body>x</body>", 14, 14, FileVerdict::NotVideo},
        {"a metalink", "<?xml version=\"1.0\"?><metalink>", 300, 300, FileVerdict::NotVideo},
        {"a torrent", "d8:announce30:http://t/announce4:info", 300, 300, FileVerdict::NotVideo},
        {"shorter than announced", "ftyp", 1000, 2000, FileVerdict::Short},
        {"a video that mentions html later", "ftyp<html>", 100, 100, FileVerdict::Video},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeFinishedFile(c.head, c.size, c.announced), c.verdict) << c.what;
        // FileVerdictReason is empty exactly for Video, so every rejected file carries a reason to
        // show.
        EXPECT_EQ(FileVerdictReason(c.verdict).empty(), c.verdict == FileVerdict::Video) << c.what;
    }
    EXPECT_EQ(FileVerdictReason(FileVerdict::Empty), "网站返回了空文件");
    EXPECT_EQ(FileVerdictReason(FileVerdict::NotVideo), "网站返回的不是视频文件");
}

// JudgeFailure turns aria2's code, message, byte counts and the previous reason into "passing"
// (retry later) and words that ReasonInChinese translates. A known message decides the words;
// unknown words fall back to the code, so 9 gives disk space and 20 gives Metalink. "No URI
// available." with 500 of 1000 bytes means the server cut off. With no bytes, the previous reason
// names the cause, else the code does.
TEST(FailureReasons, PassingFailuresWaitAndLastingOnesFailAtOnce) {
    const struct {
        int code;
        const char* message;
        std::int64_t total, done;
        bool passing;
        const char* chinese;
        // Defaults to "" so only the rows about "No URI available." need to set it.
        const char* previous = "";  // the reason of the attempt before
    } cases[] = {
        {1, "Failed to establish connection, cause: Connection refused", 0, 0, true, "连接被拒绝"},
        {6, "Connection reset by peer", 0, 0, true, "连接被服务器中断"},
        {2, "Timeout.", 0, 0, true, "连接超时"},
        {22, "The response status is not successful. status=500", 0, 0, true, "服务器出错，请稍后再试"},
        {29, "The response status is not successful. status=503", 0, 0, true, "服务器出错，请稍后再试"},
        {1, "No URI available.", 1000, 500, true, "服务器没有送完文件就断开了连接"},
        {1, "No URI available.", 0, 0, true, "连接失败"},
        {3, "Resource not found", 0, 0, false, "服务器上没有这个文件（404）"},
        {22, "The response status is not successful. status=403", 0, 0, false, "服务器拒绝访问（403）"},
        {22, "The response status is not successful. status=410", 0, 0, false, "服务器上的文件已被删除（410）"},
        {22, "The response status is not successful. status=404", 0, 0, false, "服务器上没有这个文件（404）"},
        {9, "There is no space left on device.", 0, 0, false, "磁盘空间不足"},
        {16, "Failed to open the file x, cause: Permission denied", 0, 0, false, "没有写入下载文件夹的权限"},
        {24, "Authorization failed.", 0, 0, false, "服务器要求登录（401）"},
        {13, "File x exists, but a control file (*.aria2) does not exist.", 0, 0, false, "同名文件已经存在"},
        // Words of no known kind: the code tells.
        {9, "Words of a newer aria2.", 0, 0, false, "磁盘空间不足"},
        {20, "Words of a newer aria2.", 0, 0, false, "无法读取 Metalink 文件"},
        // "No URI available." names no cause: the attempt before does, else the code.
        {1, "No URI available.", 0, 0, true, "连接超时", "Timeout."},
        {1, "No URI available.", 0, 0, true, "连接被拒绝", "Connection refused (No URI available.)"},
        {6, "No URI available.", 0, 0, true, "网络出错"},
    };
    for (const auto& c : cases) {
        const FailureJudgement judgement = JudgeFailure(c.code, c.message, c.total, c.done, c.previous);
        EXPECT_EQ(judgement.passing, c.passing) << c.message;
        EXPECT_EQ(ReasonInChinese(judgement.words), c.chinese) << c.message;
    }
}

// The waits are 10, 30, 60, 120 and 300 seconds, then 600 from the sixth failure on.
TEST(RetrySchedule, WaitsGrowToTenMinutesForADay) {
    const std::int64_t expected[] = {10, 30, 60, 120, 300, 600, 600, 600};
    for (int failures = 1; failures <= 8; ++failures)
        EXPECT_EQ(RetryDelaySeconds(failures), expected[failures - 1]) << failures;

    // NoteFailure sets retryAt to now plus the delay for the new attempt count: 1000+10 = 1010,
    // then 1010+30 = 1040.
    DownloadRecord record;
    record.state = DownloadState::Active;
    NoteFailure(record, {true, "Connection refused"}, 1000);
    EXPECT_EQ(record.state, DownloadState::RetryWaiting);
    EXPECT_EQ(record.retryAt, 1010);
    EXPECT_EQ(record.attempts, 1);
    NoteFailure(record, {true, "Connection refused"}, 1010);
    EXPECT_EQ(record.retryAt, 1040);
    // A day after the first failure in a row it no longer waits.
    NoteFailure(record, {true, "Connection refused"}, 1000 + kRetryForSeconds);
    EXPECT_EQ(record.state, DownloadState::Failed);
    // On giving up, the record keeps the words of the passing failure as its reason.
    EXPECT_EQ(ReasonInChinese(record.reason), "连接被拒绝");
    record.state = DownloadState::Active;
    // A lasting failure fails at once, whatever the time or earlier attempts.
    NoteFailure(record, {false, "Resource not found"}, 5);
    EXPECT_EQ(record.state, DownloadState::Failed);
}

// The address and name derive from the id, so Path() of record 1 is "/d/墨川手机视频/剧/1.mp4", which the
// deleteFiles check expects.
DownloadRecord Record(std::int64_t id, DownloadState state, const std::string& gid) {
    DownloadRecord record;
    record.id = id;
    record.state = state;
    record.gid = gid;
    record.address = "http://s/file/" + std::to_string(id) + ".mp4";
    record.folder = "/d/墨川手机视频/剧";
    record.name = std::to_string(id) + ".mp4";
    return record;
}

TaskRow Task(const std::string& gid, TaskState state, std::int64_t total = 100, std::int64_t done = 0,
             const std::string& error = "", int code = 0) {
    TaskRow task;
    task.gid = gid;
    task.state = state;
    task.totalBytes = total;
    task.doneBytes = done;
    task.error = error;
    task.errorCode = code;
    return task;
}

// Tasks are keyed by gid. complete=false marks aria2's lists as not fully read, which keeps the
// plan from adding again a record that already has a gid.
EngineView View(std::vector<TaskRow> tasks, bool complete = true) {
    EngineView view;
    view.complete = complete;
    for (TaskRow& task : tasks)
        view.tasks.emplace(task.gid, std::move(task));
    return view;
}

template <class T>
bool Has(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// PlanEngineStep compares the store's records with one view of aria2. It returns the calls to make
// (add, stop, forget, pause, unpause), the updated records and the ids that changed. judge stands
// in for reading the file and returns the current verdict.
TEST(EnginePlan, OneLookReconcilesTheStoreAndAria2) {
    PlanContext context;
    context.now = 500;
    FileVerdict verdict = FileVerdict::Video;
    context.judge = [&](const DownloadRecord&, std::int64_t) { return verdict; };
    const auto plan = [&](std::vector<DownloadRecord> records, const EngineView& view) {
        return PlanEngineStep(records, view, context);
    };

    // A fresh aria2 that knows none of them: every unfinished download is
    // given again, once; paused, finished and failed ones are not.
    EngineStep step = plan({Record(1, DownloadState::Waiting, ""), Record(2, DownloadState::Active, "a2"),
                            Record(3, DownloadState::Paused, "a3"), Record(4, DownloadState::Complete, ""),
                            Record(5, DownloadState::Failed, "")},
                           View({}));
    // add holds store ids, not gids. Record 2 is given again because its gid "a2" is missing from
    // a complete view.
    EXPECT_EQ(step.add, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(step.stop.empty() && step.forget.empty() && step.changed.empty());
    // While the lists are not read yet, one it has given an id is not given twice.
    EXPECT_EQ(plan({Record(2, DownloadState::Active, "a2")}, View({}, false)).add, std::vector<std::int64_t>{});

    // Tasks no download claims (a session's leftovers, a removed download)
    // go; a user's own aria2 keeps its other tasks.
    step = plan({Record(1, DownloadState::Active, "a1")},
                View({Task("a1", TaskState::Active), Task("zz", TaskState::Waiting), Task("yy", TaskState::Error)}));
    // An unclaimed waiting task is stopped; an unclaimed errored one is only forgotten.
    EXPECT_EQ(step.stop, std::vector<std::string>{"zz"});
    EXPECT_EQ(step.forget, std::vector<std::string>{"yy"});
    // With ownEngine false, tasks no download claims are left alone.
    context.ownEngine = false;
    step = plan({Record(1, DownloadState::Active, "a1")}, View({Task("zz", TaskState::Waiting)}));
    EXPECT_TRUE(step.stop.empty());
    context.ownEngine = true;

    // The store's pause and resume reach aria2.
    step = plan({Record(1, DownloadState::Paused, "a1"), Record(2, DownloadState::Waiting, "a2")},
                View({Task("a1", TaskState::Active), Task("a2", TaskState::Paused)}));
    EXPECT_EQ(step.pause, std::vector<std::string>{"a1"});
    EXPECT_EQ(step.unpause, std::vector<std::string>{"a2"});

    // Running: the live numbers follow aria2; waiting becomes 下载中.
    TaskRow running = Task("a1", TaskState::Active, 1000, 400);
    running.bytesPerSecond = 50;
    step = plan({Record(1, DownloadState::Waiting, "a1")}, View({running}));
    // Waiting turns Active and the numbers are copied from aria2, so the record is listed in
    // changed.
    EXPECT_EQ(step.records[0].state, DownloadState::Active);
    EXPECT_EQ(step.records[0].doneBytes, 400);
    EXPECT_EQ(step.records[0].bytesPerSecond, 50);
    EXPECT_TRUE(Has(step.changed, std::int64_t{1}));
}

TEST(EnginePlan, FinishedFilesAreJudgedAndFailuresRetried) {
    PlanContext context;
    context.now = 1000;
    FileVerdict verdict = FileVerdict::Video;
    context.judge = [&](const DownloadRecord&, std::int64_t) { return verdict; };
    const std::vector<DownloadRecord> active = {Record(1, DownloadState::Active, "a1")};

    // A completed task whose file is judged Video becomes Complete with finishedAt = now, and its
    // aria2 entry is forgotten.
    EngineStep step = PlanEngineStep(active, View({Task("a1", TaskState::Complete, 100, 100)}), context);
    EXPECT_EQ(step.records[0].state, DownloadState::Complete);
    EXPECT_EQ(step.records[0].finishedAt, 1000);
    EXPECT_EQ(step.forget, std::vector<std::string>{"a1"});
    EXPECT_TRUE(step.deleteFiles.empty());

    verdict = FileVerdict::NotVideo;
    // A NotVideo verdict fails the record with the translated reason and schedules Path() for
    // deletion.
    step = PlanEngineStep(active, View({Task("a1", TaskState::Complete, 119, 119)}), context);
    EXPECT_EQ(step.records[0].state, DownloadState::Failed);
    EXPECT_EQ(step.records[0].reason, "网站返回的不是视频文件");
    EXPECT_EQ(step.deleteFiles, std::vector<std::string>{"/d/墨川手机视频/剧/1.mp4"});

    // A passing failure waits; a lasting one fails; either frees aria2's entry.
    step = PlanEngineStep(active, View({Task("a1", TaskState::Error, 0, 0, "Connection refused", 1)}), context);
    EXPECT_EQ(step.records[0].state, DownloadState::RetryWaiting);
    EXPECT_EQ(step.records[0].retryAt, 1010);
    EXPECT_TRUE(step.records[0].gid.empty());
    EXPECT_EQ(step.forget, std::vector<std::string>{"a1"});
    step = PlanEngineStep(active, View({Task("a1", TaskState::Error, 0, 0, "Resource not found", 3)}), context);
    EXPECT_EQ(step.records[0].state, DownloadState::Failed);

    // Its time come, a waiting retry is given to aria2 again.
    DownloadRecord waiting = Record(1, DownloadState::RetryWaiting, "");
    waiting.retryAt = 1001;
    // A retry is due once retryAt <= now: 1001 is not yet due at 1000, and 1000 is.
    EXPECT_TRUE(PlanEngineStep({waiting}, View({}), context).add.empty());
    waiting.retryAt = 1000;
    step = PlanEngineStep({waiting}, View({}), context);
    EXPECT_EQ(step.add, std::vector<std::int64_t>{1});
    EXPECT_EQ(step.records[0].state, DownloadState::Waiting);
}

// TaskOptions combines every ConfinementOptions entry and the fixed follow/overwrite/renaming
// values with out = the record's name and the given gid. continue=true resumes the partial file
// already there.
TEST(EnginePlan, EveryTaskIsConfinedAndNamedByTheProgram) {
    DownloadRecord record = Record(7, DownloadState::Waiting, "");
    record.referer = "http://s/down/1";
    const std::optional<nlohmann::json> options = TaskOptions(record, "0123456789abcdef");
    ASSERT_TRUE(options);
    for (const auto& [name, value] : ConfinementOptions().items())
        EXPECT_EQ((*options)[name], value) << name;
    EXPECT_EQ((*options)["follow-metalink"], "false");
    EXPECT_EQ((*options)["follow-torrent"], "false");
    EXPECT_EQ((*options)["allow-overwrite"], "false");
    EXPECT_EQ((*options)["auto-file-renaming"], "false");
    EXPECT_EQ((*options)["out"], "7.mp4");
    EXPECT_EQ((*options)["gid"], "0123456789abcdef");
    EXPECT_EQ((*options)["continue"], "true");
    record.name.clear();
    // Without a name of the store's own there are no options at all.
    EXPECT_FALSE(TaskOptions(record, "0123456789abcdef")) << "a task without a name of ours";
    // MakeTaskId yields 16 characters and differs between calls.
    const std::string gid = MakeTaskId();
    EXPECT_EQ(gid.size(), 16u);
    EXPECT_NE(gid, MakeTaskId());
}

}  // namespace
