/*
 * Keeps every handed-off download as one row of a SQLite table and answers the engine's and
 * components' reads and writes on it. Open makes the folder and file private before SQLite sees
 * them, sets the connection up for WAL, then brings the schema to version 2. Every other call runs
 * statements on that one connection through the small Statement wrapper, and RecordOf turns a row
 * selected with kColumns back into a DownloadRecord. HandOver does its read, decide and write
 * inside InTransaction, so two processes handing over the same address cannot both insert it. Rows
 * taken off the list stay, marked in a dismissed column that no record carries.
 */
#include "downloadengine/DownloadStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "download/DownloadAddress.h"
#include "downloadengine/Aria2Options.h"
#include "downloadengine/DownloadFiles.h"
#include "downloadengine/DownloadPlace.h"
#include "platform/DataHome.h"

namespace {

// How long a statement waits on a lock another process holds before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kSchemaVersion = 2;

// Each column once, in the order RecordOf reads them.
constexpr const char* kColumns =
    "id, title, item, format, address, referer, user_agent, folder, name, connections, state, done_bytes,"
    " total_bytes, reason, attempts, retry_at, first_failure_at, added_at, changed_at, finished_at,"
    " handed_again_at, gid";

// The UNIQUE address makes one address one download: HandOver looks it up, and Insert's OR IGNORE
// turns a clash into no row. The dismissed column is never read into a record.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS downloads ("
    " id INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', item TEXT NOT NULL DEFAULT '',"
    " format TEXT NOT NULL DEFAULT '', address TEXT NOT NULL UNIQUE, referer TEXT NOT NULL DEFAULT '',"
    " user_agent TEXT NOT NULL DEFAULT '', folder TEXT NOT NULL, name TEXT NOT NULL,"
    " connections INTEGER NOT NULL DEFAULT 4, state INTEGER NOT NULL, done_bytes INTEGER NOT NULL DEFAULT 0,"
    " total_bytes INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL DEFAULT '', attempts INTEGER NOT NULL DEFAULT 0,"
    " retry_at INTEGER NOT NULL DEFAULT 0, first_failure_at INTEGER NOT NULL DEFAULT 0,"
    " added_at INTEGER NOT NULL DEFAULT 0, changed_at INTEGER NOT NULL DEFAULT 0,"
    " finished_at INTEGER NOT NULL DEFAULT 0, handed_again_at INTEGER NOT NULL DEFAULT 0,"
    " gid TEXT NOT NULL DEFAULT '', dismissed INTEGER NOT NULL DEFAULT 0);"
    // No two downloads ever own one file.
    "CREATE UNIQUE INDEX IF NOT EXISTS downloads_file ON downloads (folder, name);"
    "CREATE TABLE IF NOT EXISTS made_folders (path TEXT PRIMARY KEY);";

// Names a new download gets when neither its item nor its address gives one.
constexpr const char* kFallbackName = "未命名视频";

// Owns one prepared statement for the life of a scope. A statement that fails to prepare is held
// as null, so Step and Run answer false instead of running, and finalizing null does nothing.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return statement_ != nullptr; }
    Statement& Bind(int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound, such
        // as the one FormatOf returns in Insert.
        sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int at, std::int64_t number) {
        sqlite3_bind_int64(statement_, at, number);
        return *this;
    }
    // Step is true only while a row comes back, and Run only when the statement ran to its end, so
    // Run on a SELECT that yields a row answers false.
    bool Step() { return statement_ != nullptr && sqlite3_step(statement_) == SQLITE_ROW; }
    bool Run() { return statement_ != nullptr && sqlite3_step(statement_) == SQLITE_DONE; }
    std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
    // The text is fetched before its byte count, and that count, not a terminating zero, sets the
    // length; a NULL column gives an empty string.
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                               : std::string{};
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Reads columns by position, so it relies on the select listing kColumns in order; bytesPerSecond
// stays 0, since no column holds it.
DownloadRecord RecordOf(const Statement& row) {
    DownloadRecord record;
    int at = 0;
    record.id = row.Number(at++);
    record.title = row.Text(at++);
    record.item = row.Text(at++);
    record.format = row.Text(at++);
    record.address = row.Text(at++);
    record.referer = row.Text(at++);
    record.userAgent = row.Text(at++);
    record.folder = row.Text(at++);
    record.name = row.Text(at++);
    record.connections = static_cast<int>(row.Number(at++));
    const std::int64_t state = row.Number(at++);
    // A stored state number outside 0 to 5 reads as Failed, so no unnamed enum value reaches the
    // planner.
    record.state = state >= 0 && state <= static_cast<int>(DownloadState::RetryWaiting)
                       ? static_cast<DownloadState>(state)
                       : DownloadState::Failed;
    record.doneBytes = row.Number(at++);
    record.totalBytes = row.Number(at++);
    record.reason = row.Text(at++);
    record.attempts = static_cast<int>(row.Number(at++));
    record.retryAt = row.Number(at++);
    record.firstFailureAt = row.Number(at++);
    record.addedAt = row.Number(at++);
    record.changedAt = row.Number(at++);
    record.finishedAt = row.Number(at++);
    record.handedAgainAt = row.Number(at++);
    record.gid = row.Text(at++);
    return record;
}

bool Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::int64_t PragmaNumber(sqlite3* db, const char* sql) {
    Statement pragma(db, sql);
    return pragma.Step() ? pragma.Number(0) : -1;
}

// A store of the first version lacks only the mark of finished downloads
// taken off the list; it gains it in place.
bool MakeSchema(sqlite3* db) {
    // The common case, a store already current, costs one read and takes no lock.
    const std::int64_t version = PragmaNumber(db, "PRAGMA user_version");
    if (version == kSchemaVersion)
        return true;
    // The journal mode is set before the transaction because SQLite cannot switch into WAL inside
    // one. BEGIN IMMEDIATE then takes the write lock, so only one process migrates at a time.
    if (!Execute(db, "PRAGMA journal_mode=WAL") || !Execute(db, "BEGIN IMMEDIATE"))
        return false;
    // Another process may have brought it up to date meanwhile.
    const std::int64_t now = PragmaNumber(db, "PRAGMA user_version");
    // Version 1 gains the column in place. Any other version, including 0 for a new file, runs the
    // whole schema, whose IF NOT EXISTS leaves present tables alone. The version is written in the
    // same transaction, so a crash leaves either the old schema and number or both new.
    const bool made = now == kSchemaVersion ||
                      ((now == 1 ? Execute(db, "ALTER TABLE downloads ADD COLUMN dismissed INTEGER NOT NULL DEFAULT 0")
                                 : Execute(db, kSchema)) &&
                       Execute(db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()));
    if (made && Execute(db, "COMMIT"))
        return true;
    // Any failed step undoes the partial migration, and Open then reports the store as unusable.
    Execute(db, "ROLLBACK");
    return false;
}

// The file at path as the store left it: a regular file of `size` bytes.
bool FileIsWhole(const std::string& path, std::int64_t size) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link at the path is never a whole file. The size
    // must match exactly, so an empty file counts only when totalBytes is 0.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == size;
}

