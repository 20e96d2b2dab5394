/*
 * Keeps the store's download records and aria2's tasks in step, looking every 500 ms on the GUI
 * thread. A look runs Tick, then Poll (one multicall for the global numbers and the active tasks),
 * then ReadList paging through the waiting and stopped lists when needed, then Step (plan, save,
 * delete files), then Act (one multicall of removals, pauses and additions), and ends in Finish.
 * The busy_ and connecting_ flags allow only one look in flight at a time; LookNow marks
 * lookAgain_ so that Finish runs another. The engine is started off the GUI thread through
 * services_.runJob. onIdle fires once nothing has wanted the engine for idleGrace_. User actions
 * change the records, save them and then look at once.
 */
#include "downloadwindow/DownloadWatcher.h"

#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "downloadengine/Aria2Options.h"
#include "downloadengine/DownloadFiles.h"
#include "downloadengine/FinishedFile.h"
#include "downloadengine/SiteUse.h"
#include "downloadwindow/DownloadNotices.h"
#include "downloadwindow/ListedDownloads.h"
#include "platform/Trace.h"
#include "platform/gui/GuiThread.h"

namespace {

// A tick that comes while a look is still in flight returns at once, so slow answers skip ticks
// rather than queueing them.
constexpr int kPollIntervalMs = 500;
// Live numbers reach the store now and then, so a restart shows them.
constexpr int kPollsPerProgressSave = 20;
// A deleted download's files wait this long at most for aria2 to let go.
constexpr std::int64_t kLetGoSeconds = 5;
// The process stays after a notice while the notice is shown, so its action
// still opens the title's folder once aria2 has ended; this long at most.
constexpr std::int64_t kNoticeActionSeconds = 600;
// After aria2 could not be found or started, the next try comes no sooner.
constexpr std::int64_t kReconnectSeconds = 5;

// ReadList tells the lists apart by comparing pointers against these two constants, so it must be
// given these exact constants, not other strings with the same text.
const char* const kWaiting = "aria2.tellWaiting";
const char* const kStopped = "aria2.tellStopped";

// One entry of a system.multicall array.
nlohmann::json OneCall(const char* method, const nlohmann::json& params) {
    return {{"methodName", method}, {"params", params}};
}

bool IsStopped(const TaskRow& task) { return task.state == TaskState::Complete || task.state == TaskState::Error; }

}  // namespace

// The forced reload fills records_ before the first tick even when the store's data version equals
// the initial dataVersion_.
DownloadWatcher::DownloadWatcher(WatcherServices services, std::unique_ptr<DownloadStore> store, QObject* parent)
    : QObject(parent), services_(std::move(services)), store_(std::move(store)), client_(this) {
    timer_.setInterval(kPollIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    ReloadIfChanged(true);
    timer_.start();
}

// Pending file deletions count as wanting the engine, so the process does not end before they are
// carried out.
bool DownloadWatcher::Wanted() const {
    return windowShown_ || !deletes_.empty() || std::any_of(records_.begin(), records_.end(), WantsEngine);
}

// The pointer is into records_ and goes stale when records_ is replaced (ReloadIfChanged, Step) or
// erased from (Remove), so callers use it before any of those happen.
DownloadRecord* DownloadWatcher::FindRecord(std::int64_t id) {
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [id](const DownloadRecord& record) { return record.id == id; });
    return found != records_.end() ? &*found : nullptr;
}

void DownloadWatcher::SetWindowShown(bool shown) {
    windowShown_ = shown;
    if (shown) {
        idleSince_ = 0;
        LookNow();
    }
}

// Clearing reconnectAt_ lets a look while disconnected try Connect at once instead of waiting out
// kReconnectSeconds.
void DownloadWatcher::LookNow() {
    reconnectAt_ = 0;
    if (busy_ || connecting_) {
        lookAgain_ = true;
        return;
    }
    Tick();
}

