#include "catalogue/gui/TitleListRows.h"

#include <QListWidget>

#include "catalogue/gui/MainWindow.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/TextEdge.h"
#include "session/SessionState.h"

Text RowTitle(const QListWidgetItem& row) {
    const QVariant stored = row.data(kRowTitleRole);
    if (stored.isValid()) {
        const QByteArray bytes = stored.toByteArray();
        return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return FromQString(row.text());
}

bool OwnsTitleList(const std::shared_ptr<ImageList>& thumbnails) {
    return ReadSession(&SessionState::ThumbnailList) == thumbnails;
}

void AppendRow(const std::shared_ptr<ImageList>& thumbnails, int imageIndex, const Text& title) {
    MOCHUAN_CHECK_GUI_THREAD();
    MainWindow* window = TheMainWindow();
    if (!window || !OwnsTitleList(thumbnails))
        return;
    auto* row = new QListWidgetItem(ToQString(title));
    row->setData(kRowTitleRole, QByteArray(title.data(), static_cast<qsizetype>(title.size())));
    row->setData(kRowImageRole, imageIndex);
    // The row shares the image list's picture instead of holding a pixmap
    // copy of its own: a page of thousands of titles keeps one copy each.
    row->setData(Qt::DecorationRole, thumbnails->Image(imageIndex));
    window->超级列表框1->addItem(row);
}
