#pragma once
// What the program does with aria2 after each look at it: the store says
// what should be, aria2's lists say what is, and the plan says what to
// change on both sides. The same step reconciles a freshly started aria2
// (every unfinished download given to it again, each into its own file,
// none twice) and follows a running one (finished files judged, failures
// retried or shown, tasks of nobody's removed). Plain and without I/O but
// the file judgement handed in, so it is tested without aria2.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "downloadengine/DownloadRecord.h"
#include "downloadengine/FinishedFile.h"
#include "downloadengine/TaskReasons.h"
#include "downloadengine/TaskRows.h"

// aria2's tasks as one look read them.
struct EngineView {
    std::map<std::string, TaskRow> tasks;  // by gid
    // Every list was read: a gid missing from `tasks` is one aria2 does not
    // have (a fresh aria2, or one that lost it).
    bool complete = false;
};

struct EngineStep {
    std::vector<DownloadRecord> records;   // as they are after the step, live numbers included
    std::vector<std::int64_t> changed;     // ids whose stored fields changed: to write
    std::vector<std::int64_t> add;         // to give aria2 under a fresh gid
    std::vector<std::string> deleteFiles;  // refused files (an error page kept as a video): to remove
    std::vector<std::string> pause;        // forcePause
    std::vector<std::string> unpause;
    std::vector<std::string> forget;  // removeDownloadResult: a stopped task the store is done with
    std::vector<std::string> stop;    // forceRemove, then forget: a task no download wants
};

struct PlanContext {
    std::int64_t now = 0;
    // Our own aria2: tasks no download claims are removed. A user's own
    // aria2 (RpcAddress) keeps its other tasks.
    bool ownEngine = true;
    // Judges the file of a download aria2 calls complete.
    std::function<FileVerdict(const DownloadRecord&, std::int64_t announced)> judge;
};

EngineStep PlanEngineStep(const std::vector<DownloadRecord>& records, const EngineView& view,
                          const PlanContext& context);

// A failed attempt: waits to be retried (a passing reason, within 24 h of
// the first failure in a row) or is 出错.
void NoteFailure(DownloadRecord& record, const FailureJudgement& judgement, std::int64_t now);

// A fresh aria2 task id: 16 hex digits, as aria2's addUri takes it.
std::string MakeTaskId();

// The options of aria2.addUri for a download under gid: its own folder and
// file name always, continuing whatever its file already holds, and nothing
// that would let the answer steer aria2 (no metalink, no torrent, no peers,
// no overwriting, no renaming). None when a value would be unsafe.
std::optional<nlohmann::json> TaskOptions(const DownloadRecord& record, const std::string& gid);
