#pragma once
// What a desktop user expects of the title list beyond the click: Enter on
// the current title opens it as a click does, and each row's tooltip shows
// its whole title, which the row itself cuts after two lines.

class MainWindow;
class QListWidgetItem;
class QString;

// Connects both to 超级列表框1; called once with the window's other events.
void ConnectTitleListHabits(MainWindow& window);

// The tooltip for a title as the site gave it: rich text that shows every
// character of it literally, so markup in a title is never interpreted.
QString TitleToolTip(const QString& title);
