#pragma once
// What the download window says of a download's time left.

#include <cstdint>
#include <string>

#include "downloadengine/DownloadRecord.h"

// Remaining time at the current speed as "1:05:09" or "4:05"; empty when
// unknown (no speed or no size) or not downloading.
std::string FormatRecordTimeLeft(const DownloadRecord& record);
