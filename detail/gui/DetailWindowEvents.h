#pragma once
// What the detail window does: its opening, its timer, its format buttons
// and the load of its title. GUI thread, but for the load.

#include <functional>

#include "platform/gui/GuiThread.h"
#include "session/SessionState.h"

class DetailWindow;

// Opens the detail window for SessionState::DetailPageUrl, modal and without
// owner; returns when it closes. GUI thread only.
void OpenDetailWindow();
// Tests put something else in place of the modal window; an empty function
// restores it. Any thread.
void SetDetailWindowOpenerForTesting(std::function<void()> opener);

// Connects the format buttons and the timer to their handlers and starts the
// timer.
void ConnectDetailWindowEvents(DetailWindow& window);
// The window's creation: starts LoadTitleDetails as a task.
void HandleDetailWindowCreated(DetailWindow& window);

// Fills the window from the page DetailPageUrl names and records TitleName and
// the format addresses. Runs on a task; it writes nothing, neither fields nor
// controls, once token has closed.
void LoadTitleDetails(DetailWindow* window, const WindowToken& token);

// Hides the spinner once the poster or the info text has arrived.
void TickDetailWindowTimer(DetailWindow& window);

// A format button: its address (one of the three AddressPageUrl... fields)
// into AddressPageUrl, then the address window, modal.
void OpenFormatAddressWindow(Text SessionState::*formatAddress);
