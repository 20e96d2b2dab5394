/*
 * Decides which aria2 options and session lines this program accepts, and builds the options for
 * one download. CheckSessionText splits a session into tasks, each an unindented address line
 * followed by indented option lines, and checks them with CheckAddressLine and CheckOptionLine.
 * IsKnownOption holds each name to the value the program itself would set. A task that fails any
 * check, or whose dir has a non-folder on the way down, goes to the kept-aside text.
 * DownloadOptions starts from ConfinementOptions, so new tasks carry the confinement IsKnownOption
 * later demands back.
 */
#include "downloadengine/Aria2Options.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <vector>

#include "download/DownloadAddress.h"
#include "net/UrlParts.h"
#include "text/TextBasics.h"

namespace {

// Compares through tolower, so only ASCII letters fold; an empty suffix always matches.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// One to most unsigned decimal digits: with most 2, "16" passes while "100", "" and "-1" fail.
bool IsDigits(std::string_view text, std::size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Exactly 16 hexadecimal characters, either case.
bool IsGid(std::string_view text) {
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// One option line of a session task, as this program would have set it.
bool IsKnownOption(std::string_view name, std::string_view value, const std::string& downloadFolder) {
    if (name == "dir")
        return IsPathInside(value, downloadFolder);
    if (name == "out")
        return IsPlainFileName(value);
    if (name == "referer")
        return PlainReferer(value) == value;
    if (name == "user-agent")
        return IsPlainOptionValue(value);
    if (name == "max-connection-per-server")
        return IsDigits(value, 2);
    if (name == "split")
        return value == "1";
    if (name == "gid")
        return IsGid(value);
    if (name == "pause")
        return value == "true" || value == "false";
    // aria2 writes what it was started with into every task: only the
    // values this program starts it with are taken back.
    if (name == "no-proxy")
        return IsPlainOptionValue(value) && value.find(' ') == std::string_view::npos;
    if (name == "file-allocation")
        return value == "none";
    // A task going on with its own file.
    if (name == "continue" || name == "always-resume")
        return value == "true" || value == "false";
    // The confinement: only ever as the program sets it.
    if (const auto confined = ConfinementOptions().find(name); confined != ConfinementOptions().end())
        return *confined == value;
    // A name not tested above makes the task unsafe, so an unfamiliar option never reaches aria2
    // from the session.
    return false;
}

// Tabs separate addresses and indent options; any other control byte has no
// place in a line aria2 wrote.
bool HasControlByte(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

// One session task: text gathers its lines, each ending in a newline; safe only goes from true to
// false; dir and out keep the last such value seen.
struct SessionTask {
    std::string text;
    bool safe = true;
    std::vector<std::string> seen;  // option names, each allowed once
    std::string dir;
    std::string out;
};

void CheckAddressLine(std::string_view line, SessionTask& task) {
    // aria2 ends the line with a tab after the last address.
    while (!line.empty() && line.back() == '\t')
        line.remove_suffix(1);
    std::size_t start = 0;
    // Each tab-separated piece must be an address, so a line of two addresses and a final tab
    // checks exactly those two; one bad piece makes the whole task unsafe.
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        const std::string_view address = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        if (!IsDownloadAddress(address))
            task.safe = false;
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
}

void CheckOptionLine(std::string_view line, SessionTask& task, const std::string& downloadFolder) {
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t equals = line.find('=');
    // The name runs from the first non-blank byte to the first '=', and the value is all the rest,
    // so " dir=/v/a=b" gives "dir" and "/v/a=b"; a blank line or one without '=' is unsafe.
    if (first == std::string_view::npos || equals == std::string_view::npos || equals < first) {
        task.safe = false;
        return;
    }
    const std::string name(line.substr(first, equals - first));
    const std::string_view value = line.substr(equals + 1);
    // A repeated name is unsafe even with a good value; it is still recorded, and dir or out is
    // taken whether or not the line passed.
    if (std::find(task.seen.begin(), task.seen.end(), name) != task.seen.end() ||
        !IsKnownOption(name, value, downloadFolder))
        task.safe = false;
    task.seen.push_back(name);
    if (name == "dir")
        task.dir = value;
    else if (name == "out")
        task.out = value;
}

}  // namespace

// Rejects every byte below 0x20, tab included, and DEL; an empty value passes.
bool IsPlainOptionValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string PlainReferer(std::string_view referer) {
    // Empty unless the text is a download address other than ftp; IsKnownOption accepts a stored
    // referer only when this returns it unchanged.
    if (!IsDownloadAddress(referer) || StartsWithNoCase(referer, "ftp://"))
        return {};
    return LowerCaseScheme(referer);
}

bool IsPathInside(std::string_view path, std::string_view folder) {
    // Trailing slashes of the folder are dropped, keeping a lone "/"; the path must then equal the
    // folder or go on with a slash, so "/v/a" passes and "/vx" fails.
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder.empty() || folder[0] != '/' || path.substr(0, folder.size()) != folder)
        return false;
    if (path.size() > folder.size() && path[folder.size()] != '/' && folder != "/")
        return false;
    if (!IsPlainOptionValue(path))
        return false;
    // No part may climb out or stand for the folder itself.
    std::size_t start = 0;
    // Every part of the whole path is checked, the folder's included: "/v/../x", "/v/./x" and
    // "/v//x" fail, while one trailing slash, as in "/v/a/", passes.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "." || part == ".." || (part.empty() && start != 0 && slash != std::string_view::npos))
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}

const nlohmann::json& ConfinementOptions() {
    // Built once on first use; every value is the string "false", the form DownloadOptions sends
    // and IsKnownOption compares session text against.
    static const nlohmann::json options = {
        {"follow-metalink", "false"},      {"follow-torrent", "false"},  {"bt-enable-lpd", "false"},
        {"enable-peer-exchange", "false"}, {"allow-overwrite", "false"}, {"auto-file-renaming", "false"},
    };
    return options;
}

bool HasNoLinkBelow(const std::string& path, const std::string& folder) {
    // Walks each prefix below the folder, never the folder itself, with lstat, so a symbolic link
    // fails as a non-folder: for folder "/v" and path "/v/a/b", "/v/a" and then "/v/a/b" must each
    // be a folder or be absent.
    if (!IsPathInside(path, folder))
        return false;
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    for (std::size_t slash = root.size(); slash != std::string::npos && slash < path.size();
         slash = path.find('/', slash + 1)) {
        const std::size_t end = path.find('/', slash + 1);
        const std::string part = path.substr(0, end);
        struct stat info {};
        // The first missing part ends the walk as acceptable, since nothing below it can exist;
        // any other lstat error rejects.
        if (::lstat(part.c_str(), &info) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(info.st_mode))
            return false;
        if (end == std::string::npos)
            break;
    }
    return true;
}

bool IsPlainFileName(std::string_view name) {
    // Names ending in .aria2, the suffix of aria2's control files, are refused in any case, e.g.
    // "clip.ARIA2".
    return !name.empty() && SafePathPart(name) == name && !EndsWithNoCase(name, ".aria2");
}

std::optional<nlohmann::json> DownloadOptions(const DownloadAsked& request) {
    const std::string& folder = request.place.folder;
    // IsPathInside(folder, folder) applies the part checks to the folder itself; a relative folder
    // fails before that.
    if (!IsDownloadAddress(request.address) || folder.empty() || folder[0] != '/' || !IsPlainOptionValue(folder) ||
        !IsPathInside(folder, folder))
        return std::nullopt;
    if (!IsPlainFileName(request.place.name))
        return std::nullopt;
    // Connections are clamped to 1..16: 0 becomes 1 and 32 becomes 16.
    const int connections = std::clamp(request.connectionsPerServer, 1, 16);
    nlohmann::json options = ConfinementOptions();
    options["dir"] = folder;
    options["out"] = request.place.name;
    options["max-connection-per-server"] = std::to_string(connections);
    // A server on this computer is no faster over several connections, and
    // aria2 spent a third more CPU per byte splitting its file among them.
    if (IsAddressOnThisComputer(request.address))
        options["split"] = "1";
    if (const std::string referer = PlainReferer(request.referer); !referer.empty())
        options["referer"] = referer;
    if (!request.userAgent.empty() && IsPlainOptionValue(request.userAgent))
        options["user-agent"] = request.userAgent;
    return options;
}

SessionCheck CheckSessionText(std::string_view session, const std::string& downloadFolder) {
    SessionCheck check;
    std::vector<SessionTask> tasks;
    std::size_t start = 0;
    while (start < session.size()) {
        const std::size_t end = session.find('\n', start);
        const std::string_view line = session.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? session.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] != ' ' && line[0] != '\t') {
            tasks.emplace_back();
            CheckAddressLine(line, tasks.back());
        } else if (tasks.empty()) {
            // Options before any address would belong to nothing aria2 shows.
            check.keptAside.append(line).append("\n");
            continue;
        } else {
            CheckOptionLine(line, tasks.back(), downloadFolder);
        }
        // Checked for address and option lines alike; the orphan option lines above skip it, since
        // they are never loaded.
        if (HasControlByte(line))
            tasks.back().safe = false;
        tasks.back().text.append(line).append("\n");
    }
    // Tasks keep their order in both outputs; a task with no dir line is loaded without the link
    // check.
    for (const SessionTask& task : tasks)
        (task.safe && (task.dir.empty() || HasNoLinkBelow(task.dir, downloadFolder)) ? check.loaded
                                                                                     : check.keptAside) += task.text;
    return check;
}
