#pragma once
// Asks the author's update page whether a newer version exists and offers to
// open its download address. The fetch, the message boxes and the shell come
// in as callbacks so the whole check runs without a display.

#include <functional>
#include <optional>

#include "text/Text.h"

// The program's own version, "1.0".
const Text& CurrentVersion();

// What the page offers; every value exactly as cut, nothing trimmed.
struct UpdateOffer {
    Text newVersion;
    Text downloadAddress;
    Text notes;
};

// Everything is read from the block between the first two "/////" markers.
UpdateOffer ReadUpdatePage(const Text& page);
// Newer only when the new number exceeds the current one by more than 1e-7.
bool IsNewerVersion(const Text& newVersion, const Text& current);
// "当前版本：" current "\r\n新版本：" new "\r\n更新说明：" notes "\r\n是否下载新版本".
Text ComposeUpdateQuestion(const Text& current, const Text& newVersion, const Text& notes);
// The page comes over plain HTTP, so only web addresses are ever handed to
// the shell: "http://" or "https://", letters in any case.
bool IsShellOpenable(const Text& address);

struct UpdateServices {
    // The update page's text; nothing when it cannot be fetched.
    std::function<std::optional<Text>()> fetchUpdatePage;
    // Yes/No buttons, no icon; true for Yes.
    std::function<bool(const Text& question, const Text& title)> askYesNo;
    // OK button, no icon.
    std::function<void(const Text& text, const Text& title)> showMessage;
    // Only ever called with an address that IsShellOpenable accepts.
    std::function<void(const Text& address)> openWithShell;
};

// A page that could not be fetched is said so under "检查更新"
// (UpdateServerUnreachableText): "no new version" would be a guess.
void CheckForUpdateWith(const UpdateServices& services);
const Text& UpdateServerUnreachableText();
