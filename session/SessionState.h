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

#include "text/Text.h"

// The thumbnail image list (platform/gui/ImageList.h); only the list page
// loader and the title list look inside it.
class ImageList;

struct SessionState {
    // Catalogue browsing.
    int CategoryId = 0;
    Text CategoryLabel;
    Text ListAddress;
    int CurrentPage = 0;
    Text PendingPageAddress;
    Text PageSummary;
    int PageCount = 0;
    std::shared_ptr<ImageList> ThumbnailList;
    Text ItemTitle;
    Text ItemDetailAddress;
    Text DriveRoot;

    // Title details.
    Text DetailPageUrl;
    Text TitleName;
    Text AddressPageUrl3gp;
    Text LinkTitle3gp;
    Text AddressPageUrlMp4;
    Text LinkTitleMp4;
    Text AddressPageUrlHdMp4;
    Text LinkTitleHdMp4;
    std::shared_ptr<boost::regex> DetailRegex;

    // Download addresses; index k of both arrays is entry k of the check list.
    Text AddressPageUrl;
    std::vector<Text> ThunderLinks;
    std::vector<Text> DownloadAddresses;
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
