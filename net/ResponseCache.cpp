#include "net/ResponseCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/DataHome.h"

namespace {

constexpr std::int64_t defaultMemoryLimit = std::int64_t{16} << 20;
constexpr std::int64_t defaultDiskLimit = std::int64_t{64} << 20;
// A response larger than this share of a store's room is not kept in it, so
// one picture never pushes out a whole page of them.
constexpr std::int64_t largestMemoryShare = 8;
constexpr std::int64_t largestDiskShare = 2;
// What a memory entry costs beyond its bytes: the list node, the index's
// node and its copy of the address, the strings' own headers.
constexpr std::int64_t memoryEntryOverhead = 192;
// A stored header block longer than the fetch ever keeps is not ours.
constexpr std::int64_t largestHeaderBlock = 16 * 1024;
constexpr int busyTimeoutMs = 2000;

// The bytes a row holds, counted from its columns rather than taken from
// anything stored beside them. length() of a blob reads no content.
constexpr char rowSize[] =
    "(length(CAST(url AS BLOB)) + COALESCE(length(body), 0) + COALESCE(length(headers), 0)"
    " + COALESCE(length(CAST(etag AS BLOB)), 0) + COALESCE(length(CAST(last_modified AS BLOB)), 0))";

// When an entry was last used: milliseconds, but never the same twice, so
// the order of use is kept however fast the uses follow one another.
std::int64_t UseStamp() {
    static std::atomic<std::int64_t> last{0};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::int64_t before = last.load();
    std::int64_t next = 0;
    do
        next = std::max(now, before + 1);
    while (!last.compare_exchange_weak(before, next));
    return next;
}

std::int64_t SizeOf(const std::string& url, const StoredResponse& response) {
    return static_cast<std::int64_t>(url.size() + response.body.size() + response.headerBlock.size() +
                                     response.rule.etag.size() + response.rule.lastModified.size());
}

class MemoryStore {
public:
    std::optional<StoredResponse> Find(const std::string& url) {
        const auto found = index_.find(url);
        if (found == index_.end())
            return std::nullopt;
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }
    void Keep(const std::string& url, const StoredResponse& response, std::int64_t limit) {
        Forget(url);
        const std::int64_t size = Cost(url, response);
        if (size * largestMemoryShare > limit)
            return;
        order_.emplace_front(url, response);
        index_[url] = order_.begin();
        used_ += size;
        while (used_ > limit && !order_.empty())
            Forget(order_.back().first);
    }
    void Forget(const std::string& url) {
        const auto found = index_.find(url);
        if (found == index_.end())
            return;
        used_ -= Cost(url, found->second->second);
        order_.erase(found->second);
        index_.erase(found);
    }
    void Clear() {
        order_.clear();
        index_.clear();
        used_ = 0;
    }
    std::int64_t Used() const { return used_; }

private:
    static std::int64_t Cost(const std::string& url, const StoredResponse& response) {
        return SizeOf(url, response) + static_cast<std::int64_t>(url.size()) + memoryEntryOverhead;
    }

