#pragma once
// Opening a modal dialog the way the desktop program expects: it blocks the
// window it was opened from (and that window's own owners), not every window
// of the program. An ownerless window that is already open, such as the
// address text window, stays usable for selecting and copying meanwhile.

class QDialog;

// Shows dialog modally over the active modal dialog, or else the active
// window, centred over it and wholly on the screen (WindowPlacement.h), and
// returns when it closes (QDialog::exec's result). GUI thread, never under
// the session lock.
int ExecModalDialog(QDialog& dialog);
