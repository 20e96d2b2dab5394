/*
 * Judges a file aria2 reports finished from its first bytes and its size. JudgeFileAt reads both
 * through one opened descriptor and passes them to JudgeFinishedFile, which refuses an empty file,
 * a markup document or torrent, and a file shorter than announced; FileVerdictReason gives the
 * text a refusal is shown with.
 */
#include "downloadengine/FinishedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// The text after a byte-order mark (UTF-8 or UTF-16) and white space.
std::string_view Content(std::string_view head) {
    for (std::string_view mark :
         {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF")})
        if (head.substr(0, mark.size()) == mark) {
            head.remove_prefix(mark.size());
            break;
        }
    while (!head.empty() && (head[0] == ' ' || head[0] == '\t' || head[0] == '\r' || head[0] == '\n' ||
                             head[0] == '\f' || head[0] == '\v'))
        head.remove_prefix(1);
    return head;
}

bool IsDocumentOrTorrent(std::string_view head) {
    const std::string_view content = Content(head);
    // Markup is looked for after any mark and white space, but the torrent start only at the raw
    // first byte.
    for (std::string_view start : {"<!doctype", "<html", "<head", "<body", "<?xml"})
        if (StartsWithNoCase(content, start))
            return true;
    return head.substr(0, 11) == "d8:announce";
}

}  // namespace

FileVerdict JudgeFinishedFile(std::string_view head, std::int64_t size, std::int64_t announced) {
    // The order decides: a 0-byte file is Empty, and an error page shorter than announced is
    // NotVideo, so it is refused rather than Short.
    if (size <= 0)
        return FileVerdict::Empty;
    if (IsDocumentOrTorrent(head))
        return FileVerdict::NotVideo;
    // Announced 0 means none was given; 900 bytes of 1000 announced is Short.
    if (announced > 0 && size < announced)
        return FileVerdict::Short;
    return FileVerdict::Video;
}

std::string FileVerdictReason(FileVerdict verdict) {
    switch (verdict) {
        case FileVerdict::Video: return {};
        case FileVerdict::Empty: return "网站返回了空文件";
        case FileVerdict::NotVideo: return "网站返回的不是视频文件";
        case FileVerdict::Short: return "网站返回的文件不完整";
    }
    return {};
}

FileVerdict JudgeFileAt(const std::string& path, std::int64_t announced) {
    // O_NOFOLLOW makes open fail on a symbolic link, and O_NONBLOCK keeps open from waiting on a
    // FIFO; both end as Empty.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return FileVerdict::Empty;
    struct stat info {};
    std::string head(kVerdictHeadBytes, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = ::read(fd, head.data(), head.size());
    ::close(fd);
    // got stays -1 when fstat fails or the file is not regular.
    if (got < 0)
        return FileVerdict::Empty;
    head.resize(static_cast<std::size_t>(got));
    return JudgeFinishedFile(head, info.st_size, announced);
}
