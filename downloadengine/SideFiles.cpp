#include "downloadengine/SideFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "download/DownloadAddress.h"
#include "downloadengine/Aria2Options.h"
#include "downloadengine/DownloadFiles.h"
#include "downloadengine/DownloadStore.h"
#include "platform/DataHome.h"

namespace {

// Only the previous release wrote these; aria2's session, still written by
// aria2, is taken over with them, once.
const char* const kOldReleaseFiles[] = {"pending", "pending.queued", "unsaved", "tasks", "addresses"};

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string TextOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// A hand-off as the previous release noted it, one JSON object.
DownloadRecord RequestRecord(const std::string& json) {
    DownloadRecord record;
    const nlohmann::json request = nlohmann::json::parse(json, nullptr, false);
    if (!request.is_object())
        return record;
    record.address = TextOf(request, "address");
    record.folder = TextOf(request, "folder");
    record.name = TextOf(request, "name");
    record.referer = TextOf(request, "referer");
    record.userAgent = TextOf(request, "userAgent");
    if (const auto connections = request.find("connections");
        connections != request.end() && connections->is_number_integer())
        record.connections = std::clamp(connections->get<int>(), 1, 16);
    return record;
}

// The tasks of aria2's session, as far as the session check lets them load.
// The previous release let aria2 rename files and, for a task's own file,
// overwrite: neither is carried over (every download gets the confinement
// when it is given to aria2 again), so neither keeps a task from the check.
std::vector<DownloadRecord> SessionRecords(const std::string& session, const std::string& downloadFolder) {
    std::string confined;
    for (const std::string& line : Lines(session))
        if (line.find(" auto-file-renaming=") != 0 && line.find(" allow-overwrite=") != 0)
            confined += line + "\n";
    std::vector<DownloadRecord> records;
    for (const std::string& line : Lines(CheckSessionText(confined, downloadFolder).loaded)) {
        if (line.empty())
            continue;
        if (line[0] != ' ' && line[0] != '\t') {
            records.emplace_back();
            records.back().address = line.substr(0, line.find('\t'));
            continue;
        }
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t equals = line.find('=');
        if (records.empty() || first == std::string::npos || equals == std::string::npos)
            continue;
        const std::string name = line.substr(first, equals - first);
        const std::string value = line.substr(equals + 1);
        DownloadRecord& record = records.back();
        if (name == "dir")
            record.folder = value;
        else if (name == "out")
            record.name = value;
        else if (name == "gid")
            record.gid = value;
        else if (name == "referer")
            record.referer = value;
        else if (name == "user-agent")
            record.userAgent = value;
        else if (name == "pause" && value == "true")
            record.state = DownloadState::Paused;
    }
    return records;
}

// "gid path" and "gid address" lines joined: the tasks the previous release
// queued. A file of its own with no control file beside it is finished;
// with one, it is unfinished; without a file, it was removed or never began.
std::vector<DownloadRecord> QueuedRecords(const std::string& tasks, const std::string& addresses) {
    std::map<std::string, std::string> addressOf;
    for (const std::string& line : Lines(addresses))
        if (const std::size_t space = line.find(' '); space != std::string::npos)
            addressOf[line.substr(0, space)] = line.substr(space + 1);
    std::vector<DownloadRecord> records;
    for (const std::string& line : Lines(tasks)) {
        const std::size_t tab = line.find('\t');
        const std::size_t slash = line.rfind('/');
        const auto address = tab == std::string::npos ? addressOf.end() : addressOf.find(line.substr(0, tab));
        if (address == addressOf.end() || slash == std::string::npos || slash < tab)
            continue;
        DownloadRecord record;
        record.gid = line.substr(0, tab);
        record.address = address->second;
        record.folder = line.substr(tab + 1, slash - tab - 1);
        record.name = line.substr(slash + 1);
        struct stat file {};
        if (::lstat(record.Path().c_str(), &file) != 0 || !S_ISREG(file.st_mode))
            continue;
        if (::access((record.Path() + ".aria2").c_str(), F_OK) != 0) {
            record.state = DownloadState::Complete;
            record.totalBytes = record.doneBytes = file.st_size;
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Whether a record read from a side file is one a hand-off could have made,
// and its title and item as the folders and the name give them.
bool CheckRecord(DownloadRecord& record, const std::string& downloadFolder) {
    record.address = LowerCaseScheme(record.address);
    if (record.name.empty())
        record.name = AddressFileName(record.address);
    if (!IsDownloadAddress(record.address) || !IsPlainFileName(record.name) ||
        !HasNoLinkBelow(record.folder, downloadFolder) || !IsPlainOptionValue(record.referer) ||
        !IsPlainOptionValue(record.userAgent))
        return false;
    const std::string own = ProgramFolderIn(downloadFolder) + "/";
    if (record.folder.rfind(own, 0) == 0 && record.folder.find('/', own.size()) == std::string::npos)
        record.title = record.folder.substr(own.size());
    record.item = record.name.substr(0, record.name.rfind('.'));
    if (record.gid.size() != 16 || !std::all_of(record.gid.begin(), record.gid.end(), ::isxdigit))
        record.gid.clear();
    return true;
}

}  // namespace

int TakeOverSideFiles(DownloadStore& store, const std::string& engineFolder, const std::string& downloadFolder,
                      std::int64_t now) {
    const auto path = [&](const char* name) { return engineFolder + "/" + name; };
    if (std::none_of(std::begin(kOldReleaseFiles), std::end(kOldReleaseFiles),
                     [&](const char* name) { return ::access(path(name).c_str(), F_OK) == 0; }))
        return 0;
    // Finished and unfinished tasks first: they carry aria2's task ids.
    std::vector<DownloadRecord> records = QueuedRecords(ReadText(path("tasks")), ReadText(path("addresses")));
    for (DownloadRecord& record : SessionRecords(ReadText(path("session")), downloadFolder))
        records.push_back(std::move(record));
    for (const char* name : {"pending.queued", "pending"})
        for (const std::string& line : Lines(ReadText(path(name))))
            records.push_back(RequestRecord(line));
    for (const std::string& line : Lines(ReadText(path("unsaved")))) {
        // "<seconds> <aria2's process id> <request>"
        const std::size_t second = line.find(' ', line.find(' ') + 1);
        if (second != std::string::npos)
            records.push_back(RequestRecord(line.substr(second + 1)));
    }
    int taken = 0;
    const bool written = store.InTransaction([&] {
        for (DownloadRecord& record : records) {
            if (!CheckRecord(record, downloadFolder))
                continue;
            record.addedAt = record.changedAt = now;
            if (record.state == DownloadState::Complete)
                record.finishedAt = now;
            taken += store.Insert(record) ? 1 : 0;
        }
        return true;
    });
    if (!written)
        return 0;
    for (const char* name : kOldReleaseFiles)
        std::rename(path(name).c_str(), (path(name) + ".taken-over").c_str());
    std::rename(path("session").c_str(), (path("session") + ".taken-over").c_str());
    return taken;
}
