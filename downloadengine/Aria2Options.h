#pragma once
// What may be handed to aria2. aria2 keeps every task's options in its
// session file, one "name=value" line each, and reads that file back at its
// next start: a line break inside a value would add options of the site's
// choosing (another folder, overwriting). So no value ever holds a control
// byte, and a session file is checked before aria2 is given it.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "downloadengine/DownloadPlace.h"

// No byte below 0x20 and no 0x7F.
bool IsPlainOptionValue(std::string_view value);

// The referer as aria2 may send it: a plain http:// or https:// address
// (scheme in lower case); anything else is dropped (empty).
std::string PlainReferer(std::string_view referer);

// Whether path lies in folder or below it, judged on the text alone: both
// absolute, no "." or ".." parts, no doubled slashes.
bool IsPathInside(std::string_view path, std::string_view folder);

// Whether name can be a file's whole name: a SafePathPart that does not end
// in ".aria2" (aria2's control files), nothing else.
bool IsPlainFileName(std::string_view name);

// The options that keep aria2 to one plain file per download, whatever the
// server answers: no metalink or torrent followed (which would start tasks
// and name files of the site's choosing), no peers, no file overwritten or
// renamed. Given to aria2 at its start and to every task.
const nlohmann::json& ConfinementOptions();

// Whether every folder of path from folder down (path itself included) is a
// real folder or does not exist yet, looked at with lstat: a symbolic link
// there would carry the files elsewhere. False outside folder.
bool HasNoLinkBelow(const std::string& path, const std::string& folder);

// What one download asks of aria2.
struct DownloadAsked {
    std::string address;
    DownloadPlace place;
    std::string referer;
    std::string userAgent;
    int connectionsPerServer = 4;
};

// The options of aria2.addUri for the download, the confinement among them;
// none when any value would be unsafe (its folder not absolute, its name
// missing or not a plain file name, a control byte anywhere). A referer that is not a plain web address, or a user agent
// with a control byte, is left out and the download goes on without it.
std::optional<nlohmann::json> DownloadOptions(const DownloadAsked& request);

// A session file split in two: the tasks aria2 may load, and the rest, kept
// aside and never loaded. A task is loaded only when its addresses are plain
// download addresses and it carries nothing but the options this program
// sets, each safe: its folder inside downloadFolder and reached through no
// symbolic link (the one place the check looks at the disk), its name
// plain, and the confinement options as the program sets them.
struct SessionCheck {
    std::string loaded;
    std::string keptAside;
};
SessionCheck CheckSessionText(std::string_view session, const std::string& downloadFolder);
