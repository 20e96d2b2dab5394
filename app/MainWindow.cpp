#include "app/MainWindow.h"

#include <mutex>

#include "app/SessionState.h"
#include "catalogue/gui/CategoryTree.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/TextEdge.h"

namespace {

MainWindow* gMainWindow = nullptr;
std::mutex gTokenMutex;
WindowToken gMainWindowToken;

template <class Control>
Control* Place(Control* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, width, height);
    return control;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(AnsiQString("墨川手机视频下载"));
    setWindowIcon(ProgramIcon());
    resize(kClientSize);
    move(50, 50);

    树型框1 = Place(new QTreeWidget(this), "树型框1", 3, 7, 144, 350);
    FillCategoryTree(树型框1);

    超级列表框1 = Place(new QListWidget(this), "超级列表框1", 148, 7, 480, 350);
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

    透明标签4 = Place(new TransparentLabel(this), "透明标签4", 16, 364, 152, 20);
    透明标签4->setFont(SongFont(14));
    透明标签1 = Place(new TransparentLabel(this), "透明标签1", 158, 368, 280, 20);

    按钮1 = Place(new QPushButton(AnsiQString("上一页"), this), "按钮1", 506, 363, 56, 25);
    按钮2 = Place(new QPushButton(AnsiQString("下一页"), this), "按钮2", 570, 363, 56, 25);

    透明标签3 = Place(new TransparentLabel(this), "透明标签3", 576, 386, 50, 20);
    透明标签3->setText(AnsiQString("mk青石"));
    透明标签3->setFont(SealFont(12));

    // Drawn above the middle of the title list.
    图片框1 = Place(new BusyAnimation(this), "图片框1", 369, 188, 32, 32);
    图片框1->raise();

    时钟1 = new QTimer(this);
    时钟1->setObjectName(QStringLiteral("时钟1"));
    时钟1->setInterval(100);

    托盘菜单 = new QMenu(this);
    托盘菜单->setObjectName(QStringLiteral("托盘菜单"));
    显示主窗口菜单项 = 托盘菜单->addAction(AnsiQString("显示主窗口"));
    托盘菜单->addSeparator();
    检查更新菜单项 = 托盘菜单->addAction(AnsiQString("检查更新"));
    托盘菜单->addSeparator();
    退出菜单项 = 托盘菜单->addAction(AnsiQString("退出"));

    托盘图标1 = new QSystemTrayIcon(ProgramIcon(), this);
    托盘图标1->setObjectName(QStringLiteral("托盘图标1"));
    托盘图标1->setToolTip(AnsiQString("墨川手机视频下载"));

    gMainWindow = this;
    std::lock_guard lock(gTokenMutex);
    gMainWindowToken = WindowToken::ForWindow(this);
}

MainWindow::~MainWindow() {
    if (gMainWindow != this) return;
    gMainWindow = nullptr;
    // Closed before the controls go, so no task update reaches a dying window.
    CloseMainWindowToken();
}

void CloseMainWindowToken() {
    // Under the session lock, like the other windows' tokens, so a list load's
    // check of the token and its writes of the catalogue fields never straddle
    // the close.
    WithSession([](SessionState&) {
        std::lock_guard lock(gTokenMutex);
        gMainWindowToken.Close();
        gMainWindowToken = WindowToken();
    });
}

MainWindow* TheMainWindow() { return gMainWindow; }

WindowToken MainWindowToken() {
    std::lock_guard lock(gTokenMutex);
    return gMainWindowToken;
}
