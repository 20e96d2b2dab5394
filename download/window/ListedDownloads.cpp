/*
 * Turns a list of downloads into the texts and ids the window needs: a label per state, progress
 * as a permille and a percent, a one-line summary of counts and speed, and the ids of finished
 * downloads.
 */
#include "download/window/ListedDownloads.h"

#include <algorithm>
#include <limits>

#include "download/engine/TaskRows.h"

// Complete and Error are settled; Waiting, Active, Paused and RetryWaiting are not.
bool IsSettled(ListedState state) { return state == ListedState::Complete || state == ListedState::Error; }

std::string ListedStateText(const ListedDownload& download) {
    switch (download.state) {
        case ListedState::Waiting: return "等待";
        case ListedState::Active: return "下载中";
        case ListedState::Paused: return "暂停";
        case ListedState::Complete: return "完成";
        case ListedState::Error: return download.reason.empty() ? "出错" : "出错：" + download.reason;
        case ListedState::RetryWaiting:
            // The attempt is shown as at least 1 and the wait as at least 0, so a missing or
            // negative value still reads sensibly.
            return "等待重试（第 " + std::to_string(std::max(download.attempt, 1)) + " 次，" +
                   std::to_string(std::max<std::int64_t>(download.retryInSeconds, 0)) + " 秒后）";
    }
    return {};
}

// Gives 0 to 1000, and complete wins over the sizes: 250 of 1000 bytes gives 250, an unknown size
// gives 0, and more than the size gives 1000.
int ReceivedPermille(std::int64_t receivedBytes, std::int64_t sizeBytes, bool complete) {
    if (complete)
        return 1000;
    if (sizeBytes <= 0 || receivedBytes <= 0)
        return 0;
    if (receivedBytes >= sizeBytes)
        return 1000;
    // Multiplying first could overflow on the numbers a hostile answer sends.
    return static_cast<int>(static_cast<long double>(receivedBytes) * 1000 / static_cast<long double>(sizeBytes));
}

std::string ProgressText(std::int64_t receivedBytes, std::int64_t sizeBytes, bool complete) {
    // With no known size it shows the bytes received, or nothing before the first byte.
    if (sizeBytes <= 0 && !complete)
        return receivedBytes > 0 ? FormatByteCount(receivedBytes) : std::string{};
    const int permille = ReceivedPermille(receivedBytes, sizeBytes, complete);
    // A permille of 257 reads "25.7%".
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%";
}

std::string DownloadSummaryText(const std::vector<ListedDownload>& downloads) {
    int active = 0, waiting = 0, paused = 0, complete = 0, failed = 0;
    // The speed is capped at the largest int64 instead of wrapping when huge values are summed.
    std::int64_t speed = 0;
    for (const ListedDownload& download : downloads) {
        active += download.state == ListedState::Active;
        // RetryWaiting is counted with waiting.
        waiting += download.state == ListedState::Waiting || download.state == ListedState::RetryWaiting;
        paused += download.state == ListedState::Paused;
        complete += download.state == ListedState::Complete;
        failed += download.state == ListedState::Error;
        // What the rows show: only a running file has a speed.
        if (download.state == ListedState::Active && download.bytesPerSecond > 0)
            speed += std::min(download.bytesPerSecond, std::numeric_limits<std::int64_t>::max() - speed);
    }
    return "共 " + std::to_string(downloads.size()) + " 个任务：下载中 " + std::to_string(active) + "，等待 " +
           std::to_string(waiting) + "，暂停 " + std::to_string(paused) + "，完成 " + std::to_string(complete) +
           "，出错 " + std::to_string(failed) + "；速度 " + FormatByteCount(speed) + "/s";
}

// Ids come out in list order.
std::vector<std::string> CompletedDownloadIds(const std::vector<ListedDownload>& downloads) {
    std::vector<std::string> ids;
    for (const ListedDownload& download : downloads)
        if (download.state == ListedState::Complete)
            ids.push_back(download.id);
    return ids;
}
