#include "downloadengine/TaskReasons.h"

#include <algorithm>
#include <cctype>

namespace {

struct Reason {
    const char* part;  // lower case, found anywhere in the message
    const char* chinese;
};

// The first match wins: the more telling causes come before the general ones.
const Reason kReasons[] = {
    {"connection refused", "连接被拒绝"},
    {"connection reset", "连接被服务器中断"},
    {"timed out", "连接超时"},
    {"timeout", "连接超时"},
    {"name or service not known", "找不到服务器（域名无法解析）"},
    {"temporary failure in name resolution", "找不到服务器（域名无法解析）"},
    {"could not resolve", "找不到服务器（域名无法解析）"},
    {"network is unreachable", "网络不通"},
    {"no route to host", "网络不通"},
    {"404", "服务器上没有这个文件（404）"},
    {"resource not found", "服务器上没有这个文件（404）"},
    {"not found", "服务器上没有这个文件（404）"},
    {"403", "服务器拒绝访问（403）"},
    {"forbidden", "服务器拒绝访问（403）"},
    {"no space left", "磁盘空间不足"},
    {"not enough disk space", "磁盘空间不足"},
    {"permission denied", "没有写入下载文件夹的权限"},
    {"file already exists", "同名文件已经存在"},
    {"too many redirects", "服务器转向次数过多"},
    {"invalid range header", "服务器不支持断点续传"},
    {"failed to resume", "服务器不支持断点续传"},
};

}  // namespace

std::string ReasonInChinese(const std::string& message) {
    std::string lower = message;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Reason& reason : kReasons)
        if (lower.find(reason.part) != std::string::npos)
            return reason.chinese;
    return message;
}
