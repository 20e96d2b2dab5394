/*
 * Turns the raw bytes of one list page into its pager summary, page count and title items, and
 * works out the paging buttons' next state, without fetching anything. ReadListPage cuts and
 * decodes the list section, then runs ForEachTitleMatch over it and hands every match except the
 * last to ReadListItem. The two step functions rewrite a root address, keep page numbers within
 * int range through 64-bit arithmetic, and build the address to load with PageAddressOf.
 */
#include "catalogue/ListPageReader.h"

#include <algorithm>

#include <boost/regex.hpp>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include "text/RegexMatches.h"

namespace {

// Built once, on first use. The lazy group ends each match at the first " </div>" after "<li
// class=", so one match does not swallow the items that follow it.
const boost::regex& TitlePattern() {
    // Perl syntax, default flags: "." also matches line breaks.
    static const boost::regex pattern("<li class=(.*?) </div>", boost::regex::perl);
    return pattern;
}

// Saturates at the int limits, so a page number one past INT_MAX or INT_MIN becomes that limit
// instead of wrapping.
int ClampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace

void ForEachTitleMatch(const Text& section, const std::function<bool(const Text& match)>& take) {
    ForEachRegexMatch(section, TitlePattern(), take);
}

ListItem ReadListItem(const Text& match) {
    // An address past kMaxAddressBytes becomes empty rather than cut short.
    const auto address = [](Text cut) { return cut.size() > kMaxAddressBytes ? Text() : cut; };
    ListItem item;
    item.title = CapText(TextBetween(TextBetween(match, "alt=\"", "title="), {}, Ansi("下载\"")), kMaxTitleBytes);
    item.thumbnailAddress = address(TextBetween(TextBetween(match, "src=\"", "></a>"), {}, "\""));
    item.detailAddress = address(TextBetween(TextBetween(match, "href=\"", " title="), {}, "\""));
    return item;
}

ListPage ReadListPage(const Bytes& page) {
    ListPage result;
    const Text pageText = BytesToText(page);
    result.section = UrlDecodeToAnsi(TextBetween(pageText, "<div class=\"list_p\">", "<div class=\"tag\">"));
    result.pageSummary = TextBetween(result.section, "pages\"><span>", "</span>");
    result.pageCount = TextToInt(TextBetween(result.pageSummary, Ansi("，共"), Ansi(" 页")));

    // The page's last match is not a title, so each match is turned into an
    // item only once the next one has been found.
    Text previous;
    bool havePrevious = false;
    // Each match is held in previous until the next one arrives. For example, 21 matches yield 20
    // items, and the 21st is dropped. Returning false once kMaxListItems items are kept stops the
    // scan.
    ForEachTitleMatch(result.section, [&](const Text& match) {
        if (havePrevious)
            result.items.push_back(ReadListItem(previous));
        previous = match;
        havePrevious = true;
        return result.items.size() < kMaxListItems;
    });
    return result;
}

Text ComposePagingLabel(const Text& summary, int labelPage) {
    return summary + Ansi(" 当前第") + NumberToText(labelPage) + Ansi("页");
}

Text ComposePageLabel(const Text& summary, int currentPage, int rowCount) {
    Text label = ComposePagingLabel(summary, currentPage);
    // Over 100, the label falls back to a single page built from the row count. For example,
    // rowCount 20 gives "共 20 条记录 ，共1页 当前第1页".
    if (TextLength(label) > 100)
        label = Ansi("共 ") + NumberToText(rowCount) + Ansi(" 条记录 ，共1页 当前第1页");
    return label;
}

Text RewriteRootAddress(const Text& listAddress, const Text& siteBase) {
    if (listAddress == siteBase + "/movie/")
        return siteBase + "/list/1/";
    if (listAddress == siteBase + "/tv/")
        return siteBase + "/list/2/";
    return listAddress;
}

// For example, ".../list/1/7/" with page 3 gives ".../list/1/7/p.3". Page 1, 0 or any negative
// page gives the list address itself.
Text PageAddressOf(const Text& listAddress, int page) {
    if (page <= 1)
        return listAddress;
    return listAddress + "p." + NumberToText(page);
}

PagingStep StepToPreviousPage(const PagingState& state, const Text& siteBase) {
    PagingStep step;
    step.listAddress = RewriteRootAddress(state.listAddress, siteBase);
    // Computed in 64 bits so INT_MIN - 1 cannot overflow. Anything at or below 1 becomes page 1:
    // current page 5 steps to 4, and 0 or 1 stays at 1.
    const std::int64_t page = static_cast<std::int64_t>(state.currentPage) - 1;
    step.currentPage = page <= 1 ? 1 : ClampToInt(page);
    step.pendingPageAddress = PageAddressOf(step.listAddress, step.currentPage);
    step.load = true;
    step.labelPage = step.currentPage;
    return step;
}

PagingStep StepToNextPage(const PagingState& state, const Text& siteBase) {
    PagingStep step;
    step.listAddress = RewriteRootAddress(state.listAddress, siteBase);
    // A negative current page counts as 0, so the next page is at least 1. With pageCount 7 and
    // current page 7, page 8 is past the end: the step stays on 7, and pendingPageAddress and load
    // keep their empty defaults. With pageCount -1 the bound test is skipped and page 8 loads.
    const std::int64_t page = std::max<std::int64_t>(state.currentPage, 0) + 1;
    if (state.pageCount >= 0 && page > state.pageCount) {
        step.currentPage = state.pageCount;
        step.labelPage = step.currentPage;
        return step;
    }
    step.currentPage = ClampToInt(page);
    step.pendingPageAddress = PageAddressOf(step.listAddress, step.currentPage);
    step.load = true;
    step.labelPage = step.currentPage;
    return step;
}
