/*
 * Turns aria2's JSON task status objects into TaskRow values. ReadTaskNumber parses the decimal
 * strings aria2 sends for numbers, and ReadTaskRow maps one status object onto a row using the
 * keys TaskRowKeys asks the tell* calls for. ReadTaskRows walks a system.multicall answer part by
 * part, skipping faults and tasks of unknown state. FormatByteCount renders byte counts for
 * display.
 */
#include "downloadengine/TaskRows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

std::int64_t ReadTaskNumber(const nlohmann::json& status, const char* key) {
    const auto found = status.find(key);
    if (found == status.end() || !found->is_string())
        return 0;
    const std::string& text = found->get_ref<const std::string&>();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12abc" stops early and reads as 0, "" reads as 0, and "-5"
    // is refused here even though from_chars would parse it for a signed type.
    if (end != text.data() + text.size() || text.empty() || text[0] == '-')
        return 0;
    // A count too long for 64 bits is as large as one can be.
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<std::int64_t>::max();
    return error == std::errc{} ? value : 0;
}

namespace {

// Empty when the key is missing or its value is not a string.
std::string StringOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

std::string LastPart(const std::string& text) {
    std::string part = text.substr(0, text.find_first_of("?#"));
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? part : part.substr(slash + 1);
}

}  // namespace

nlohmann::json TaskRowKeys() {
    return {"gid", "status", "totalLength", "completedLength", "downloadSpeed", "errorCode", "errorMessage", "files"};
}

// For a state outside the five known ones (aria2's "removed", for example), the function returns
// false before the row is touched, so the caller's row keeps what it had.
bool ReadTaskRow(const nlohmann::json& status, TaskRow& row) {
    if (!status.is_object())
        return false;
    const std::string state = StringOf(status, "status");
    if (state == "active")
        row.state = TaskState::Active;
    else if (state == "waiting")
        row.state = TaskState::Waiting;
    else if (state == "paused")
        row.state = TaskState::Paused;
    else if (state == "complete")
        row.state = TaskState::Complete;
    else if (state == "error")
        row.state = TaskState::Error;
    else
        return false;
    row.gid = StringOf(status, "gid");
    row.totalBytes = ReadTaskNumber(status, "totalLength");
    row.doneBytes = ReadTaskNumber(status, "completedLength");
    row.bytesPerSecond = ReadTaskNumber(status, "downloadSpeed");
    // Only a failed task carries a message; any other state clears one left in a reused row.
    row.error = row.state == TaskState::Error ? StringOf(status, "errorMessage") : std::string{};
    // Capped at 1000 before the cast, so the int64 maximum that ReadTaskNumber gives for an
    // overlong number cannot overflow the int.
    row.errorCode = static_cast<int>(std::min<std::int64_t>(ReadTaskNumber(status, "errorCode"), 1000));
    row.path.clear();
    row.address.clear();
    // Only the first file and its first URI are read; a task with no files leaves path, address
    // and therefore name empty.
    if (const auto files = status.find("files");
        files != status.end() && files->is_array() && !files->empty() && (*files)[0].is_object()) {
        const nlohmann::json& file = (*files)[0];
        row.path = StringOf(file, "path");
        if (const auto uris = file.find("uris");
            uris != file.end() && uris->is_array() && !uris->empty() && (*uris)[0].is_object())
            row.address = StringOf((*uris)[0], "uri");
    }
    row.name = LastPart(row.path.empty() ? row.address : row.path);
    return true;
}

std::vector<TaskRow> ReadTaskRows(const nlohmann::json& multicallResult) {
    std::vector<TaskRow> rows;
    if (!multicallResult.is_array())
        return rows;
    for (const auto& part : multicallResult) {
        // A successful call answers [result]; a failed one a fault object.
        if (!part.is_array() || part.empty() || !part[0].is_array())
            continue;
        for (const auto& status : part[0]) {
            TaskRow row;
            if (ReadTaskRow(status, row))
                rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Divides by 1024 until below 1024 or the unit reaches TB (index 4). 1536 gives 1.5 KB, and 5 TB
// or more stays in TB.
std::string FormatByteCount(std::int64_t bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Bytes below 1024, negative counts included, are printed as the exact integer rather than as
    // a rounded double.
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}
