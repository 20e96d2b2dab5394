/*
 * Turns the untyped JSON that aria2's port sends back into plain values. TextOf and ReadAddresses
 * read single members and give nothing for a member of the wrong type. JsonNestingWithin runs over
 * the raw text before anything is parsed. ReadKnownTasks walks a parsed multicall answer into
 * KnownTask records.
 */
#include "downloadengine/Aria2Replies.h"

namespace {

// Empty when object is not an object, lacks key, or holds something other than a string there, so
// a caller cannot tell a missing member from an empty one.
std::string TextOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

void ReadAddresses(const nlohmann::json& file, std::vector<std::string>& addresses) {
    const auto uris = file.find("uris");
    if (uris == file.end() || !uris->is_array())
        return;
    for (const auto& uri : *uris)
        if (std::string address = TextOf(uri, "uri"); !address.empty())
            addresses.push_back(std::move(address));
}

}  // namespace

// One pass that counts open brackets outside strings; inside a string a backslash skips the next
// character, so an escaped quote does not end the string. With maxDepth 1 the text [[1]] fails at
// its second bracket. A closer at depth 0 is ignored rather than driving the count below zero.
bool JsonNestingWithin(std::string_view json, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::vector<KnownTask> ReadKnownTasks(const nlohmann::json& multicallResult) {
    std::vector<KnownTask> tasks;
    if (!multicallResult.is_array())
        return tasks;
    try {
        for (const auto& answer : multicallResult) {
            // Each answer is [tasks] on success, or a fault object.
            if (!answer.is_array() || answer.empty() || !answer[0].is_array())
                continue;
            for (const auto& status : answer[0]) {
                // A status that is an object but has no gid or status is still kept, with those
                // fields empty.
                if (!status.is_object())
                    continue;
                KnownTask task;
                task.gid = TextOf(status, "gid");
                task.status = TextOf(status, "status");
                if (const auto files = status.find("files"); files != status.end() && files->is_array()) {
                    for (const auto& file : *files) {
                        if (!file.is_object())
                            continue;
                        // The path is the first non-empty path among the files, while addresses
                        // are gathered from every file.
                        if (task.path.empty())
                            task.path = TextOf(file, "path");
                        ReadAddresses(file, task.addresses);
                    }
                }
                tasks.push_back(std::move(task));
            }
        }
    } catch (const std::exception&) {
        // What was read before the odd part stands.
    }
    return tasks;
}
