/*
 * Lets processes that never talk to each other show that they still need a shared helper process,
 * by holding flock-locked files in one folder. HoldUseMark makes a mark under a hidden mkostemp
 * name, locks it and only then renames it, and the returned UseMark owns the descriptor until
 * Release unlinks the file and closes it. IsAnyUseMarkHeld scans the folder, stops at the first
 * locked mark and removes stale marks and abandoned hidden ones along the way. UseFolderLock
 * serializes taking a mark against the helper's decision to end. The serving record holds the
 * helper's process id, which HoldMarkForRecordedSite checks before and again under that lock.
 */
#include "platform/UseMarks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/DataHome.h"
#include "platform/ReplaceFile.h"

namespace {

constexpr std::string_view kMarkPrefix = "use-";
constexpr std::string_view kNewMarkPrefix = ".new-";
constexpr const char* kRecordName = "/serving";
constexpr const char* kLockName = "/.lock";

// When the text is shorter than the prefix, substr returns the whole text, and the comparison
// fails.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Whether the file at path is unlocked, i.e. its holder is gone. A file that
// cannot be opened (gone meanwhile) counts as not held.
bool IsUnlocked(const std::string& path) {
    // With O_NOFOLLOW, a symbolic link in place of a mark fails to open and so counts as unlocked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true;
    // flock locks belong to each open file description, so this probe fails even against a mark
    // held by this same process. The probe's own lock goes away with the close.
    const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unlocked;
}

// A hidden mark left by a holder killed between making and naming it:
// unlocked and older than any holder takes for those two steps.
bool IsLeftNewMark(const std::string& path) {
    struct stat info {};
    // A hidden mark last modified at time 1000 counts as left only once the clock passes 1060, and
    // then only if nothing holds its lock.
    return ::lstat(path.c_str(), &info) == 0 && info.st_mtime + 60 < ::time(nullptr) && IsUnlocked(path);
}

}  // namespace

// The moved-from mark gets -1, so its destructor and Release do nothing.
UseMark::UseMark(UseMark&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

UseMark& UseMark::operator=(UseMark&& other) noexcept {
    if (this != &other) {
        // This mark's own file and lock go first; otherwise they would leak when overwritten.
        Release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void UseMark::Release() {
    // The file is unlinked before the descriptor closes, so no one can see the mark under its name
    // while it is unlocked.
    if (fd_ < 0)
        return;
    ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
}

UseMark HoldUseMark(const std::string& folder) {
    if (folder.empty() || !CreatePrivateFolder(folder))
        return {};
    // mkostemp replaces the six trailing X characters in place and creates the file exclusively.
    std::string hidden = folder + "/" + std::string(kNewMarkPrefix) + "XXXXXX";
    const int fd = ::mkostemp(hidden.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    // The six random characters are reused, so two marks of one process still get distinct names;
    // for example, pid 4321 gives "use-4321-" followed by them.
    const std::string suffix = hidden.substr(hidden.size() - 6);
    const std::string named = folder + "/" + std::string(kMarkPrefix) + std::to_string(::getpid()) + "-" + suffix;
    // The lock is taken before the rename, so a mark that is visible is locked. On either failure,
    // the hidden file is removed.
    if (::flock(fd, LOCK_EX) != 0 || ::rename(hidden.c_str(), named.c_str()) != 0) {
        ::unlink(hidden.c_str());
        ::close(fd);
        return {};
    }
    return UseMark(fd, named);
}

bool IsAnyUseMarkHeld(const std::string& folder) {
    // An empty or unreadable folder reports no holder.
    DIR* listing = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!listing)
        return false;
    bool held = false;
    // The "." and ".." entries match neither prefix and are skipped.
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        const std::string path = folder + "/" + std::string(name);
        if (StartsWith(name, kMarkPrefix)) {
            // The scan stops at the first live mark, so stale marks after it stay until a later
            // scan.
            if (!IsUnlocked(path)) {
                held = true;
                break;
            }
            ::unlink(path.c_str());
        } else if (StartsWith(name, kNewMarkPrefix) && IsLeftNewMark(path)) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(listing);
    return held;
}

UseFolderLock::UseFolderLock(const std::string& folder) {
    if (folder.empty() || !CreatePrivateFolder(folder))
        return;
    // The lock file is never removed. When open fails, fd_ stays -1 and the destructor has nothing
    // to close.
    fd_ = ::open((folder + kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The blocking lock is tried again when a signal interrupts the wait.
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

UseFolderLock::~UseFolderLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0)
        ::close(fd_);
}

std::string BundledSiteUseFolder(int port) {
    const std::string runtime = PrivateRuntimeFolder();
    // Ports outside 1 to 65535 get no folder.
    if (runtime.empty() || port <= 0 || port > 65535)
        return {};
    return runtime + "/mochuan-site-" + std::to_string(port);
}

UseMark HoldMarkForRecordedSite(int port) {
    const std::string folder = BundledSiteUseFolder(port);
    // This first check runs without the lock, because both UseFolderLock and HoldUseMark create
    // the folder, and no folder is to be made when no site is recorded.
    if (RecordedServingProcess(folder) == 0)
        return {};
    UseFolderLock lock(folder);
    // The check is repeated under the lock, because the helper may have forgotten its record while
    // this call waited.
    return RecordedServingProcess(folder) != 0 ? HoldUseMark(folder) : UseMark();
}

bool RecordServingProcess(const std::string& folder, pid_t pid) {
    // The record is replaced atomically, so a reader never sees a partly written pid.
    return !folder.empty() && CreatePrivateFolder(folder) &&
           ReplaceFileAtomically(folder + kRecordName, std::to_string(pid) + "\n", 0600);
}

pid_t RecordedServingProcess(const std::string& folder) {
    if (folder.empty())
        return 0;
    const int fd = ::open((folder + kRecordName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // At most 23 bytes are read into a zero-filled buffer, so strtol always meets a terminator.
    char text[24] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    // The text must be digits followed by the newline that RecordServingProcess writes: "1234\n"
    // gives 1234, while "1234" without a newline, "abc" or "0\n" give 0.
    return end != text && *end == '\n' && pid > 0 && pid <= 4194304 ? static_cast<pid_t>(pid) : 0;
}

void ForgetServingProcess(const std::string& folder, pid_t pid) {
    // The record is removed only while it names this pid, so an ending helper leaves a successor's
    // record in place.
    if (RecordedServingProcess(folder) == pid)
        ::unlink((folder + kRecordName).c_str());
}
