#include "platform/gui/SystemTray.h"

#include <QSystemTrayIcon>

namespace {
std::optional<bool> gOverride;  // GUI thread only
}

bool IsSystemTrayAvailable() { return gOverride ? *gOverride : QSystemTrayIcon::isSystemTrayAvailable(); }

void SetSystemTrayAvailableForTesting(std::optional<bool> available) { gOverride = available; }
