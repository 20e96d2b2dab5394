/*
 * Reads aria2's tasks into TaskRow lists. One system.multicall fetches the global counts, the
 * speed and the active tasks; when asked, the waiting and stopped lists are then paged through
 * kTaskPageSize at a time. ok is set only when every call made succeeded, and listsRead only when
 * both other lists were read.
 */
#include "downloadengine/TaskListing.h"

namespace {

void AppendRows(const nlohmann::json& statuses, std::vector<TaskRow>& rows) {
    for (const auto& status : statuses) {
        TaskRow row;
        // Entries ReadTaskRow cannot read are dropped, so a page may give fewer rows than it had
        // entries.
        if (ReadTaskRow(status, row))
            rows.push_back(std::move(row));
    }
}

}  // namespace

bool AppendTaskPage(const Aria2Reply& reply, std::vector<TaskRow>& rows, bool& more) {
    more = false;
    if (!reply.ok || !reply.result.is_array())
        return false;
    AppendRows(reply.result, rows);
    // more is judged on the raw entry count, not on the rows kept; a page of exactly kTaskPageSize
    // costs one further call.
    more = reply.result.size() >= static_cast<std::size_t>(kTaskPageSize);
    return true;
}

nlohmann::json FirstListingCall(const nlohmann::json& keys) {
    return nlohmann::json::array({nlohmann::json::array({
        {{"methodName", "aria2.getGlobalStat"}, {"params", nlohmann::json::array()}},
        // Spelled as an array: a list of two keys would read as an object.
        {{"methodName", "aria2.tellActive"}, {"params", nlohmann::json::array({keys})}},
    })});
}

TaskListing ReadFirstListing(const Aria2Reply& reply) {
    TaskListing listing;
    // Each answer is [result] on success, or a fault object.
    if (!reply.ok || !reply.result.is_array() || reply.result.size() != 2 || !reply.result[0].is_array() ||
        reply.result[0].empty() || !reply.result[0][0].is_object() || !reply.result[1].is_array() ||
        reply.result[1].empty() || !reply.result[1][0].is_array())
        return listing;
    // result[0][0] is the global stat object and result[1][0] the tellActive array.
    const nlohmann::json& global = reply.result[0][0];
    listing.counts = {ReadTaskNumber(global, "numActive"), ReadTaskNumber(global, "numWaiting"),
                      ReadTaskNumber(global, "numStopped"), ReadTaskNumber(global, "numStoppedTotal")};
    listing.bytesPerSecond = ReadTaskNumber(global, "downloadSpeed");
    AppendRows(reply.result[1][0], listing.active);
    listing.ok = true;
    return listing;
}

bool ReadTaskList(const Aria2Caller& call, const std::string& method, const nlohmann::json& keys,
                  std::vector<TaskRow>& rows) {
    for (std::int64_t offset = 0;; offset += kTaskPageSize) {
        bool more = false;
        // A failing page returns false, leaving the rows already appended in place.
        if (!AppendTaskPage(call(method, {offset, kTaskPageSize, keys}), rows, more))
            return false;
        if (!more)
            return true;
    }
}

TaskListing ReadTaskListing(const Aria2Caller& call, const nlohmann::json& keys, bool withLists) {
    TaskListing listing = ReadFirstListing(call("system.multicall", FirstListingCall(keys)));
    if (!listing.ok)
        return listing;
    // Cleared so that an early return below reports failure even though the first call worked.
    listing.ok = false;
    if (withLists) {
        if (!ReadTaskList(call, "aria2.tellWaiting", keys, listing.waiting) ||
            !ReadTaskList(call, "aria2.tellStopped", keys, listing.stopped))
            return listing;
        listing.listsRead = true;
    }
    listing.ok = true;
    return listing;
}
