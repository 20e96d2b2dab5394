#pragma once
// The program-wide record every window and every background task shares.
//
// All access goes through one recursive lock: WithSession runs a function on
// the record while holding it. A task copies what it needs under the lock,
// works (fetches, parses) without it, and writes its results back under the
// lock. Never fetch, sleep or wait for the GUI thread inside WithSession.
// Pattern objects and the thumbnail list are shared pointers so that a task
// can keep using the object it copied even after the field is replaced.

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/regex.hpp>

#include "platform/GuiWaitGuard.h"
#include "text/Text.h"

// The thumbnail image list (platform/gui/ImageList.h); only the list page
// loader and the title list look inside it.
class ImageList;

// Each field with who writes it, who reads it and how it is encoded. "GBK"
// is a byte text in code page 936 (Text), as the site sends it; "UTF-8
// path" is a native file path. The catalogue's loaders and handlers are in
// catalogue/gui, the detail window's in detail/gui, the address window's in
// download/gui.
struct SessionState {
    // Catalogue browsing.
    // Writers: the start-up (101), ChooseCategory. Readers: EnterCategory,
    // the cache writes (WriteCacheEntry, WriteCacheEntries).
    int CategoryId = 0;
    // GBK. The cache file's base name once EnterCategory has run
    // (CacheFileBaseName, "电影动作"); the tree item's text before, and for a
    // group item. Writers: ChooseCategory, EnterCategory. Reader:
    // OpenSelectedTitle, which looks the clicked title up in that file.
    Text CategoryLabel;
    // GBK, an address on the site. The current list's page 1 address, then
    // that of the page shown. Writers: EnterCategory, the paging
    // (PreviousPage, NextPage). Readers: LoadListPage, the paging.
    Text ListAddress;
    // Writers: ChooseCategory (1), the paging. Readers: the paging, the cache
    // writes and OpenSelectedTitle (section "P" + page).
    int CurrentPage = 0;
    // GBK, an address on the site. A page asked for by the paging that
    // LoadListPage loads instead of ListAddress, once. Writer: the paging.
    // Reader and clearer: LoadListPage.
    Text PendingPageAddress;
    // GBK, the site's page line ("共N页 ..."). Writer: LoadListPage. Reader:
    // the paging, which shows it.
    Text PageSummary;
    // Writer: LoadListPage (-1 when the load failed, so the count is not
    // known). Reader: the paging.
    int PageCount = 0;
    // The current load's thumbnails; which load owns the title list.
    // Writer: LoadListPage. Readers: the list load's rows (TitleListRows).
    std::shared_ptr<ImageList> ThumbnailList;
    // GBK, the title and detail page address of the row a list load added
    // last. Writer: the list load. Reader: WriteCacheEntry.
    Text ItemTitle;
    Text ItemDetailAddress;
    // UTF-8 path: the data home, where the cache files live; never GBK, so
    // a home folder GBK cannot spell is still found. Writer: PrepareDataDirectory
    // (and the first cache access, when empty). Readers: the cache writes and
    // OpenSelectedTitle.
    Text DriveRoot;

    // Title details.
    // GBK, the detail page address of the clicked title (empty when the
    // cache had none). Writer: OpenSelectedTitle. Reader: the detail load
    // (LoadTitleDetails).
    Text DetailPageUrl;
    // GBK, the title as the detail page names it. Writer: LoadTitleDetails.
    // Readers: the address window's caption and hand-off, the address text
    // window's caption.
    Text TitleName;
    // GBK: each format's address page and link text. Writer (cleared, then
    // set): LoadTitleDetails. Reader of the addresses: the format buttons
    // (OpenFormatAddressWindow copies one into AddressPageUrl); the link
    // texts have none, the buttons show the load's own copy.
    Text AddressPageUrl3gp;
    Text LinkTitle3gp;
    Text AddressPageUrlMp4;
    Text LinkTitleMp4;
    Text AddressPageUrlHdMp4;
    Text LinkTitleHdMp4;
    // The detail page's pattern. Writer: LoadTitleDetails; no other reader.
    std::shared_ptr<boost::regex> DetailRegex;

    // Download addresses; index k of both arrays is entry k of the check list.
    // GBK, the address page of the chosen format. Writer:
    // OpenFormatAddressWindow. Readers: the address load (LoadAddressList)
    // and the hand-off (the referer).
    Text AddressPageUrl;
    // GBK, one entry per file of the address page: its Thunder link and its
    // plain address. Writers: LoadAddressList (appends), the address window's
    // end (clears). Reader: the hand-off (SnapshotHandOffInput).
    std::vector<Text> ThunderLinks;
    std::vector<Text> DownloadAddresses;
    // The address page's pattern. Writer: LoadAddressList; no other reader.
    std::shared_ptr<boost::regex> AddressRegex;
};

std::recursive_mutex& SessionMutex();
// The record itself; touch it only while holding SessionMutex().
SessionState& SessionStorage();

// Runs f(SessionState&) under the lock and returns its result by value, so no
// reference into the record outlives the lock.
template <class F>
auto WithSession(F&& f) -> std::decay_t<std::invoke_result_t<F, SessionState&>> {
    std::lock_guard lock(SessionMutex());
    const NoGuiWaitScope held;
    return std::forward<F>(f)(SessionStorage());
}

// The token-checked write of a load: runs write(SessionState&) under the
// lock only while `opening` (the WindowToken of the load's window) is open,
// and tells whether it ran. The check and the writes are one step under the
// lock, so a load that finds its window closed writes nothing, and whatever
// an older load wrote lands before a later window's load can write.
template <class Opening, class F>
bool WithOpenSession(const Opening& opening, F&& write) {
    std::lock_guard lock(SessionMutex());
    const NoGuiWaitScope held;
    if (!opening.IsOpen())
        return false;
    std::forward<F>(write)(SessionStorage());
    return true;
}

// One field, copied out or replaced under the lock:
//   int page = ReadSession(&SessionState::CurrentPage);
//   WriteSession(&SessionState::PageSummary, summary);
template <class T>
T ReadSession(T SessionState::*field) {
    std::lock_guard lock(SessionMutex());
    return SessionStorage().*field;
}

template <class T, class V>
void WriteSession(T SessionState::*field, V&& value) {
    std::lock_guard lock(SessionMutex());
    SessionStorage().*field = std::forward<V>(value);
}

// Empty arrays and two fresh, empty pattern objects; every other field keeps
// its initial value.
void InitSessionState();
// Drops every text, both arrays with their elements, both pattern objects and
// the thumbnail list; integers are left alone. A task still holding a copy of
// a pattern object or image list keeps it alive until it lets go.
void ReleaseSessionState();
