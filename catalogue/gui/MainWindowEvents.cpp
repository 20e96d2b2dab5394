#include "catalogue/gui/MainWindowEvents.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>

#include "catalogue/gui/CacheEntries.h"
#include "catalogue/gui/CategoryChoice.h"
#include "catalogue/gui/CategoryTree.h"
#include "catalogue/gui/ListLoader.h"
#include "catalogue/gui/MainWindow.h"
#include "catalogue/gui/TitleListHabits.h"
#include "downloadengine/WindowLink.h"
#include "platform/Tasks.h"
#include "platform/gui/EventHook.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/SystemTray.h"
#include "platform/gui/WindowPlacement.h"
#include "session/SessionState.h"
#include "session/gui/WindowOpening.h"
#include "update/gui/TrayUpdateCheck.h"

void ConnectMainWindowEvents(MainWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    QObject::connect(window.时钟1, &QTimer::timeout, &window, [&window] { TickMainWindowTimer(window); });

    // Anywhere in the tree, items or empty area: the choice acts on the
    // current item.
    InstallEventHook(window.树型框1->viewport(), [&window](QEvent* event) {
        // The hook sees clicks on the tree even while a load has disabled it;
        // a disabled tree must start nothing.
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && window.树型框1->isEnabled()) {
            ChooseCategory();
        }
        return false;
    });

    InstallEventHook(&window, [&window](QEvent* event) {
        // Hidden once the state change has settled, not inside it.
        if (event->type() == QEvent::WindowStateChange)
            QTimer::singleShot(0, &window, [] { HideWhenMinimised(); });
        // The close box ends the program just as "退出" does.
        if (event->type() == QEvent::Close)
            ExitProgram();
        return false;
    });

    QObject::connect(window.托盘图标1, &QSystemTrayIcon::activated, &window,
                     [](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::DoubleClick)
                             ShowMainWindow();
                         // A tray that never reports a double-click gives its
                         // activation as a trigger instead.
                         if (reason == QSystemTrayIcon::Trigger && IsTrayActivatedBySingleClick())
                             ShowMainWindow();
                         if (reason == QSystemTrayIcon::Context)
                             PopUpTrayMenu();
                     });
    QObject::connect(window.显示主窗口菜单项, &QAction::triggered, &window, [] { ShowMainWindow(); });
    QObject::connect(window.检查更新菜单项, &QAction::triggered, &window, [] { CheckForUpdate(); });
    QObject::connect(window.下载任务菜单项, &QAction::triggered, &window,
                     [] { StartBackgroundTask(NotifyDownloadWindow); });
    QObject::connect(window.退出菜单项, &QAction::triggered, &window, [] { ExitProgram(); });

    QObject::connect(window.按钮1, &QPushButton::clicked, &window, [] { PreviousPage(); });
    QObject::connect(window.按钮2, &QPushButton::clicked, &window, [] { NextPage(); });
    // Emitted for a left-button click that presses and releases on a row; a
    // click on the empty area between rows selects nothing and opens nothing.
    QObject::connect(window.超级列表框1, &QListWidget::itemClicked, &window,
                     [](QListWidgetItem*) { OpenSelectedTitle(); });
    QListWidget* list = window.超级列表框1;
    InstallEventHook(list, [list](QEvent* event) { return OpenCurrentTitleOnEnter(*list, event); });
    // Whoever adds or renames a row, its tooltip follows its text.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                     [list](const QModelIndex&, int first, int last) { SetRowToolTips(*list, first, last); });
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list,
                     [list](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                         if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                             SetRowToolTips(*list, topLeft.row(), bottomRight.row());
                     });

    // On X11 Qt watches for a tray and puts the icon in once one appears, so
    // the icon is asked for there even before a panel has started.
    if (IsSystemTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb")) {
        window.托盘图标1->show();
    }
    window.时钟1->start();
}

void HandleMainWindowCreated(MainWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    // The layout's size on a first run; later, the size the window was left at.
    KeepWindowSizeAcrossRuns(window, "main");
    StartBackgroundTask(PrepareDataDirectory);
    WriteSession(&SessionState::CategoryId, 101);
    // The tree's data makes no item current; with "电影" current the first
    // list shown is that of category 101.
    window.树型框1->setCurrentItem(CategoryTreeItem(window.树型框1, 0));
    StartBackgroundTask(PostCategoryChoice);
}

void TickMainWindowTimer(MainWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    window.图片框1->setVisible(window.超级列表框1->count() == 0 && !window.listPageUnreachable);
    QTreeWidgetItem* current = window.树型框1->currentItem();
    for (int root : {0, 39}) {
        QTreeWidgetItem* item = CategoryTreeItem(window.树型框1, root);
        if (current && current == item && !item->isExpanded())
            item->setExpanded(true);
    }
}

void HideWhenMinimised() {
    MOCHUAN_CHECK_GUI_THREAD();
    MainWindow* window = TheMainWindow();
    if (!window)
        return;
    // Only an icon that was asked for can bring the window back: a tray that
    // appeared after start-up on a desktop where Qt does not watch for one
    // never received it.
    if ((window->windowState() & Qt::WindowMinimized) && IsSystemTrayAvailable() && window->托盘图标1->isVisible()) {
        window->hide();
    }
}

void ShowMainWindow() {
    MOCHUAN_CHECK_GUI_THREAD();
    MainWindow* window = TheMainWindow();
    if (!window)
        return;
    window->show();
    window->showNormal();
    window->raise();
    window->activateWindow();
}

QPoint TrayMenuTopLeft(QPoint mouse, QSize menuSize) { return {mouse.x() - 5 - menuSize.width(), mouse.y() - 5}; }

void PopUpTrayMenu() {
    MOCHUAN_CHECK_GUI_THREAD();
    MainWindow* window = TheMainWindow();
    if (!window)
        return;
    // With the window in front, a click outside the menu closes it.
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
    QMenu* menu = window->托盘菜单;
    menu->popup(TrayMenuTopLeft(QCursor::pos(), menu->sizeHint()));
}

void ExitProgram() {
    MOCHUAN_CHECK_GUI_THREAD();
    MainWindow* window = TheMainWindow();
    if (!window)
        return;
    // The window is not destroyed here: this can run while one of its own
    // handlers is still below on the stack (a modal dialog opened from the
    // title list, a page fetched on the GUI thread, the update check), and
    // destroying its controls under that handler would crash it. Every event
    // loop is ended instead; the window is destroyed once the outermost loop
    // has returned, where nothing of it is running any more.
    window->托盘图标1->hide();
    window->hide();
    // The copy's other windows go with it, before the queued hand-offs are
    // finished: a start meanwhile opens windows of its own (下载地址 among
    // them), and one of each is all there may be.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible())
            other->hide();
    // A page load running on this thread under the loop would otherwise go on
    // fetching every thumbnail of its page before the program could end.
    CloseWindowToken(window->token);
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}
