#pragma once
// Which desktop notices an update of the downloads calls for. The files of a
// title handed over together (one batch) end together in one notice: when
// the last of them is settled (complete or failed), one notice per title
// says so, "东方谜案：6 个文件已下载完成", or with failures
// "东方谜案：4 个文件已下载完成，2 个文件下载失败" and the failed files named in
// its body. Never one per file.
//
// A notice is due only where this update settled a file: one present before
// in a state that was not settled. The states before are those the store
// recorded, so a notice comes once across polls and restarts: a batch that
// was already settled when the watcher last wrote the store is not
// announced again. 重试 makes a file unsettled again, so the batch is
// announced anew when it settles after it.

#include <string>
#include <vector>

#include "download/window/ListedDownloads.h"

struct DownloadNotice {
    std::string title;
    int completed = 0;
    int failed = 0;
    std::string summary;  // one line, plain text
    std::string body;     // the failed files with their reasons; plain text
    std::string folder;   // the title's folder, for the notice's action
};

std::vector<DownloadNotice> NoticesForUpdate(const std::vector<ListedDownload>& before,
                                             const std::vector<ListedDownload>& after);
