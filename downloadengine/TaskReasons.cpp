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
    {"status=404", "服务器上没有这个文件（404）"},
    {"status=401", "服务器要求登录（401）"},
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
    // aria2's error codes (its manual, EXIT STATUS), for words of no kind
    // above: JudgeFailure keeps the code beside them.
    {"[errorcode=1]", "下载出错（原因不明）"},
    {"[errorcode=2]", "连接超时"},
    {"[errorcode=3]", "服务器上没有这个文件（404）"},
    {"[errorcode=4]", "服务器上没有这个文件（404）"},
    {"[errorcode=5]", "下载速度过慢"},
    {"[errorcode=6]", "网络出错"},
    {"[errorcode=7]", "下载引擎已退出，下载未完成"},
    {"[errorcode=8]", "服务器不支持断点续传"},
    {"[errorcode=9]", "磁盘空间不足"},
    {"[errorcode=10]", "文件分块与控制文件不符"},
    {"[errorcode=11]", "同一个文件正在下载"},
    {"[errorcode=12]", "同一个种子正在下载"},
    {"[errorcode=13]", "同名文件已经存在"},
    {"[errorcode=14]", "无法重命名文件"},
    {"[errorcode=15]", "无法打开已有的文件"},
    {"[errorcode=16]", "无法建立下载文件"},
    {"[errorcode=17]", "读写文件出错"},
    {"[errorcode=18]", "无法建立下载文件夹"},
    {"[errorcode=19]", "找不到服务器（域名无法解析）"},
    {"[errorcode=20]", "无法读取 Metalink 文件"},
    {"[errorcode=21]", "FTP 命令出错"},
    {"[errorcode=22]", "服务器的回应无法识别"},
    {"[errorcode=23]", "服务器转向次数过多"},
    {"[errorcode=24]", "服务器要求登录（401）"},
    {"[errorcode=25]", "无法读取种子文件"},
    {"[errorcode=26]", "种子文件已损坏"},
    {"[errorcode=27]", "磁力链接无效"},
    {"[errorcode=28]", "下载选项有误"},
    {"[errorcode=29]", "服务器繁忙，请稍后再试"},
    {"[errorcode=30]", "下载引擎无法读懂请求"},
    {"[errorcode=32]", "文件校验失败"},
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

constexpr const char* kNoUri = " (No URI available.)";

// Whether some words of kReasons name the message's kind.
bool IsKnownReason(const std::string& message) { return ReasonInChinese(message) != message; }

std::string WithCode(const std::string& message, int errorCode) {
    return message + " [errorCode=" + std::to_string(errorCode) + "]";
}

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
                              std::int64_t doneBytes, const std::string& previousWords) {
    FailureJudgement judgement;
    judgement.words = message;
    const std::string lower = Lower(message);
    // aria2 says only that it ran out of addresses to try after the attempts
    // it makes itself: with a length announced and not reached, the server
    // cut the body short; else the cause of the attempt before, when one was
    // told, or the one its code names; else the connection failed.
    if (Has(lower, "no uri available")) {
        judgement.passing = true;
        std::string previous = previousWords;
        if (previous.size() >= std::string(kNoUri).size() &&
            previous.compare(previous.size() - std::string(kNoUri).size(), std::string::npos, kNoUri) == 0)
            previous.resize(previous.size() - std::string(kNoUri).size());
        if (totalBytes > 0 && doneBytes < totalBytes)
            judgement.words = std::string("Connection ended before the whole file came") + kNoUri;
        else if (!previous.empty() && IsKnownReason(previous) && !Has(Lower(previous), "no uri available"))
            judgement.words = previous + kNoUri;
        else if (errorCode > 1 && IsKnownReason(WithCode(message, errorCode)))
            judgement.words = WithCode(message, errorCode);
        else
            judgement.words = std::string("Failed to establish connection") + kNoUri;
        return judgement;
    }
    // Words of no known kind keep aria2's code, which the reason is read from.
    if (!IsKnownReason(message) && IsKnownReason(WithCode(message, errorCode)))
        judgement.words = WithCode(message, errorCode);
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
