// Placeholder loader: loads nothing yet, only ends the load the way the real
// one does, so the tree and the paging buttons come back.
#include "catalogue/gui/ListLoader.h"

#include "app/MainWindow.h"
#include "platform/gui/GuiThread.h"

void LoadListPage() {
    RunOnWindow(MainWindowToken(), [] {
        MainWindow* window = TheMainWindow();
        if (!window) return;
        window->树型框1->setEnabled(true);
        window->按钮1->setEnabled(true);
        window->按钮2->setEnabled(true);
    });
}

void ConnectTitleListEvents(MainWindow&) {}
