#pragma once
// Which aria2 task holds an address, so a file handed over again finds its
// task without listing every task aria2 has: an index of "gid address"
// lines beside aria2's session, confirmed with aria2 on every look-up and
// built anew from aria2's lists when it is missing or out of date.

#include <optional>
#include <string>

#include "downloadengine/TaskListing.h"

// <aria2 folder>/addresses
std::string QueuedAddressIndexPath(const std::string& engineFolder);

// Notes that task `gid` fetches `address`; a later line for the same address wins.
void RecordQueuedAddress(const std::string& indexPath, const std::string& gid, const std::string& address);

// The task aria2 has for `address` (waiting, running, paused, complete or
// failed), or none. A removed task is none.
std::optional<TaskRow> FindQueuedAddress(const Aria2Caller& call, const std::string& indexPath,
                                         const std::string& address);
