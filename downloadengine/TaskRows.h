#pragma once
// What aria2 says of its tasks: one row per task, read from the answers of
// tellActive, tellWaiting and tellStopped.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

enum class TaskState { Waiting, Active, Paused, Complete, Error };

struct TaskRow {
    std::string gid;
    std::string name;     // the file's name, else the address's last part
    std::string path;     // the file on disk, when aria2 has named it
    std::string address;  // the first address of the task
    std::int64_t totalBytes = 0;
    std::int64_t doneBytes = 0;
    std::int64_t bytesPerSecond = 0;
    TaskState state = TaskState::Waiting;
    std::string error;  // aria2's message for a failed task
    int errorCode = 0;  // aria2's code for it (its manual's EXIT STATUS)
};

// One task's status object; false for a removed task or one that is not an
// object. Numbers arrive as decimal strings; anything else reads as 0, a
// number too large for 64 bits as the largest one.
bool ReadTaskRow(const nlohmann::json& status, TaskRow& row);

// One of aria2's numbers, which it sends as a string: 0 when it is missing,
// not a string or not a whole non-negative number; the largest value when it
// is too long for 64 bits.
std::int64_t ReadTaskNumber(const nlohmann::json& status, const char* key);

// The rows of a system.multicall answer to [tellActive, tellWaiting,
// tellStopped], in that order; a failed part adds nothing.
std::vector<TaskRow> ReadTaskRows(const nlohmann::json& multicallResult);

// The status keys the rows need, for the tell* calls.
nlohmann::json TaskRowKeys();

// 0 → "0 B", 1536 → "1.5 KB", up to GB.
std::string FormatByteCount(std::int64_t bytes);
