#include "app/BundledSite.h"

#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include "net/SiteAddresses.h"
#include "net/UrlParts.h"
#include "platform/PortOwner.h"
#include "platform/Processes.h"

namespace {

constexpr std::chrono::seconds kReadyLimit{5};

std::string SiteProgramBesideThisOne() {
    const std::string folder = RunningProgramFolder();
    if (folder.empty())
        return {};
    const std::string site = folder + "/mochuan-site";
    return ::access(site.c_str(), X_OK) == 0 ? site : std::string();
}

// Whether the listener on port is the site recorded in the folder: the
// kernel's own account of who holds the listening sockets, not anything the
// listener says about itself.
bool IsRecordedSiteListening(const std::string& folder, int port) {
    const pid_t site = RecordedServingProcess(folder);
    return site > 0 && ProcessOwnsListeningPort(site, port);
}

}  // namespace

int BundledSitePort(const Text& siteBase, const Text& builtInSiteBase) {
    if (siteBase != builtInSiteBase || !IsAddressOnThisComputer(siteBase))
        return 0;
    const int port = UrlPort(siteBase);
    return port > 0 && port <= 65535 ? port : 0;
}

BundledSiteUse UseBundledSiteOn(int port, const std::string& program) {
    BundledSiteUse use;
    use.port = port;
    const std::string folder = BundledSiteUseFolder(port);
    // Under the folder's lock a site deciding to end either sees this mark
    // or has closed its listener before the look below.
    UseFolderLock lock(folder);
    use.mark = HoldUseMark(folder);
    if (IsRecordedSiteListening(folder, port)) {
        use.state = BundledSiteState::Serving;
        return use;
    }
    if (IsLoopbackPortListening(port)) {
        use.state = BundledSiteState::PortTaken;
        use.mark.Release();
        return use;
    }
    // Without a mark a started site could never tell it is still wanted.
    if (!use.mark.Held() || program.empty() ||
        StartDetachedProcess({program, "--port", std::to_string(port), "--while-used"}) == 0) {
        use.state = BundledSiteState::Unavailable;
        use.mark.Release();
        return use;
    }
    // The first list is asked for as soon as the window opens.
    const auto giveUpAt = std::chrono::steady_clock::now() + kReadyLimit;
    while (!IsRecordedSiteListening(folder, port) && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    use.state = BundledSiteState::Serving;
    return use;
}

BundledSiteUse UseBundledSite() {
    if (const int port = BundledSitePort(SiteBase(), BuiltInSiteBase()); port != 0)
        return UseBundledSiteOn(port, SiteProgramBesideThisOne());
    // An address the user chose: whatever answers there is theirs, but a
    // site they started to serve while used (./run.sh does) is kept serving.
    BundledSiteUse use;
    if (!IsAddressOnThisComputer(SiteBase()))
        return use;
    use.port = UrlPort(SiteBase());
    use.mark = HoldMarkForRecordedSite(use.port);
    return use;
}
