#pragma once
// The tray menu's "检查更新": runs on the GUI thread and waits for its fetch.

#include "text/Text.h"

void CheckForUpdate();
// The same check against another update page (GBK address).
void CheckForUpdateAt(const Text& pageAddress);