void DownloadWatcher::Tick() {
    MOCHUAN_CHECK_GUI_THREAD();
    if (busy_ || connecting_)
        return;
    // Without a store the problem is told once and no look happens at all.
    if (!store_) {
        if (!problemTold_ && onProblem) {
            problemTold_ = true;
            onProblem("无法打开下载记录：" + DownloadStorePath());
        }
        return;
    }
    // Reloading first means the plan and the sites report both work on the store's latest records,
    // including ones other processes handed over.
    ReloadIfChanged();
    if (services_.useSites)
        services_.useSites(LoopbackPortsStillFetchedFrom(records_));
    if (connected_) {
        Poll();
        return;
    }
    if (Wanted() && services_.now() >= reconnectAt_) {
        Connect();
        return;
    }
    // With an empty view and no connection, every pending delete is carried out now.
    DeleteLetGoFiles({});
    EndWhenIdle();
}

// Two ids and gids must both match for the live numbers to carry over, so a download given a new
// task starts from the store's figures.
void DownloadWatcher::ReloadIfChanged(bool force) {
    if (!store_)
        return;
    const std::int64_t version = store_->DataVersion();
    if (!force && version == dataVersion_)
        return;
    dataVersion_ = version;
    std::vector<DownloadRecord> fresh = store_->Records();
    // What only this process knows: the live numbers of running downloads.
    for (DownloadRecord& record : fresh)
        if (const DownloadRecord* known = FindRecord(record.id); known != nullptr && known->gid == record.gid) {
            record.bytesPerSecond = known->bytesPerSecond;
            // The larger count wins for a running download, so a stored value saved before the
            // latest poll cannot move its progress back (stored 10 MB, known 12 MB: 12 MB).
            if (record.state == DownloadState::Active)
                record.doneBytes = std::max(record.doneBytes, known->doneBytes);
        }
    records_ = std::move(fresh);
    if (onChanged)
        onChanged();
}

void DownloadWatcher::Connect() {
    connecting_ = true;
    // The QPointer guard drops the result if the watcher is destroyed before the job ends, and an
    // exception from startEngine becomes a failed EngineStart with its message.
    services_.runJob([guard = QPointer<DownloadWatcher>(this), start = services_.startEngine] {
        EngineStart started;
        try {
            started = start();
        } catch (const std::exception& problem) {
            started = {};
            started.error = problem.what();
        }
        RunOnGui([guard, started = std::move(started)] {
            if (guard)
                guard->UseEngine(started);
        });
    });
}

// On failure, the next Connect waits kReconnectSeconds and the problem is told only once, until a
// success clears problemTold_ again.
void DownloadWatcher::UseEngine(const EngineStart& start) {
    connecting_ = false;
    if (!start.ok) {
        reconnectAt_ = services_.now() + kReconnectSeconds;
        if (!problemTold_ && onProblem) {
            problemTold_ = true;
            onProblem(start.error);
        }
        return;
    }
    endpoint_ = start.endpoint;
    own_ = start.own;
    if (services_.sender) {
        send_ = services_.sender(endpoint_);
    } else {
        client_.SetEndpoint(endpoint_);
        send_ = client_.Sender();
    }
    connected_ = true;
    problemTold_ = false;
    // Any cached counts and lists describe an earlier engine, so the first poll after connecting
    // reads every page.
    listsStale_ = true;
    counts_.reset();
    waiting_.clear();
    stopped_.clear();
    Poll();
}

// Clearing busy_ lets the next tick try to connect again; speeds drop to zero because nothing
// measures them while disconnected.
void DownloadWatcher::Disconnect(const std::string& why) {
    Trace("downloads", "aria2 is gone: " + why);
    connected_ = false;
    busy_ = false;
    bytesPerSecond_ = 0;
    for (DownloadRecord& record : records_)
        record.bytesPerSecond = 0;
    if (onChanged)
        onChanged();
}

void DownloadWatcher::Poll() {
    busy_ = true;
    send_("system.multicall", FirstListingCall(TaskRowKeys()), [this](Aria2Reply reply) {
        TaskListing listing = ReadFirstListing(reply);
        if (!listing.ok) {
            Disconnect(reply.error);
            return;
        }
        // Equal counts mean the same waiting and stopped tasks, and actions that move tasks
        // without changing the counts set listsStale_ themselves, so the cached lists are reused
        // and no pages are read.
        if (listsStale_ || !counts_ || listing.counts != *counts_) {
            ReadList(std::move(listing), kWaiting, 0);
            return;
        }
        listing.waiting = waiting_;
        listing.stopped = stopped_;
        Step(std::move(listing));
    });
}

