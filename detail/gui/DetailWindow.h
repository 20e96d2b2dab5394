#pragma once
// The detail window: one title's poster, its info text and a button for each
// download format the site offers for it.

// Opens the detail window for SessionState::DetailPageUrl, modal and without
// owner; returns when it closes. GUI thread only.
void OpenDetailWindow();
