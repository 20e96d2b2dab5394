#include "platform/IniStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The profile functions serialise themselves; one lock for every file keeps
// a read from seeing a half-made change and two writers from losing an entry.
std::mutex& ProfileMutex()
{
    static std::mutex mutex;
    return mutex;
}

const Text kEscapeMark = "%%";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

Text UnquoteValue(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return Text(value.substr(1, value.size() - 2));
    return Text(value);
}

// The line without its LF and the CR before it.
std::string_view LineContent(std::string_view raw)
{
    if (!raw.empty() && raw.back() == '\n')
        raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    return raw;
}

IniLine ClassifyLine(std::string_view raw)
{
    IniLine line;
    line.raw = std::string(raw);
    const std::string_view content = TrimBlanks(LineContent(raw));
    if (content.empty() || content.front() == ';')
        return line;
    if (content.front() == '[') {
        const Text inner(content.substr(1));
        const int close = FindText(inner, "]");
        line.kind = IniLineKind::Section;
        line.name = Text(TrimBlanks(close > 0 ? std::string_view(inner).substr(0, close - 1) : inner));
        return line;
    }
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos)
        return line;
    line.kind = IniLineKind::Entry;
    line.name = Text(TrimBlanks(content.substr(0, equals)));
    line.value = UnquoteValue(TrimBlanks(content.substr(equals + 1)));
    return line;
}

bool SameName(const Text& a, const Text& b)
{
    return a.size() == b.size() && CompareText(a, b, false) == 0;
}

bool HoldsLineBreak(const Text& text)
{
    return text.find_first_of("\r\n") != Text::npos;
}

// True when the text ends in the first byte of a double-byte character: in a
// header that byte would take the closing "]" as its second byte.
bool EndsInLoneLeadByte(const Text& text)
{
    size_t i = 0;
    while (i < text.size())
        i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
    return i > text.size();
}

bool IsWritableSectionName(const Text& section)
{
    return !section.empty() && section.find_first_of("\r\n]") == Text::npos && !IsBlank(section.front()) &&
           !IsBlank(section.back()) && !EndsInLoneLeadByte(section);
}

bool NeedsEscape(const Text& key)
{
    if (key.empty())
        return false;
    return key.find_first_of("\r\n=") != Text::npos || key.front() == '[' || key.front() == ';' ||
           IsBlank(key.front()) || IsBlank(key.back()) || key.starts_with(kEscapeMark);
}

void AppendHexEscape(Text& out, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Index of the first section named `section`, or -1.
long FindSectionLine(const std::vector<IniLine>& lines, const Text& section)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == IniLineKind::Section && SameName(lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<IniLine>& lines, size_t header)
{
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != IniLineKind::Section)
        ++i;
    return i;
}

long FindKeyLine(const std::vector<IniLine>& lines, size_t header, const Text& storedKey)
{
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == IniLineKind::Entry && SameName(lines[i].name, storedKey))
            return static_cast<long>(i);
    return -1;
}

