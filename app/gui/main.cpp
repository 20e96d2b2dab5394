// Start-up and exit of the program.
//
// Starting: a copy already running on the same data home is brought to the
// front instead, and this one ends at once (platform/gui/SingleInstance.h).
//
// Ending: "退出" or the close box ends the event loop, the main window is
// destroyed, queued hand-offs are finished (a box they show still shows),
// and the program leaves through std::quick_exit. Other tasks still
// running are abandoned, never waited for: quick_exit runs ReleaseSessionState (it takes the session
// lock, so it never overlaps a task's access) and flushes output, but runs no
// static destructor and does not destroy the application object, so nothing
// a detached task may still touch is torn down under it.

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/BundledSite.h"
#include "catalogue/CacheWriter.h"
#include "catalogue/gui/MainWindow.h"
#include "catalogue/gui/MainWindowEvents.h"
#include "downloadengine/WindowLink.h"
#include "net/FetchSettings.h"
#include "net/ResponseCache.h"
#include "net/SiteAddresses.h"
#include "platform/DataHome.h"
#include "platform/Tasks.h"
#include "platform/Trace.h"
#include "platform/gui/Diagnostics.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/SingleInstance.h"
#include "platform/gui/Translations.h"
#include "session/SessionState.h"

namespace {

void ReleaseSessionStateAtExit() {
    ReleaseSessionState();
    std::fflush(nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
    QuietenDiagnostics();
    // Ready by the time the window lays out its first text; meanwhile Qt
    // loads its display plugin and connects to the display.
    StartReadingFontConfiguration();
    QApplication application(argc, argv);
    // The menu entry's name: Wayland desktops match the window to it (and
    // so to its icon) by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("cn.mochuan.video"));
    InstallQtTranslations();
    InitGuiThread();
    // One running copy per data home: a second start brings the first one's
    // window to the front and ends here, before it touches any file.
    if (!ClaimSingleInstance(UserDataHome(), ShowMainWindow)) {
        WaitForFontConfiguration();
        return 0;
    }
    SetFetchWaitHook(ProcessGuiEventsOnGuiThread);
    // The window is destroyed by "退出" or the close box, even while hidden in
    // the tray; that and nothing else ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());

    InitSessionState();
    std::at_quick_exit(ReleaseSessionStateAtExit);
    // Only the copy that goes on: a second start has ended above. The site
    // serves for as long as this copy runs, hand-offs at the end included.
    BundledSiteUse site = UseBundledSite();
    if (site.state == BundledSiteState::PortTaken) {
        SetSitePortTaken(true);
        Trace("bundled site", "another program listens on port " + std::to_string(site.port));
    }
    // Downloads left unfinished by the last run (or a reboot) go on.
    StartBackgroundTask(ResumeDownloadsInBackground);

    WaitForFontConfiguration();
    auto* window = new MainWindow;
    ConnectMainWindowEvents(*window);
    HandleMainWindowCreated(*window);
    window->show();

    // "退出" and the close box end the loop (ExitProgram); the window is
    // destroyed only here, when none of its handlers is still running.
    const int status = QApplication::exec();
    // A start from now on waits for the data home rather than raising this copy.
    StopAnsweringLaterStarts();
    delete window;
    // Titles a load listed last may still wait for their cache rewrite; a
    // stuck disk must not keep the program from ending, though.
    FlushQueuedProfileWrites(std::chrono::seconds(5));
    // Pictures and pages the run fetched last still reach the disk cache.
    FinishResponseCacheWrites(std::chrono::seconds(2));
    // Files handed over just before the end still reach their download
    // manager, with the window gone; a start meanwhile runs as the new owner.
    ReleaseSingleInstance();
    FinishQueuedTasks();
    site.mark.Release();
    std::quick_exit(status);
}
