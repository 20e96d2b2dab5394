#pragma once
// Handing an address to the desktop's handler (the user's web browser).

#include <vector>

#include "text/Text.h"

// Opens address (GBK) with the desktop, but only an http:// or https://
// address (letters in any case): a page must never start a program or open
// a local file. The outcome is not examined. GUI thread.
void OpenWithShell(const Text& address);

// Test seam: while recording, OpenWithShell opens nothing and keeps the
// addresses it would have opened (after the scheme check). Any thread.
void SetShellOpensRecordedForTesting(bool record);
// The addresses recorded since the last take.
std::vector<Text> TakeShellOpens();