enum class ReadResult { Read, Missing, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    // Sized up front: growing the text by doubling copies a large file
    // several times over. The size is only a hint; reading goes on to the end.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        out.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return ReadResult::Failed;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return ReadResult::Read;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes a temporary file next to `path`, flushes it and renames it over
// `path`; on any failure the temporary file is removed and `path` untouched.
bool ReplaceFileAtomically(const std::string& path, std::string_view content)
{
    const std::string folder = FolderOf(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // The folder itself is not flushed: after a power cut the rename may be
    // lost, leaving the previous whole file, which is all that is promised.
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

// Ends an unterminated last line. One that stops after its CR only gets the
// LF, or the CR would join the line's value.
void EndLine(std::string& raw)
{
    if (raw.empty() || raw.back() != '\n')
        raw += raw.empty() || raw.back() != '\r' ? "\r\n" : "\n";
}

// One write applied to the lines of a file, as the profile call makes it.
// Lines it adds or changes are classified again, so later writes of the same
// batch find them.
void ApplyEntry(std::vector<IniLine>& lines, const Text& section, const Text& storedKey, const Text& value)
{
    const long header = FindSectionLine(lines, section);
    if (header < 0) {
        if (!lines.empty())
            EndLine(lines.back().raw);
        lines.push_back(ClassifyLine("[" + section + "]\r\n"));
        lines.push_back(ClassifyLine(storedKey + "=" + value + "\r\n"));
        return;
    }

    const long keyLine = FindKeyLine(lines, static_cast<size_t>(header), storedKey);
    if (keyLine >= 0) {
        IniLine& line = lines[static_cast<size_t>(keyLine)];
        line = ClassifyLine(line.name + "=" + value + "\r\n");
        return;
    }
    // After the section's last non-blank line, so blank lines that part it
    // from the next section stay where they are.
    size_t last = static_cast<size_t>(header);
    const size_t end = SectionEnd(lines, last);
    for (size_t i = last + 1; i < end; ++i)
        if (!TrimBlanks(LineContent(lines[i].raw)).empty())
            last = i;
    EndLine(lines[last].raw);
    lines.insert(lines.begin() + static_cast<long>(last) + 1, ClassifyLine(storedKey + "=" + value + "\r\n"));
}

std::string JoinLines(const std::vector<IniLine>& lines, size_t sizeHint)
{
    std::string out;
    out.reserve(sizeHint);
    for (const IniLine& line : lines)
        out += line.raw;
    return out;
}

} // namespace

std::vector<IniLine> ParseIni(std::string_view bytes)
{
    std::vector<IniLine> lines;
    lines.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    while (!bytes.empty()) {
        const size_t feed = bytes.find('\n');
        const size_t length = feed == std::string_view::npos ? bytes.size() : feed + 1;
        lines.push_back(ClassifyLine(bytes.substr(0, length)));
        bytes.remove_prefix(length);
    }
    return lines;
}

Text EscapeIniKey(const Text& key)
{
    if (!NeedsEscape(key))
        return key;
    size_t leading = 0;
    while (leading < key.size() && IsBlank(key[leading]))
        ++leading;
    size_t trailingStart = key.size();
    while (trailingStart > leading && IsBlank(key[trailingStart - 1]))
        --trailingStart;

    Text out = kEscapeMark;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool escape = c == '%' || c == '\r' || c == '\n' || c == '=' ||
                            (i == 0 && (c == '[' || c == ';')) || i < leading || i >= trailingStart;
        if (escape)
            AppendHexEscape(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

Text ReadProfileString(const std::string& nativeFile, const Text& section, const Text& key,
                       size_t bufferSize)
{
    if (nativeFile.empty() || section.empty() || key.empty() || bufferSize == 0)
        return {};
    std::string bytes;
    {
        std::lock_guard lock(ProfileMutex());
        if (ReadWholeFile(nativeFile, bytes) != ReadResult::Read)
            return {};
    }
    const std::vector<IniLine> lines = ParseIni(bytes);
    const long header = FindSectionLine(lines, section);
    if (header < 0)
        return {};
    const long keyLine = FindKeyLine(lines, static_cast<size_t>(header), EscapeIniKey(key));
    if (keyLine < 0)
        return {};
    const Text& value = lines[static_cast<size_t>(keyLine)].value;
    return value.substr(0, bufferSize - 1);
}

bool WriteProfileString(const std::string& nativeFile, const Text& section, const Text& key,
                        const Text& value)
{
    if (HoldsLineBreak(value))
        return false;
    return WriteProfileStrings(nativeFile, section, {{key, value}});
}

bool WriteProfileStrings(const std::string& nativeFile, const Text& section,
                         const std::vector<std::pair<Text, Text>>& entries)
{
    std::vector<IniWrite> writes;
    writes.reserve(entries.size());
    for (const auto& [key, value] : entries)
        writes.push_back({section, key, value});
    return WriteProfileEntries(nativeFile, writes);
}

bool WriteProfileEntries(const std::string& nativeFile, const std::vector<IniWrite>& writes)
{
    if (nativeFile.empty())
        return false;
    std::vector<IniWrite> accepted;
    accepted.reserve(writes.size());
    for (const IniWrite& write : writes)
        if (IsWritableSectionName(write.section) && !HoldsLineBreak(write.value))
            accepted.push_back({write.section, EscapeIniKey(write.key), write.value});
    if (accepted.empty())
        return false;

    std::lock_guard lock(ProfileMutex());
    std::string old;
    // A file we cannot read is left alone: rewriting it from nothing would
    // drop every entry it holds.
    if (ReadWholeFile(nativeFile, old) == ReadResult::Failed)
        return false;
    std::vector<IniLine> lines = ParseIni(old);
    size_t added = 0;
    for (const IniWrite& write : accepted) {
        ApplyEntry(lines, write.section, write.key, write.value);
        added += write.section.size() + write.key.size() + write.value.size() + 8;
    }
    return ReplaceFileAtomically(nativeFile, JoinLines(lines, old.size() + added));
}
