#pragma once
// Downloads keep the bundled site serving: while a file from it still has
// bytes to fetch, the download window's process holds a use mark for the
// site (platform/UseMarks.h), so no ending copy of the program takes the
// site away from aria2.

#include <map>
#include <set>
#include <vector>

#include "downloadengine/DownloadRecord.h"
#include "platform/UseMarks.h"

// The ports on this computer that downloads still fetching by themselves
// (waiting, running, waiting to be retried) come from.
std::set<int> LoopbackPortsStillFetchedFrom(const std::vector<DownloadRecord>& records);

// The marks one process holds for the sites on loopback ports.
class SiteUseMarks {
public:
    // Holds a mark for the bundled site on each port that has one serving,
    // and lets go of those no longer named.
    void Follow(const std::set<int>& ports);
    std::set<int> HeldPorts() const;

private:
    std::map<int, UseMark> held_;
};
