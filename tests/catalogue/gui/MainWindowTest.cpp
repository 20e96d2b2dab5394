#include <QEventLoop>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "catalogue/gui/CacheEntries.h"
#include "catalogue/gui/CategoryChoice.h"
#include "catalogue/gui/CategoryTree.h"
#include "catalogue/gui/ListLoader.h"
#include "platform/KeptWindowSizes.h"
#include "platform/gui/SystemTray.h"
#include "platform/gui/TextEdge.h"
#include "tests/support/TempFolder.h"
#include "tests/support/gui/AppFixture.h"
#include "tests/support/gui/LayoutTable.h"

namespace {

using MainWindowLayout = AppFixture;

TEST_F(MainWindowLayout, EveryControlSitsAtItsPlaceWithItsCaption) {
    ExpectLayout(*window, {
                              {"树型框1", 3, 7, 144, 350, nullptr, ""},
                              {"超级列表框1", 148, 7, 480, 350, nullptr, "宋体", 12},
                              {"透明标签4", 16, 364, 152, 20, "", "宋体", 14},
                              {"透明标签1", 158, 368, 280, 20, "", ""},
                              {"按钮1", 506, 363, 56, 25, "上一页", ""},
                              {"按钮2", 570, 363, 56, 25, "下一页", ""},
                              {"透明标签3", 576, 386, 50, 20, "mk青石", "文鼎古印体繁", 12},
                              {"图片框1", 369, 188, 32, 32},
                          });
    EXPECT_EQ(window->size(), ClientSizeOf({637, 436}));
    // Any smaller, the controls would overlap; larger, they follow.
    EXPECT_EQ(window->minimumSize(), ClientSizeOf({637, 436}));
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(window->windowTitle().toStdString(), "墨川手机视频下载");
    EXPECT_EQ(window->托盘图标1->toolTip().toStdString(), "墨川手机视频下载");
    auto* timer = window->findChild<QTimer*>(QStringLiteral("时钟1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 100);
    EXPECT_TRUE(timer->isActive());

    QListWidget* list = window->超级列表框1;
    EXPECT_EQ(list->viewMode(), QListView::IconMode);
    EXPECT_EQ(list->iconSize(), QSize(103, 137));
    EXPECT_TRUE(list->wordWrap());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->flow(), QListView::LeftToRight);
}

TEST_F(MainWindowLayout, TrayMenuHoldsItsFourCommandsBetweenSeparators) {
    const QList<QAction*> actions = window->托盘菜单->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text().toStdString(), "显示主窗口");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text().toStdString(), "检查更新");
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text().toStdString(), "下载任务");
    EXPECT_EQ(actions[5]->text().toStdString(), "退出");
    EXPECT_EQ(TrayMenuTopLeft(QPoint(800, 600), QSize(120, 70)), QPoint(675, 595));
}

// The tree and the title list grow with the window; the labels keep to the
// bottom edge, the paging buttons and the author mark to the bottom right
// corner, the busy picture to the middle of the list.
TEST_F(MainWindowLayout, ALargerWindowGrowsTheListsAndKeepsTheRestToTheBottomEdge) {
    const struct {
        QSize size;
        std::vector<LayoutRow> places;
    } cases[] = {
        {{631, 408},
         {{"树型框1", 3, 7, 144, 350},
          {"超级列表框1", 148, 7, 480, 350},
          {"透明标签4", 16, 364, 152, 20},
          {"透明标签1", 158, 368, 280, 20},
          {"按钮1", 506, 363, 56, 25},
          {"按钮2", 570, 363, 56, 25},
          {"透明标签3", 576, 386, 50, 20},
          {"图片框1", 369, 188, 32, 32}}},
        // Maximised on a 1280 x 800 screen under a window manager's caption.
        {{1280, 772},
         {{"树型框1", 3, 7, 144, 714},
          {"超级列表框1", 148, 7, 1129, 714},
          {"透明标签4", 16, 728, 152, 20},
          {"透明标签1", 158, 732, 280, 20},
          {"按钮1", 1155, 727, 56, 25},
          {"按钮2", 1219, 727, 56, 25},
          {"透明标签3", 1225, 750, 50, 20},
          {"图片框1", 693, 370, 32, 32}}},
        {{900, 408},
         {{"树型框1", 3, 7, 144, 350},
          {"超级列表框1", 148, 7, 749, 350},
          {"透明标签1", 158, 368, 280, 20},
          {"按钮2", 839, 363, 56, 25},
          {"图片框1", 503, 188, 32, 32}}},
        // Smaller than the layout is not taken.
        {{400, 300}, {{"超级列表框1", 148, 7, 480, 350}, {"按钮2", 570, 363, 56, 25}, {"透明标签3", 576, 386, 50, 20}}},
    };
    window->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(PlaceOf(QRect(QPoint(), c.size)));
        window->resize(c.size);
        ExpectLayout(*window, c.places);
    }
}