// The listing is moved along the chain of callbacks. A full page asks for the next offset, so 1200
// waiting tasks read offsets 0, 500 and 1000, and then the stopped list starts again at 0.
void DownloadWatcher::ReadList(TaskListing listing, const char* method, std::int64_t offset) {
    send_(method, {offset, kTaskPageSize, TaskRowKeys()},
          [this, listing = std::move(listing), method, offset](Aria2Reply reply) mutable {
              bool more = false;
              // A failed page drops the connection and leaves counts_ and the caches as they were.
              if (!AppendTaskPage(reply, method == kWaiting ? listing.waiting : listing.stopped, more)) {
                  Disconnect(reply.error);
                  return;
              }
              if (more) {
                  ReadList(std::move(listing), method, offset + kTaskPageSize);
              } else if (method == kWaiting) {
                  ReadList(std::move(listing), kStopped, 0);
              } else {
                  waiting_ = listing.waiting;
                  stopped_ = listing.stopped;
                  counts_ = listing.counts;
                  listsStale_ = false;
                  Step(std::move(listing));
              }
          });
}

// emplace keeps the first entry for a gid, so a task met in the active list is not replaced by an
// older copy read from waiting or stopped.
void DownloadWatcher::Step(TaskListing listing) {
    bytesPerSecond_ = listing.bytesPerSecond;
    EngineView view;
    view.complete = true;
    // A task may move from one list to the next while they are read: the
    // running one is the freshest.
    for (const std::vector<TaskRow>* list : {&listing.active, &listing.waiting, &listing.stopped})
        for (const TaskRow& task : *list)
            view.tasks.emplace(task.gid, task);
    PlanContext context;
    context.now = services_.now();
    context.ownEngine = own_;
    context.judge = [](const DownloadRecord& record, std::int64_t announced) {
        return JudgeFileAt(record.Path(), announced);
    };
    const EngineStep step = PlanEngineStep(records_, view, context);
    // beforeLook_ keeps the records from before this look until Finish, so notices can compare
    // before with after.
    if (!beforeLook_)
        beforeLook_ = records_;
    records_ = step.records;
    std::vector<std::int64_t> save = step.changed;
    // Every 20th step also saves each active download, so progress survives a restart without a
    // write on every look.
    if (++pollsSinceProgressSaved_ >= kPollsPerProgressSave) {
        pollsSinceProgressSaved_ = 0;
        for (const DownloadRecord& record : records_)
            if (record.state == DownloadState::Active)
                save.push_back(record.id);
    }
    SaveChanged(records_, save);
    // Files the plan names go at once; those of removed downloads wait in deletes_ for aria2 to
    // let go.
    for (const std::string& path : step.deleteFiles)
        DeleteRecordedFile({path, std::filesystem::path(path).parent_path().string(), "", context.now});
    DeleteLetGoFiles(view);
    Act(step);
}

// Returns a null json when the download cannot be given to aria2; the record is then marked failed
// and Act leaves it out of the multicall.
nlohmann::json DownloadWatcher::AddCall(DownloadRecord& record) {
    const std::int64_t now = services_.now();
    record.changedAt = now;
    if (!HasNoLinkBelow(record.folder, services_.downloadFolder())) {
        NoteFailure(record, {false, "下载文件夹中有符号链接，没有下载：" + record.folder}, now);
        return nullptr;
    }
    std::error_code error;
    // create_directories reports true only when it made something, so only folders the program
    // created are noted for later removal.
    if (std::filesystem::create_directories(record.folder, error))
        store_->NoteMadeFolder(record.folder);
    // The id goes into the store (the caller writes the record) before aria2
    // hears of it: should either end in between, the next look finds the
    // download unfinished and not in aria2, and gives it again; an id aria2
    // has that no download claims goes.
    const std::string gid = MakeTaskId();
    const std::optional<nlohmann::json> options = TaskOptions(record, gid);
    if (!options) {
        NoteFailure(record, {false, "下载地址或文件名不安全，没有下载"}, now);
        return nullptr;
    }
    // The gid is set only once the options are accepted, so a refused record keeps no task id.
    record.gid = gid;
    return OneCall("aria2.addUri", {nlohmann::json::array({record.address}), *options});
}

