#include "download/gui/AddressWindowKeys.h"

#include <QKeyEvent>
#include <QShortcut>

#include "download/gui/AddressWindow.h"
#include "platform/gui/EventHook.h"

void ConnectAddressWindowKeys(AddressWindow& window) {
    QListWidget* list = window.选择列表框1;
    QCheckBox* selectAll = window.选择框1;
    InstallEventHook(list, [list](QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
        if (QListWidgetItem* item = list->currentItem(); item && !key->isAutoRepeat()) {
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            item->setSelected(true);
        }
        return true;
    });
    // The list would select all of its rows instead, which does nothing in a
    // single-selection list.
    auto* shortcut = new QShortcut(QKeySequence::SelectAll, &window);
    QObject::connect(shortcut, &QShortcut::activated, selectAll, [selectAll] { selectAll->click(); });
    QWidget::setTabOrder(list, selectAll);
}
