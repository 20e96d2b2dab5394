#pragma once
// The store of record: every download the user handed over, in one SQLite
// database in the data folder (the folder 0700, the file 0600, WAL, one
// transaction per change). The components write a hand-off here and wake
// the download window's process, which alone speaks to aria2 and writes
// what becomes of each download. Several processes may hold it open.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloadengine/DownloadRecord.h"

struct sqlite3;

// <data home>/墨川手机视频/downloads.sqlite
std::string DownloadStorePath();

// What a component asks for one file.
struct HandOffAsk {
    std::string address;
    std::string title;
    std::string item;
    std::string referer;
    std::string userAgent;
    std::string downloadFolder;  // the settings' folder; the file goes below it
    int connections = 4;
};

enum class HandOffOutcome {
    Added,              // a new download, waiting
    Again,              // a paused, failed or vanished one goes on, in its own file
    AlreadyQueued,      // waiting, running or waiting to be retried: left as it is
    AlreadyDownloaded,  // complete with its file at its size: nothing fetched ("已下载")
    Refused,            // see `error`
};

struct HandOffResult {
    HandOffOutcome outcome = HandOffOutcome::Refused;
    std::int64_t id = 0;
    std::string error;
};

class DownloadStore {
public:
    // Opens (and makes) the store at path; none, with `error` set, when it
    // cannot be opened or is not a store of ours.
    static std::unique_ptr<DownloadStore> Open(const std::string& path, std::string* error = nullptr);
    ~DownloadStore();
    DownloadStore(const DownloadStore&) = delete;
    DownloadStore& operator=(const DownloadStore&) = delete;

    // One file handed over, in one transaction: the same address is one
    // download; a new one gets a name nothing lies at and no other download
    // claims, in a title folder that is no symbolic link.
    HandOffResult HandOver(const HandOffAsk& ask, std::int64_t now);

    // The listed downloads: all but finished ones taken off the list.
    std::vector<DownloadRecord> Records();
    std::optional<DownloadRecord> Find(std::int64_t id);
    // Writes what may change of a download (state, bytes, reason, attempts,
    // times, gid); false when it is gone or the write failed.
    bool Save(const DownloadRecord& record);
    bool Remove(std::int64_t id);
    // Takes a finished download off the list but keeps its record, so its
    // file, still on disk, is known when the address is handed over again
    // (listed again, "已下载", nothing fetched, no second copy); false when
    // it is gone or not finished.
    bool Dismiss(std::int64_t id);
    // Adds a download as it is (taken over from elsewhere); false when its
    // address or its file is already another download's.
    bool Insert(const DownloadRecord& record);

    // Folders the program made for titles, removed again when their last
    // file goes.
    void NoteMadeFolder(const std::string& folder);
    bool MadeFolder(const std::string& folder);
    void ForgetMadeFolder(const std::string& folder);

    // Changes whenever another connection (another process) has committed:
    // the cheap way to know whether to read the records again.
    std::int64_t DataVersion();

    // Runs fn in one transaction; rolled back when it answers false.
    bool InTransaction(const std::function<bool()>& fn);

private:
    explicit DownloadStore(sqlite3* db);
    sqlite3* db_;
};
