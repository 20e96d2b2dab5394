#pragma once
// Use marks: how processes that never talk to each other say "I still need
// it" of a shared helper process (the bundled site), so that it runs while
// anyone needs it and ends after the last one lets go, however that one
// ends.
//
// A mark is a file in the helper's folder, created under a hidden name,
// locked (flock) and only then renamed into place, so a mark that can be seen
// is always locked while its holder lives. The kernel drops the lock when
// the holder ends, even killed: an unlocked mark is stale and is removed by
// whoever looks next. The folder's own lock orders a start against an end:
// a user takes its mark and looks for the helper under it, and the helper
// decides to end under it, so no one finds a helper that is just going.

#include <sys/types.h>

#include <string>

class UseMark {
public:
    UseMark() = default;
    UseMark(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    UseMark(UseMark&& other) noexcept;
    UseMark& operator=(UseMark&& other) noexcept;
    UseMark(const UseMark&) = delete;
    UseMark& operator=(const UseMark&) = delete;
    ~UseMark() { Release(); }

    bool Held() const { return fd_ >= 0; }
    // Lets go: the mark's file goes and its lock with it.
    void Release();

private:
    int fd_ = -1;
    std::string path_;
};

// Marks the folder as used by this process until the mark is released or
// the process ends. The folder is made (0700) when missing. A mark that is
// not Held when the folder cannot be made or written.
UseMark HoldUseMark(const std::string& folder);

// Whether any live process holds a mark in the folder. Stale marks (their
// holder gone) are removed on the way.
bool IsAnyUseMarkHeld(const std::string& folder);

// The folder's own lock, held while the object lives (-1 inside when the
// folder cannot be made). Waits for it.
class UseFolderLock {
public:
    explicit UseFolderLock(const std::string& folder);
    ~UseFolderLock();
    UseFolderLock(const UseFolderLock&) = delete;
    UseFolderLock& operator=(const UseFolderLock&) = delete;

private:
    int fd_ = -1;
};

// A mark for the site serving while used on a loopback port, taken under
// the folder's lock; no mark, and no folder made, when no such site is
// recorded there (any other local server is none of ours).
UseMark HoldMarkForRecordedSite(int port);

// The folder of marks for the bundled site on a loopback port, in the
// user's private runtime folder; empty when there is none. The site serving
// for marks writes its process id there.
std::string BundledSiteUseFolder(int port);

// The serving process's record in the folder: written by the helper once it
// listens, removed by it when it ends. 0 when there is none.
bool RecordServingProcess(const std::string& folder, pid_t pid);
pid_t RecordedServingProcess(const std::string& folder);
void ForgetServingProcess(const std::string& folder, pid_t pid);
