#include "downloadengine/TaskRetry.h"

#include <unistd.h>

#include <filesystem>

#include "downloadengine/Aria2Options.h"

namespace {

// Whether the file at the task's path is the task's own: there is none yet,
// or aria2's control file beside it says a download of it is under way. A
// file without one may be finished, or the user's: never overwritten.
bool OwnsItsFile(const TaskRow& row) {
    if (row.path.empty() || row.path[0] != '/')
        return false;
    return ::access((row.path + ".aria2").c_str(), F_OK) == 0 || ::access(row.path.c_str(), F_OK) != 0;
}

}  // namespace

nlohmann::json OwnFileOptions() {
    // allow-overwrite: the task's own partial file is its own to go on with
    // (aria2 would otherwise make "name.1.mp4" beside it); always-resume
    // false: a server that refuses ranges sends the file again from the start.
    return {
        {"continue", "true"}, {"allow-overwrite", "true"}, {"auto-file-renaming", "false"}, {"always-resume", "false"}};
}

bool ResumeTask(const Aria2Caller& call, const TaskRow& row) {
    if (row.state != TaskState::Paused)
        return false;
    call("aria2.changeOption",
         {row.gid, OwnsItsFile(row) ? OwnFileOptions() : nlohmann::json{{"always-resume", "false"}}});
    return call("aria2.unpause", {row.gid}).ok;
}

std::string RetryTask(const Aria2Caller& call, const TaskRow& row) {
    if (row.state != TaskState::Error || row.address.empty())
        return {};
    nlohmann::json options = nlohmann::json::object();
    if (const Aria2Reply old = call("aria2.getOption", {row.gid}); old.ok && old.result.is_object())
        for (const char* key : {"dir", "out", "referer", "user-agent", "max-connection-per-server"})
            if (const auto value = old.result.find(key);
                value != old.result.end() && value->is_string() && IsPlainOptionValue(value->get<std::string>()))
                options[key] = *value;
    // The name aria2 gave the file, which may not be the one asked for.
    if (!row.path.empty() && row.path[0] == '/' && IsPlainOptionValue(row.path)) {
        const std::filesystem::path path(row.path);
        options["dir"] = path.parent_path().string();
        options["out"] = path.filename().string();
    }
    if (OwnsItsFile(row))
        options.update(OwnFileOptions());
    else
        options["always-resume"] = "false";
    const Aria2Reply added = call("aria2.addUri", {nlohmann::json::array({row.address}), options});
    if (!added.ok || !added.result.is_string())
        return {};
    call("aria2.removeDownloadResult", {row.gid});
    return added.result.get<std::string>();
}
