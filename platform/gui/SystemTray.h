#pragma once
// Whether the desktop has a system tray to keep a hidden window reachable.

#include <optional>

bool IsSystemTrayAvailable();
// Tests decide the answer; nullopt asks the desktop again.
void SetSystemTrayAvailableForTesting(std::optional<bool> available);
