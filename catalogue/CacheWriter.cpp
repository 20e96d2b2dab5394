#include "catalogue/CacheWriter.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    // Per file, the writes not yet taken by the writer, in queue order.
    std::map<std::string, std::vector<IniWrite>> pending;
    // The file being written and its writes, still visible to lookups until
    // they are on disk.
    std::string writingFile;
    std::vector<IniWrite> writing;
    bool writerRunning = false;
};

// Never destroyed: the writer thread may still wait on it while the program's
// statics are torn down.
Queue& TheQueue() {
    static Queue* queue = new Queue;
    return *queue;
}

bool SameName(const Text& a, const Text& b) { return a.size() == b.size() && CompareText(a, b, false) == 0; }

// How long the writer lets titles gather before it writes: the thumbnails of
// a page arrive within a few round trips, and one rewrite with its flush to
// disk for all of them costs far less than one for each run.
constexpr std::chrono::milliseconds kGatherTime{100};

void RunWriter() {
    Queue& q = TheQueue();
    std::unique_lock lock(q.mutex);
    while (!q.pending.empty()) {
        lock.unlock();
        std::this_thread::sleep_for(kGatherTime);
        lock.lock();
        auto first = q.pending.begin();
        q.writingFile = first->first;
        q.writing = std::move(first->second);
        q.pending.erase(first);
        lock.unlock();
        WriteProfileEntries(q.writingFile, q.writing);
        lock.lock();
        q.writingFile.clear();
        q.writing.clear();
        q.changed.notify_all();
    }
    q.writerRunning = false;
    q.changed.notify_all();
}

// The last queued write of key in section among writes, if any.
const IniWrite* LastWriteOf(const std::vector<IniWrite>& writes, const Text& section, const Text& storedKey) {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
        if (SameName(it->section, section) && SameName(EscapeIniKey(it->key), storedKey))
            return &*it;
    return nullptr;
}

}  // namespace

void QueueProfileWrites(const std::string& nativeFile, std::vector<IniWrite> writes) {
    if (nativeFile.empty() || writes.empty())
        return;
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    auto& queued = q.pending[nativeFile];
    for (IniWrite& write : writes)
        queued.push_back(std::move(write));
    if (!q.writerRunning) {
        q.writerRunning = true;
        std::thread(RunWriter).detach();
    }
}

std::optional<Text> FindQueuedProfileValue(const std::string& nativeFile, const Text& section, const Text& key) {
    if (section.empty() || key.empty())
        return std::nullopt;
    const Text storedKey = EscapeIniKey(key);
    const IniWrite* found = nullptr;
    Text value;
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        if (const auto it = q.pending.find(nativeFile); it != q.pending.end())
            found = LastWriteOf(it->second, section, storedKey);
        if (found == nullptr && q.writingFile == nativeFile)
            found = LastWriteOf(q.writing, section, storedKey);
        if (found == nullptr)
            return std::nullopt;
        value = found->value;
    }
    // Read back through the store's own line reader: trimmed and unquoted
    // exactly as the file will give it.
    const std::vector<IniLine> lines = ParseIni(storedKey + "=" + value + "\r\n");
    return lines.empty() ? Text() : lines.front().value;
}

bool FlushQueuedProfileWrites(std::chrono::milliseconds limit) {
    Queue& q = TheQueue();
    std::unique_lock lock(q.mutex);
    return q.changed.wait_for(lock, limit, [&] { return !q.writerRunning; });
}
