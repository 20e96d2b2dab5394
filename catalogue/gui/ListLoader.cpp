#include "catalogue/gui/ListLoader.h"

#include <QListWidget>

#include <memory>

#include "app/MainWindow.h"
#include "app/SessionState.h"
#include "catalogue/ListPageReader.h"
#include "catalogue/gui/CacheEntries.h"
#include "catalogue/gui/ThumbnailPlaceholder.h"
#include "net/Fetch.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/TextEdge.h"

namespace {

constexpr QSize kThumbnailSize{103, 137};

// Adds the thumbnail, or the placeholder when the bytes are no picture, so
// image k of the list always belongs to row k.
int AddThumbnail(ImageList& thumbnails, const Bytes& picture) {
    const int index = thumbnails.AddMasked(picture);
    if (index >= 0) return index;
    return thumbnails.AddMasked(ThumbnailPlaceholderPicture());
}

// Posted by a load to the main window; a load whose image list has since
// been replaced by a newer load's no longer owns the rows.
bool OwnsTitleList(const std::shared_ptr<ImageList>& thumbnails) {
    return ReadSession(&SessionState::ThumbnailList) == thumbnails;
}

void AppendRow(const std::shared_ptr<ImageList>& thumbnails, int imageIndex, const Text& title) {
    MainWindow* window = TheMainWindow();
    if (!window || !OwnsTitleList(thumbnails)) return;
    auto* row = new QListWidgetItem(ToQString(title));
    row->setData(kRowTitleRole, QByteArray(title.data(), static_cast<qsizetype>(title.size())));
    row->setData(kRowImageRole, imageIndex);
    // The row shares the image list's picture instead of holding a pixmap
    // copy of its own: a page of thousands of titles keeps one copy each.
    row->setData(Qt::DecorationRole, thumbnails->Image(imageIndex));
    window->超级列表框1->addItem(row);
}

void SetPageLabel(const Text& label) {
    if (MainWindow* window = TheMainWindow()) window->透明标签1->setText(ToQString(label));
}

// Everything of one load between disabling the buttons and enabling them.
void LoadTitles(const WindowToken& token) {
    auto thumbnails = std::make_shared<ImageList>(kThumbnailSize);
    Text address;
    if (!WithSession([&](SessionState& s) {
            if (!token.IsOpen()) return false;
            s.ThumbnailList = thumbnails;
            address = s.PendingPageAddress.empty() ? s.ListAddress : s.PendingPageAddress;
            s.PendingPageAddress.clear();
            return true;
        })) {
        return;
    }
    RunOnWindow(token, [] {
        if (MainWindow* window = TheMainWindow()) window->超级列表框1->clear();
    });

    const ListPage page = ReadListPage(FetchPage(address));
    if (!WithSession([&](SessionState& s) {
            if (!token.IsOpen()) return false;
            s.PageSummary = page.pageSummary;
            s.PageCount = page.pageCount;
            return true;
        })) {
        return;
    }

    for (const ListItem& item : page.items) {
        if (!WithSession([&](SessionState& s) {
                if (!token.IsOpen()) return false;
                s.ItemTitle = item.title;
                s.ItemDetailAddress = item.detailAddress;
                return true;
            })) {
            return;
        }
        const int imageIndex = AddThumbnail(*thumbnails, FetchPage(item.thumbnailAddress));
        RunOnWindow(token, [thumbnails, imageIndex, title = item.title] { AppendRow(thumbnails, imageIndex, title); });
        WriteCacheEntry();
    }

    const int currentPage = ReadSession(&SessionState::CurrentPage);
    RunOnWindow(token, [thumbnails, summary = page.pageSummary, currentPage] {
        MainWindow* window = TheMainWindow();
        if (!window || !OwnsTitleList(thumbnails)) return;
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
// label before any load, then the load itself on this (the GUI) thread.
void TurnPage(PagingStep (*step)(const PagingState&, const Text&)) {
    MainWindow* window = TheMainWindow();
    if (!window) return;
    const WindowToken token = MainWindowToken();
    PagingStep decided;
    Text summary;
    if (!WithSession([&](SessionState& s) {
            if (!token.IsOpen()) return false;
            decided = step(PagingState{s.CurrentPage, s.PageCount, s.ListAddress}, SiteBase());
            s.ListAddress = decided.listAddress;
            s.CurrentPage = decided.currentPage;
            if (decided.load) s.PendingPageAddress = decided.pendingPageAddress;
            summary = s.PageSummary;
            return true;
        })) {
        return;
    }
    SetPageLabel(ComposePagingLabel(summary, decided.labelPage));
    if (!decided.load) return;
    window->树型框1->setEnabled(false);
    LoadListPage();
}

}  // namespace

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
    }
    RunOnWindow(token, EnableBrowsing);
}

void PreviousPage() { TurnPage(StepToPreviousPage); }

void NextPage() { TurnPage(StepToNextPage); }

Text RowTitle(const QListWidgetItem& row) {
    const QVariant stored = row.data(kRowTitleRole);
    if (stored.isValid()) {
        const QByteArray bytes = stored.toByteArray();
        return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return FromQString(row.text());
}

void ConnectTitleListEvents(MainWindow& window) {
    QObject::connect(window.按钮1, &QPushButton::clicked, &window, [] { PreviousPage(); });
    QObject::connect(window.按钮2, &QPushButton::clicked, &window, [] { NextPage(); });
    // Emitted for a left-button click that presses and releases on a row; a
    // click on the empty area between rows selects nothing and opens nothing.
    QObject::connect(window.超级列表框1, &QListWidget::itemClicked, &window, [](QListWidgetItem*) {
        OpenSelectedTitle();
    });
}
