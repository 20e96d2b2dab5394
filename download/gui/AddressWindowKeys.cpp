/*
 * Handles Space in the check list. Only a press with no modifier counts: a first, non-repeated
 * press toggles the current item's tick. Every such press is consumed, repeats and presses with no
 * current item included.
 */
#include "download/gui/AddressWindowKeys.h"

#include <QKeyEvent>
#include <QListWidget>

bool TickCurrentFileOnSpace(QListWidget& list, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
        return false;
    if (QListWidgetItem* item = list.currentItem(); item && !key->isAutoRepeat()) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        item->setSelected(true);
    }
    return true;
}
