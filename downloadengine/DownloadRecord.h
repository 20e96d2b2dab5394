#pragma once
// One download the user handed over, as the store keeps it: what was asked
// for, the one file it owns, and how far it got. aria2 only carries a
// download for a while (its task id is `gid`); the record outlives every
// aria2 that carried it.

#include <cstdint>
#include <string>

// Kept in the store as numbers: never renumber.
enum class DownloadState {
    Waiting = 0,       // 等待: handed over, not yet moving
    Active = 1,        // 下载中
    Paused = 2,        // 暂停
    Complete = 3,      // 完成: the file is whole and is a video
    Failed = 4,        // 出错: a reason that will not pass
    RetryWaiting = 5,  // 等待重试: a reason that may pass; tried again at retryAt
};

struct DownloadRecord {
    std::int64_t id = 0;
    std::string title;      // the title as handed over (UTF-8), may be empty
    std::string item;       // the file's name in the address window, may be empty
    std::string format;     // the address's extension without its dot ("mp4"), may be empty
    std::string address;    // a plain download address, scheme in lower case
    std::string referer;    // may be empty
    std::string userAgent;  // may be empty
    std::string folder;     // absolute, inside the download folder
    std::string name;       // a plain file name, chosen free at the hand-off
    int connections = 4;
    DownloadState state = DownloadState::Waiting;
    std::int64_t doneBytes = 0;
    std::int64_t totalBytes = 0;  // 0: not known yet
    std::string reason;           // why it failed or waits: aria2's words or the program's
    int attempts = 0;             // failed attempts in a row
    std::int64_t retryAt = 0;     // seconds since the epoch, while RetryWaiting
    std::int64_t firstFailureAt = 0;
    std::int64_t addedAt = 0;
    std::int64_t changedAt = 0;
    std::int64_t finishedAt = 0;
    std::int64_t handedAgainAt = 0;  // last hand-off of an address already downloaded
    std::string gid;                 // the aria2 task carrying it now; empty: none
    // Not stored: the speed aria2 last told, for the window.
    std::int64_t bytesPerSecond = 0;

    std::string Path() const { return folder + "/" + name; }
    bool operator==(const DownloadRecord&) const = default;
};

// Whether the download still has bytes to fetch by itself (waiting, running
// or waiting to be retried): what keeps the engine running.
inline bool WantsEngine(const DownloadRecord& record) {
    return record.state == DownloadState::Waiting || record.state == DownloadState::Active ||
           record.state == DownloadState::RetryWaiting;
}
