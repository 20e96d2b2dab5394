#pragma once
// The category cache files seen from the session: preparing the data folder
// at start-up, recording each listed title, and looking a clicked title up.
//
// DriveRoot holds the data home as a native path (UTF-8 bytes), not GBK: it
// only ever names folders on disk, and a home folder whose name GBK cannot
// spell must still be found again.

#include <utility>
#include <vector>

#include "text/Text.h"

// The start-up task: DriveRoot := the data home, then the data folder and
// every missing cache file are created.
void PrepareDataDirectory();

// Records ItemTitle -> ItemDetailAddress under "P" + CurrentPage of the cache
// file of CategoryId, at once, one title per rewrite of the file; the list
// loader queues its rows through WriteCacheEntries instead. Any thread.
// Failures are silent.
void WriteCacheEntry();
// The same for a run of titles of the current page (title, detail address),
// in order, queued for the cache writer: it returns at once; any thread.
void WriteCacheEntries(const std::vector<std::pair<Text, Text>>& titlesAndAddresses);

// A left click on 超级列表框1 (GUI thread): with a row selected, its title is
// looked up in the file named by CategoryLabel (the name CacheFileBaseName
// gives it), section "P" + CurrentPage;
// DetailPageUrl := what is found (possibly empty) and the detail window opens
// modally. Without a selected row nothing happens.
void OpenSelectedTitle();
