/*
 * Collects the loopback ports that unfinished downloads still fetch from, and keeps one use mark
 * per listed port while dropping marks for ports no longer listed.
 */
#include "downloadengine/SiteUse.h"

#include "net/UrlParts.h"

std::set<int> LoopbackPortsStillFetchedFrom(const std::vector<DownloadRecord>& records) {
    std::set<int> ports;
    for (const DownloadRecord& record : records)
        if (WantsEngine(record) && IsAddressOnThisComputer(record.address))
            if (const int port = UrlPort(record.address); port > 0 && port <= 65535)
                ports.insert(port);
    return ports;
}

void SiteUseMarks::Follow(const std::set<int>& ports) {
    for (auto it = held_.begin(); it != held_.end();)
        it = ports.count(it->first) ? std::next(it) : held_.erase(it);
    for (const int port : ports) {
        if (held_.count(port))
            continue;
        // A port whose mark cannot be held stays unlisted and is tried again on the next Follow.
        if (UseMark mark = HoldMarkForRecordedSite(port); mark.Held())
            held_.emplace(port, std::move(mark));
    }
}

std::set<int> SiteUseMarks::HeldPorts() const {
    std::set<int> ports;
    for (const auto& [port, mark] : held_)
        ports.insert(port);
    return ports;
}
