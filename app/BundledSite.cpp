#include "app/BundledSite.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "net/SiteAddresses.h"
#include "net/UrlParts.h"
#include "platform/Processes.h"

namespace {

constexpr std::chrono::seconds kReadyLimit{5};

std::string SiteProgramBesideThisOne() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path site = self.parent_path() / "mochuan-site";
    return ::access(site.c_str(), X_OK) == 0 ? site.string() : std::string();
}

}  // namespace

int BundledSitePort(const Text& siteBase, const Text& builtInSiteBase) {
    if (siteBase != builtInSiteBase || !IsAddressOnThisComputer(siteBase))
        return 0;
    const int port = UrlPort(siteBase);
    return port > 0 && port <= 65535 ? port : 0;
}

pid_t StartBundledSiteWhereNeeded() {
    const int port = BundledSitePort(SiteBase(), BuiltInSiteBase());
    if (port == 0 || IsLoopbackPortListening(port))
        return 0;
    const std::string program = SiteProgramBesideThisOne();
    if (program.empty())
        return 0;
    const pid_t site = StartDependentProcess({program, "--port", std::to_string(port)});
    if (site == 0)
        return 0;
    // The first list is asked for as soon as the window opens.
    const auto giveUpAt = std::chrono::steady_clock::now() + kReadyLimit;
    while (!IsLoopbackPortListening(port) && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return site;
}

void StopBundledSite(pid_t site) { EndDependentProcess(site); }
