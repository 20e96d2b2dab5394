#pragma once
// Reading one list page of the video site, and the pure decisions of the two
// paging buttons. Nothing here fetches or touches a window; the loader and the
// button handlers feed it what they fetched and apply what it decides.

#include <functional>
#include <vector>

#include "net/SiteAddresses.h"
#include "text/Text.h"

// What one list page may yield, whatever the site sends: the site's real
// pages list 20 titles with short fields, and a page of hundreds of thousands
// of tiny items must not grow the program without bound.
inline constexpr size_t kMaxListItems = 500;
inline constexpr size_t kMaxTitleBytes = 1024;
inline constexpr size_t kMaxAddressBytes = 4096;

struct ListItem {
    Text title;             // GBK; empty when the alt text lacks 下载"
    Text thumbnailAddress;  // as cut from the page
    Text detailAddress;     // as cut from the page
};

struct ListPage {
    Text section;      // the list section, converted to GBK
    Text pageSummary;  // the site's pager text ("共 … 条记录 ，共 N 页 …")
    int pageCount = 0;
    std::vector<ListItem> items;  // the first n - 1 of the n title matches, at most kMaxListItems
};

// Reads the raw bytes of a list page. Any bytes give a result: a page the
// site did not send whole just yields fewer items or empty fields.
ListPage ReadListPage(const Bytes& page);

// The item of one whole match of the title pattern. A title is cut to
// kMaxTitleBytes; an address longer than kMaxAddressBytes is no address (cut
// short it would name some other page) and reads as empty.
ListItem ReadListItem(const Text& match);

// Calls `take` with the text of each match of the title pattern
// "<li class=(.*?) </div>" in `section`, left to right, without overlap,
// until it returns false. If the regex engine gives up on a pathological
// text, the matches found so far are all there are.
void ForEachTitleMatch(const Text& section, const std::function<bool(const Text& match)>& take);

// The page label: summary + " 当前第" + page + "页", or, when that is longer
// than 100 bytes, "共 " + rowCount + " 条记录 ，共1页 当前第1页".
Text ComposePageLabel(const Text& summary, int currentPage, int rowCount);
// The label the paging buttons show before a load: summary + " 当前第" +
// page + "页", without the length rule.
Text ComposePagingLabel(const Text& summary, int labelPage);

// The two root addresses ("/movie/", "/tv/") cannot be numbered; paging goes
// through their list roots ("/list/1/", "/list/2/") instead. Other addresses
// are returned unchanged.
Text RewriteRootAddress(const Text& listAddress, const Text& siteBase = SiteBase());

// Address of page `page` of a list: the list address itself for page 1 or
// less, else the list address + "p." + page.
Text PageAddressOf(const Text& listAddress, int page);

struct PagingState {
    int currentPage = 0;
    int pageCount = 0;  // below 0: not known
    Text listAddress;
};

struct PagingStep {
    int currentPage = 0;      // new CurrentPage
    Text listAddress;         // new ListAddress (root rewritten)
    Text pendingPageAddress;  // what to load; empty when nothing is loaded
    bool load = false;        // whether to run the loader
    int labelPage = 0;        // page number for ComposePagingLabel
};

// "上一页": one page back, never below page 1; always loads.
PagingStep StepToPreviousPage(const PagingState& state, const Text& siteBase = SiteBase());
// "下一页": one page on; past the last page it stays on PageCount and loads
// nothing (so after a page without summary, PageCount 0, it shows page 0).
// A count below 0 is not known (the last load failed): it loads the next
// page, the first at least.
PagingStep StepToNextPage(const PagingState& state, const Text& siteBase = SiteBase());
