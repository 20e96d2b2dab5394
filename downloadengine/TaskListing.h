#pragma once
// Reading aria2's task lists: every list is read page by page, so that no
// single reply grows with the number of tasks, and only with the status keys
// the caller names.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/TaskRows.h"

// One call to the aria2 at hand (the endpoint already bound).
using Aria2Caller = std::function<Aria2Reply(const std::string& method, const nlohmann::json& params)>;

// Tasks per page of tellWaiting and tellStopped.
inline constexpr int kTaskPageSize = 500;

// The numbers of aria2.getGlobalStat. Two readings with the same numbers
// have the same tasks in the waiting and stopped lists, unless a waiting
// task was paused or moved, which the caller does itself.
struct TaskCounts {
    std::int64_t active = 0;
    std::int64_t waiting = 0;
    std::int64_t stopped = 0;
    std::int64_t stoppedTotal = 0;
    bool operator==(const TaskCounts&) const = default;
};

struct TaskListing {
    bool ok = false;
    TaskCounts counts;
    std::int64_t bytesPerSecond = 0;
    std::vector<TaskRow> active;
    // Read only when asked for; otherwise left empty and listsRead false.
    bool listsRead = false;
    std::vector<TaskRow> waiting;
    std::vector<TaskRow> stopped;
};

// The global numbers and the active tasks in one call; the waiting and
// stopped lists page by page as well when `withLists`.
TaskListing ReadTaskListing(const Aria2Caller& call, const nlohmann::json& keys, bool withLists);

// The two halves of a listing, for a caller that does not wait for aria2
// (the download window): the first call (system.multicall of getGlobalStat
// and tellActive) and its answer, then the waiting and stopped lists page by
// page (`more` when a full page came).
nlohmann::json FirstListingCall(const nlohmann::json& keys);
TaskListing ReadFirstListing(const Aria2Reply& reply);
bool AppendTaskPage(const Aria2Reply& reply, std::vector<TaskRow>& rows, bool& more);

// Every task of one list ("aria2.tellWaiting" or "aria2.tellStopped"), page
// by page; false when a page fails.
bool ReadTaskList(const Aria2Caller& call, const std::string& method, const nlohmann::json& keys,
                  std::vector<TaskRow>& rows);