bool NothingAt(const std::string& path) {
    struct stat info {};
    // Both the file and aria2's control file beside it must be missing with ENOENT; any other
    // lstat error, such as denied permission, counts as something there. The && order makes errno
    // be read right after each failing lstat.
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT && ::lstat((path + ".aria2").c_str(), &info) != 0 &&
           errno == ENOENT;
}

// Prefers the planned item name, then the address's own file name, then the fallback plus the
// address's extension, e.g. "未命名视频.mp4" when that extension is ".mp4".
std::string FirstFileName(const HandOffAsk& ask, const DownloadPlace& place) {
    if (!place.name.empty())
        return place.name;
    if (std::string name = AddressFileName(ask.address); !name.empty())
        return name;
    return kFallbackName + AddressExtension(ask.address);
}

// Lists the paths that other downloads own in one folder, so FreeFileName avoids them even where
// no file exists yet. `except` is the download's own id; it is 0 for a download not yet stored,
// which leaves none out.
std::vector<std::string> ClaimedPaths(sqlite3* db, const std::string& folder, std::int64_t except) {
    std::vector<std::string> claimed;
    Statement names(db, "SELECT name FROM downloads WHERE folder = ? AND id != ?");
    names.Bind(1, folder).Bind(2, except);
    while (names.Step())
        claimed.push_back(folder + "/" + names.Text(0));
    return claimed;
}

