/*
 * Runs the hand-off actions over a HandOffInput snapshot. The Thunder and FlashGet sends first
 * check that the component's automation object can be made, then walk the ticked positions covered
 * by both the check list and the action's list, filter each address through IsHandOffAddress and
 * call the component. All object creation, calls and messages go through the HandOffServices
 * callbacks, so tests can replace them. The text action only decodes the ticked Thunder links.
 */
#include "download/HandOff.h"

#include <algorithm>
#include <string_view>

#include "download/DownloadAddress.h"
#include "download/ThunderLink.h"
#include "net/Fetch.h"

namespace {

const Text& ThunderProgId() { return Ansi("ThunderAgent.Agent"); }

const Text& FlashGetProgId() { return Ansi("FG2CatchUrl.Netscape"); }

void ShowNoFlashGet(const HandOffServices& services) {
    services.showInformation(Ansi("您还没有安装网际快车"), Ansi("提示"));
}

AutomationContext ContextOf(const HandOffInput& input, std::size_t p) {
    return {input.titleName, input.items[p].text, input.addressPage, FetchUserAgent()};
}

// Only positions that have both a check-list item and an entry in the list
// the action reads; an item whose entries have not arrived yet is left out.
template <typename Visit>
void VisitTickedPositions(const HandOffInput& input, const std::vector<Text>& list, Visit visit) {
    // Example: three items and two links visit positions 0 and 1 only, so an item still waiting
    // for its entry is never indexed past the list.
    const std::size_t count = std::min(input.items.size(), list.size());
    for (std::size_t p = 0; p < count; ++p) {
        if (input.items[p].ticked)
            visit(p);
    }
}

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

}  // namespace

bool IsHandOffAddress(const Text& address) {
    static constexpr std::string_view kThunder = "thunder://";
    // The prefix matches in any case and must be followed by at least one byte; a link with that
    // prefix and any non-Base64 byte is refused outright rather than tried as a plain address.
    if (address.size() > kThunder.size() && StartsWithNoCase(address, kThunder))
        return std::all_of(address.begin() + kThunder.size(), address.end(), IsBase64Character);
    return IsDownloadAddress(address);
}

HandOffServices PlatformHandOffServices() {
    HandOffServices services;
    services.createObject = CreateAutomationObject;
    services.callMethod = CallAutomationMethodInContext;
    return services;
}

void SendToThunder(const HandOffInput& input, const HandOffServices& services) {
    // This first object doubles as the probe: when it cannot be made, one message is shown and
    // nothing is sent.
    std::optional<AutomationObject> agent = services.createObject(ThunderProgId());
    if (!agent) {
        services.showInformation(Ansi("您还没有安装迅雷"), Ansi("提示"));
        return;
    }
    VisitTickedPositions(input, input.thunderLinks, [&](std::size_t p) {
        const Text link = input.thunderLinks[p];
        if (!IsHandOffAddress(link))
            return;
        // Each link goes to a fresh agent; when that cannot be made, the
        // variable keeps what it held (the probe for the first item, else
        // nothing) and the calls go there.
        if (std::optional<AutomationObject> fresh = services.createObject(ThunderProgId()))
            agent = std::move(fresh);
        if (agent) {
            const AutomationContext context = ContextOf(input, p);
            services.callMethod(*agent, Ansi("AddTask"), {link}, context);
            services.callMethod(*agent, Ansi("CommitTasks"), {}, context);
        }
        agent.reset();
    });
}

void SendOneToFlashGet(const Text& address, const HandOffServices& services, const AutomationContext& context) {
    if (address.empty() || !IsHandOffAddress(address))
        return;
    // Each address makes its own catcher, so a missing FlashGet shows the message once per address
    // that passes the checks above.
    const std::optional<AutomationObject> catcher = services.createObject(FlashGetProgId());
    if (!catcher) {
        ShowNoFlashGet(services);
        return;
    }
    // aria2 and other tools refuse "HTTP://", which the address rule lets by.
    const Text handed = LowerCaseScheme(address);
    // AddUrl gets the lowered address twice, with an empty text between them.
    services.callMethod(*catcher, Ansi("AddUrl"), {handed, Text{}, handed}, context);
}

void SendToFlashGet(const HandOffInput& input, const HandOffServices& services) {
    // The probe only gates the loop with a single message; no call is made on it.
    const std::optional<AutomationObject> probe = services.createObject(FlashGetProgId());
    if (!probe) {
        ShowNoFlashGet(services);
        return;
    }
    VisitTickedPositions(input, input.downloadAddresses, [&](std::size_t p) {
        SendOneToFlashGet(input.downloadAddresses[p], services, ContextOf(input, p));
    });
}

Text AddressTextCaption(const Text& titleName) { return titleName + Ansi(" 下载地址"); }

void AppendAddressText(const HandOffInput& input, const std::function<void(const Text&)>& append) {
    VisitTickedPositions(input, input.thunderLinks, [&](std::size_t p) {
        // Each ticked position gives two lines; a link that does not decode still yields its item
        // line followed by an empty line.
        append(input.items[p].text + "\r\n");
        append(DecodeThunderAddress(input.thunderLinks[p]) + "\r\n");
    });
}
