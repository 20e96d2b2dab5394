/*
 * Holds the shared session record and its lock, and resets or releases the record's fields under
 * that lock. Both the lock and the record are created on first use.
 */
#include "session/SessionState.h"

// A recursive mutex lets a function running inside WithSession call ReadSession or WriteSession on
// the same thread without deadlocking.
std::recursive_mutex& SessionMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

SessionState& SessionStorage() {
    // Never destroyed: a detached task may still reach it while the program ends.
    static SessionState* state = new SessionState;
    return *state;
}

void InitSessionState() {
    WithSession([](SessionState& s) {
        s.ThunderLinks.clear();
        s.DownloadAddresses.clear();
        s.DetailRegex = std::make_shared<boost::regex>();
        s.AddressRegex = std::make_shared<boost::regex>();
    });
}

void ReleaseSessionState() {
    WithSession([](SessionState& s) {
        for (Text* text :
             {&s.CategoryLabel, &s.ListAddress, &s.PendingPageAddress, &s.PageSummary, &s.ItemTitle,
              &s.ItemDetailAddress, &s.DriveRoot, &s.DetailPageUrl, &s.TitleName, &s.AddressPageUrl3gp, &s.LinkTitle3gp,
              &s.AddressPageUrlMp4, &s.LinkTitleMp4, &s.AddressPageUrlHdMp4, &s.LinkTitleHdMp4, &s.AddressPageUrl}) {
            Text().swap(*text);
        }
        // Swapping with a fresh empty vector hands the old elements and their storage to the
        // temporary, which frees them at the end of the statement. A plain clear() would keep the
        // capacity.
        std::vector<Text>().swap(s.ThunderLinks);
        std::vector<Text>().swap(s.DownloadAddresses);
        s.DetailRegex.reset();
        s.AddressRegex.reset();
        s.ThumbnailList.reset();
    });
}