// ".mp4" gives "mp4"; an address with no usable extension gives an empty format.
std::string FormatOf(const std::string& address) {
    const std::string extension = AddressExtension(address);
    return extension.empty() ? std::string{} : extension.substr(1);
}

}  // namespace

std::string DownloadStorePath() { return ProgramFolderIn(UserDataHome()) + "/downloads.sqlite"; }

std::unique_ptr<DownloadStore> DownloadStore::Open(const std::string& path, std::string* error) {
    // Answers nullptr, so each refusal returns through it, with `error` set when the caller passed
    // one.
    const auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return nullptr;
    };
    // Made private from its first moment: SQLite gives its -wal and -shm files
    // the mode of the database file.
    if (!CreatePrivateFolder(std::filesystem::path(path).parent_path().string()) || !MakePrivateFile(path))
        return fail("无法建立下载记录：" + path);
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE the open fails unless the file was made just above. NOMUTEX drops
    // SQLite's own locking of the connection, so one DownloadStore must not be used from two
    // threads at once. A failed open may still hand back a handle, and that handle is closed.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return fail("无法打开下载记录：" + path);
    }
    // Lets a statement wait out another process's transaction instead of failing at once.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Every change is one transaction, and a committed one survives a crash
    // or a kill of any process (WAL; synced as the log is folded in, not on
    // each commit, which made a component's call slower than the aria2 calls
    // it replaces). A component opens the store for each file handed over:
    // the schema is written once, and its close neither folds the log into
    // the database nor removes the log (three more syncs a file); the
    // download window's process, which keeps the store open, folds it in as
    // it grows.
    int one = 1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &one);
    if (!Execute(db, "PRAGMA synchronous=NORMAL") || !MakeSchema(db)) {
        // The message is copied before close frees the connection that holds it.
        const std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        return fail("下载记录无法使用（" + why + "）：" + path);
    }
    // Uses new rather than make_unique because the constructor is private.
    return std::unique_ptr<DownloadStore>(new DownloadStore(db));
}

DownloadStore::DownloadStore(sqlite3* db) : db_(db) {}

DownloadStore::~DownloadStore() { sqlite3_close(db_); }

bool DownloadStore::InTransaction(const std::function<bool()>& fn) {
    // BEGIN IMMEDIATE takes the write lock before fn reads, so no other writer can come between
    // fn's read and its write. While another process holds that lock, it fails after the busy
    // timeout. fn must not open a transaction itself.
    if (!Execute(db_, "BEGIN IMMEDIATE"))
        return false;
    bool done = false;
    try {
        done = fn();
    } catch (...) {
        // An exception rolls back and passes on, so the connection never stays inside a
        // transaction.
        Execute(db_, "ROLLBACK");
        throw;
    }
    // A failed COMMIT is rolled back too, and the caller sees false either way.
    if (done && Execute(db_, "COMMIT"))
        return true;
    Execute(db_, "ROLLBACK");
    return false;
}

