#include "platform/gui/SingleInstance.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "platform/SingleInstance.h"
#include "platform/gui/GuiThread.h"

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr std::chrono::milliseconds kIdleCallerLimit{2000};

// One caller on the line. The socket closes when the last handler holding
// it goes, which is when its notifier is deleted.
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

using LineHandler = std::function<void(const std::string&)>;

void HearCaller(Caller& caller, const LineHandler& heard) {
    MOCHUAN_CHECK_GUI_THREAD();
    const LineState state = ReadInstanceLine(caller.fd, caller.received);
    if (state == LineState::Waiting)
        return;
    HangUp(caller);
    if (state == LineState::Complete && heard)
        heard(caller.received);
}

void AnswerCaller(int fd, QObject* listener, const LineHandler& heard) {
    auto caller = std::make_shared<Caller>();
    caller->fd = fd;
    caller->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, listener);
    QObject::connect(caller->notifier, &QSocketNotifier::activated, caller->notifier,
                     [caller, heard] { HearCaller(*caller, heard); });
    QTimer::singleShot(kIdleCallerLimit, caller->notifier, [caller] { HangUp(*caller); });
}

// The main program's claim, given up when it ends.
int gLockFd = -1;
std::string gName;
QPointer<QObject> gListener;

}  // namespace

QObject* AnswerInstanceCalls(const std::string& name, LineHandler heard, QObject* parent) {
    const int fd = ListenAsInstance(name);
    if (fd < 0)
        return nullptr;
    auto* listener = new QSocketNotifier(fd, QSocketNotifier::Read, parent);
    QObject::connect(listener, &QObject::destroyed, [name, fd] { StopListeningAsInstance(name, fd); });
    QObject::connect(listener, &QSocketNotifier::activated, listener, [fd, listener, heard] {
        MOCHUAN_CHECK_GUI_THREAD();
        for (int caller; (caller = AcceptInstanceCaller(fd)) >= 0;)
            AnswerCaller(caller, listener, heard);
    });
    return listener;
}

std::string MainProgramInstanceName(const std::string& dataHome) { return InstanceName("mochuan-video", dataHome); }

bool ClaimSingleInstance(const std::string& dataHome, std::function<void()> raise) {
    const std::string name = MainProgramInstanceName(dataHome);
    // The owner may have taken the lock a moment ago and not be listening
    // yet, or be ending: it no longer listens and soon lets the lock go.
    for (int attempt = 0; attempt < 150; ++attempt) {
        const InstanceClaim claim = LockInstance(name);
        switch (claim.state) {
            case InstanceLock::Held:
                gLockFd = claim.fd;
                gName = name;
                gListener = AnswerInstanceCalls(
                    name,
                    [raise = std::move(raise)](const std::string& line) {
                        if (line == kRaiseRequest && raise)
                            raise();
                    },
                    QCoreApplication::instance());
                return true;
            case InstanceLock::TakenByAnother:
                if (SendInstanceLine(name, kRaiseRequest, true))
                    return false;
                QThread::msleep(100);
                break;
            case InstanceLock::Unavailable: return true;  // nothing is shared, nothing blocks
        }
    }
    return false;
}

void StopAnsweringLaterStarts() { delete gListener.data(); }

void ReleaseSingleInstance() {
    StopAnsweringLaterStarts();
    if (gLockFd >= 0)
        ::close(gLockFd);
    gLockFd = -1;
}