// The multicall order is removals, forgotten results, pauses, unpauses, then additions; each
// addition's index is kept so that its entry in the reply can be found.
void DownloadWatcher::Act(const EngineStep& step) {
    nlohmann::json calls = nlohmann::json::array();
    for (const std::string& gid : step.stop)
        calls.push_back(OneCall("aria2.forceRemove", {gid}));
    for (const std::string& gid : step.forget)
        calls.push_back(OneCall("aria2.removeDownloadResult", {gid}));
    for (const std::string& gid : step.pause)
        calls.push_back(OneCall("aria2.forcePause", {gid}));
    for (const std::string& gid : step.unpause)
        calls.push_back(OneCall("aria2.unpause", {gid}));
    std::vector<std::pair<std::size_t, std::int64_t>> added;  // call index, download
    std::vector<std::int64_t> prepared;
    for (const std::int64_t id : step.add)
        if (DownloadRecord* record = FindRecord(id)) {
            prepared.push_back(id);
            if (nlohmann::json call = AddCall(*record); !call.is_null()) {
                added.emplace_back(calls.size(), id);
                calls.push_back(std::move(call));
            }
        }
    // The new ids (and the downloads that could not be given) are in the
    // store, in one transaction, before aria2 hears of any.
    SaveChanged(records_, prepared);
    // With nothing to send, the look ends here.
    if (calls.empty()) {
        Finish();
        return;
    }
    // A pause or unpause moves tasks between lists without necessarily changing the counts, so the
    // next poll must read the pages again.
    listsStale_ = true;
    send_("system.multicall", {calls}, [this, added](Aria2Reply reply) {
        // aria2 refused an addition (a fault object in its place): that
        // download fails with aria2's words rather than being given again
        // and again.
        for (const auto& [index, id] : added) {
            // A successful entry is an array and a refusal a fault object; if the whole multicall
            // failed, nothing is marked, and the next look meets the record's gid missing from
            // aria2.
            const bool refused = reply.ok && reply.result.is_array() && index < reply.result.size() &&
                                 reply.result[index].is_object();
            DownloadRecord* record = FindRecord(id);
            if (!refused || record == nullptr)
                continue;
            const std::string message = reply.result[index].value("faultString", std::string("aria2 refused"));
            NoteFailure(*record, {false, message}, services_.now());
            store_->Save(*record);
        }
        Finish();
    });
}

// Notices go out once per look, even when Step ran. The deferred look is queued with a zero-delay
// timer so that it starts after the current reply callback returns.
void DownloadWatcher::Finish() {
    busy_ = false;
    if (beforeLook_) {
        const std::vector<DownloadRecord> before = std::move(*beforeLook_);
        beforeLook_.reset();
        SendNotices(before);
    }
    if (onChanged)
        onChanged();
    EndWhenIdle();
    if (lookAgain_) {
        lookAgain_ = false;
        QTimer::singleShot(0, this, [this] { Tick(); });
    }
}

