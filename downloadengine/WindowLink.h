#pragma once
// How components reach the download window: one window per user, found by a
// lock it holds for its lifetime and a local socket it listens on, both in
// the data home. A component that finds no window starts one, detached.

#include <string>

std::string DownloadWindowSocketPath();
std::string DownloadWindowLockPath();

// Takes the window's lock without waiting; the descriptor (to keep open for
// the window's life) or -1 when another window holds it.
int TakeDownloadWindowLock();

// The window program to start: $MOCHUAN_DOWNLOAD_WINDOW when set (empty:
// none), else mochuan-downloads beside or above the running executable's
// folder (components live in the program's components/ folder).
std::string DownloadWindowProgram();

// Says message (one line) to the running window over its socket; whether a
// window took it. Whatever it says, the window only looks at its tasks again
// and comes to the front.
bool TellDownloadWindow(const char* message);

// Tells a running window that tasks were added (it raises itself and polls),
// or starts one when none runs and none was started a moment ago. Never
// waits for the window.
void NotifyDownloadWindow();

// At the program's start: when the store holds downloads still to fetch and
// no window runs, starts the window's process hidden (--background), so they
// go on after a reboot without a hand-off. Blocks briefly (reads the store):
// for a background task.
void ResumeDownloadsInBackground();

// Called by a starting window once it holds its lock: from then on the lock
// says a window runs.
void ForgetDownloadWindowStart();
