/*
 * Compares the stored downloads with one look at aria2's tasks and decides, without calling aria2,
 * what should change. PlanEngineStep copies the records and matches each to its task by gid
 * through PlanRecord and FollowTask, updating the copies in place. Along the way it fills the
 * step's lists: gids to pause, unpause, stop or forget, ids to add, files to delete, and ids whose
 * stored fields changed. NoteFailure keeps the failure count and retry time by which RetryWaiting
 * downloads are picked up again. MakeTaskId and TaskOptions make what a new aria2 task needs.
 */
#include "downloadengine/EnginePlan.h"

#include <algorithm>
#include <random>
#include <set>

#include "downloadengine/Aria2Options.h"
#include "downloadengine/RetrySchedule.h"

namespace {

// Active or queued in aria2: such a task can still be paused or stopped.
bool IsRunning(const TaskRow& task) { return task.state == TaskState::Active || task.state == TaskState::Waiting; }

// Ended in aria2: such a task can only be removed from its list.
bool IsStopped(const TaskRow& task) { return task.state == TaskState::Complete || task.state == TaskState::Error; }

// What one look at aria2 says of a download it carries. Answers whether the
// record's stored fields changed.
bool FollowTask(DownloadRecord& record, const TaskRow& task, const PlanContext& context, EngineStep& step) {
    // Done bytes always follow aria2, but a total is taken only once aria2 knows it, so a task
    // reporting 0 does not wipe a known size.
    record.doneBytes = task.doneBytes;
    if (task.totalBytes > 0)
        record.totalBytes = task.totalBytes;
    record.bytesPerSecond = task.state == TaskState::Active ? task.bytesPerSecond : 0;
    switch (task.state) {
        case TaskState::Active:
            // Byte and speed updates alone do not count as a change; only entering Active does.
            if (record.state == DownloadState::Active)
                return false;
            record.state = DownloadState::Active;
            return true;
        case TaskState::Waiting: return false;
        case TaskState::Paused:
            // Paused by someone else (a session loaded paused): it is wanted.
            step.unpause.push_back(task.gid);
            return false;
        case TaskState::Complete: {
            step.forget.push_back(task.gid);
            record.gid.clear();
            // Without a judge, every finished file counts as a video.
            const FileVerdict verdict = context.judge ? context.judge(record, task.totalBytes) : FileVerdict::Video;
            if (verdict == FileVerdict::Video) {
                record.state = DownloadState::Complete;
                record.reason.clear();
                record.attempts = 0;
                record.firstFailureAt = 0;
                record.finishedAt = context.now;
                // With totalBytes 0 and 5000 bytes done, both become 5000.
                record.totalBytes = std::max(record.totalBytes, record.doneBytes);
                record.doneBytes = record.totalBytes;
                return true;
            }
            if (verdict == FileVerdict::Short) {
                // A short file counts as a passing failure, so it may be retried.
                NoteFailure(record, {true, FileVerdictReason(verdict)}, context.now);
                return true;
            }
            // Any other verdict removes the file and fails without retry; doneBytes drops to 0 to
            // match.
            step.deleteFiles.push_back(record.Path());
            record.state = DownloadState::Failed;
            record.reason = FileVerdictReason(verdict);
            record.doneBytes = 0;
            return true;
        }
        case TaskState::Error:
            step.forget.push_back(task.gid);
            record.gid.clear();
            // JudgeFailure sees aria2's code and words, the byte counts and the reason held so
            // far.
            NoteFailure(record,
                        JudgeFailure(task.errorCode, task.error, task.totalBytes, task.doneBytes, record.reason),
                        context.now);
            return true;
    }
    return false;
}

// One download against aria2's view; answers whether its stored fields changed.
bool PlanRecord(DownloadRecord& record, const EngineView& view, const PlanContext& context, EngineStep& step) {
    const auto found = record.gid.empty() ? view.tasks.end() : view.tasks.find(record.gid);
    const TaskRow* task = found != view.tasks.end() ? &found->second : nullptr;
    switch (record.state) {
        case DownloadState::Waiting:
        case DownloadState::Active:
            if (task != nullptr)
                return FollowTask(record, *task, context, step);
            // Not yet given to aria2, or lost by an aria2 that ended.
            if (record.gid.empty() || view.complete) {
                step.add.push_back(record.id);
                record.bytesPerSecond = 0;
            }
            return false;
        case DownloadState::Paused:
            record.bytesPerSecond = 0;
            // A running task is paused, and a task that finished meanwhile is still judged, so its
            // file is kept; a paused or failed task is left as it is.
            if (task != nullptr && IsRunning(*task))
                step.pause.push_back(task->gid);
            else if (task != nullptr && task->state == TaskState::Complete)
                return FollowTask(record, *task, context, step);
            return false;
        case DownloadState::RetryWaiting:
            record.bytesPerSecond = 0;
            // A stopped task left over from the failure is forgotten before any retry.
            if (task != nullptr && IsStopped(*task)) {
                step.forget.push_back(task->gid);
                record.gid.clear();
                return true;
            }
            if (task != nullptr)
                return FollowTask(record, *task, context, step);
            // With retryAt 1000, nothing happens at now 999, and the download is added at 1000.
            if (context.now < record.retryAt)
                return false;
            record.state = DownloadState::Waiting;
            step.add.push_back(record.id);
            return true;
        case DownloadState::Complete:
        case DownloadState::Failed:
            record.bytesPerSecond = 0;
            if (task == nullptr)
                return false;
            (IsStopped(*task) ? step.forget : step.stop).push_back(task->gid);
            record.gid.clear();
            return true;
    }
    return false;
}

}  // namespace

