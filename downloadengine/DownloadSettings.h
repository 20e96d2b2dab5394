#pragma once
// The download settings, shared by the download window (which edits them)
// and the components (which read them for every file). An INI file in the
// config home, UTF-8:
//
//   [downloads]
//   Folder=               ; empty: the user's download folder
//   MaxConcurrent=3       ; files downloaded at once
//   ConnectionsPerServer=4
//   RpcAddress=           ; an aria2 already running, e.g. http://127.0.0.1:6800/jsonrpc
//   RpcSecret=
//   SpeedLimit=0          ; KB/s for all downloads together; 0: none
//   Notices=1             ; a desktop notice when a title's files are done

#include <string>

struct DownloadSettings {
    std::string folder;
    int maxConcurrent = 3;
    int connectionsPerServer = 4;
    std::string rpcAddress;
    std::string rpcSecret;
    int speedLimitKiB = 0;  // 0 to kMaxSpeedLimitKiB; 0: no limit
    bool notices = true;
};

constexpr int kMaxSpeedLimitKiB = 1000000;

// <config home>/墨川手机视频/downloads.ini
std::string DownloadSettingsPath();

// Missing file or keys keep the defaults; numbers out of range are clamped
// (1 to 16 each, the speed limit 0 to kMaxSpeedLimitKiB).
DownloadSettings ReadDownloadSettings(const std::string& path = DownloadSettingsPath());
// Written whole to a temporary file and renamed over the old one.
bool WriteDownloadSettings(const DownloadSettings& settings, const std::string& path = DownloadSettingsPath());

// The speed limit as aria2's max-overall-download-limit takes it: bytes a
// second, "0" for none.
std::string OverallDownloadLimit(const DownloadSettings& settings);

// The folder the settings name, else the user's download folder.
std::string ChosenDownloadFolder(const DownloadSettings& settings);
