/*
 * Turns store records into plain ListedDownload values and derives from them what the window
 * shows: the state words, the progress percentage, the summary line and the ids that 清除已完成
 * removes. ListDownload is the only place where the clock and the hand-off flag enter. The other
 * functions read only the listed values, so they work on whatever list they are given.
 */
#include "downloadwindow/ListedDownloads.h"

#include <algorithm>
#include <limits>

#include "downloadengine/TaskReasons.h"
#include "downloadengine/TaskRows.h"

namespace {

// The first number in an item's name ("第12集" → 12): episodes handed over
// in any order list as the site numbers them.
int EpisodeNumber(const std::string& item) {
    // Only the first run of digits counts: "第12集 part 3" gives 12, and a name with no digit gives
    // 0.
    const std::size_t first = item.find_first_of("0123456789");
    if (first == std::string::npos)
        return 0;
    int number = 0;
    for (std::size_t i = first; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i)
        number = std::min(number * 10 + (item[i] - '0'), 1000000);
    return number;
}

ListedState ListedStateOf(DownloadState state) {
    switch (state) {
        case DownloadState::Waiting: return ListedState::Waiting;
        case DownloadState::Active: return ListedState::Active;
        case DownloadState::Paused: return ListedState::Paused;
        case DownloadState::Complete: return ListedState::Complete;
        case DownloadState::Failed: return ListedState::Error;
        case DownloadState::RetryWaiting: return ListedState::RetryWaiting;
    }
    // Reached only for a value outside the enum's named members; such a record lists as waiting.
    return ListedState::Waiting;
}

}  // namespace

ListedDownload ListDownload(const DownloadRecord& record, std::int64_t now, bool handedAgain) {
    ListedDownload listed;
    listed.id = std::to_string(record.id);
    // A download handed over without a title is listed under its folder's name.
    listed.title = record.title.empty() ? record.folder.substr(record.folder.rfind('/') + 1) : record.title;
    // The store keeps no hand-off of its own: the files of a title's folder
    // settle together.
    listed.batch = record.folder;
    listed.episode = record.name;
    // The item's name is preferred for ordering; an empty item falls back to the display name.
    listed.episodeOrder = EpisodeNumber(record.item.empty() ? record.name : record.item);
    listed.state = ListedStateOf(record.state);
    // Negative byte counts clamp to 0, so sizes and progress never show below zero.
    listed.receivedBytes = std::max<std::int64_t>(record.doneBytes, 0);
    listed.sizeBytes = std::max<std::int64_t>(record.totalBytes, 0);
    // Speed is zeroed for every state but Active, so a paused or finished record's last speed
    // neither shows nor counts in the summary.
    listed.bytesPerSecond = record.state == DownloadState::Active ? record.bytesPerSecond : 0;
    if (!record.reason.empty()) {
        listed.reason = ReasonInChinese(record.reason);
        listed.engineWords = record.reason;
    }
    listed.attempt = record.attempts;
    // The countdown is retryAt minus now, floored at 0: retryAt 130 with now 100 gives 30, and
    // once the time has passed it gives 0.
    listed.retryInSeconds = record.state == DownloadState::RetryWaiting
                                ? std::max<std::int64_t>(record.retryAt - now, 0)
                                : 0;
    listed.path = record.Path();
    listed.address = record.address;
    // Only a complete record can be handed again, so a file handed over again while still running
    // keeps its usual state text.
    listed.handedAgain = handedAgain && record.state == DownloadState::Complete;
    return listed;
}

bool IsSettled(ListedState state) { return state == ListedState::Complete || state == ListedState::Error; }

std::string ListedStateText(const ListedDownload& download) {
    switch (download.state) {
        case ListedState::Waiting: return "等待";
        case ListedState::Active: return "下载中";
        case ListedState::Paused: return "暂停";
        case ListedState::Complete: return download.handedAgain ? "已下载" : "完成";
        case ListedState::Error: return download.reason.empty() ? "出错" : "出错：" + download.reason;
        case ListedState::RetryWaiting:
            // An attempt of 0 still reads "第 1 次", and a negative wait reads 0 seconds.
            return "等待重试（第 " + std::to_string(std::max(download.attempt, 1)) + " 次，" +
                   std::to_string(std::max<std::int64_t>(download.retryInSeconds, 0)) + " 秒后）";
    }
    return {};
}

// Complete wins even when the size was never known.
int ReceivedPermille(std::int64_t receivedBytes, std::int64_t sizeBytes, bool complete) {
    if (complete)
        return 1000;
    if (sizeBytes <= 0 || receivedBytes <= 0)
        return 0;
    // Receiving more than the size caps at 1000; otherwise the quotient truncates, so 999 of 1000
    // bytes gives 999 and never rounds up to 1000 before the file is done.
    if (receivedBytes >= sizeBytes)
        return 1000;
    // Multiplying first could overflow on the numbers a hostile answer sends.
    return static_cast<int>(static_cast<long double>(receivedBytes) * 1000 / static_cast<long double>(sizeBytes));
}

std::string ProgressText(std::int64_t receivedBytes, std::int64_t sizeBytes, bool complete) {
    // With no size and not complete, the bytes received are shown, or nothing when none have come.
    if (sizeBytes <= 0 && !complete)
        return receivedBytes > 0 ? FormatByteCount(receivedBytes) : std::string{};
    const int permille = ReceivedPermille(receivedBytes, sizeBytes, complete);
    // The per mille splits into whole and tenth digits: 425 gives "42.5%", 1000 gives "100.0%".
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%";
}

std::string DownloadSummaryText(const std::vector<ListedDownload>& downloads) {
    int active = 0, waiting = 0, paused = 0, complete = 0, failed = 0;
    std::int64_t speed = 0;
    for (const ListedDownload& download : downloads) {
        active += download.state == ListedState::Active;
        // RetryWaiting counts under 等待, so the five counts always add up to the list's size.
        waiting += download.state == ListedState::Waiting || download.state == ListedState::RetryWaiting;
        paused += download.state == ListedState::Paused;
        complete += download.state == ListedState::Complete;
        failed += download.state == ListedState::Error;
        // What the rows show: only a running file has a speed.
        if (download.state == ListedState::Active && download.bytesPerSecond > 0)
            speed += std::min(download.bytesPerSecond, std::numeric_limits<std::int64_t>::max() - speed);
    }
    // The speed total was clamped at the largest int64 while adding, so the sum cannot wrap around
    // to a negative figure.
    return "共 " + std::to_string(downloads.size()) + " 个任务：下载中 " + std::to_string(active) + "，等待 " +
           std::to_string(waiting) + "，暂停 " + std::to_string(paused) + "，完成 " + std::to_string(complete) +
           "，出错 " + std::to_string(failed) + "；速度 " + FormatByteCount(speed) + "/s";
}

// The ids keep the order of the list they come from.
std::vector<std::string> CompletedDownloadIds(const std::vector<ListedDownload>& downloads) {
    std::vector<std::string> ids;
    for (const ListedDownload& download : downloads)
        if (download.state == ListedState::Complete)
            ids.push_back(download.id);
    return ids;
}
