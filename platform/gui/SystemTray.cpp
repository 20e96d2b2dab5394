#include "platform/gui/SystemTray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSystemTrayIcon>

#include <mutex>

namespace {
// A test may set the answer while a window asks on the GUI thread.
std::mutex gOverrideMutex;
std::optional<bool> gOverride;
}  // namespace

bool IsSystemTrayAvailable() {
    {
        std::lock_guard lock(gOverrideMutex);
        if (gOverride)
            return *gOverride;
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SetSystemTrayAvailableForTesting(std::optional<bool> available) {
    std::lock_guard lock(gOverrideMutex);
    gOverride = available;
}

bool IsTrayActivatedBySingleClick() {
    // Qt puts the icon on the StatusNotifierItem tray when this watcher runs,
    // and that tray's activation always arrives as a trigger.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}
