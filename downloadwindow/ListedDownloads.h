#pragma once
// A download as the download window lists it: one file the user handed
// over, with what the store knows of it and the engine's figures. Plain
// values, so the tree, the notices and their tests need nothing else.

#include <cstdint>
#include <string>
#include <vector>

#include "downloadengine/DownloadRecord.h"

enum class ListedState { Waiting, Active, Paused, Complete, Error, RetryWaiting };

struct ListedDownload {
    std::string id;       // the download's own id, stable across updates
    std::string title;    // the title it belongs to (UTF-8)
    std::string batch;    // the hand-off that brought it, with its siblings
    std::string episode;  // the item's name, "第01集"
    int episodeOrder = 0;
    ListedState state = ListedState::Waiting;
    std::int64_t receivedBytes = 0;  // on disk, also while waiting or paused
    std::int64_t sizeBytes = 0;      // 0: not known yet
    std::int64_t bytesPerSecond = 0;
    std::string reason;       // why it failed or waits, in Chinese
    std::string engineWords;  // the engine's own message behind the reason
    int attempt = 0;          // of an automatic retry, from 1
    std::int64_t retryInSeconds = 0;
    std::string path;  // the file on disk
    std::string address;
    // Complete, and handed over again since the window's process began:
    // nothing was fetched for it ("已下载").
    bool handedAgain = false;

    bool operator==(const ListedDownload&) const = default;
};

// A download of the store as the window lists it: the reason in Chinese
// with the engine's own words beside it, the wait before a retry counted
// from now, files grouped by their title's folder.
ListedDownload ListDownload(const DownloadRecord& record, std::int64_t now, bool handedAgain);

// Complete and Error end a file's download until the user acts again.
bool IsSettled(ListedState state);

// "等待", "下载中", "暂停", "完成" ("已下载"), "出错：" and the reason, or
// "等待重试（第 2 次，30 秒后）".
std::string ListedStateText(const ListedDownload& download);

// Per mille of the size received: 1000 once complete, 0 with no size known.
int ReceivedPermille(std::int64_t receivedBytes, std::int64_t sizeBytes, bool complete);

// What the progress column shows: the percentage "42.5%" wherever the size is
// known, whether the file runs, waits or is paused; without a size, the bytes
// on disk; nothing for a file that has none yet.
std::string ProgressText(std::int64_t receivedBytes, std::int64_t sizeBytes, bool complete);

// "共 8 个任务：下载中 2，等待 3，暂停 0，完成 2，出错 1；速度 1.5 MB/s", the
// speed being the sum of the files' own.
std::string DownloadSummaryText(const std::vector<ListedDownload>& downloads);

// What "清除已完成" takes out of the list: the complete downloads (their files
// stay on disk).
std::vector<std::string> CompletedDownloadIds(const std::vector<ListedDownload>& downloads);
