#pragma once
// Files of any size whose bytes follow from their address alone, so a test
// can check every byte a download wrote without the site keeping the file,
// and the byte ranges and rates the site serves them with.

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes [offset, offset + count) of the file served at `path`.
void FillFileBytes(const std::string& path, std::uint64_t offset, char* out, std::size_t count);
std::string FileBytes(const std::string& path, std::uint64_t offset, std::size_t count);

// The JPEG picture grown to `size` bytes with comment segments right after
// its start marker, their bytes made from `path`, as FillFileBytes makes a
// file's: a decoder skips them, so the picture shows as before. A picture
// already that large, or no JPEG, stays as it is; one that cannot reach
// `size` exactly (a segment holds at least its 4 bytes of marker and length)
// stops a few bytes short.
std::string PadJpeg(const std::string& jpeg, std::uint64_t size, const std::string& path);

// "4096", "32k", "2m", "1g" (binary multiples, either case) as a number of
// bytes; 0 when the text is no such count.
std::uint64_t ParseByteCount(const std::string& text);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};
enum class RangeAnswer {
    Whole,          // no Range header, or one the server may ignore (several ranges, malformed)
    Part,           // 206 with *part
    Unsatisfiable,  // 416: the range starts past the end
};
// What a GET with this Range header value gets from a body of `size` bytes.
RangeAnswer ChooseRange(const std::string& rangeHeader, std::uint64_t size, ByteRange* part);