    using Entry = std::pair<std::string, StoredResponse>;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::int64_t used_ = 0;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

std::string CacheFolder() { return UserCacheHome() + "/墨川手机视频"; }
std::string CachePath() { return CacheFolder() + "/http-cache.sqlite"; }

void BindText(sqlite3_stmt* statement, int at, const std::string& text) {
    sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindBlob(sqlite3_stmt* statement, int at, const std::string& bytes) {
    sqlite3_bind_blob(statement, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string Column(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

// One connection to the store file. The reader and the writer each have
// their own, so that with the file in WAL mode a lookup never waits for a
// write.
class Connection {
public:
    ~Connection() { Close(); }

    // Opens (and makes) the store once. Only the writer replaces a file that
    // is not a store of ours, since all it holds can be fetched again.
    bool Open(bool mayReplace) {
        if (db_ || triedOpen_)
            return db_ != nullptr;
        triedOpen_ = true;
        if (!CreatePrivateFolder(CacheFolder()))
            return false;
        const std::string path = CachePath();
        for (int attempt = 0; attempt < (mayReplace ? 2 : 1); ++attempt) {
            // SQLite gives its -wal and -shm files the mode of the store.
            if (MakePrivateStoreFiles(path) &&
                sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                    SQLITE_OK &&
                MakeSchema())
                return true;
            Close();
            triedOpen_ = true;
            if (mayReplace)
                RemoveStoreFiles();
        }
        return false;
    }

    void Close() {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        triedOpen_ = false;
    }

    bool IsOpen() const { return db_ != nullptr; }

    static bool StoreExists() {
        std::error_code error;
        return std::filesystem::exists(CachePath(), error);
    }

    Statement Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return nullptr;
        return Statement(statement);
    }

    // Runs a statement that gives no rows; true when it changed any.
    bool Execute(Statement statement) {
        return statement && Step(statement) == SQLITE_DONE && sqlite3_changes(db_) > 0;
    }

    int Step(Statement& statement) {
        const int result = sqlite3_step(statement.get());
        steps_ += sqlite3_stmt_status(statement.get(), SQLITE_STMTSTATUS_VM_STEP, 1);
        if (result != SQLITE_ROW)
            sqlite3_reset(statement.get());
        return result;
    }

    std::int64_t Steps() const { return steps_; }

    static void RemoveStoreFiles() {
        const std::string path = CachePath();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((path + suffix).c_str());
    }

private:
    static bool MakePrivateStoreFiles(const std::string& path) {
        if (!MakePrivateFile(path))
            return false;
        for (const char* suffix : {"-wal", "-shm"})
            if (std::FILE* existing = std::fopen((path + suffix).c_str(), "rb")) {
                std::fclose(existing);
                if (!MakePrivateFile(path + suffix))
                    return false;
            }
        return true;
    }

    bool MakeSchema() {
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        // A lost write costs a fetch, never a broken store: WAL keeps the
        // file whole across a crash without a sync per response. The size
        // column is kept for stores made before, and never read.
        return sqlite3_exec(db_,
                            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                            "CREATE TABLE IF NOT EXISTS responses (url TEXT PRIMARY KEY, body BLOB, headers BLOB,"
                            " fresh_until INTEGER, etag TEXT, last_modified TEXT, used INTEGER, size INTEGER);"
                            "CREATE INDEX IF NOT EXISTS responses_used ON responses (used);",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    sqlite3* db_ = nullptr;
    bool triedOpen_ = false;
    std::int64_t steps_ = 0;
};

// Lookups on disk, one at a time over the reader's connection.
class DiskReader {
public:
    // The row, or nothing; a row too long to be ours is not read. Until its
    // connection stands, the store is opened only when storeMade says it
    // holds anything to find.
    std::optional<StoredResponse> Find(const std::string& url, size_t largestBody, bool& oversized,
                                       bool (*storeMade)()) {
        std::lock_guard lock(mutex_);
        oversized = false;
        if (!connection_.IsOpen() && !storeMade())
            return std::nullopt;
        if (!connection_.Open(false))
            return std::nullopt;
        Statement find = connection_.Prepare(
            "SELECT length(body), length(headers), fresh_until, etag, last_modified,"
            " CASE WHEN length(body) <= ?2 AND length(headers) <= ?3 THEN body END,"
            " CASE WHEN length(body) <= ?2 AND length(headers) <= ?3 THEN headers END"
            " FROM responses WHERE url = ?1");
        if (!find)
            return std::nullopt;
        BindText(find.get(), 1, url);
        sqlite3_bind_int64(find.get(), 2, static_cast<sqlite3_int64>(largestBody));
        sqlite3_bind_int64(find.get(), 3, largestHeaderBlock);
        if (sqlite3_step(find.get()) != SQLITE_ROW)
            return std::nullopt;
        if (sqlite3_column_int64(find.get(), 0) > static_cast<sqlite3_int64>(largestBody) ||
            sqlite3_column_int64(find.get(), 1) > largestHeaderBlock) {
            oversized = true;
            return std::nullopt;
        }
        StoredResponse response;
        response.rule.storable = true;
        response.rule.freshUntil = sqlite3_column_int64(find.get(), 2);
        response.rule.etag = Column(find.get(), 3);
        response.rule.lastModified = Column(find.get(), 4);
        response.body = Column(find.get(), 5);
        response.headerBlock = Column(find.get(), 6);
        return response;
    }

    void Close() {
        std::lock_guard lock(mutex_);
        connection_.Close();
    }

private:
    std::mutex mutex_;
    Connection connection_;
};

// What the writer is asked to do to one address.
struct Write {
    enum class Kind { Keep, Forget, Touch } kind = Kind::Touch;
    std::string url;
    std::shared_ptr<const StoredResponse> response;  // for Keep
    std::int64_t used = 0;                           // for Keep and Touch
};

// The disk writes, one thread doing them in the order they were asked for.
// The total is counted once from the rows when the store is opened, then
// kept up with each write, so that a write reads the one row it replaces and
// the few it evicts, never the whole store.
class DiskWriter {
public:
    ~DiskWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void Ask(Write write) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            queue_.push_back(std::move(write));
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
        }
        changed_.notify_all();
    }

    // What the latest queued write of the address will leave: a response,
    // nothing at all, or no queued word of it (nullopt outside).
    std::optional<std::shared_ptr<const StoredResponse>> Queued(const std::string& url) {
        std::lock_guard lock(mutex_);
        for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
            if (it->url == url && it->kind != Write::Kind::Touch)
                return it->response;
        // The one being written may not be on disk yet.
        if (busy_ && writing_.url == url && writing_.kind != Write::Kind::Touch)
            return writing_.response;
        return std::nullopt;
    }

    bool Finish(std::chrono::milliseconds within) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return queue_.empty() && !busy_; });
    }

    // Waits for the queue, then closes the store so that its files can go.
    void Close() {
        Finish(std::chrono::hours(1));
        std::lock_guard lock(storeMutex_);
        connection_.Close();
        storeOpen_ = false;
        total_.reset();
    }

    // Whether a write is opening the store, and making it where it is new.
    bool OpeningStore() {
        std::lock_guard lock(mutex_);
        return busy_ && !storeOpen_;
    }

    std::int64_t Used() {
        Finish(std::chrono::hours(1));
        std::lock_guard lock(storeMutex_);
        if (connection_.Open(true))
            CountTotal();
        return total_.value_or(0);
    }

    std::int64_t Steps() {
        Finish(std::chrono::hours(1));
        std::lock_guard lock(storeMutex_);
        return connection_.Steps();
    }

    void SetLimit(std::int64_t limit) { limit_.store(limit); }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;  // stopping, with everything written
            busy_ = true;
            writing_ = std::move(queue_.front());
            queue_.pop_front();
            const Write& write = writing_;
            lock.unlock();
            {
                std::lock_guard store(storeMutex_);
                Do(write);
            }
            lock.lock();
            busy_ = false;
            writing_ = {};
            changed_.notify_all();
        }
    }

