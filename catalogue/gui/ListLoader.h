#pragma once
// The list page loader of the title list (超级列表框1).

class MainWindow;

// Loads the page PendingPageAddress names, or ListAddress when none is
// pending. Runs as a task after a category choice and on the GUI thread for
// the paging buttons; it re-enables 树型框1, 按钮1 and 按钮2 when it ends.
void LoadListPage();

// Connects the title list's click and the paging buttons 按钮1 and 按钮2 to
// their handlers; called once when the main window's events are connected.
void ConnectTitleListEvents(MainWindow& window);
