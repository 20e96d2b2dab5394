#include "downloadengine/TaskReasons.h"

#include <algorithm>
#include <cctype>

namespace {

struct Reason {
    const char* part;  // lower case, found anywhere in the message
    const char* chinese;
};

// The first match wins: the more telling causes come before the general
// ones. Together they cover every message aria2 1.36 ends a download with.
const Reason kReasons[] = {
    {"connection refused", "连接被拒绝"},
    {"connection reset", "连接被服务器中断"},
    {"connection ended before", "服务器没有送完文件就断开了连接"},
    {"got eof", "服务器没有送完文件就断开了连接"},
    {"timed out", "连接超时"},
    {"timeout", "连接超时"},
    {"too slow", "下载速度过慢"},
    {"name or service not known", "找不到服务器（域名无法解析）"},
    {"temporary failure in name resolution", "找不到服务器（域名无法解析）"},
    {"could not resolve", "找不到服务器（域名无法解析）"},
    {"name resolution", "找不到服务器（域名无法解析）"},
    {"network is unreachable", "网络不通"},
    {"no route to host", "网络不通"},
    {"status=403", "服务器拒绝访问（403）"},
    {"status=410", "服务器上的文件已被删除（410）"},
    {"status=5", "服务器出错，请稍后再试"},
    {"status=4", "服务器拒绝了请求"},
    {"404", "服务器上没有这个文件（404）"},
    {"resource not found", "服务器上没有这个文件（404）"},
    {"not found", "服务器上没有这个文件（404）"},
    {"403", "服务器拒绝访问（403）"},
    {"forbidden", "服务器拒绝访问（403）"},
    {"authorization failed", "服务器要求登录（401）"},
    {"no space left", "磁盘空间不足"},
    {"not enough disk space", "磁盘空间不足"},
    {"permission denied", "没有写入下载文件夹的权限"},
    {"file already exists", "同名文件已经存在"},
    {"exists, but", "同名文件已经存在"},
    {"already exists", "同名文件已经存在"},
    {"too many redirects", "服务器转向次数过多"},
    {"redirect", "服务器转向出错"},
    {"invalid range header", "服务器不支持断点续传"},
    {"failed to resume", "服务器不支持断点续传"},
    {"resume", "服务器不支持断点续传"},
    {"could not create directory", "无法建立下载文件夹"},
    {"failed to make the directory", "无法建立下载文件夹"},
    {"failed to open", "无法打开下载文件"},
    {"failed to write", "无法写入下载文件"},
    {"failed to read", "无法读取下载文件"},
    {"i/o error", "读写文件出错"},
    {"checksum", "文件校验失败"},
    {"size mismatch", "文件大小与服务器所说的不符"},
    {"invalid uri", "下载地址无效"},
    {"unsupported", "不支持的下载地址"},
    {"response header", "服务器的回应无法识别"},
    {"bad response", "服务器的回应无法识别"},
    {"http", "服务器的回应无法识别"},
    {"no uri available", "连接失败"},
    {"download aborted", "下载被中止"},
    {"shut down", "下载引擎已退出，下载未完成"},
};

std::string Lower(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool Has(const std::string& lower, const char* part) { return lower.find(part) != std::string::npos; }

// aria2's error codes (its manual, EXIT STATUS) of failures that may pass.
bool IsPassingCode(int code) {
    switch (code) {
        case 2:   // timeout
        case 5:   // too slow
        case 6:   // network problem
        case 11:  // the same file still being written by a task on its way out
        case 19:  // name resolution failed: the network is down, often
        case 29:  // 503, the server overloaded or in maintenance
            return true;
        default: return false;
    }
}

}  // namespace

std::string ReasonInChinese(const std::string& message) {
    const std::string lower = Lower(message);
    for (const Reason& reason : kReasons)
        if (Has(lower, reason.part))
            return reason.chinese;
    return message;
}

FailureJudgement JudgeFailure(int errorCode, const std::string& message, std::int64_t totalBytes,
                              std::int64_t doneBytes) {
    FailureJudgement judgement;
    judgement.words = message;
    const std::string lower = Lower(message);
    // aria2 says only that it ran out of addresses to try after the attempts
    // it makes itself: with a length announced and not reached, the server
    // cut the body short; before any byte, the connection failed.
    if (Has(lower, "no uri available")) {
        judgement.passing = true;
        judgement.words = totalBytes > 0 && doneBytes < totalBytes
                              ? "Connection ended before the whole file came (No URI available.)"
                              : "Failed to establish connection (No URI available.)";
        return judgement;
    }
    judgement.passing = IsPassingCode(errorCode) || Has(lower, "connection refused") ||
                        Has(lower, "connection reset") || Has(lower, "timed out") || Has(lower, "timeout") ||
                        Has(lower, "got eof") || Has(lower, "status=5") || Has(lower, "network is unreachable") ||
                        Has(lower, "no route to host") || Has(lower, "connection ended before");
    // Whatever the code says, these will not pass by waiting.
    if (Has(lower, "status=403") || Has(lower, "status=404") || Has(lower, "status=410") || Has(lower, "not found") ||
        Has(lower, "no space left") || Has(lower, "not enough disk space") || Has(lower, "permission denied"))
        judgement.passing = false;
    return judgement;
}