HandOffResult DownloadStore::HandOver(const HandOffAsk& ask, std::int64_t now) {
    HandOffResult result;
    // Refused before any lock is taken.
    if (!IsDownloadAddress(ask.address)) {
        result.error = "not a download address";
        return result;
    }
    const std::string address = LowerCaseScheme(ask.address);
    const bool written = InTransaction([&] {
        Statement known(db_, (std::string("SELECT ") + kColumns + " FROM downloads WHERE address = ?").c_str());
        known.Bind(1, address);
        if (known.Step()) {
            DownloadRecord record = RecordOf(known);
            result.id = record.id;
            switch (record.state) {
                case DownloadState::Waiting:
                // Nothing changes, and the transaction commits with no write.
                case DownloadState::Active: result.outcome = HandOffOutcome::AlreadyQueued; return true;
                case DownloadState::RetryWaiting:
                    // Asked for again: tried again now rather than at its time.
                    result.outcome = HandOffOutcome::AlreadyQueued;
                    // Setting retryAt to now makes the next engine plan add the download at once,
                    // since a RetryWaiting record with no task is added when now reaches retryAt.
                    record.retryAt = now;
                    break;
                case DownloadState::Complete:
                    // Still whole at its recorded size: nothing is fetched, and only the time of
                    // this hand-off is kept.
                    if (FileIsWhole(record.Path(), record.totalBytes)) {
                        result.outcome = HandOffOutcome::AlreadyDownloaded;
                        record.handedAgainAt = now;
                        break;
                    }
                    // The file is gone: fetched again under the same name,
                    // unless something else lies there by now.
                    if (!NothingAt(record.Path()))
                        record.name = FreeFileName(record.folder, record.name,
                                                   ClaimedPaths(db_, record.folder, record.id));
                    // FreeFileName answers empty when no name is free; the hand-off is then rolled
                    // back and refused.
                    if (record.name.empty())
                        return false;
                    // The byte counts start over, then the shared reset below puts it back to
                    // Waiting with no failure history.
                    record.doneBytes = 0;
                    record.totalBytes = 0;
                    [[fallthrough]];
                case DownloadState::Paused:
                case DownloadState::Failed:
                    result.outcome = HandOffOutcome::Again;
                    record.state = DownloadState::Waiting;
                    record.reason.clear();
                    record.attempts = 0;
                    record.firstFailureAt = 0;
                    record.retryAt = 0;
                    break;
            }
            record.changedAt = now;
            // Handed over again, it is listed again, whatever came of it.
            Statement rename(db_, "UPDATE downloads SET name = ?, dismissed = 0 WHERE id = ?");
            // Save does not write the name, so a name changed above goes in through this separate
            // update, inside the same transaction. Both statements must touch the row for the
            // hand-off to commit.
            return rename.Bind(1, record.name).Bind(2, record.id).Run() && Save(record);
        }
        // Only a new address reaches here.
        const DownloadPlace place = PlanDownloadPlace(ask.downloadFolder, ask.title, ask.item, address);
        // Checked before a name is chosen, so no file is planned inside a folder reached through a
        // symbolic link.
        if (!HasNoLinkBelow(place.folder, ask.downloadFolder)) {
            result.error = "下载文件夹中有符号链接，没有下载：" + place.folder;
            return false;
        }
        // The name must be free on disk and unclaimed by any stored download in that folder.
        const std::string name = FreeFileName(place.folder, FirstFileName(ask, place),
                                              ClaimedPaths(db_, place.folder, 0));
        if (name.empty()) {
            result.error = "no free file name in " + place.folder;
            return false;
        }
        // format is left empty because Insert derives it from the address, and state stays Waiting
        // from the record's default.
        DownloadRecord record;
        record.title = ask.title;
        record.item = ask.item;
        record.address = address;
        record.referer = ask.referer;
        record.userAgent = ask.userAgent;
        record.folder = place.folder;
        record.name = name;
        // For example, 32 asks for 16 and 0 for 1.
        record.connections = std::clamp(ask.connections, 1, 16);
        record.addedAt = record.changedAt = now;
        // Insert answers false when the address or the (folder, name) index clashes; no row is
        // then written.
        if (!Insert(record))
            return false;
        // The id SQLite gave the row just inserted on this connection.
        result.id = sqlite3_last_insert_rowid(db_);
        result.outcome = HandOffOutcome::Added;
        return true;
    });
    // A refusal without its own words carries SQLite's last message.
    if (!written) {
        result.outcome = HandOffOutcome::Refused;
        if (result.error.empty())
            result.error = std::string("下载记录无法写入：") + sqlite3_errmsg(db_);
    }
    return result;
}

std::vector<DownloadRecord> DownloadStore::Records() {
    std::vector<DownloadRecord> records;
    Statement rows(db_,
                   (std::string("SELECT ") + kColumns + " FROM downloads WHERE dismissed = 0 ORDER BY id").c_str());
    while (rows.Step())
        records.push_back(RecordOf(rows));
    return records;
}

