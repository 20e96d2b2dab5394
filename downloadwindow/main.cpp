// mochuan-downloads: the one download window of this user, and the one
// process that speaks to aria2. It stays in the background with its window
// hidden while the store has something to download, and ends once nothing
// is left. A second start only wakes the running one.
#include <QApplication>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "downloadengine/RetrySchedule.h"
#include "downloadengine/WindowLink.h"
#include "downloadwindow/DownloadWindow.h"
#include "downloadwindow/DownloadWindowEvents.h"
#include "platform/SingleInstance.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/SingleInstance.h"
#include "platform/gui/Translations.h"

namespace {

bool WakeRunningWindow() {
    // The running window may still be starting; give it a moment to listen.
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (SendInstanceLine(DownloadWindowInstanceName(), "show\n", false))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Settled before Qt starts: a second start only wakes the first, and
    // costs next to nothing while the first is still starting. Without a
    // private runtime folder nothing is shared and the window runs.
    const InstanceClaim claim = LockInstance(DownloadWindowInstanceName());
    if (claim.state == InstanceLock::TakenByAnother)
        return WakeRunningWindow() ? 0 : 1;
    ForgetDownloadWindowStart();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mochuan-downloads"));
    // Its own menu entry, so desktops match the window to it and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("cn.mochuan.video.downloads"));
    QApplication::setWindowIcon(ProgramIcon());
    // Qt's own buttons and the folder chooser speak Chinese, as in the program.
    InstallQtTranslations();
    InitGuiThread();

    // Closing the window hides it; the process ends when the watcher says
    // nothing is left to do.
    QApplication::setQuitOnLastWindowClosed(false);
    // Test seams: a retry schedule in seconds rather than minutes, and a
    // shorter wait before an idle aria2 is ended.
    if (const char* speedup = std::getenv("MOCHUAN_RETRY_SPEEDUP"))
        SetRetrySpeedupForTesting(std::atoi(speedup));
    DownloadWindow window(RealDownloadWindowServices());
    if (const char* idle = std::getenv("MOCHUAN_ENGINE_IDLE_SECONDS"))
        window.watcher.SetIdleGraceForTesting(std::atoi(idle));
    ConnectDownloadWindowEvents(window);
    HandleDownloadWindowCreated(window);
    window.watcher.onIdle = [] { QCoreApplication::quit(); };
    // Whatever a caller says, it only ever means "look again".
    QObject* const listener = AnswerInstanceCalls(
        DownloadWindowInstanceName(), [&window](const std::string&) { ShowAddedTasks(window); }, &window);
    // Started to follow the downloads alone (--background), the window stays
    // hidden until a hand-off or the tray asks for it.
    const bool background = argc > 1 && std::string(argv[1]) == "--background";
    if (!background)
        window.show();
    const int status = app.exec();
    // Stopped before the lock goes: a window started next binds its own socket.
    delete listener;
    if (claim.fd >= 0)
        ::close(claim.fd);
    return status;
}
