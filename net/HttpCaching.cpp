#include "net/HttpCaching.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <set>

namespace {

std::string Lower(std::string text) {
    // Each byte goes through unsigned char so tolower never sees a negative value for bytes above
    // 0x7f.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only spaces and tabs are cut at the front, but CR and LF are cut at the end too, so a value
// still holding its line end trims to its text; an all-blank string gives empty.
std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// The header lines of the block, status line left out, line ends removed.
std::vector<std::string> HeaderLines(const std::string& block) {
    std::vector<std::string> lines;
    // Starting after the first newline skips the status line. A block with no newline, or nothing
    // after it, gives no lines, and the first empty line ends the walk so nothing past the header
    // block is read.
    size_t at = block.find('\n');
    while (at != std::string::npos && at + 1 < block.size()) {
        const size_t end = block.find('\n', at + 1);
        std::string line = block.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        lines.push_back(std::move(line));
        at = end;
    }
    return lines;
}

std::string NameOf(const std::string& line) {
    // A line without a colon gets the empty name.
    const size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : Lower(Trim(line.substr(0, colon)));
}

std::optional<std::int64_t> HttpDate(const std::optional<std::string>& value) {
    if (!value || value->empty())
        return std::nullopt;
    const time_t parsed = curl_getdate(value->c_str(), nullptr);
    // curl_getdate gives -1 for text it cannot read, so that counts as no date.
    if (parsed < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(parsed);
}

// A count of seconds as HTTP writes one (digits only); a count too large
// for the type stands for the largest one.
std::optional<std::int64_t> ReadSeconds(const std::string& text) {
    // Digits only, so "-5", "+5" and " 5" are refused while "007" reads as 7; twenty nines
    // overflow and give the largest value instead of failing.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<std::int64_t>::max();
    return end == text.data() + text.size() ? std::optional(seconds) : std::nullopt;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // On overflow the sum saturates toward the sign of b, so max + 1 stays max.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t SaturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // Overflow while subtracting a negative b means the true result is above max.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

// Whether a Vary value names a request header other than Accept-Encoding:
// the program sends the same header lines on every fetch but that one, and
// a cache that does not keep the request's headers cannot tell the rest.
bool VariesOnMoreThanEncoding(const std::optional<std::string>& vary) {
    if (!vary)
        return false;
    size_t at = 0;
    for (;;) {
        const size_t comma = vary->find(',', at);
        // Items are trimmed and lowercased, and empty ones (as in ", ,") are skipped.
        // "Accept-Encoding, User-Agent" gives true at its second item; "*" also gives true.
        const std::string name = Lower(Trim(vary->substr(at, comma == std::string::npos ? comma : comma - at)));
        if (!name.empty() && name != "accept-encoding")
            return true;
        if (comma == std::string::npos)
            return false;
        at = comma + 1;
    }
}

// maxAge absent means no max-age was sent, which differs from max-age=0.
struct CacheControl {
    bool noStore = false;
    bool noCache = false;
    std::optional<std::int64_t> maxAge;
};

CacheControl ReadCacheControl(const std::string& block) {
    CacheControl control;
    for (const std::string& line : HeaderLines(block)) {
        if (NameOf(line) != "cache-control" && NameOf(line) != "pragma")
            continue;
        std::string value = Lower(line.substr(line.find(':') + 1));
        size_t at = 0;
        while (at <= value.size()) {
            const size_t comma = value.find(',', at);
            const std::string directive = Trim(value.substr(at, comma == std::string::npos ? comma : comma - at));
            if (directive == "no-store")
                control.noStore = true;
            else if (directive.starts_with("no-cache"))
                control.noCache = true;
            else if (directive.starts_with("max-age="))
                control.maxAge = ReadSeconds(directive.substr(8)).value_or(0);
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
    }
    return control;
}

}  // namespace

int ResponseStatus(const std::string& headerBlock) {
    // "HTTP/1.1 304 Not Modified" has its first space at 8, digits at 9 to 11, giving 304;
    // anything without three digits there gives 0.
    if (!headerBlock.starts_with("HTTP/"))
        return 0;
    const size_t space = headerBlock.find(' ');
    if (space == std::string::npos || space + 4 > headerBlock.size())
        return 0;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(headerBlock[i])))
            return 0;
        status = status * 10 + (headerBlock[i] - '0');
    }
    return status;
}

std::optional<std::string> HeaderValue(const std::string& headerBlock, const std::string& name) {
    const std::string wanted = Lower(name);
    // The first line with the name wins; later repeats are ignored.
    for (const std::string& line : HeaderLines(headerBlock))
        if (NameOf(line) == wanted)
            return Trim(line.substr(line.find(':') + 1));
    return std::nullopt;
}

CacheRule ReadCacheRule(const std::string& headerBlock, std::int64_t now, std::int64_t ceiling) {
    CacheRule rule;
    rule.etag = HeaderValue(headerBlock, "ETag").value_or("");
    rule.lastModified = HeaderValue(headerBlock, "Last-Modified").value_or("");
    const CacheControl control = ReadCacheControl(headerBlock);
    const int status = ResponseStatus(headerBlock);
    // Validators are kept whatever the status, so a response refused a lifetime here may still be
    // stored for revalidation.
    if ((status != 200 && status != 304) || control.noStore ||
        VariesOnMoreThanEncoding(HeaderValue(headerBlock, "Vary")))
        return rule;

    // A missing or unreadable Date counts as the moment given, so Expires is measured from now.
    const std::int64_t date = HttpDate(HeaderValue(headerBlock, "Date")).value_or(now);
    std::int64_t lifetime = 0;
    if (control.maxAge) {
        lifetime = *control.maxAge;
    } else if (const auto expires = HttpDate(HeaderValue(headerBlock, "Expires"))) {
        lifetime = SaturatingSubtract(*expires, date);
    } else if (HeaderValue(headerBlock, "Expires")) {
        lifetime = 0;  // an unreadable date means already expired
    } else if (const auto modified = HttpDate(rule.lastModified); modified && *modified < date) {
        lifetime = SaturatingSubtract(date, *modified) / 10;
    }
    if (const auto age = HeaderValue(headerBlock, "Age"))
        lifetime = SaturatingSubtract(lifetime, ReadSeconds(*age).value_or(0));
    if (control.noCache)
        lifetime = 0;
    // Age is subtracted before clamping: max-age=3600 with Age 4000 gives -400, clamped to 0, so
    // freshUntil equals now; a negative ceiling acts as 0.
    rule.freshUntil = SaturatingAdd(now, std::clamp<std::int64_t>(lifetime, 0, std::max<std::int64_t>(0, ceiling)));
    // A response with no lifetime is still worth keeping when it has an ETag or Last-Modified to
    // revalidate with.
    rule.storable = rule.freshUntil > now || !rule.etag.empty() || !rule.lastModified.empty();
    return rule;
}

std::vector<std::string> ConditionalRequestLines(const CacheRule& stored) {
    // The values came from the server; one with a control byte could split
    // the request line it goes into, so it is not sent at all.
    const auto sendable = [](const std::string& value) {
        return !value.empty() && std::none_of(value.begin(), value.end(),
                                              [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
    };
    // A rule with no sendable validator gives an empty list.
    std::vector<std::string> lines;
    if (sendable(stored.etag))
        lines.push_back("If-None-Match: " + stored.etag);
    if (sendable(stored.lastModified))
        lines.push_back("If-Modified-Since: " + stored.lastModified);
    return lines;
}

std::string MergeNotModified(const std::string& storedBlock, const std::string& notModifiedBlock) {
    const std::vector<std::string> updates = HeaderLines(notModifiedBlock);
    std::set<std::string> updated;
    for (const std::string& line : updates)
        updated.insert(NameOf(line));
    // The body's own description stays the stored one's.
    for (const char* kept : {"content-length", "content-type", "content-encoding", "transfer-encoding", "connection"})
        updated.erase(kept);
    // Example: stored Date, ETag, Content-Type and a 304 with Date, ETag, Content-Length give the
    // stored status line, Content-Type, then the 304's Date and ETag; the 304's Content-Length is
    // dropped, since names in the kept set are never taken from the update.
    const size_t statusEnd = storedBlock.find('\n');
    std::string merged = storedBlock.substr(0, statusEnd == std::string::npos ? storedBlock.size() : statusEnd + 1);
    for (const std::string& line : HeaderLines(storedBlock))
        if (!updated.count(NameOf(line)))
            merged += line + "\r\n";
    for (const std::string& line : updates)
        if (updated.count(NameOf(line)))
            merged += line + "\r\n";
    return merged + "\r\n";
}
