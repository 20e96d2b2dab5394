#pragma once
// Reading what comes back from aria2's JSON-RPC port (the call's own answer
// is read by ReadAria2Answer in Aria2Rpc.h). Whoever answers there
// may send anything, so every reader checks each type it touches, never
// throws and refuses nesting deeper than aria2 ever sends.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Whether the JSON text nests arrays and objects at most maxDepth deep
// (brackets inside strings do not count). Checked before parsing, so a body
// of nothing but "[" costs no memory.
bool JsonNestingWithin(std::string_view json, int maxDepth);

// What the engine needs to know of a task aria2 holds: to find the same
// address queued again, the names already given, and whose file a path is.
struct KnownTask {
    std::string gid;
    std::string status;  // "active", "waiting", "paused", "complete", "error", "removed", or empty
    std::string path;    // the first file's path; may be empty
    std::vector<std::string> addresses;
};

// The tasks of a system.multicall answer to tell* calls; a failed part, or
// anything that is not a task, adds nothing.
std::vector<KnownTask> ReadKnownTasks(const nlohmann::json& multicallResult);
