#pragma once
// The one conversation with aria2: the download window's process keeps it
// while the store has something to download or the window is shown, with
// the window hidden as well as shown. It gives aria2 what the store says is
// unfinished, follows it twice a second, judges each finished file, retries
// what may pass, and ends our aria2 once nothing is left and the window has
// been hidden for a while. Everything here runs on the GUI thread; the
// engine's start, which may block, runs as a job.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "downloadengine/Aria2Engine.h"
#include "downloadengine/DownloadStore.h"
#include "downloadengine/EnginePlan.h"
#include "downloadengine/TaskListing.h"
#include "downloadwindow/Aria2Client.h"
#include "platform/gui/DesktopNotices.h"

// What the watcher reaches outside itself. Tests replace every part.
struct WatcherServices {
    // Finds or starts aria2 (may block; runs as a job).
    std::function<EngineStart()> startEngine;
    // A sender for the aria2 found: the real one speaks HTTP to it.
    std::function<Aria2Send(const Aria2Endpoint&)> sender;
    // Runs a job away from the GUI thread.
    std::function<void(std::function<void()>)> runJob;
    // The folder downloads go to; no file outside it is ever deleted.
    std::function<std::string()> downloadFolder;
    // Seconds since the epoch.
    std::function<std::int64_t()> now;
    // A notice when a title's files are settled, whether or not the window
    // is shown; none when `send` is empty or the user turned them off.
    DesktopNotices notices;
    std::function<bool()> noticesWanted;
    // Opens a title's folder: a notice's action.
    std::function<void(const std::string& folder)> openFolder;
    // Told the loopback ports downloads still fetch from, at every look: the
    // bundled site on each is kept serving.
    std::function<void(const std::set<int>& ports)> useSites;
};

class DownloadWatcher : public QObject {
public:
    DownloadWatcher(WatcherServices services, std::unique_ptr<DownloadStore> store, QObject* parent = nullptr);

    const std::vector<DownloadRecord>& Records() const { return records_; }
    bool Connected() const { return connected_; }
    std::int64_t BytesPerSecond() const { return bytesPerSecond_; }

    // Told by the window: while it is shown, aria2 runs and is followed.
    void SetWindowShown(bool shown);
    // Looks at the store and aria2 now (a hand-off came, an action was taken).
    void LookNow();

    // The row actions. Each is a change of the store; the next look makes
    // aria2 follow it.
    void Pause(const std::vector<std::int64_t>& ids);
    void Resume(const std::vector<std::int64_t>& ids);
    void Retry(const std::vector<std::int64_t>& ids);
    void RetryAllFailed();
    // Removes the downloads; the file of each goes too when `withFiles`, and
    // an unfinished one's partial file and control file always (nothing could
    // go on with them). Only the file the store recorded is ever deleted.
    void Remove(const std::vector<std::int64_t>& ids, bool withFiles);
    // The engine's settings changed: a new aria2 address connects anew.
    void ApplySettings(const DownloadSettings& settings, bool newAddress);

    // Told whenever the records (or their live numbers) changed.
    std::function<void()> onChanged;
    // Told once per failure to reach aria2 (missing, silent).
    std::function<void(const std::string& problem)> onProblem;
    // Told when nothing is left to do, aria2 has ended, the window is
    // hidden and no notice shown waits for its action (ten minutes at most):
    // the process may end.
    std::function<void()> onIdle;

    // How long nothing to download and a hidden window last before our aria2
    // is ended (20 s; within a minute). For tests.
    void SetIdleGraceForTesting(std::int64_t seconds) { idleGrace_ = seconds; }

private:
    struct PendingDelete {
        std::string path;
        std::string folder;
        std::string gid;
        std::int64_t since = 0;
    };

    void Tick();
    void ReloadIfChanged(bool force = false);
    void Connect();
    void UseEngine(const EngineStart& start);
    void Disconnect(const std::string& why);
    void Poll();
    void ReadList(TaskListing listing, const char* method, std::int64_t offset);
    void Step(TaskListing listing);
    void Act(const EngineStep& step);
    nlohmann::json AddCall(DownloadRecord& record);
    void Finish();
    void SendNotices(const std::vector<DownloadRecord>& before);
    bool NoticeAwaitingAction() const;
    void DeleteLetGoFiles(const EngineView& view);
    void DeleteRecordedFile(const PendingDelete& file);
    void EndWhenIdle();
    bool Wanted() const;
    void SaveChanged(const std::vector<DownloadRecord>& records, const std::vector<std::int64_t>& ids);
    void Change(const std::vector<std::int64_t>& ids, const std::function<bool(DownloadRecord&)>& change);
    DownloadRecord* FindRecord(std::int64_t id);

    WatcherServices services_;
    std::unique_ptr<DownloadStore> store_;
    std::vector<DownloadRecord> records_;
    std::int64_t dataVersion_ = -1;
    QTimer timer_;
    Aria2Client client_;
    Aria2Send send_;
    Aria2Endpoint endpoint_;
    bool own_ = true;
    bool connected_ = false;
    bool connecting_ = false;
    bool busy_ = false;
    bool problemTold_ = false;
    bool windowShown_ = false;
    bool ending_ = false;
    bool lookAgain_ = false;
    std::int64_t reconnectAt_ = 0;
    std::int64_t bytesPerSecond_ = 0;
    // The waiting and stopped lists as last read, read again when aria2's
    // numbers change or after the watcher acted.
    std::vector<TaskRow> waiting_;
    std::vector<TaskRow> stopped_;
    std::optional<TaskCounts> counts_;
    bool listsStale_ = true;
    int pollsSinceProgressSaved_ = 0;
    std::vector<PendingDelete> deletes_;
    std::int64_t idleSince_ = 0;
    std::int64_t idleGrace_ = 20;
    // The records as the store had them before the look under way: what it
    // settled is told in a notice once the look ends.
    std::optional<std::vector<DownloadRecord>> beforeLook_;
    // Until then a notice shown keeps the process: its action needs it.
    std::int64_t noticesHeldUntil_ = 0;
};
