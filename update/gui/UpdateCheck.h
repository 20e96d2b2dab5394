#pragma once
// The tray menu's "检查更新": runs on the GUI thread and waits for its fetch.

void CheckForUpdate();
