#include "catalogue/gui/ListLoader.h"

#include <QListWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/ListPageReader.h"
#include "catalogue/gui/CacheEntries.h"
#include "catalogue/gui/MainWindow.h"
#include "catalogue/gui/ThumbnailPlaceholder.h"
#include "catalogue/gui/TitleListRows.h"
#include "net/Fetch.h"
#include "net/SiteAddresses.h"
#include "net/UrlParts.h"
#include "platform/Tasks.h"
#include "platform/Trace.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/TextEdge.h"
#include "session/SessionState.h"

namespace {

constexpr QSize kThumbnailSize{103, 137};
// A whole page of thumbnails may take this long; after it the titles still
// waiting get the placeholder, so a site that trickles pictures cannot keep
// the tree and the paging buttons disabled for ever.
constexpr std::chrono::seconds kThumbnailBudget{120};

// Adds the thumbnail, or the shared placeholder when the bytes are no
// picture (or too large a one), so image k of the list always belongs to row k.
int AddThumbnail(ImageList& thumbnails, const Bytes& picture) {
    const int index = thumbnails.AddMasked(picture);
    if (index >= 0)
        return index;
    return thumbnails.AddImage(ThumbnailPlaceholderImage());
}

void SetPageLabel(const Text& label) {
    if (MainWindow* window = TheMainWindow())
        window->透明标签1->setText(ToQString(label));
}

struct ArrivedRow {
    int imageIndex = 0;
    Text title;
};

// The titles of one load, shown in page order whatever order their pictures
// arrive in: row k is added once its own thumbnail and every one before it
// are in, so image k of the list is always row k's.
class TitleRows {
public:
    TitleRows(WindowToken token, std::shared_ptr<ImageList> thumbnails, const std::vector<ListItem>& items)
        : token_(std::move(token)), thumbnails_(std::move(thumbnails)), items_(items), arrived_(items.size()) {}

    // False once the load no longer owns the list (its window closed or a
    // newer load began): nothing more of it is shown or recorded.
    bool Take(size_t index, Bytes picture) {
        if (index >= arrived_.size() || arrived_[index])
            return owned_;
        arrived_[index] = std::move(picture);
        AddArrivedRows();
        return owned_;
    }

    // Titles whose picture never came get the placeholder.
    void Finish() {
        for (auto& picture : arrived_)
            if (!picture)
                picture.emplace();
        AddArrivedRows();
    }

    bool Owned() const { return owned_; }

private:
    void AddArrivedRows() {
        std::vector<std::pair<Text, Text>> entries;
        std::vector<ArrivedRow> rows;
        while (owned_ && next_ < items_.size() && arrived_[next_]) {
            const ListItem& item = items_[next_];
            owned_ = WithSession([&](SessionState& s) {
                if (!token_.IsOpen() || s.ThumbnailList != thumbnails_)
                    return false;
                s.ItemTitle = item.title;
                s.ItemDetailAddress = item.detailAddress;
                return true;
            });
            if (!owned_)
                break;
            rows.push_back({AddThumbnail(*thumbnails_, *arrived_[next_]), item.title});
            arrived_[next_].emplace();  // the bytes are no longer needed
            entries.emplace_back(item.title, item.detailAddress);
            ++next_;
        }
        if (rows.empty())
            return;
        // Queued before the rows show, so a click on a new row always finds
        // its entry; the file is rewritten once for the whole run of titles.
        WriteCacheEntries(entries);
        RunOnWindow(token_, [thumbnails = thumbnails_, rows = std::move(rows)] {
            for (const ArrivedRow& row : rows)
                AppendRow(thumbnails, row.imageIndex, row.title);
        });
    }

