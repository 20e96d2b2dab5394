#pragma once
// How components reach the download window: one window per user and data
// home, the running copy of the instance named here (platform/SingleInstance.h).
// A component that finds no window starts one, detached.

#include <string>

// The download window's instance name for the current data home.
std::string DownloadWindowInstanceName();

// The window program to start: $MOCHUAN_DOWNLOAD_WINDOW when set (empty:
// none), else mochuan-downloads beside or above the running executable's
// folder (components live in the program's components/ folder).
std::string DownloadWindowProgram();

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
