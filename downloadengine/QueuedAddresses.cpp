#include "downloadengine/QueuedAddresses.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <unordered_map>

namespace {

nlohmann::json IndexKeys() { return {"gid", "status", "totalLength", "completedLength", "errorMessage", "files"}; }

std::optional<std::string> IndexedGid(const std::string& indexPath, const std::string& address, bool* readable) {
    std::ifstream index(indexPath);
    *readable = static_cast<bool>(index);
    std::optional<std::string> gid;
    std::string line;
    while (std::getline(index, line)) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, std::string::npos, address) == 0)
            gid = line.substr(0, space);
    }
    return gid;
}

std::optional<TaskRow> TaskOfGid(const Aria2Caller& call, const std::string& gid, const std::string& address) {
    const Aria2Reply reply = call("aria2.tellStatus", {gid, IndexKeys()});
    TaskRow row;
    if (!reply.ok || !ReadTaskRow(reply.result, row) || row.address != address)
        return std::nullopt;
    return row;
}

// The index from aria2's own lists; the task for `address` found on the way.
std::optional<TaskRow> RebuildIndex(const Aria2Caller& call, const std::string& indexPath, const std::string& address) {
    TaskListing listing = ReadTaskListing(call, IndexKeys(), true);
    if (!listing.ok)
        return std::nullopt;
    std::string lines;
    std::optional<TaskRow> found;
    for (const std::vector<TaskRow>* list : {&listing.active, &listing.waiting, &listing.stopped})
        for (const TaskRow& row : *list) {
            if (row.gid.empty() || row.address.empty())
                continue;
            lines += row.gid + " " + row.address + "\n";
            if (row.address == address && !found)
                found = row;
        }
    const std::string temporary = indexPath + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << lines;
        if (!out.flush())
            return found;
    }
    std::rename(temporary.c_str(), indexPath.c_str());
    return found;
}

}  // namespace

std::string QueuedAddressIndexPath(const std::string& engineFolder) { return engineFolder + "/addresses"; }

void RecordQueuedAddress(const std::string& indexPath, const std::string& gid, const std::string& address) {
    if (gid.empty() || address.find_first_of("\r\n") != std::string::npos)
        return;
    const std::string line = gid + " " + address + "\n";
    // One write of one line to a file opened for appending: lines from two
    // processes never interleave.
    const int fd = ::open(indexPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

std::optional<TaskRow> FindQueuedAddress(const Aria2Caller& call, const std::string& indexPath,
                                         const std::string& address) {
    bool readable = false;
    const std::optional<std::string> gid = IndexedGid(indexPath, address, &readable);
    if (gid)
        if (std::optional<TaskRow> row = TaskOfGid(call, *gid, address))
            return row;
    // An index that does not know the address is trusted: every task this
    // program adds is noted in it. One that names a task aria2 no longer has
    // (removed in the window, retried) is read anew.
    if (readable && !gid)
        return std::nullopt;
    return RebuildIndex(call, indexPath, address);
}