    void Do(const Write& write) {
        const bool open = connection_.Open(true);
        storeOpen_ = open;
        if (!open || !CountTotal())
            return;
        switch (write.kind) {
            case Write::Kind::Keep: Keep(write.url, *write.response, write.used); break;
            case Write::Kind::Forget: Forget(write.url); break;
            case Write::Kind::Touch: Touch(write.url, write.used); break;
        }
    }

    bool CountTotal() {
        if (total_)
            return true;
        Statement sum = connection_.Prepare(std::string("SELECT COALESCE(SUM(") + rowSize + "), 0) FROM responses");
        if (!sum || connection_.Step(sum) != SQLITE_ROW)
            return false;
        total_ = sqlite3_column_int64(sum.get(), 0);
        return true;
    }

    void Keep(const std::string& url, const StoredResponse& response, std::int64_t used) {
        const std::int64_t limit = limit_.load();
        const std::int64_t size = SizeOf(url, response);
        Forget(url);
        if (size * largestDiskShare > limit)
            return;
        Statement keep = connection_.Prepare(
            "INSERT INTO responses (url, body, headers, fresh_until, etag, last_modified, used, size) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        if (!keep)
            return;
        BindText(keep.get(), 1, url);
        BindBlob(keep.get(), 2, response.body);
        BindBlob(keep.get(), 3, response.headerBlock);
        sqlite3_bind_int64(keep.get(), 4, response.rule.freshUntil);
        BindText(keep.get(), 5, response.rule.etag);
        BindText(keep.get(), 6, response.rule.lastModified);
        sqlite3_bind_int64(keep.get(), 7, used);
        sqlite3_bind_int64(keep.get(), 8, size);
        if (connection_.Execute(std::move(keep)))
            *total_ += size;
        // The least recently used leave until the rest fits.
        while (*total_ > limit && EvictLeastRecentlyUsed()) {
        }
    }

    bool EvictLeastRecentlyUsed() {
        Statement oldest = connection_.Prepare(std::string("SELECT url, ") + rowSize +
                                               " FROM responses ORDER BY used LIMIT 1");
        if (!oldest || connection_.Step(oldest) != SQLITE_ROW)
            return false;
        const std::string url = Column(oldest.get(), 0);
        oldest.reset();
        return Forget(url);
    }

    bool Forget(const std::string& url) {
        Statement forget = connection_.Prepare(std::string("DELETE FROM responses WHERE url = ?1 RETURNING ") +
                                               rowSize);
        if (!forget)
            return false;
        BindText(forget.get(), 1, url);
        bool gone = false;
        while (connection_.Step(forget) == SQLITE_ROW) {
            *total_ -= sqlite3_column_int64(forget.get(), 0);
            gone = true;
        }
        return gone;
    }

    void Touch(const std::string& url, std::int64_t used) {
        Statement touch = connection_.Prepare("UPDATE responses SET used = ?2 WHERE url = ?1");
        if (!touch)
            return;
        BindText(touch.get(), 1, url);
        sqlite3_bind_int64(touch.get(), 2, used);
        connection_.Execute(std::move(touch));
    }

    std::mutex mutex_;  // the queue
    std::condition_variable changed_;
    std::deque<Write> queue_;
    Write writing_;  // while busy_
    bool busy_ = false;
    std::atomic<bool> storeOpen_{false};
    bool stopping_ = false;
    std::thread thread_;

    std::mutex storeMutex_;  // the connection and the total
    Connection connection_;
    std::optional<std::int64_t> total_;
    std::atomic<std::int64_t> limit_{defaultDiskLimit};
};

std::mutex memoryMutex;
MemoryStore memoryStore;
std::int64_t memoryLimit = defaultMemoryLimit;
std::int64_t diskLimit = defaultDiskLimit;
DiskReader diskReader;
DiskWriter diskWriter;

}  // namespace

