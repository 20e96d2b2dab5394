/*
 * Reads and writes the download settings as a small INI file, and derives two values from them for
 * aria2 and the window. Reading starts from the struct's defaults and lets each recognised key
 * override one field, so missing or bad entries keep the defaults. Writing always emits every key
 * under one section and replaces the file whole, with mode 0600. OneLine keeps each written value
 * on its own line, so the file reads back key by key.
 */
#include "downloadengine/DownloadSettings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/DataHome.h"
#include "platform/ReplaceFile.h"

namespace {

// Strips spaces, tabs and the carriage return that getline leaves on a file with CRLF endings; an
// all-blank string becomes empty.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole text must parse as a decimal integer. "20" gives 16 and "-3" gives 1, while "", "4x",
// "+2" or a value past long long's range give the fallback.
int ClampedNumber(const std::string& text, int fallback, int low = 1, int high = 16) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return fallback;
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

// Carriage returns and newlines become spaces, so a folder or secret holding one cannot start a
// second key line, such as "Folder=", when the file is read back.
std::string OneLine(const std::string& text) {
    std::string line = text;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

}  // namespace

std::string DownloadSettingsPath() { return ProgramFolderIn(UserConfigHome()) + "/downloads.ini"; }

DownloadSettings ReadDownloadSettings(const std::string& path) {
    DownloadSettings settings;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        // Only the first "=" splits the line, so a value may itself hold "="; a later line with
        // the same key overrides an earlier one.
        const std::size_t equals = line.find('=');
        // Comment and section lines are skipped even when they hold an "=".
        if (equals == std::string::npos || line.empty() || line[0] == ';' || line[0] == '[')
            continue;
        const std::string key = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        // Each numeric fallback is the value held so far, so an unparsable line keeps the earlier
        // value or the default; for Notices, any value but "0", even an empty one, turns notices
        // on.
        if (key == "Folder")
            settings.folder = value;
        else if (key == "MaxConcurrent")
            settings.maxConcurrent = ClampedNumber(value, settings.maxConcurrent);
        else if (key == "ConnectionsPerServer")
            settings.connectionsPerServer = ClampedNumber(value, settings.connectionsPerServer);
        else if (key == "RpcAddress")
            settings.rpcAddress = value;
        else if (key == "RpcSecret")
            settings.rpcSecret = value;
        else if (key == "SpeedLimit")
            settings.speedLimitKiB = ClampedNumber(value, settings.speedLimitKiB, 0, kMaxSpeedLimitKiB);
        else if (key == "Notices")
            settings.notices = value != "0";
    }
    return settings;
}

bool WriteDownloadSettings(const DownloadSettings& settings, const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ostringstream text;
    text << "[downloads]\n"
         << "Folder=" << OneLine(settings.folder) << "\n"
         << "MaxConcurrent=" << settings.maxConcurrent << "\n"
         << "ConnectionsPerServer=" << settings.connectionsPerServer << "\n"
         << "RpcAddress=" << OneLine(settings.rpcAddress) << "\n"
         << "RpcSecret=" << OneLine(settings.rpcSecret) << "\n"
         << "SpeedLimit=" << std::clamp(settings.speedLimitKiB, 0, kMaxSpeedLimitKiB) << "\n"
         << "Notices=" << (settings.notices ? 1 : 0) << "\n";
    // The file may hold the secret of the user's own aria2: private from
    // the moment it exists.
    return ReplaceFileAtomically(path, text.str(), 0600);
}

// Clamped again so an out-of-range value set in code never reaches aria2: 500 KiB gives "512000",
// and 0 gives "0", meaning no limit.
std::string OverallDownloadLimit(const DownloadSettings& settings) {
    return std::to_string(static_cast<long long>(std::clamp(settings.speedLimitKiB, 0, kMaxSpeedLimitKiB)) * 1024);
}

// Only an absolute path counts: an empty or relative folder, such as "Videos", falls back to the
// user's download folder.
std::string ChosenDownloadFolder(const DownloadSettings& settings) {
    if (!settings.folder.empty() && settings.folder[0] == '/')
        return settings.folder;
    return UserDownloadFolder();
}
