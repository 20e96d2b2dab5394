#pragma once
// Hands the ticked files of the address window to Thunder or FlashGet
// through their automation objects, or writes their plain addresses as text.
// The window and the platform come in as a snapshot and small callbacks, so
// the sequences can be run without either.

#include <functional>
#include <optional>
#include <vector>

#include "platform/Automation.h"
#include "text/Text.h"

struct CheckListItem {
    Text text;
    bool ticked = false;
};

// What the address window holds when an action starts. The check list may
// be one item ahead of the lists while the page is still being read.
struct HandOffInput {
    std::vector<CheckListItem> items;
    std::vector<Text> thunderLinks;
    std::vector<Text> downloadAddresses;
    // Told to each component call, with the item's text and the fetcher's
    // User-Agent, so the files can be named and fetched as the program would.
    Text titleName;
    Text addressPage;
};

struct HandOffServices {
    std::function<std::optional<AutomationObject>(const Text& progId)> createObject;
    std::function<void(const AutomationObject&, const Text& method, const std::vector<Text>& args,
                       const AutomationContext& context)>
        callMethod;
    // Information icon, OK button.
    std::function<void(const Text& text, const Text& title)> showInformation;
};

// The real automation layer; showInformation is left for the GUI to fill.
HandOffServices PlatformHandOffServices();

// Whether an address may be handed to a component as an argument: a Thunder
// link ("thunder://" and Base64 characters) or a plain download address
// (IsDownloadAddress).
bool IsHandOffAddress(const Text& address);

// Ticked items whose link or address is refused by IsHandOffAddress are
// skipped without a message, as if they were not ticked.
void SendToThunder(const HandOffInput& input, const HandOffServices& services);
void SendToFlashGet(const HandOffInput& input, const HandOffServices& services);
void SendOneToFlashGet(const Text& address, const HandOffServices& services, const AutomationContext& context = {});

// The address text window's caption: the title followed by " 下载地址".
Text AddressTextCaption(const Text& titleName);
// Per ticked file, appends its item text + "\r\n", then its plain address
// (decoded from the Thunder link) + "\r\n".
void AppendAddressText(const HandOffInput& input, const std::function<void(const Text&)>& append);