// Returns before consulting noticesWanted unless some record went from unsettled to Complete or
// Failed during the look; records that are new since before do not count.
void DownloadWatcher::SendNotices(const std::vector<DownloadRecord>& before) {
    // Most looks settle nothing: they cost no reading of the settings.
    const auto settled = [](const DownloadRecord& record) {
        return record.state == DownloadState::Complete || record.state == DownloadState::Failed;
    };
    std::unordered_set<std::int64_t> unsettled;
    for (const DownloadRecord& record : before)
        if (!settled(record))
            unsettled.insert(record.id);
    if (std::none_of(records_.begin(), records_.end(),
                     [&](const DownloadRecord& record) { return settled(record) && unsettled.count(record.id); }))
        return;
    if (!services_.notices.send || (services_.noticesWanted && !services_.noticesWanted()))
        return;
    const std::int64_t now = services_.now();
    const auto listed = [now](const std::vector<DownloadRecord>& records) {
        std::vector<ListedDownload> list;
        list.reserve(records.size());
        for (const DownloadRecord& record : records)
            list.push_back(ListDownload(record, now, false));
        return list;
    };
    for (const DownloadNotice& notice : NoticesForUpdate(listed(before), listed(records_))) {
        // Each notice holds the process for another kNoticeActionSeconds from now.
        noticesHeldUntil_ = now + kNoticeActionSeconds;
        services_.notices.send({notice.summary, notice.body, "打开文件夹"},
                               [open = services_.openFolder, folder = notice.folder] {
                                   if (open && !folder.empty())
                                       open(folder);
                               });
    }
}

// Both must hold, so after 600 s the process may end even while the notice service still reports a
// notice waiting.
bool DownloadWatcher::NoticeAwaitingAction() const {
    return services_.now() < noticesHeldUntil_ && services_.notices.awaitingAction &&
           services_.notices.awaitingAction();
}

// One transaction for all ids; an id no longer among the records (removed meanwhile) is skipped.
void DownloadWatcher::SaveChanged(const std::vector<DownloadRecord>& records, const std::vector<std::int64_t>& ids) {
    if (ids.empty() || !store_)
        return;
    store_->InTransaction([&] {
        for (const std::int64_t id : ids) {
            const auto found = std::find_if(records.begin(), records.end(),
                                            [id](const DownloadRecord& record) { return record.id == id; });
            if (found != records.end())
                store_->Save(*found);
        }
        return true;
    });
}

// A file waits only while connected, its task is in the view and not finished or failed, and fewer
// than 5 s have passed; after that it is deleted even if aria2 still runs the task.
void DownloadWatcher::DeleteLetGoFiles(const EngineView& view) {
    const std::int64_t now = services_.now();
    std::vector<PendingDelete> waiting;
    for (const PendingDelete& file : deletes_) {
        const auto task = view.tasks.find(file.gid);
        const bool held = connected_ && task != view.tasks.end() && !IsStopped(task->second);
        if (held && now - file.since < kLetGoSeconds)
            waiting.push_back(file);
        else
            DeleteRecordedFile(file);
    }
    deletes_ = std::move(waiting);
}

// rmdir succeeds only on an empty folder, so a title folder that still has files stays, and stays
// noted as made.
void DownloadWatcher::DeleteRecordedFile(const PendingDelete& file) {
    DeleteTaskFile(file.path, services_.downloadFolder());
    // A title folder the program made goes with its last file.
    if (store_ && store_->MadeFolder(file.folder) && ::rmdir(file.folder.c_str()) == 0)
        store_->ForgetMadeFolder(file.folder);
}

void DownloadWatcher::EndWhenIdle() {
    if (Wanted()) {
        idleSince_ = 0;
        return;
    }
    const std::int64_t now = services_.now();
    // The idle clock starts at the first idle check, and Wanted resets it to 0.
    if (idleSince_ == 0)
        idleSince_ = now;
    if (now - idleSince_ < idleGrace_ || ending_)
        return;
    // Only an engine this process started is shut down. onIdle runs in the reply only if nothing
    // became wanted meanwhile, and ending_ keeps a second shutdown from being sent.
    if (connected_ && own_) {
        // aria2 saves its session as it ends.
        ending_ = true;
        send_("aria2.shutdown", nlohmann::json::array(), [this](Aria2Reply) {
            ending_ = false;
            connected_ = false;
            if (onIdle && !Wanted() && !NoticeAwaitingAction())
                onIdle();
        });
        return;
    }
    connected_ = false;
    if (onIdle && !NoticeAwaitingAction())
        onIdle();
}

