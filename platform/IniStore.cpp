#include "platform/IniStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The profile functions serialise themselves; one lock for every file keeps
// a read from seeing a half-made change and two writers from losing an entry.
std::mutex& ProfileMutex() {
    static std::mutex mutex;
    return mutex;
}

const Text kEscapeMark = "%%";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

Text UnquoteValue(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return Text(value.substr(1, value.size() - 2));
    return Text(value);
}

// The line without its LF and the CR before it.
std::string_view LineContent(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\n')
        raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    return raw;
}

IniLine ClassifyLine(std::string_view raw) {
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

bool SameName(const Text& a, const Text& b) { return a.size() == b.size() && CompareText(a, b, false) == 0; }

bool HoldsLineBreak(const Text& text) { return text.find_first_of("\r\n") != Text::npos; }

// True when the text ends in the first byte of a double-byte character: in a
// header that byte would take the closing "]" as its second byte.
bool EndsInLoneLeadByte(const Text& text) {
    size_t i = 0;
    while (i < text.size())
        i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
    return i > text.size();
}

bool IsWritableSectionName(const Text& section) {
    return !section.empty() && section.find_first_of("\r\n]") == Text::npos && !IsBlank(section.front()) &&
           !IsBlank(section.back()) && !EndsInLoneLeadByte(section);
}

bool NeedsEscape(const Text& key) {
    if (key.empty())
        return false;
    return key.find_first_of("\r\n=") != Text::npos || key.front() == '[' || key.front() == ';' ||
           IsBlank(key.front()) || IsBlank(key.back()) || key.starts_with(kEscapeMark);
}

// Index of the first section named `section`, or -1.
long FindSectionLine(const std::vector<IniLine>& lines, const Text& section) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == IniLineKind::Section && SameName(lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<IniLine>& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != IniLineKind::Section)
        ++i;
    return i;
}

long FindKeyLine(const std::vector<IniLine>& lines, size_t header, const Text& storedKey) {
    const size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == IniLineKind::Entry && SameName(lines[i].name, storedKey))
            return static_cast<long>(i);
    return -1;
}

enum class ReadResult { Read, Missing, Failed };

// Reads from the current offset of fd to its end.
bool ReadToEnd(int fd, std::string& out) {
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
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append(buffer, static_cast<size_t>(got));
    }
}

ReadResult ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    const bool read = ReadToEnd(fd, out);
    ::close(fd);
    return read ? ReadResult::Read : ReadResult::Failed;
}

bool WriteAll(int fd, std::string_view bytes) {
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

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file of a write to `name`: "." + name + "." + six letters or
// digits, as mkostemp makes them.
bool IsTemporaryNameOf(const std::string& candidate, const std::string& name) {
    constexpr size_t kRandomLength = 6;
    if (candidate.size() != name.size() + 2 + kRandomLength || candidate[0] != '.' ||
        candidate.compare(1, name.size(), name) != 0 || candidate[name.size() + 1] != '.')
        return false;
    return std::all_of(candidate.end() - kRandomLength, candidate.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Removes the temporary files a killed writer of `path` left behind. Only
// called while holding the file's lock: every writer of the file holds it
// from creating its temporary file until that is renamed or removed, so
// whatever temporary file is there now belongs to a writer that is gone.
void SweepTemporaryFiles(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryNameOf(entry->d_name, name))
            stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& leftover : stale) {
        struct stat info {};
        const std::string full = folder + "/" + leftover;
        if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(full.c_str());
    }
}

// Sweeps once per file and process: a kill leaves at most one temporary
// file per write, and only the first write after a start can find one.
void SweepTemporaryFilesOnce(const std::string& path) {
    static std::set<std::string> swept;
    if (swept.insert(path).second)
        SweepTemporaryFiles(path);
}

// Makes sure a completed rename reaches the disk with the folder entry, not
// only the file's content.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Takes the exclusive lock on fd. Another copy holds it only for one write,
// a few milliseconds; one that has been stopped in the middle must not hang
// this program (the GUI thread's lookups wait for the store), so the wait is
// bounded and the write then fails. A file system without file locks still
// gets the in-process serialisation: refusing every write there would lose
// more.
bool WaitForLock(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

// An open, exclusively locked cache file. The lock lives on the file that
// is at the path when it is taken; a writer that renamed a new file over it
// meanwhile has left the lock on the old one, so taking it is retried until
// the locked file is the one at the path.
class LockedFile {
public:
    explicit LockedFile(const std::string& path) : path_(path) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            created_ = false;
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd_ < 0 && errno == ENOENT) {
                // Created as the Windows call would, with the user's umask.
                fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                created_ = fd_ >= 0;
                if (fd_ < 0 && errno == EEXIST)
                    continue;
            }
            if (fd_ < 0)
                return;
            if (!WaitForLock(fd_)) {
                Close();
                return;
            }
            struct stat held {};
            struct stat current {};
            if (::fstat(fd_, &held) != 0) {
                Close();
                return;
            }
            if (::stat(path.c_str(), &current) == 0 && held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
                mode_ = held.st_mode;
                return;
            }
            Close();
        }
    }
    ~LockedFile() { Close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool IsHeld() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    mode_t Mode() const { return mode_; }
    // A failed first write takes back the empty file it made, so a failure
    // leaves the folder as it was.
    void DropIfCreated() {
        if (created_)
            ::unlink(path_.c_str());
    }

private:
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    mode_t mode_ = 0;
};

