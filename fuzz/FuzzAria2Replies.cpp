// Answers from aria2's port, as whoever listens there may send them: the
// call's reader, then the task rows and the duplicate check over its result.
// None may throw or nest without bound, and every row read keeps its numbers
// non-negative.

#include "downloadengine/Aria2Replies.h"
#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/TaskRows.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const Aria2Reply reply = ReadAria2Answer(body);
    FUZZ_CHECK(reply.ok || !reply.error.empty());
    if (!reply.ok)
        return 0;
    for (const TaskRow& row : ReadTaskRows(reply.result)) {
        FUZZ_CHECK(row.totalBytes >= 0 && row.doneBytes >= 0 && row.bytesPerSecond >= 0);
        TaskStateText(row);
        FormatTimeLeft(row);
        FormatByteCount(row.totalBytes);
    }
    for (const KnownTask& task : ReadKnownTasks(reply.result))
        FUZZ_CHECK(task.addresses.size() <= size);
    return 0;
}
