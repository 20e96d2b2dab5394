/*
 * Keyboard and tooltip helpers for the title list: one filters the list's key events, the other
 * refreshes tooltips over a range of rows.
 */
#include "catalogue/gui/TitleListHabits.h"

#include <QKeyEvent>
#include <QListWidget>

#include "catalogue/gui/CacheEntries.h"
#include "platform/gui/TextEdge.h"

bool OpenCurrentTitleOnEnter(QListWidget& list, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // The row with the keyboard's focus frame is the one meant, selected
    // or not, as a click would select it.
    QListWidgetItem* current = list.currentItem();
    // An auto-repeated Enter, or one with no current row, is still swallowed, so holding the key
    // opens the title once.
    if (key->isAutoRepeat() || !current)
        return true;
    // The row is selected before OpenSelectedTitle runs, leaving the state a click leaves.
    current->setSelected(true);
    OpenSelectedTitle();
    return true;
}

void SetRowToolTips(QListWidget& list, int first, int last) {
    for (int r = first; r <= last; ++r) {
        QListWidgetItem* row = list.item(r);
        // An index outside the list gives no item and is skipped, so the range may overrun.
        if (!row)
            continue;
        const QString tip = TitleToolTip(row->text());
        // Comparing first avoids setting an unchanged tooltip on every refresh.
        if (row->toolTip() != tip)
            row->setToolTip(tip);
    }
}

QString TitleToolTip(const QString& title) { return PlainToolTip(title); }
