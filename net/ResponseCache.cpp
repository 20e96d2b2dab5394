#include "net/ResponseCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/DataHome.h"

namespace {

constexpr std::int64_t defaultMemoryLimit = std::int64_t{16} << 20;
constexpr std::int64_t defaultDiskLimit = std::int64_t{64} << 20;
// A response larger than this share of a store's room is not kept in it, so
// one picture never pushes out a whole page of them.
constexpr std::int64_t largestMemoryShare = 8;
constexpr std::int64_t largestDiskShare = 2;
constexpr int busyTimeoutMs = 2000;

// When an entry was last used: milliseconds, but never the same twice, so
// the order of use is kept however fast the uses follow one another.
std::int64_t UseStamp() {
    static std::int64_t last = 0;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    last = std::max(now, last + 1);
    return last;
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
        const std::int64_t size = SizeOf(url, response);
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
        used_ -= SizeOf(url, found->second->second);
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
    using Entry = std::pair<std::string, StoredResponse>;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::int64_t used_ = 0;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

class DiskStore {
public:
    ~DiskStore() { Close(); }

    std::optional<StoredResponse> Find(const std::string& url) {
        if (!Open())
            return std::nullopt;
        Statement find = Prepare(
            "SELECT body, headers, fresh_until, etag, last_modified FROM responses WHERE url = ?1");
        if (!find)
            return std::nullopt;
        sqlite3_bind_text(find.get(), 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(find.get()) != SQLITE_ROW)
            return std::nullopt;
        StoredResponse response;
        response.body = Column(find.get(), 0);
        response.headerBlock = Column(find.get(), 1);
        response.rule.storable = true;
        response.rule.freshUntil = sqlite3_column_int64(find.get(), 2);
        response.rule.etag = Column(find.get(), 3);
        response.rule.lastModified = Column(find.get(), 4);
        find.reset();
        Execute("UPDATE responses SET used = ?2 WHERE url = ?1", url, UseStamp());
        return response;
    }

    void Keep(const std::string& url, const StoredResponse& response, std::int64_t limit) {
        if (!Open())
            return;
        const std::int64_t size = SizeOf(url, response);
        if (size * largestDiskShare > limit) {
            Forget(url);
            return;
        }
        Statement keep = Prepare(
            "INSERT OR REPLACE INTO responses (url, body, headers, fresh_until, etag, last_modified, used, size) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        if (!keep)
            return;
        sqlite3_bind_text(keep.get(), 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(keep.get(), 2, response.body.data(), static_cast<int>(response.body.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(keep.get(), 3, response.headerBlock.data(), static_cast<int>(response.headerBlock.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(keep.get(), 4, response.rule.freshUntil);
        sqlite3_bind_text(keep.get(), 5, response.rule.etag.data(), static_cast<int>(response.rule.etag.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(keep.get(), 6, response.rule.lastModified.data(),
                          static_cast<int>(response.rule.lastModified.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(keep.get(), 7, UseStamp());
        sqlite3_bind_int64(keep.get(), 8, size);
        sqlite3_step(keep.get());
        keep.reset();
        // The least recently used leave until the rest fits.
        while (Used() > limit)
            if (!Execute("DELETE FROM responses WHERE url IN (SELECT url FROM responses ORDER BY used LIMIT 1)"))
                break;
    }

    void Forget(const std::string& url) {
        if (Open())
            Execute("DELETE FROM responses WHERE url = ?1", url, 0);
    }

    std::int64_t Used() {
        if (!Open())
            return 0;
        Statement sum = Prepare("SELECT COALESCE(SUM(size), 0) FROM responses");
        return sum && sqlite3_step(sum.get()) == SQLITE_ROW ? sqlite3_column_int64(sum.get(), 0) : 0;
    }

    void Close() {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = nullptr;
        triedOpen_ = false;
    }

    void Delete() {
        Close();
        const std::string path = Path();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((path + suffix).c_str());
    }

    static std::string Folder() { return UserCacheHome() + "/墨川手机视频"; }
    static std::string Path() { return Folder() + "/http-cache.sqlite"; }

private:
    // Opens (and makes) the store once; a file that is not a store of ours
    // is replaced, since all it holds can be fetched again.
    bool Open() {
        if (db_ || triedOpen_)
            return db_ != nullptr;
        triedOpen_ = true;
        if (!CreateDirectoryPath(Folder()))
            return false;
        const std::string path = Path();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                nullptr) == SQLITE_OK &&
                MakeSchema())
                return true;
            Close();
            triedOpen_ = true;
            std::remove(path.c_str());
            std::remove((path + "-wal").c_str());
            std::remove((path + "-shm").c_str());
        }
        return false;
    }

    bool MakeSchema() {
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        // A lost write costs a fetch, never a broken store: WAL keeps the
        // file whole across a crash without a sync per response.
        return sqlite3_exec(db_,
                            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                            "CREATE TABLE IF NOT EXISTS responses (url TEXT PRIMARY KEY, body BLOB, headers BLOB,"
                            " fresh_until INTEGER, etag TEXT, last_modified TEXT, used INTEGER, size INTEGER);"
                            "CREATE INDEX IF NOT EXISTS responses_used ON responses (used);",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    Statement Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            return nullptr;
        return Statement(statement);
    }

    bool Execute(const char* sql, const std::string& url = {}, std::int64_t number = 0) {
        Statement statement = Prepare(sql);
        if (!statement)
            return false;
        const int parameters = sqlite3_bind_parameter_count(statement.get());
        if (parameters >= 1)
            sqlite3_bind_text(statement.get(), 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
        if (parameters >= 2)
            sqlite3_bind_int64(statement.get(), 2, number);
        return sqlite3_step(statement.get()) == SQLITE_DONE && sqlite3_changes(db_) > 0;
    }

    static std::string Column(sqlite3_stmt* statement, int column) {
        const void* data = sqlite3_column_blob(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
    }

    sqlite3* db_ = nullptr;
    bool triedOpen_ = false;
};

std::mutex cacheMutex;
MemoryStore memoryStore;
DiskStore diskStore;
std::int64_t memoryLimit = defaultMemoryLimit;
std::int64_t diskLimit = defaultDiskLimit;

}  // namespace

std::optional<StoredResponse> FindStoredResponse(const std::string& url) {
    std::lock_guard lock(cacheMutex);
    if (auto found = memoryStore.Find(url))
        return found;
    std::optional<StoredResponse> found = diskStore.Find(url);
    if (found)
        memoryStore.Keep(url, *found, memoryLimit);
    return found;
}

void KeepStoredResponse(const std::string& url, const StoredResponse& response) {
    std::lock_guard lock(cacheMutex);
    memoryStore.Keep(url, response, memoryLimit);
    diskStore.Keep(url, response, diskLimit);
}

void ForgetStoredResponse(const std::string& url) {
    std::lock_guard lock(cacheMutex);
    memoryStore.Forget(url);
    diskStore.Forget(url);
}

ResponseCacheSizes ResponseCacheLimits() {
    std::lock_guard lock(cacheMutex);
    return {memoryLimit, diskLimit};
}

ResponseCacheSizes ResponseCacheUse() {
    std::lock_guard lock(cacheMutex);
    return {memoryStore.Used(), diskStore.Used()};
}

void SetResponseCacheLimitsForTesting(ResponseCacheSizes limits) {
    std::lock_guard lock(cacheMutex);
    memoryLimit = limits.memoryBytes > 0 ? limits.memoryBytes : defaultMemoryLimit;
    diskLimit = limits.diskBytes > 0 ? limits.diskBytes : defaultDiskLimit;
}

void ResetResponseCacheForTesting() {
    std::lock_guard lock(cacheMutex);
    memoryStore.Clear();
    diskStore.Delete();
}
