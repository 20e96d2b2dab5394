#pragma once
// What a desktop user expects of the title list beyond the click: Enter on
// the current title opens it as a click does, and each row's tooltip shows
// its whole title, which the row itself cuts after two lines. The main
// window's events connect these to 超级列表框1.

class QEvent;
class QListWidget;
class QString;

// A key press in the list: Enter or Return opens the current row's title,
// selected or not, as a click would select and open it. True when the key
// was one of those (the list does not see it then).
bool OpenCurrentTitleOnEnter(QListWidget& list, QEvent* event);

// Rows first..last take their titles as tooltips; called whenever rows are
// added or their text changes.
void SetRowToolTips(QListWidget& list, int first, int last);

// The tooltip for a title as the site gave it: rich text that shows every
// character of it literally, so markup in a title is never interpreted.
QString TitleToolTip(const QString& title);
