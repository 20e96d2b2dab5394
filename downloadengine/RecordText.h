#pragma once
// What the download window says of a download: its state in words and its
// time left.

#include <cstdint>
#include <string>

#include "downloadengine/DownloadRecord.h"

// "等待", "下载中", "暂停", "完成" ("已下载" when it was handed over again
// and nothing was fetched), "出错：" and the reason in Chinese, or
// "等待重试（第 N 次，M 秒后）".
std::string DownloadStateText(const DownloadRecord& record, std::int64_t now, bool handedAgain);

// Remaining time at the current speed as "1:05:09" or "4:05"; empty when
// unknown (no speed or no size) or not downloading.
std::string FormatRecordTimeLeft(const DownloadRecord& record);
