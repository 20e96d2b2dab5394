#pragma once
// Cache entries of list loads, written behind the loader's back. A load hands
// over each run of titles and goes on at once; one writer thread per process
// lets them gather for a tenth of a second and then rewrites a file once for
// everything queued for it, so a page of titles costs one or two flushes to
// disk, not one per title, and never holds up the rows. Lookups see queued entries before they reach the disk, so a click on
// a row just shown finds its entry.
//
// Writes to one file stay in the order they were queued, and only one write
// to any file is in flight at a time. A crash loses at most what was queued
// and not yet written; the file itself is always whole (the INI store's
// atomic rewrite).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/IniStore.h"
#include "text/Text.h"

// Queues writes to nativeFile; any thread.
void QueueProfileWrites(const std::string& nativeFile, std::vector<IniWrite> writes);

// The value the file will hold for key in section once the queue is written,
// read as the store would read it; nullopt when nothing queued touches it.
std::optional<Text> FindQueuedProfileValue(const std::string& nativeFile, const Text& section, const Text& key);

// Waits until everything queued so far is on disk, at most `limit`. True
// when the queue is empty. For the end of the program, and for tests.
bool FlushQueuedProfileWrites(std::chrono::milliseconds limit = std::chrono::seconds(10));
