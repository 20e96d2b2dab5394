#pragma once
// The address window: the files of one format of a title, ticked and handed
// to a download manager or shown as plain addresses.

// Opens the address window for SessionState::AddressPageUrl, modal and
// without owner; returns when it closes. GUI thread only.
void OpenAddressWindow();
