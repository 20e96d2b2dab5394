#pragma once
// What the address text window does: one at most, without owner, it outlives
// the address window it was opened from and gathers the addresses of every
// "下载地址" press.

#include "download/HandOff.h"

class AddressTextWindow;

// The open address text window, or nullptr. GUI thread only.
AddressTextWindow* TheAddressTextWindow();

// Opens the window (or raises the open one, restored from minimised; its
// caption stays) and appends the title and plain address of each ticked
// file. GUI thread.
void ShowAddressText(const HandOffInput& input);
