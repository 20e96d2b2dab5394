#include "catalogue/gui/CategoryChoice.h"

#include "catalogue/CategoryTable.h"
#include "catalogue/gui/CategoryTree.h"
#include "catalogue/gui/ListLoader.h"
#include "catalogue/gui/MainWindow.h"
#include "net/SiteAddresses.h"
#include "platform/Tasks.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/TextEdge.h"
#include "session/SessionState.h"

void ChooseCategory() {
    MOCHUAN_CHECK_GUI_THREAD();
    MainWindow* window = TheMainWindow();
    if (!window)
        return;
    // A double-click in the empty area keeps the current item.
    QTreeWidgetItem* item = window->树型框1->currentItem();
    const Text itemText = item ? FromQString(item->text(0)) : Text();
    const int value = item ? item->data(0, kItemValueRole).toInt() : 0;

    window->透明标签4->setText(ToQString(Ansi("当前项目：") + itemText));
    WithSession([&](SessionState& s) {
        s.CurrentPage = 1;
        s.CategoryId = value;
        s.CategoryLabel = itemText;
    });
    if (value == 0)
        return;

    window->树型框1->setEnabled(false);
    window->透明标签1->setText(AnsiQString("正在加载数据......"));
    EnterCategory();
}

void PostCategoryChoice() {
    RunOnWindow(MainWindowToken(), [] { ChooseCategory(); });
}

void EnterCategory() {
    const bool known = WithSession([](SessionState& s) {
        const CategoryRow* row = FindCategory(s.CategoryId);
        if (!row)
            return false;
        s.ListAddress = SiteBase() + row->listPath;
        // The cache file's name, as the start-up and the writes name it.
        s.CategoryLabel = CacheFileBaseName(*row);
        return true;
    });
    if (known) {
        StartBackgroundTask(LoadListPage);
        return;
    }
    // No list to load, so no loader will give the tree back.
    RunOnWindow(MainWindowToken(), [] {
        if (MainWindow* window = TheMainWindow())
            window->树型框1->setEnabled(true);
    });
}
