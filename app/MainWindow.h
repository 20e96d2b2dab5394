#pragma once
// The main window's controls and their layout. It lives for the whole run;
// its behaviour is in the free handlers of MainWindowEvents.h.

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "platform/gui/Controls.h"
#include "platform/gui/GuiThread.h"

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The area inside the frame. The window's outer size is 637 x 436 with a
    // frame of 3 pixels and a 25-pixel caption; the window manager adds its
    // own frame around this client area, so the controls keep their places.
    static constexpr QSize kClientSize{631, 408};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QTreeWidget* 树型框1;
    QListWidget* 超级列表框1;
    TransparentLabel* 透明标签4;
    TransparentLabel* 透明标签1;
    QPushButton* 按钮1;
    QPushButton* 按钮2;
    TransparentLabel* 透明标签3;
    BusyAnimation* 图片框1;
    QTimer* 时钟1;
    QSystemTrayIcon* 托盘图标1;

    // "托盘菜单", only ever popped up.
    QMenu* 托盘菜单;
    QAction* 显示主窗口菜单项;
    QAction* 检查更新菜单项;
    QAction* 退出菜单项;
};

// The main window that exists now, or nullptr. GUI thread only.
MainWindow* TheMainWindow();
// The current main window's opening, for tasks that post updates to it
// (RunOnWindow). Any thread; a closed token when there is no main window.
WindowToken MainWindowToken();
// Ends every pending and future task update of the main window; a list load
// still running stops at its next title.
void CloseMainWindowToken();
