#pragma once
// What the address window does: its opening and end, loading the file list
// on a task, the timer, "全选" and the three hand-off labels.

#include <functional>

#include "download/HandOff.h"
#include "platform/gui/GuiThread.h"

class AddressWindow;
class QListWidget;

// Opens the address window for SessionState::AddressPageUrl, modal and
// without owner; returns when it closes. GUI thread only.
void OpenAddressWindow();
// Tests put something else in place of the modal window; an empty function
// restores it. Any thread.
void SetAddressWindowOpenerForTesting(std::function<void()> opener);

// Connects the timer, "全选", the three labels and the keys to their
// handlers, and the window's end to EndAddressWindow; starts the timer.
void ConnectAddressWindowEvents(AddressWindow& window);
// The window's creation: its caption, then LoadAddressList as a task.
void HandleAddressWindowCreated(AddressWindow& window);

// Fetches SessionState::AddressPageUrl and fills the window's heading and
// check list and the two address lists, index by index, for as long as the
// opening `token` stays open. Runs on a background task; `window` is touched
// only through updates posted for `token`. A page that cannot be fetched (no
// answer, an HTTP error, an empty reply) stops the busy picture and puts
// AddressListUnreachableHeading in the heading.
void LoadAddressList(AddressWindow* window, const WindowToken& token);
const Text& AddressListUnreachableHeading();

// Timer tick: hides the busy picture and stops once the list has an item.
void TickAddressWindowTimer(AddressWindow& window);
// "全选" clicked: ticks or unticks every item, after the box's new state.
void SelectAllAddresses(AddressWindow& window);
// The window has finished or is going: closes its opening and empties both
// address lists in one step, so a late load can never append after the
// emptying.
void EndAddressWindow(const WindowToken& token);

// The check list and the two lists as one consistent picture. GUI thread.
HandOffInput SnapshotHandOffInput(const QListWidget& checkList);
// The automation layer, with the information box ("提示", OK) of the GUI.
// For a hand-off on a background task: the box is shown on the GUI thread
// and the task waits until it is closed.
HandOffServices GuiHandOffServices();
