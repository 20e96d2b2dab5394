#include "downloadengine/RecordText.h"

#include <algorithm>
#include <cstdio>

#include "downloadengine/TaskReasons.h"

std::string DownloadStateText(const DownloadRecord& record, std::int64_t now, bool handedAgain) {
    switch (record.state) {
        case DownloadState::Waiting: return "等待";
        case DownloadState::Active: return "下载中";
        case DownloadState::Paused: return "暂停";
        case DownloadState::Complete: return handedAgain ? "已下载" : "完成";
        case DownloadState::Failed: return record.reason.empty() ? "出错" : "出错：" + ReasonInChinese(record.reason);
        case DownloadState::RetryWaiting:
            return "等待重试（第 " + std::to_string(std::max(record.attempts, 1)) + " 次，" +
                   std::to_string(std::max<std::int64_t>(record.retryAt - now, 0)) + " 秒后）";
    }
    return {};
}

std::string FormatRecordTimeLeft(const DownloadRecord& record) {
    if (record.state != DownloadState::Active || record.bytesPerSecond <= 0 || record.totalBytes <= 0 ||
        record.doneBytes > record.totalBytes)
        return {};
    // Numbers come from whoever answers: round up without overflowing.
    const std::int64_t left = record.totalBytes - std::max<std::int64_t>(record.doneBytes, 0);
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