    const WindowToken token_;
    const std::shared_ptr<ImageList> thumbnails_;
    const std::vector<ListItem>& items_;
    std::vector<std::optional<Bytes>> arrived_;
    size_t next_ = 0;
    bool owned_ = true;
};

// Fetches the page's thumbnails side by side and shows the rows in page
// order as they come. False when the load lost the list on the way.
bool ShowTitles(const WindowToken& token, const std::shared_ptr<ImageList>& thumbnails,
                const std::vector<ListItem>& items) {
    TitleRows rows(token, thumbnails, items);
    std::vector<Text> addresses;
    addresses.reserve(items.size());
    for (const ListItem& item : items)
        addresses.push_back(item.thumbnailAddress);
    FetchPictures(
        addresses, [&](size_t index, Bytes picture) { return rows.Take(index, std::move(picture)); },
        std::chrono::steady_clock::now() + kThumbnailBudget);
    if (rows.Owned())
        rows.Finish();
    return rows.Owned();
}

// Everything of one load between disabling the buttons and enabling them.
void LoadTitles(const WindowToken& token) {
    auto thumbnails = std::make_shared<ImageList>(kThumbnailSize);
    Text address;
    if (!WithOpenSession(token, [&](SessionState& s) {
            s.ThumbnailList = thumbnails;
            address = s.PendingPageAddress.empty() ? s.ListAddress : s.PendingPageAddress;
            s.PendingPageAddress.clear();
        })) {
        return;
    }
    RunOnWindow(token, [] {
        if (MainWindow* window = TheMainWindow()) {
            window->超级列表框1->clear();
            window->listPageUnreachable = false;
        }
    });

    const std::optional<Bytes> fetched = FetchAnsweredPage(address, FetchKind::SitePage);
    const ListPage page = fetched ? ReadListPage(*fetched) : ListPage{};
    if (!WithOpenSession(token, [&](SessionState& s) {
            s.PageSummary = page.pageSummary;
            // After a failure the paging buttons still go somewhere.
            s.PageCount = fetched ? page.pageCount : -1;
        })) {
        return;
    }
    if (!fetched) {
        // An empty list with the busy picture would read as a page still on
        // its way: the label says what happened and how to try again.
        RunOnWindow(token, [thumbnails] {
            MainWindow* window = TheMainWindow();
            if (!window || !OwnsTitleList(thumbnails))
                return;
            window->listPageUnreachable = true;
            SetPageLabel(ListPageFailureLabel());
        });
        return;
    }

    if (!ShowTitles(token, thumbnails, page.items))
        return;

    const int currentPage = ReadSession(&SessionState::CurrentPage);
    RunOnWindow(token, [thumbnails, summary = page.pageSummary, currentPage] {
        MainWindow* window = TheMainWindow();
        if (!window || !OwnsTitleList(thumbnails))
            return;
        SetPageLabel(ComposePageLabel(summary, currentPage, window->超级列表框1->count()));
    });
}

void EnableBrowsing() {
    if (MainWindow* window = TheMainWindow()) {
        window->树型框1->setEnabled(true);
        window->按钮1->setEnabled(true);
        window->按钮2->setEnabled(true);
    }
}

// Applies a paging button's decision: the session fields under one lock, the
// label and the disabled controls at once, then the load on a task of its
// own, so fetching, reading and decoding never hold up the window.
void TurnPage(PagingStep (*step)(const PagingState&, const Text&)) {
    MainWindow* window = TheMainWindow();
    if (!window)
        return;
    const WindowToken token = MainWindowToken();
    PagingStep decided;
    Text summary;
    if (!WithOpenSession(token, [&](SessionState& s) {
            decided = step(PagingState{s.CurrentPage, s.PageCount, s.ListAddress}, SiteBase());
            s.ListAddress = decided.listAddress;
            s.CurrentPage = decided.currentPage;
            if (decided.load)
                s.PendingPageAddress = decided.pendingPageAddress;
            summary = s.PageSummary;
        })) {
        return;
    }
    SetPageLabel(ComposePagingLabel(summary, decided.labelPage));
    if (!decided.load)
        return;
    window->树型框1->setEnabled(false);
    window->按钮1->setEnabled(false);
    window->按钮2->setEnabled(false);
    StartBackgroundTask(LoadListPage);
}

}  // namespace

const Text& ListPageUnreachableLabel() { return Ansi("无法连接网站，请双击分类重试"); }

Text SitePortTakenLabel(int port) {
    return Ansi("端口") + std::to_string(port) + Ansi("已被其他程序占用，无法打开内置网站");
}

Text ListPageFailureLabel() {
    return IsSitePortTaken() ? SitePortTakenLabel(UrlPort(SiteBase())) : ListPageUnreachableLabel();
}

void LoadListPage() {
    const WindowToken token = MainWindowToken();
    RunOnWindow(token, [] {
        if (MainWindow* window = TheMainWindow()) {
            window->按钮1->setEnabled(false);
            window->按钮2->setEnabled(false);
        }
    });
    try {
        LoadTitles(token);
    } catch (...) {
        // Out of memory on a monstrous page: the load ends where it stood,
        // and the controls still come back below.
        TraceCaughtException("list load");
    }
    RunOnWindow(token, EnableBrowsing);
}

void PreviousPage() { TurnPage(StepToPreviousPage); }

void NextPage() { TurnPage(StepToNextPage); }