std::optional<StoredResponse> FindStoredResponse(const std::string& url, size_t largestBody) {
    {
        std::lock_guard lock(memoryMutex);
        if (auto found = memoryStore.Find(url))
            return found->body.size() <= largestBody ? found : std::nullopt;
    }
    if (auto queued = diskWriter.Queued(url)) {
        if (!*queued || (*queued)->body.size() > largestBody)
            return std::nullopt;
        // Its use counts as one on disk does, once the write is done.
        diskWriter.Ask({Write::Kind::Touch, url, nullptr, UseStamp()});
        return **queued;
    }
    bool oversized = false;
    // A store not made yet holds nothing, and the writer makes it with the
    // first response kept. Made by a lookup, or waited for while the writer
    // makes it, its file, journal and table would come before a first
    // visit's list page, or its first thumbnails, are even asked for.
    const auto storeMade = [] { return Connection::StoreExists() && !diskWriter.OpeningStore(); };
    std::optional<StoredResponse> found = diskReader.Find(url, largestBody, oversized, storeMade);
    if (oversized)
        diskWriter.Ask({Write::Kind::Forget, url, nullptr, 0});
    if (!found)
        return found;
    diskWriter.Ask({Write::Kind::Touch, url, nullptr, UseStamp()});
    std::lock_guard lock(memoryMutex);
    memoryStore.Keep(url, *found, memoryLimit);
    return found;
}

void KeepStoredResponse(const std::string& url, const StoredResponse& response) {
    {
        std::lock_guard lock(memoryMutex);
        memoryStore.Keep(url, response, memoryLimit);
    }
    diskWriter.Ask({Write::Kind::Keep, url, std::make_shared<const StoredResponse>(response), UseStamp()});
}

void ForgetStoredResponse(const std::string& url) {
    {
        std::lock_guard lock(memoryMutex);
        memoryStore.Forget(url);
    }
    diskWriter.Ask({Write::Kind::Forget, url, nullptr, 0});
}

bool FinishResponseCacheWrites(std::chrono::milliseconds within) { return diskWriter.Finish(within); }

ResponseCacheSizes ResponseCacheLimits() {
    std::lock_guard lock(memoryMutex);
    return {memoryLimit, diskLimit};
}

ResponseCacheSizes ResponseCacheUse() {
    const std::int64_t disk = diskWriter.Used();
    std::lock_guard lock(memoryMutex);
    return {memoryStore.Used(), disk};
}

void SetResponseCacheLimitsForTesting(ResponseCacheSizes limits) {
    std::lock_guard lock(memoryMutex);
    memoryLimit = limits.memoryBytes > 0 ? limits.memoryBytes : defaultMemoryLimit;
    diskLimit = limits.diskBytes > 0 ? limits.diskBytes : defaultDiskLimit;
    diskWriter.SetLimit(diskLimit);
}

void CloseResponseCacheForTesting() {
    diskWriter.Close();
    diskReader.Close();
    std::lock_guard lock(memoryMutex);
    memoryStore.Clear();
}

void ResetResponseCacheForTesting() {
    CloseResponseCacheForTesting();
    Connection::RemoveStoreFiles();
}

std::int64_t ResponseCacheWriteStepsForTesting() { return diskWriter.Steps(); }
