#include "platform/gui/SingleInstance.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

constexpr char kRaiseRequest[] = "raise\n";

// The owner's lock and listener, given up when it ends.
int gLockFd = -1;
QLocalServer* gServer = nullptr;

QString RuntimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime);
    return QDir::tempPath();
}

// The same folder reached by another spelling (a trailing "/", a symbolic
// link) is the same data home.
std::string CanonicalFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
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

void ListenForRaiseRequests(const QString& socketPath, std::function<void()> raise) {
    // A socket file left by a copy that crashed would make listen fail; we
    // hold the lock, so no live copy is using it.
    QLocalServer::removeServer(socketPath);
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        delete server;
        return;
    }
    gServer = server;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, raise] {
        while (QLocalSocket* client = server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // A caller that never says its line is not kept waiting on.
            QTimer::singleShot(kIdleClientLimit, client, [client] { client->abort(); });
            QObject::connect(client, &QLocalSocket::readyRead, client, [client, raise] {
                // Only the one short request is read; anything else ends it.
                if (client->bytesAvailable() > 64) {
                    client->abort();
                    return;
                }
                if (!client->canReadLine())
                    return;
                if (client->readLine() == kRaiseRequest && raise)
                    raise();
                client->disconnectFromServer();
            });
        }
    });
}

// Whether the request reached an owner that listens.
bool SendRaiseRequest(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

}  // namespace

std::string InstanceName(const std::string& dataHome) {
    const QByteArray key = QByteArray::fromStdString(CanonicalFolder(dataHome)) + '\0' +
                           QByteArray::number(static_cast<qulonglong>(::getuid()));
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return "mochuan-video-" + hash.toStdString();
}

bool ClaimSingleInstance(const std::string& dataHome, std::function<void()> raise) {
    const QString base = RuntimeFolder() + "/" + QString::fromStdString(InstanceName(dataHome));
    // The owner may have taken the lock a moment ago and not be listening
    // yet, or be ending: it no longer listens and soon lets the lock go.
    for (int attempt = 0; attempt < 150; ++attempt) {
        switch (LockInstanceFile(base + ".lock")) {
            case LockResult::Held: ListenForRaiseRequests(base + ".socket", std::move(raise)); return true;
            case LockResult::TakenByAnother:
                if (SendRaiseRequest(base + ".socket"))
                    return false;
                QThread::msleep(100);
                break;
            case LockResult::Unavailable: return true;
        }
    }
    return false;
}

void StopAnsweringLaterStarts() {
    // Closing removes the socket file: a later start finds no one to raise.
    delete gServer;
    gServer = nullptr;
}

void ReleaseSingleInstance() {
    StopAnsweringLaterStarts();
    if (gLockFd >= 0)
        ::close(gLockFd);
    gLockFd = -1;
}
