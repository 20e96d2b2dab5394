#include "catalogue/gui/MainWindow.h"

#include <mutex>

#include "catalogue/gui/CategoryTree.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/TextEdge.h"
#include "platform/gui/WindowPlacement.h"
#include "session/gui/WindowOpening.h"

namespace {

// The one main window, and a copy of its token for tasks, which may not
// touch the window itself.
std::mutex gMainWindowMutex;
MainWindow* gMainWindow = nullptr;
WindowToken gMainWindowToken;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), token(OpenWindowToken(*this)) {
    setWindowTitle(AnsiQString("墨川手机视频下载"));
    setWindowIcon(ProgramIcon());
    // Smaller, the controls would overlap.
    setMinimumSize(kClientSize);
    resize(kClientSize);
    move(50, 50);
    OpenOnScreen(*this, nullptr);

    树型框1 = PlaceControl(new QTreeWidget(this), "树型框1", 3, 7, 144, 350);
    FillCategoryTree(树型框1);

    超级列表框1 = PlaceControl(new QListWidget(this), "超级列表框1", 148, 7, 480, 350);
    超级列表框1->setViewMode(QListView::IconMode);
    超级列表框1->setIconSize(QSize(103, 137));
    超级列表框1->setGridSize(QSize(113, 180));
    超级列表框1->setWordWrap(true);
    超级列表框1->setSelectionMode(QAbstractItemView::SingleSelection);
    超级列表框1->setFlow(QListView::LeftToRight);
    超级列表框1->setWrapping(true);
    超级列表框1->setResizeMode(QListView::Adjust);
    超级列表框1->setMovement(QListView::Static);
    // A page of hundreds of titles is laid out a slice at a time between
    // events rather than in one go that holds up the window.
    超级列表框1->setLayoutMode(QListView::Batched);
    超级列表框1->setBatchSize(50);
    超级列表框1->setFont(SongFont(12));

    透明标签4 = PlaceControl(new TransparentLabel(this), "透明标签4", 16, 364, 152, 20);
    透明标签4->setFont(SongFont(14));
    透明标签1 = PlaceControl(new TransparentLabel(this), "透明标签1", 158, 368, 280, 20);

    按钮1 = PlaceControl(new QPushButton(AnsiQString("上一页"), this), "按钮1", 506, 363, 56, 25);
    按钮2 = PlaceControl(new QPushButton(AnsiQString("下一页"), this), "按钮2", 570, 363, 56, 25);

    透明标签3 = PlaceControl(new TransparentLabel(this), "透明标签3", 576, 386, 50, 20);
    透明标签3->setText(AnsiQString("mk青石"));
    透明标签3->setFont(SealFont(12));

    // Drawn above the middle of the title list.
    图片框1 = PlaceControl(new BusyAnimation(this), "图片框1", 369, 188, 32, 32);
    图片框1->raise();

    // A larger window shows more titles in each row and more rows of them;
    // the tree grows in height alone.
    layout_.Keep(树型框1, kKeepTopLeft | kKeepBottom);
    layout_.Keep(超级列表框1, kKeepTopLeft | kKeepRight | kKeepBottom);
    layout_.Keep(透明标签4, kKeepLeft | kKeepBottom);
    layout_.Keep(透明标签1, kKeepLeft | kKeepBottom);
    for (QWidget* pager : {按钮1, 按钮2})
        layout_.Keep(pager, kKeepRight | kKeepBottom);
    layout_.Keep(透明标签3, kKeepRight | kKeepBottom);
    layout_.Keep(图片框1, 0);

    时钟1 = new QTimer(this);
    时钟1->setObjectName(QStringLiteral("时钟1"));
    时钟1->setInterval(100);

    托盘菜单 = new QMenu(this);
    托盘菜单->setObjectName(QStringLiteral("托盘菜单"));
    显示主窗口菜单项 = 托盘菜单->addAction(AnsiQString("显示主窗口"));
    托盘菜单->addSeparator();
    检查更新菜单项 = 托盘菜单->addAction(AnsiQString("检查更新"));
    托盘菜单->addSeparator();
    下载任务菜单项 = 托盘菜单->addAction(AnsiQString("下载任务"));
    退出菜单项 = 托盘菜单->addAction(AnsiQString("退出"));

    托盘图标1 = new QSystemTrayIcon(ProgramIcon(), this);
    托盘图标1->setObjectName(QStringLiteral("托盘图标1"));
    托盘图标1->setToolTip(AnsiQString("墨川手机视频下载"));

    std::lock_guard lock(gMainWindowMutex);
    gMainWindow = this;
    gMainWindowToken = token;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    layout_.Follow(size());
    QWidget::resizeEvent(event);
}

MainWindow::~MainWindow() {
    // Closed before the controls go, so no task update reaches a dying window.
    CloseWindowToken(token);
    std::lock_guard lock(gMainWindowMutex);
    if (gMainWindow != this)
        return;
    gMainWindow = nullptr;
    gMainWindowToken = WindowToken();
}

MainWindow* TheMainWindow() {
    std::lock_guard lock(gMainWindowMutex);
    return gMainWindow;
}

WindowToken MainWindowToken() {
    std::lock_guard lock(gMainWindowMutex);
    return gMainWindowToken;
}
