#pragma once
// The files a download writes and may later delete. A name is chosen free
// before it is handed over, and the only file ever deleted is the one the
// store recorded for a download, inside the download folder, never a path
// aria2 (or whoever answers on its port) reports.

#include <string>
#include <utility>
#include <vector>

#include "downloadengine/DownloadPlace.h"

// name itself when nothing lies at folder/name (not even a link or aria2's
// control file beside it) and no task claims that path; else the first free
// "<stem>.1<ext>", "<stem>.2<ext>", … Empty when none of the first 10 000 is.
std::string FreeFileName(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& claimedPaths);

// The file name aria2 would give an address without a name of ours: its last
// path part, %-escapes decoded, made a plain file name; empty when none.
std::string AddressFileName(std::string_view address);

// Removes path and its control file, when path is a regular file (not a
// link) whose every folder from downloadFolder down is a real folder.
// Whether the file is gone.
bool DeleteTaskFile(const std::string& path, const std::string& downloadFolder);
