#include "catalogue/gui/TitleListHabits.h"

#include <QKeyEvent>
#include <QListWidget>

#include "app/gui/MainWindow.h"
#include "catalogue/gui/CacheEntries.h"
#include "platform/gui/EventHook.h"

namespace {

void SetRowToolTips(QListWidget* list, int first, int last) {
    for (int r = first; r <= last; ++r) {
        QListWidgetItem* row = list->item(r);
        if (!row) continue;
        const QString tip = TitleToolTip(row->text());
        if (row->toolTip() != tip) row->setToolTip(tip);
    }
}

}  // namespace

QString TitleToolTip(const QString& title) {
    // Escaped, then wrapped in a tag: a tooltip decides by itself whether a
    // text is markup, and plain text that merely looks like it would be
    // read as markup, while escaped plain text would show its entities.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + title.toHtmlEscaped() + QStringLiteral("</p>");
}

void ConnectTitleListHabits(MainWindow& window) {
    QListWidget* list = window.超级列表框1;
    // Whoever adds or renames a row, its tooltip follows its text.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                     [list](const QModelIndex&, int first, int last) { SetRowToolTips(list, first, last); });
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list,
                     [list](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                         if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                             SetRowToolTips(list, topLeft.row(), bottomRight.row());
                     });
    InstallEventHook(list, [list](QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The row with the keyboard's focus frame is the one meant, selected
        // or not, as a click would select it.
        QListWidgetItem* current = list->currentItem();
        if (key->isAutoRepeat() || !current) return true;
        current->setSelected(true);
        OpenSelectedTitle();
        return true;
    });
}
