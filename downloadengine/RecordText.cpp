/*
 * Turns a download's remaining bytes and current speed into a clock-style time left for the
 * download window.
 */
#include "downloadengine/RecordText.h"

#include <algorithm>
#include <cstdio>

std::string FormatRecordTimeLeft(const DownloadRecord& record) {
    if (record.state != DownloadState::Active || record.bytesPerSecond <= 0 || record.totalBytes <= 0 ||
        record.doneBytes > record.totalBytes)
        return {};
    // Numbers come from whoever answers: round up without overflowing.
    const std::int64_t left = record.totalBytes - std::max<std::int64_t>(record.doneBytes, 0);
    // Rounds up by hand: 1000 bytes left at 300 per second is 3 s with 100 over, so 4 s, shown as
    // "0:04"; 3725 s is shown as "1:02:05".
    const std::int64_t seconds = left / record.bytesPerSecond + (left % record.bytesPerSecond != 0 ? 1 : 0);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}
