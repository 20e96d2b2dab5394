#pragma once
// Our own aria2 process: started on demand, detached into a session of its
// own so it goes on downloading when the program, a component or the
// download window ends. Its session file keeps unfinished downloads across
// restarts; its port, secret and process id are kept beside it.

#include <sys/types.h>
#include <string>

#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/DownloadPlace.h"
#include "downloadengine/DownloadSettings.h"
#include "downloadengine/TaskListing.h"

// Shown when aria2c is not installed; names the package.
extern const char* const kAria2MissingMessage;
// Shown when aria2 does not answer, even after one restart.
extern const char* const kAria2SilentMessage;

struct EngineFiles {
    std::string folder;     // <data home>/墨川手机视频/aria2
    std::string session;    // aria2's session file
    std::string record;     // "port secret pid" of the running aria2
    std::string config;     // aria2's options file (holds the secret, mode 0600)
    std::string lock;       // serialises starts and additions
    std::string pending;    // downloads handed over while aria2 could not be reached
    std::string taskFiles;  // "gid<TAB>path" of every file queued, for deleting it later
    std::string keptAside;  // session tasks that were not safe to load, never given to aria2
    std::string unsaved;    // downloads added since aria2 last saved its session, with the time
};
EngineFiles EngineFilesIn(const std::string& dataHome);
EngineFiles DefaultEngineFiles();

struct EngineStart {
    bool ok = false;
    Aria2Endpoint endpoint;
    std::string error;  // for the user, when not ok
};

// The aria2 to talk to: the one the settings name, else ours, started (and
// started once more when it does not answer) when needed.
EngineStart EnsureAria2Running(const DownloadSettings& settings, const EngineFiles& files = DefaultEngineFiles());

// The process id of our aria2 as last recorded, or 0.
pid_t RecordedAria2Process(const EngineFiles& files = DefaultEngineFiles());

struct DownloadRequest {
    std::string address;
    DownloadPlace place;
    std::string referer;    // may be empty
    std::string userAgent;  // may be empty
    int connectionsPerServer = 4;
    // The file at place.name is this download's own, begun before aria2 lost
    // the task: it goes on in that file rather than under a new name.
    bool ownFile = false;
};

struct QueueResult {
    bool ok = false;
    bool alreadyQueued = false;
    std::string gid;
    std::string error;
};

// Adds the download unless a task for the same address is waiting, running,
// paused or complete (a paused one goes on, a failed one starts again with its
// own file; a removed one is added anew). A new task is noted until aria2 saves
// its session (within a second): should aria2 be killed before, the next start
// queues it again, so a kill right after loses nothing. A new file gets a name
// nothing else has or claims; the scheme goes in lower case. Never throws.
QueueResult QueueDownload(const Aria2Endpoint& endpoint, const DownloadRequest& request,
                          const EngineFiles& files = DefaultEngineFiles());

// 重试 of a failed task, from the window or a second hand-off: the new task
// takes over the failed one's address and file in the records, so a later
// hand-off of the address finds it and "删除任务和文件" knows its file. Gives
// the new task's id, or empty when aria2 refused. The caller holds the
// engine's lock where additions may run beside it.
std::string RetryRecordedTask(const Aria2Caller& call, const TaskRow& row, const std::string& address,
                              const EngineFiles& files = DefaultEngineFiles());

// Drops the notes of downloads the running aria2 (`aria2`) has had time to
// save; the rest wait for a restart after aria2 died. Cheap when there are none.
void ForgetSavedDownloadNotes(pid_t aria2, const EngineFiles& files = DefaultEngineFiles());

// Keeps a download that could not be queued (aria2 missing or silent), one
// JSON line per file, until QueuePendingDownloads hands it to aria2.
bool KeepPendingDownload(const DownloadRequest& request, const EngineFiles& files = DefaultEngineFiles());
// Queues every kept download; what fails again is kept. Returns how many
// were queued.
int QueuePendingDownloads(const Aria2Endpoint& endpoint, const EngineFiles& files = DefaultEngineFiles());
