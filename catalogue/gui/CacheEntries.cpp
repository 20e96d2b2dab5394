#include "catalogue/gui/CacheEntries.h"

#include <QListWidget>

#include <string>

#include "catalogue/CacheFiles.h"
#include "catalogue/gui/MainWindow.h"
#include "catalogue/gui/TitleListRows.h"
#include "detail/gui/DetailWindowEvents.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/TextEdge.h"
#include "session/SessionState.h"

namespace {

// The first list load can record titles before the start-up task has found
// the data home; an empty DriveRoot would put the files at the root of the
// file system, so the data home is found here too. Caller holds the lock.
std::string DriveRootOf(SessionState& s) {
    if (s.DriveRoot.empty())
        s.DriveRoot = FindDriveRoot();
    return s.DriveRoot;
}

}  // namespace

void PrepareDataDirectory() {
    const std::string driveRoot = FindDriveRoot();
    WriteSession(&SessionState::DriveRoot, driveRoot);
    PrepareDataDirectoryAt(driveRoot);
}

void WriteCacheEntry() {
    struct Entry {
        std::string driveRoot;
        int categoryId = 0;
        int currentPage = 0;
        Text title;
        Text address;
    };
    // Copied under the lock; the disk write runs without it.
    const Entry entry = WithSession([](SessionState& s) {
        return Entry{DriveRootOf(s), s.CategoryId, s.CurrentPage, s.ItemTitle, s.ItemDetailAddress};
    });
    WriteCacheEntryAt(entry.driveRoot, entry.categoryId, entry.currentPage, entry.title, entry.address);
}

void WriteCacheEntries(const std::vector<std::pair<Text, Text>>& titlesAndAddresses) {
    struct Place {
        std::string driveRoot;
        int categoryId = 0;
        int currentPage = 0;
    };
    const Place place = WithSession([](SessionState& s) { return Place{DriveRootOf(s), s.CategoryId, s.CurrentPage}; });
    QueueCacheEntriesAt(place.driveRoot, place.categoryId, place.currentPage, titlesAndAddresses);
}

void OpenSelectedTitle() {
    MOCHUAN_CHECK_GUI_THREAD();
    MainWindow* window = TheMainWindow();
    if (!window)
        return;
    const QList<QListWidgetItem*> selected = window->超级列表框1->selectedItems();
    if (selected.isEmpty())
        return;
    const Text key = RowTitle(*selected.front());

    struct Lookup {
        std::string driveRoot;
        Text categoryLabel;
        int currentPage = 0;
    };
    const Lookup lookup = WithSession([](SessionState& s) {
        return Lookup{DriveRootOf(s), s.CategoryLabel, s.CurrentPage};
    });
    const Text address = ReadCacheEntryAt(lookup.driveRoot, lookup.categoryLabel, lookup.currentPage, key);
    WriteSession(&SessionState::DetailPageUrl, address);
    OpenDetailWindow();
}
