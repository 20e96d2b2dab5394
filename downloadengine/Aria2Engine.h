#pragma once
// Our own aria2 process: started by the download window's process when the
// store has something to download, detached into a session of its own, and
// ended by that process when nothing is left. Its session file is aria2's
// own cache of transfers, checked before it is loaded; what is unfinished
// comes from the store. Its port, secret and process id are kept beside it.

#include <sys/types.h>
#include <string>

#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/DownloadPlace.h"
#include "downloadengine/DownloadSettings.h"

// Shown when aria2c is not installed; names the package.
extern const char* const kAria2MissingMessage;
// Shown when aria2 does not answer, even after one restart.
extern const char* const kAria2SilentMessage;

struct EngineFiles {
    std::string folder;     // <data home>/墨川手机视频/aria2
    std::string session;    // aria2's session file
    std::string record;     // "port secret pid" of the running aria2
    std::string config;     // aria2's options file (holds the secret, mode 0600)
    std::string lock;       // serialises starts
    std::string keptAside;  // session tasks that were not safe to load, never given to aria2
};
EngineFiles EngineFilesIn(const std::string& dataHome);
EngineFiles DefaultEngineFiles();

struct EngineStart {
    bool ok = false;
    bool own = true;  // our own aria2, not one the settings name
    Aria2Endpoint endpoint;
    std::string error;  // for the user, when not ok
};

// The aria2 to talk to: the one the settings name, else ours, started (and
// started once more when it does not answer) when needed.
EngineStart EnsureAria2Running(const DownloadSettings& settings, const EngineFiles& files = DefaultEngineFiles());

// The settings a running aria2 takes at once (aria2.changeGlobalOption): the
// files downloaded at once, the speed limit and the folder.
nlohmann::json ChangedGlobalOptions(const DownloadSettings& settings);

// The process id of our aria2 as last recorded, or 0.
pid_t RecordedAria2Process(const EngineFiles& files = DefaultEngineFiles());
