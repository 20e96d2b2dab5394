#pragma once
// Handing an address to the desktop's handler (the user's web browser), and
// a folder to its file manager, through the desktop's opener (xdg-open).
// When the opener is missing, cannot start or reports an error, a message box
// names the address or folder, so the user can open it by hand.

#include <string>
#include <vector>

#include "text/Text.h"

// Opens address (GBK) with the desktop, but only an http:// or https://
// address (letters in any case): a page must never start a program or open
// a local file. GUI thread; the opener's outcome is awaited on a task.
void OpenWithShell(const Text& address);
// Opens a local folder (a UTF-8 path) in the file manager. GUI thread.
void OpenFolderWithShell(const std::string& folder);
// Opens a downloaded video (a whole UTF-8 path) with the desktop's default
// program. Only a file whose extension names a video format is opened: a
// name the site chose must never make the opener run a program (".desktop",
// ".sh"). GUI thread.
void OpenVideoWithShell(const std::string& file);

// Test seam: while recording, OpenWithShell opens nothing and keeps the
// addresses it would have opened (after the scheme check). Any thread.
void SetShellOpensRecordedForTesting(bool record);
// The addresses recorded since the last take.
std::vector<Text> TakeShellOpens();
// Test seam: the program run in place of xdg-open, with the address or
// folder as its one argument; empty restores xdg-open. Any thread.
void SetDesktopOpenerForTesting(std::string program);