// Only records for which the change function returns true are stamped and saved; the look that
// follows sends aria2 what the new states need.
void DownloadWatcher::Change(const std::vector<std::int64_t>& ids, const std::function<bool(DownloadRecord&)>& change) {
    MOCHUAN_CHECK_GUI_THREAD();
    if (!store_)
        return;
    std::vector<std::int64_t> changed;
    for (const std::int64_t id : ids)
        if (DownloadRecord* record = FindRecord(id); record != nullptr && change(*record)) {
            record->changedAt = services_.now();
            changed.push_back(id);
        }
    SaveChanged(records_, changed);
    if (onChanged)
        onChanged();
    LookNow();
}

void DownloadWatcher::Pause(const std::vector<std::int64_t>& ids) {
    Change(ids, [](DownloadRecord& record) {
        // Only downloads that still want the engine can pause; the speed is zeroed at once for the
        // display.
        if (!WantsEngine(record))
            return false;
        record.state = DownloadState::Paused;
        record.bytesPerSecond = 0;
        return true;
    });
}

void DownloadWatcher::Resume(const std::vector<std::int64_t>& ids) {
    Change(ids, [](DownloadRecord& record) {
        if (record.state != DownloadState::Paused)
            return false;
        record.state = DownloadState::Waiting;
        return true;
    });
}

void DownloadWatcher::Retry(const std::vector<std::int64_t>& ids) {
    const std::int64_t now = services_.now();
    Change(ids, [now](DownloadRecord& record) {
        // A scheduled retry is simply brought forward to now.
        if (record.state == DownloadState::RetryWaiting) {
            record.retryAt = now;
            return true;
        }
        if (record.state != DownloadState::Failed)
            return false;
        // A failed download starts over with a fresh count of attempts and no reason.
        record.state = DownloadState::Waiting;
        record.reason.clear();
        record.attempts = 0;
        record.firstFailureAt = 0;
        record.retryAt = 0;
        return true;
    });
}

void DownloadWatcher::RetryAllFailed() {
    std::vector<std::int64_t> failed;
    for (const DownloadRecord& record : records_)
        if (record.state == DownloadState::Failed)
            failed.push_back(record.id);
    Retry(failed);
}

// A removal the store refuses skips that download entirely: no aria2 call, no file deletion, and
// the record stays listed.
void DownloadWatcher::Remove(const std::vector<std::int64_t>& ids, bool withFiles) {
    MOCHUAN_CHECK_GUI_THREAD();
    if (!store_)
        return;
    const std::int64_t now = services_.now();
    nlohmann::json calls = nlohmann::json::array();
    for (const std::int64_t id : ids) {
        const DownloadRecord* record = FindRecord(id);
        if (record == nullptr)
            continue;
        // A finished download whose file stays keeps its record off the list.
        const bool keepRecord = !withFiles && record->state == DownloadState::Complete;
        if (!(keepRecord ? store_->Dismiss(id) : store_->Remove(id)))
            continue;
        if (!record->gid.empty())
            calls.push_back(OneCall("aria2.forceRemove", {record->gid}));
        // An unfinished download's partial file could never go on without
        // its record.
        if (withFiles || record->state != DownloadState::Complete)
            deletes_.push_back({record->Path(), record->folder, record->gid, now});
        // The index is taken from the pointer, and record is not used after the erase.
        records_.erase(records_.begin() + (record - records_.data()));
    }
    if (connected_ && !calls.empty())
        send_("system.multicall", {calls}, [](Aria2Reply) {});
    listsStale_ = true;
    // With no aria2 running, nothing can hold the files, so they go now.
    if (!connected_)
        DeleteLetGoFiles({});
    if (onChanged)
        onChanged();
    LookNow();
}

void DownloadWatcher::ApplySettings(const DownloadSettings& settings, bool newAddress) {
    // A new address, or no connection, drops the current link and looks at once so that Connect
    // finds or starts aria2 anew; otherwise the running aria2 gets the changed global options and
    // the reply is ignored.
    if (newAddress || !connected_) {
        connected_ = false;
        problemTold_ = false;
        LookNow();
        return;
    }
    send_("aria2.changeGlobalOption", nlohmann::json::array({ChangedGlobalOptions(settings)}), [](Aria2Reply) {});
}
