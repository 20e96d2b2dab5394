#include "platform/gui/SingleInstance.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/DataHome.h"

namespace {

constexpr char kRaiseRequest[] = "raise\n";

// The owner's lock and listener, given up when it ends. The listener is a
// plain Unix socket watched by the event loop: the program's start does
// without loading a network module for one line from a local peer.
int gLockFd = -1;
int gListenFd = -1;
std::string gSocketPath;
QSocketNotifier* gListener = nullptr;

// Whether the other end of a local socket runs as this user: nobody else
// may raise this copy, nor take a start's request.
bool IsPeerThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

// The same folder reached by another spelling (a trailing "/", a symbolic
// link) is the same data home.
std::string CanonicalFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

enum class LockResult { Held, TakenByAnother, Unavailable };

// A held lock's file stays open for the life of the program: closing it would
// give the lock up. Another user's file in the way makes the lock unavailable
// rather than taken, so it can never keep this user's program from starting.

LockResult LockInstanceFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return LockResult::Unavailable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return LockResult::Unavailable;
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
        gLockFd = fd;  // stays open on purpose
        return LockResult::Held;
    }
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? LockResult::TakenByAnother : LockResult::Unavailable;
}

constexpr std::chrono::milliseconds kIdleClientLimit{2000};
constexpr size_t kLongestRequest = 64;

// A listening socket at `path` that only this user can connect to, or -1.
// It is bound inside a folder only the user can enter, made the user's
// alone there, and then moved into place: at no moment can another user
// reach it. The move also replaces a socket file left by a copy that
// crashed; we hold the lock, so no live copy is using it.
int ListenAt(const std::string& path) {
    std::string folder = path + ".XXXXXX";
    if (!::mkdtemp(folder.data()))
        return -1;
    const std::string inside = folder + "/s";
    sockaddr_un address{};
    int fd = FillAddress(inside, address) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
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

// One later start on the line. The socket closes when the last handler
// holding it goes, which is when its notifier is deleted.
struct Caller {
    int fd = -1;
    std::string received;
    QSocketNotifier* notifier = nullptr;
    Caller() = default;
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    ~Caller() {
        if (fd >= 0)
            ::close(fd);
    }
};

void HangUp(Caller& caller) {
    if (!caller.notifier)
        return;
    // The peer sees the end at once; the descriptor goes with the notifier.
    ::shutdown(caller.fd, SHUT_RDWR);
    caller.notifier->setEnabled(false);
    caller.notifier->deleteLater();
    caller.notifier = nullptr;
}

void ReadRequest(Caller& caller, const std::function<void()>& raise) {
    bool ended = false;
    char buffer[128];
    for (;;) {
        const ssize_t got = ::recv(caller.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            caller.received.append(buffer, static_cast<size_t>(got));
            // Only the one short request is read; anything longer ends it.
            if (caller.received.size() > kLongestRequest) {
                HangUp(caller);
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const size_t lineEnd = caller.received.find('\n');
    if (lineEnd == std::string::npos) {
        if (ended)
            HangUp(caller);
        return;
    }
    HangUp(caller);
    if (caller.received.compare(0, lineEnd + 1, kRaiseRequest) == 0 && raise)
        raise();
}

void AnswerCaller(int fd, QObject* listener, const std::function<void()>& raise) {
    auto caller = std::make_shared<Caller>();
    caller->fd = fd;
    caller->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, listener);
    QObject::connect(caller->notifier, &QSocketNotifier::activated, caller->notifier,
                     [caller, raise] { ReadRequest(*caller, raise); });
    // A caller that never says its line is not kept waiting on.
    QTimer::singleShot(kIdleClientLimit, caller->notifier, [caller] { HangUp(*caller); });
}

void ListenForRaiseRequests(const std::string& socketPath, std::function<void()> raise) {
    const int fd = ListenAt(socketPath);
    if (fd < 0)
        return;
    gListenFd = fd;
    gSocketPath = socketPath;
    gListener = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(gListener, &QSocketNotifier::activated, gListener, [fd, raise] {
        int caller;
        while ((caller = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0 || errno == EINTR) {
            if (caller >= 0 && !IsPeerThisUser(caller))
                ::close(caller);
            else if (caller >= 0)
                AnswerCaller(caller, gListener, raise);
        }
    });
}

// Whether the request reached an owner that listens.
bool SendRaiseRequest(const std::string& socketPath) {
    sockaddr_un address{};
    if (!FillAddress(socketPath, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Neither a full backlog nor an owner that never hangs up holds this
    // start for more than a second at each step.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           IsPeerThisUser(fd);
    if (connected) {
        ::send(fd, kRaiseRequest, sizeof kRaiseRequest - 1, MSG_NOSIGNAL);
        // The owner hangs up once it has read the line.
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
    }
    ::close(fd);
    return connected;
}

}  // namespace

std::string InstanceName(const std::string& dataHome) {
    const QByteArray key = QByteArray::fromStdString(CanonicalFolder(dataHome)) + '\0' +
                           QByteArray::number(static_cast<qulonglong>(::getuid()));
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return "mochuan-video-" + hash.toStdString();
}

bool ClaimSingleInstance(const std::string& dataHome, std::function<void()> raise) {
    const std::string folder = PrivateRuntimeFolder();
    if (folder.empty())
        return true;  // no folder of our own: nothing is shared, nothing blocks
    const QByteArray base = QByteArray::fromStdString(folder + "/" + InstanceName(dataHome));
    // The owner may have taken the lock a moment ago and not be listening
    // yet, or be ending: it no longer listens and soon lets the lock go.
    for (int attempt = 0; attempt < 150; ++attempt) {
        switch (LockInstanceFile(QFile::decodeName(base + ".lock"))) {
            case LockResult::Held:
                ListenForRaiseRequests((base + ".socket").toStdString(), std::move(raise));
                return true;
            case LockResult::TakenByAnother:
                if (SendRaiseRequest((base + ".socket").toStdString()))
                    return false;
                QThread::msleep(100);
                break;
            case LockResult::Unavailable: return true;
        }
    }
    return false;
}

void StopAnsweringLaterStarts() {
    // Without the socket file a later start finds no one to raise.
    delete gListener;
    gListener = nullptr;
    if (gListenFd >= 0) {
        ::unlink(gSocketPath.c_str());
        ::close(gListenFd);
    }
    gListenFd = -1;
}

void ReleaseSingleInstance() {
    StopAnsweringLaterStarts();
    if (gLockFd >= 0)
        ::close(gLockFd);
    gLockFd = -1;
}
