#pragma once
// Whether a file aria2 calls finished is what was asked for: a video. A site
// may answer a video's address with an error page, an empty body, a
// metalink or a torrent; none of them is kept as the video.

#include <cstdint>
#include <string>
#include <string_view>

enum class FileVerdict {
    Video,     // kept: 完成
    Empty,     // no byte at all
    NotVideo,  // an HTML or XML document, or a torrent
    Short,     // fewer bytes than the server announced: goes on later
};

// How many first bytes JudgeFinishedFile needs to see.
inline constexpr std::size_t kVerdictHeadBytes = 512;

// head: the file's first bytes (up to kVerdictHeadBytes); size: its length;
// announced: the length the server gave (0: none).
FileVerdict JudgeFinishedFile(std::string_view head, std::int64_t size, std::int64_t announced);

// The reason a refused file is 出错 with, in Chinese; empty for Video.
std::string FileVerdictReason(FileVerdict verdict);

// Reads the first bytes and the size of the regular file at path (never
// through a symbolic link) and judges it; Empty when there is none.
FileVerdict JudgeFileAt(const std::string& path, std::int64_t announced);