// Each call counts one more attempt, and the first failure's time is kept, so retries stop once
// kRetryForSeconds have passed since then, whatever the count. A failure judged not passing fails
// at once.
void NoteFailure(DownloadRecord& record, const FailureJudgement& judgement, std::int64_t now) {
    record.reason = judgement.words;
    record.bytesPerSecond = 0;
    record.gid.clear();
    ++record.attempts;
    if (record.firstFailureAt == 0)
        record.firstFailureAt = now;
    if (judgement.passing && now - record.firstFailureAt < kRetryForSeconds) {
        record.state = DownloadState::RetryWaiting;
        // The wait follows RetryDelaySeconds for the attempt count: after a first failure at now
        // 100, retryAt is 100 plus RetryDelaySeconds(1).
        record.retryAt = now + RetryDelaySeconds(record.attempts);
        return;
    }
    record.state = DownloadState::Failed;
    record.retryAt = 0;
}

EngineStep PlanEngineStep(const std::vector<DownloadRecord>& records, const EngineView& view,
                          const PlanContext& context) {
    EngineStep step;
    step.records = records;
    // Every record's gid is claimed before PlanRecord may clear it, so a task the plan already
    // forgets or stops is not listed a second time below.
    std::set<std::string> claimed;
    for (DownloadRecord& record : step.records) {
        if (!record.gid.empty())
            claimed.insert(record.gid);
        if (PlanRecord(record, view, context, step)) {
            record.changedAt = context.now;
            step.changed.push_back(record.id);
        }
    }
    // Tasks no record claims are stopped or forgotten only when ownEngine is set; otherwise they
    // are left alone.
    if (context.ownEngine)
        for (const auto& [gid, task] : view.tasks)
            if (!claimed.count(gid))
                (IsStopped(task) ? step.forget : step.stop).push_back(gid);
    return step;
}

std::string MakeTaskId() {
    // One generator per thread, seeded once from random_device.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string gid(16, '0');
    // aria2 refuses an id of all zeros.
    while (gid == std::string(16, '0')) {
        std::uint64_t bits = generator();
        for (char& digit : gid) {
            digit = kDigits[bits & 15];
            bits >>= 4;
        }
    }
    return gid;
}

std::optional<nlohmann::json> TaskOptions(const DownloadRecord& record, const std::string& gid) {
    std::optional<nlohmann::json> options = DownloadOptions(
        {record.address, {record.folder, record.name}, record.referer, record.userAgent, record.connections});
    // No options when DownloadOptions refuses the record, when the record has no name, or when the
    // gid is not the 16 digits MakeTaskId makes.
    if (!options || record.name.empty() || gid.size() != 16)
        return std::nullopt;
    (*options)["gid"] = gid;
    // Whatever the file already holds is this download's own (its name was
    // free when it was handed over): it goes on from there, and starts again
    // from the first byte where the server refuses ranges.
    (*options)["continue"] = "true";
    (*options)["always-resume"] = "false";
    return options;
}
