// Answers from aria2's port, as whoever listens there may send them: the
// call's reader, then the task rows and the plan the watcher makes of them.
// None may throw or nest without bound, and every row read and every
// download planned keeps its numbers non-negative.

#include "downloadengine/Aria2Replies.h"
#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/EnginePlan.h"
#include "downloadengine/RecordText.h"
#include "downloadengine/TaskReasons.h"
#include "downloadengine/TaskRows.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const Aria2Reply reply = ReadAria2Answer(body);
    FUZZ_CHECK(reply.ok || !reply.error.empty());
    if (!reply.ok)
        return 0;
    EngineView view;
    view.complete = true;
    std::vector<DownloadRecord> records;
    for (const TaskRow& row : ReadTaskRows(reply.result)) {
        FUZZ_CHECK(row.totalBytes >= 0 && row.doneBytes >= 0 && row.bytesPerSecond >= 0);
        FormatByteCount(row.totalBytes);
        view.tasks.emplace(row.gid, row);
        DownloadRecord record;
        record.id = static_cast<std::int64_t>(records.size()) + 1;
        record.gid = row.gid;
        record.state = static_cast<DownloadState>(records.size() % 6);
        records.push_back(record);
    }
    PlanContext context;
    context.now = 1;
    for (const DownloadRecord& record : PlanEngineStep(records, view, context).records) {
        FUZZ_CHECK(record.doneBytes >= 0 && record.totalBytes >= 0 && record.bytesPerSecond >= 0);
        ReasonInChinese(record.reason);
        FormatRecordTimeLeft(record);
    }
    for (const KnownTask& task : ReadKnownTasks(reply.result))
        FUZZ_CHECK(task.addresses.size() <= size);
    return 0;
}