// How many titles show whole in the list.
int WholeTitlesShown(const QListWidget& list) {
    int shown = 0;
    for (int row = 0; row < list.count(); ++row)
        shown += list.viewport()->rect().contains(list.visualItemRect(list.item(row)));
    return shown;
}

TEST_F(MainWindowLayout, AMaximisedWindowShowsAWholePageOfTitles) {
    QListWidget* list = window->超级列表框1;
    QPixmap thumbnail(103, 137);
    thumbnail.fill(Qt::darkGray);
    for (int row = 1; row <= 20; ++row)
        list->addItem(new QListWidgetItem(QIcon(thumbnail), QStringLiteral("电视剧 %1").arg(row)));
    window->show();
    list->doItemsLayout();
    const int atLayoutSize = WholeTitlesShown(*list);
    window->resize(1280, 772);
    list->doItemsLayout();
    EXPECT_EQ(atLayoutSize, 8);
    EXPECT_EQ(WholeTitlesShown(*list), 20);
}

// The size the window was left at, in a config home of the test's own.
class MainWindowSize : public AppFixture {
protected:
    // As the program starts: the window, its handlers, its creation.
    void Start() {
        window.reset();
        window = std::make_unique<MainWindow>();
        ConnectMainWindowEvents(*window);
        HandleMainWindowCreated(*window);
    }

    const TempHomeVariable configHome{"XDG_CONFIG_HOME"};
};

TEST_F(MainWindowSize, OpensAtTheLayoutsSizeFirstAndAtTheSizeItWasLeftAtLater) {
    Start();
    EXPECT_EQ(window->size(), MainWindow::kClientSize);
    window->show();
    window->resize(700, 500);
    Start();
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);

    // Left maximised, it opens maximised, and its normal size is kept.
    window->show();
    window->showMaximized();
    DrainEvents();
    Start();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_EQ(ReadKeptWindowSize("main"), (KeptWindowSize{700, 500, true}));
}

using MainWindowStart = AppFixture;

TEST_F(MainWindowStart, CreationLoadsTheMoviesRootThroughTasks) {
    HandleMainWindowCreated(*window);
    // The data folder is prepared by a task of its own, started first.
    ASSERT_EQ(CountStarted(&PrepareDataDirectory), 1);
    auto* first = started.front().target<void (*)()>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, &PrepareDataDirectory);
    EXPECT_EQ(ReadSession(&SessionState::CategoryId), 101);
    EXPECT_EQ(window->树型框1->currentItem(), CategoryTreeItem(window->树型框1, 0));
    ASSERT_EQ(CountStarted(&PostCategoryChoice), 1);

    // The choice runs as a task that hands it to the GUI thread, where the
    // tree is read.
    std::function<void()> choice;
    for (auto& routine : started) {
        if (auto* f = routine.target<void (*)()>(); f && *f == &PostCategoryChoice)
            choice = routine;
    }
    std::thread(choice).join();
    EXPECT_EQ(CountStarted(&LoadListPage), 0);
    DrainEvents();
    EXPECT_EQ(CountStarted(&LoadListPage), 1);
    EXPECT_EQ(ReadSession(&SessionState::CategoryLabel), Ansi("电影"));
    EXPECT_FALSE(window->树型框1->isEnabled());
    EXPECT_EQ(window->透明标签1->text().toStdString(), "正在加载数据......");

    // The loader gives the tree and the paging buttons back when it ends.
    std::thread(LoadListPage).join();
    DrainEvents();
    EXPECT_TRUE(window->树型框1->isEnabled());
    EXPECT_TRUE(window->按钮1->isEnabled());
    EXPECT_TRUE(window->按钮2->isEnabled());
}

using MainTimer = AppFixture;

TEST_F(MainTimer, BusyPictureShowsExactlyWhileTheListIsEmpty) {
    TickMainWindowTimer(*window);
    EXPECT_FALSE(window->图片框1->isHidden());
    window->超级列表框1->addItem(QStringLiteral("title"));
    TickMainWindowTimer(*window);
    EXPECT_TRUE(window->图片框1->isHidden());
    window->超级列表框1->clear();
    TickMainWindowTimer(*window);
    EXPECT_FALSE(window->图片框1->isHidden());
}

