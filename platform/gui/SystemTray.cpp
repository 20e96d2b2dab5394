#include "platform/gui/SystemTray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSystemTrayIcon>

namespace {
std::optional<bool> gOverride;  // GUI thread only
}

bool IsSystemTrayAvailable() { return gOverride ? *gOverride : QSystemTrayIcon::isSystemTrayAvailable(); }

void SetSystemTrayAvailableForTesting(std::optional<bool> available) { gOverride = available; }

bool IsTrayActivatedBySingleClick() {
    // Qt puts the icon on the StatusNotifierItem tray when this watcher runs,
    // and that tray's activation always arrives as a trigger.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}
