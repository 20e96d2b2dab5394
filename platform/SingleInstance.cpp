/*
 * Keeps one running copy per user and data home. A name hashed from the canonical data home and
 * the effective uid picks a lock file and a Unix socket in the private runtime folder. The owner
 * calls LockInstance, then ListenAsInstance while it holds the lock, then AcceptInstanceCaller and
 * ReadInstanceLine for each caller, and StopListeningAsInstance at the end. Other starts call
 * SendInstanceLine. Both ends compare the peer's uid from SO_PEERCRED with their own, and a test
 * can replace that lookup through the seam.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/DataHome.h"
#include "platform/TestSeam.h"

namespace {

// When set, the seam answers in place of the kernel.
TestSeam<uid_t(int)> gPeerUserSeam;

uid_t PeerUser(int fd) {
    if (const auto seam = gPeerUserSeam.Get())
        return seam(fd);
    ucred peer{};
    socklen_t size = sizeof peer;
    // A peer that cannot be read yields uid -1, which the caller treats as a user other than this
    // one.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return static_cast<uid_t>(-1);
    return peer.uid;
}

// Nobody else may wake this user's copy, nor take what it is told.
bool IsPeerThisUser(int fd) { return PeerUser(fd) == ::geteuid(); }

// A folder not made yet keeps the "/" it was spelled with; it names the same
// data home as without.
std::string CanonicalFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    // When resolving fails, the path is used as given. Trailing slashes are then dropped: "/data/"
    // becomes "/data", and "/" stays.
    std::string folder = error ? path : canonical.string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// FNV-1a: the name only has to tell data homes apart inside a folder no one
// else may enter, so a short stable hash does.
std::uint64_t HashBytes(const std::string& bytes) {
    // These are the 64-bit FNV offset basis and prime.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL. A longer path is refused rather than
    // cut, because a cut path would name a different file.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string InstanceName(const std::string& program, const std::string& dataHome) {
    // The NUL separates folder from uid, so "/x" with uid 1000 can never produce the same key as
    // "/x1" with uid 000.
    const std::string key = CanonicalFolder(dataHome) + '\0' + std::to_string(::geteuid());
    char hex[17];
    // The hash becomes 16 zero-padded hex digits, so program "p" gives "p-" followed by 16 hex
    // digits.
    std::snprintf(hex, sizeof hex, "%016" PRIx64, HashBytes(key));
    return program + "-" + hex;
}

std::string InstancePath(const std::string& name, const char* ending) {
    const std::string folder = PrivateRuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + name + ending;
}

InstanceClaim LockInstance(const std::string& name) {
    const std::string path = InstancePath(name, ".lock");
    if (path.empty())
        return {};
    // O_NOFOLLOW refuses a symbolic link placed at the lock path.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {};
    struct stat info {};
    // fstat checks the file actually opened: it must be a regular file owned by this user.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return {};
    }
    int locked;
    // The exclusive lock is taken without waiting, and only an interrupted call is retried.
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // The descriptor stays open and goes to the caller, and the lock lasts exactly as long as it
    // does.
    if (locked == 0)
        return {InstanceLock::Held, fd};
    // Only EWOULDBLOCK means another copy holds the lock; any other error is Unavailable.
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return {busy ? InstanceLock::TakenByAnother : InstanceLock::Unavailable, -1};
}

int ListenAsInstance(const std::string& name) {
    const std::string path = InstancePath(name, ".socket");
    if (path.empty())
        return -1;
    // Bound inside a folder only the user can enter, made the user's alone
    // there, then moved into place: at no moment can another user reach it.
    std::string folder = path + ".XXXXXX";
    // mkdtemp creates the folder with mode 0700.
    if (!::mkdtemp(folder.data()))
        return -1;
    const std::string inside = folder + "/s";
    sockaddr_un address{};
    int fd = FillAddress(inside, address) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    // bind creates the socket file inside the private folder, and chmod restricts it to this user.
    // rename then atomically replaces any socket left at the final path before listen starts
    // taking callers.
    if (fd >= 0 &&
        (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(inside.c_str(), 0600) != 0 ||
         ::rename(inside.c_str(), path.c_str()) != 0 || ::listen(fd, 16) != 0)) {
        ::close(fd);
        fd = -1;
    }
    ::unlink(inside.c_str());
    ::rmdir(folder.c_str());
    return fd;
}

int AcceptInstanceCaller(int listenFd) {
    for (;;) {
        const int caller = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (caller < 0) {
            // Interrupted calls and connections that aborted while queued are retried. Any other
            // error, including EAGAIN when nobody waits, gives -1.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        // A caller running as another user is hung up on, and the loop moves to the next one.
        if (IsPeerThisUser(caller))
            return caller;
        ::close(caller);
    }
}

LineState ReadInstanceLine(int fd, std::string& received) {
    char buffer[128];
    bool ended = false;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            received.append(buffer, static_cast<size_t>(got));
            // Input over 64 bytes is refused even mid-read: one 100-byte recv already exceeds the
            // limit.
            if (received.size() > kLongestInstanceLine)
                return LineState::Refused;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 means the caller hung up. EAGAIN only means nothing more has arrived yet,
        // and any other error ends the read.
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const size_t lineEnd = received.find('\n');
    if (lineEnd != std::string::npos) {
        // Anything after the first newline is dropped.
        received.resize(lineEnd + 1);
        return LineState::Complete;
    }
    // Without a newline the partial text stays in `received` for the next call, unless the caller
    // has already ended.
    return ended ? LineState::Refused : LineState::Waiting;
}

bool SendInstanceLine(const std::string& name, const char* line, bool awaitHangUp) {
    sockaddr_un address{};
    if (!FillAddress(InstancePath(name, ".socket"), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Neither a full backlog nor an owner that never hangs up holds the
    // sender for more than a second at each step.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const size_t length = std::strlen(line);
    // The peer's user is checked before the line is sent. MSG_NOSIGNAL makes a closed peer give an
    // error rather than SIGPIPE.
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && IsPeerThisUser(fd) &&
                ::send(fd, line, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    if (sent && awaitHangUp) {
        char byte;
        // Reads until the owner closes (0) or the one-second receive timeout expires (-1); any
        // bytes read are discarded.
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
    }
    ::close(fd);
    return sent;
}

void StopListeningAsInstance(const std::string& name, int listenFd) {
    if (listenFd < 0)
        return;
    const std::string path = InstancePath(name, ".socket");
    // Removing the socket file makes later SendInstanceLine calls fail to connect instead of
    // queuing on a socket nobody reads.
    if (!path.empty())
        ::unlink(path.c_str());
    ::close(listenFd);
}

void SetPeerUserForTesting(std::function<uid_t(int fd)> peerUser) { gPeerUserSeam.Set(std::move(peerUser)); }