// The Windows call refuses to write a read-only file. Without write rights
// the file cannot be opened for writing at all; a file without any write
// bit counts as read-only even for a user who may write anywhere.
bool IsReadOnly(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Writes a temporary file next to `path`, flushes it and renames it over
// `path`, then flushes the folder; on any failure the temporary file is
// removed and `path` untouched. The new file gets the old one's mode.
bool ReplaceFileAtomically(const std::string& path, mode_t mode, std::string_view content) {
    const std::string folder = FolderOf(path);
    std::string temporary = folder + "/." + NameOf(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    bool ok = ::fchmod(fd, mode & 07777) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        SyncFolder(folder);
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

// Ends an unterminated last line. One that stops after its CR only gets the
// LF, or the CR would join the line's value.
void EndLine(std::string& raw) {
    if (raw.empty() || raw.back() != '\n')
        raw += raw.empty() || raw.back() != '\r' ? "\r\n" : "\n";
}

// One write applied to the lines of a file, as the profile call makes it.
// Lines it adds or changes are classified again, so later writes of the same
// batch find them.
void ApplyEntry(std::vector<IniLine>& lines, const Text& section, const Text& storedKey, const Text& value) {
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

std::string JoinLines(const std::vector<IniLine>& lines, size_t sizeHint) {
    std::string out;
    out.reserve(sizeHint);
    for (const IniLine& line : lines)
        out += line.raw;
    return out;
}

// writes: with their keys already in stored form.
bool WriteLockedFile(const LockedFile& file, const std::string& path, const std::vector<IniWrite>& writes) {
    if (!S_ISREG(file.Mode()) || IsReadOnly(file.Mode()))
        return false;
    std::string old;
    // A file we cannot read is left alone: rewriting it from nothing would
    // drop every entry it holds.
    if (!ReadToEnd(file.Descriptor(), old))
        return false;
    SweepTemporaryFilesOnce(path);
    std::vector<IniLine> lines = ParseIni(old);
    size_t added = 0;
    for (const IniWrite& write : writes) {
        ApplyEntry(lines, write.section, write.key, write.value);
        added += write.section.size() + write.key.size() + write.value.size() + 8;
    }
    return ReplaceFileAtomically(path, file.Mode(), JoinLines(lines, old.size() + added));
}

}  // namespace

std::vector<IniLine> ParseIni(std::string_view bytes) {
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

Text EscapeIniKey(const Text& key) {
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
        const bool escape = c == '%' || c == '\r' || c == '\n' || c == '=' || (i == 0 && (c == '[' || c == ';')) ||
                            i < leading || i >= trailingStart;
        if (escape)
            AppendPercentEscape(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

Text ReadProfileString(const std::string& nativeFile, const Text& section, const Text& key, size_t bufferSize) {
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

bool WriteProfileString(const std::string& nativeFile, const Text& section, const Text& key, const Text& value) {
    if (HoldsLineBreak(value))
        return false;
    return WriteProfileStrings(nativeFile, section, {{key, value}});
}

bool WriteProfileStrings(const std::string& nativeFile, const Text& section,
                         const std::vector<std::pair<Text, Text>>& entries) {
    std::vector<IniWrite> writes;
    writes.reserve(entries.size());
    for (const auto& [key, value] : entries)
        writes.push_back({section, key, value});
    return WriteProfileEntries(nativeFile, writes);
}

bool WriteProfileEntries(const std::string& nativeFile, const std::vector<IniWrite>& writes) {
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
    // The file lock keeps another running copy of the program from reading
    // the file between our read and our rename, which would lose our entry.
    LockedFile file(nativeFile);
    if (!file.IsHeld())
        return false;
    const bool written = WriteLockedFile(file, nativeFile, accepted);
    if (!written)
        file.DropIfCreated();
    return written;
}
