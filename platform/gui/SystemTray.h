#pragma once
// Whether the desktop has a system tray to keep a hidden window reachable.

#include <optional>

bool IsSystemTrayAvailable();
// Tests decide the answer; nullopt asks the desktop again.
void SetSystemTrayAvailableForTesting(std::optional<bool> available);

// Whether the tray reports a plain click as the icon's activation and never a
// double-click. Trays that speak the StatusNotifierItem protocol (most
// desktops now) do; the older X11 tray sends the double-click itself.
bool IsTrayActivatedBySingleClick();