TEST_F(MainTimer, ReopensACollapsedRootOnlyWhileItIsCurrent) {
    QTreeWidget* tree = window->树型框1;
    for (int root : {0, 39}) {
        SCOPED_TRACE(root);
        QTreeWidgetItem* item = CategoryTreeItem(tree, root);
        tree->setCurrentItem(item);
        item->setExpanded(false);
        TickMainWindowTimer(*window);
        EXPECT_TRUE(item->isExpanded());

        tree->setCurrentItem(CategoryTreeItem(tree, root + 2));
        item->setExpanded(false);
        TickMainWindowTimer(*window);
        EXPECT_FALSE(item->isExpanded());
        item->setExpanded(true);
    }
}

using MainWindowShowing = AppFixture;

TEST_F(MainWindowShowing, ShowMainWindowRestoresFromEveryState) {
    const Qt::WindowState states[] = {Qt::WindowMinimized, Qt::WindowMaximized, Qt::WindowNoState};
    for (Qt::WindowState state : states) {
        SCOPED_TRACE(state);
        window->show();
        window->setWindowState(state);
        ShowMainWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowState(), Qt::WindowNoState);
    }
    window->hide();
    ShowMainWindow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowShowing, MinimisingHidesOnlyWhereATrayIconCanBringItBack) {
    const struct {
        const char* name;
        bool trayAtStart;
        bool trayAtMinimise;
        bool hidden;
    } cases[] = {
        {"tray throughout", true, true, true},
        {"no tray", false, false, false},
        // A tray that appeared later never received the icon (this platform
        // does not watch for one), so hiding would lose the window for good.
        {"tray only later", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        SetSystemTrayAvailableForTesting(c.trayAtStart);
        window = std::make_unique<MainWindow>();
        ConnectMainWindowEvents(*window);
        SetSystemTrayAvailableForTesting(c.trayAtMinimise);
        window->showNormal();
        window->setWindowState(Qt::WindowMinimized);
        HideWhenMinimised();
        EXPECT_EQ(window->isVisible(), !c.hidden);
    }
    SetSystemTrayAvailableForTesting(std::nullopt);
}

TEST_F(MainWindowShowing, ExitEndsEveryLoopWithoutPullingTheWindowFromUnderAHandler) {
    // "退出" or the close box can arrive inside a nested loop that one of the
    // window's own handlers runs (a modal dialog, a fetch on the GUI thread).
    const struct {
        const char* name;
        bool hiddenFirst;
        void (*trigger)(MainWindow&);
    } cases[] = {
        {"退出 while shown", false, [](MainWindow&) { ExitProgram(); }},
        {"退出 while hidden in the tray", true, [](MainWindow&) { ExitProgram(); }},
        {"close box", false, [](MainWindow& w) { w.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->show();
        if (c.hiddenFirst)
            window->hide();
        // Another window of the copy, as the address window is.
        QWidget other;
        other.show();
        bool innerEnded = false;
        bool aliveAfterInner = false;
        MainWindow* current = window.get();
        QTimer::singleShot(0, [&] {
            QEventLoop inner;
            QTimer::singleShot(0, [&] { c.trigger(*current); });
            inner.exec();
            innerEnded = true;
            aliveAfterInner = TheMainWindow() == current;
        });
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(5000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(innerEnded);
        EXPECT_TRUE(aliveAfterInner);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(other.isVisible());
        EXPECT_FALSE(window->托盘图标1->isVisible());
        // A page load running under the loop stops at its next title.
        EXPECT_FALSE(MainWindowToken().IsOpen());
    }
    // What main does once the loop has returned.
    window.reset();
    EXPECT_EQ(TheMainWindow(), nullptr);
    EXPECT_FALSE(MainWindowToken().IsOpen());
}

TEST_F(MainWindowShowing, DestroyingTheWindowNeverClosesItsTokenUnderARunningLoadsLock) {
    // A load checks the token and writes the catalogue fields in one locked
    // step; the window must not close its token in the middle of that step.
    const WindowToken token = MainWindowToken();
    std::atomic<bool> inside{false};
    bool openThroughout = false;
    std::thread load([&] {
        WithSession([&](SessionState&) {
            const bool before = token.IsOpen();
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            openThroughout = before && token.IsOpen();
        });
    });
    while (!inside)
        std::this_thread::yield();
    window.reset();
    load.join();
    EXPECT_TRUE(openThroughout);
    EXPECT_FALSE(token.IsOpen());
}

}  // namespace