// Finds dismissed rows too.
std::optional<DownloadRecord> DownloadStore::Find(std::int64_t id) {
    Statement row(db_, (std::string("SELECT ") + kColumns + " FROM downloads WHERE id = ?").c_str());
    row.Bind(1, id);
    if (!row.Step())
        return std::nullopt;
    return RecordOf(row);
}

// Title, address, folder, name and connections are not written, so a record cannot move to another
// file this way. sqlite3_changes of 1 is how a missing id shows, since an UPDATE counts its
// matched row even when no value differs.
bool DownloadStore::Save(const DownloadRecord& record) {
    Statement update(db_,
                     "UPDATE downloads SET state = ?, done_bytes = ?, total_bytes = ?, reason = ?, attempts = ?,"
                     " retry_at = ?, first_failure_at = ?, changed_at = ?, finished_at = ?, handed_again_at = ?,"
                     " gid = ? WHERE id = ?");
    update.Bind(1, static_cast<std::int64_t>(record.state)).Bind(2, record.doneBytes).Bind(3, record.totalBytes);
    update.Bind(4, record.reason).Bind(5, static_cast<std::int64_t>(record.attempts)).Bind(6, record.retryAt);
    update.Bind(7, record.firstFailureAt).Bind(8, record.changedAt).Bind(9, record.finishedAt);
    update.Bind(10, record.handedAgainAt).Bind(11, record.gid).Bind(12, record.id);
    return update.Run() && sqlite3_changes(db_) == 1;
}

// The record's id, attempts, reason and retry and failure times are not bound: SQLite gives the
// id, and those columns take their defaults. OR IGNORE turns a clash on the address or on (folder,
// name) into zero changed rows, and so false, instead of an error.
bool DownloadStore::Insert(const DownloadRecord& record) {
    Statement insert(db_,
                     "INSERT OR IGNORE INTO downloads (title, item, format, address, referer, user_agent, folder, name,"
                     " connections, state, done_bytes, total_bytes, added_at, changed_at, finished_at, gid)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, record.title).Bind(2, record.item).Bind(3, FormatOf(record.address)).Bind(4, record.address);
    insert.Bind(5, record.referer).Bind(6, record.userAgent).Bind(7, record.folder).Bind(8, record.name);
    insert.Bind(9, static_cast<std::int64_t>(record.connections)).Bind(10, static_cast<std::int64_t>(record.state));
    insert.Bind(11, record.doneBytes).Bind(12, record.totalBytes).Bind(13, record.addedAt).Bind(14, record.changedAt);
    insert.Bind(15, record.finishedAt).Bind(16, record.gid);
    return insert.Run() && sqlite3_changes(db_) == 1;
}

// False when no row had that id.
bool DownloadStore::Remove(std::int64_t id) {
    Statement remove(db_, "DELETE FROM downloads WHERE id = ?");
    return remove.Bind(1, id).Run() && sqlite3_changes(db_) == 1;
}

// Only a Complete row is marked; for any other state, or an unknown id, nothing changes and the
// answer is false.
bool DownloadStore::Dismiss(std::int64_t id) {
    Statement dismiss(db_, "UPDATE downloads SET dismissed = 1 WHERE id = ? AND state = ?");
    return dismiss.Bind(1, id).Bind(2, static_cast<std::int64_t>(DownloadState::Complete)).Run() &&
           sqlite3_changes(db_) == 1;
}

// Noting a folder twice leaves one row; a failed write is not reported.
void DownloadStore::NoteMadeFolder(const std::string& folder) {
    Statement note(db_, "INSERT OR IGNORE INTO made_folders (path) VALUES (?)");
    note.Bind(1, folder).Run();
}

// True when a row for that exact path exists; paths are compared byte for byte.
bool DownloadStore::MadeFolder(const std::string& folder) {
    Statement made(db_, "SELECT 1 FROM made_folders WHERE path = ?");
    return made.Bind(1, folder).Step();
}

// Forgetting an unknown folder does nothing.
void DownloadStore::ForgetMadeFolder(const std::string& folder) {
    Statement forget(db_, "DELETE FROM made_folders WHERE path = ?");
    forget.Bind(1, folder).Run();
}

std::int64_t DownloadStore::DataVersion() { return PragmaNumber(db_, "PRAGMA data_version"); }
