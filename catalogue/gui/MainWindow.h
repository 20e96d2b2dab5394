#pragma once
// The main window's form: its controls and their places. It lives for the
// whole run; what it does is in MainWindowEvents.h.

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
    // The area inside the frame at the layout's size, which is also the
    // window's smallest: an outer size of 637 x 436 with a frame of 3 pixels
    // and a 25-pixel caption. The window manager adds its own frame around
    // this client area, so the controls keep their places. A larger window
    // grows the tree and the title list; the rest keeps to the bottom edge.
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
    // Brings up the download window, which lives on after this window.
    QAction* 下载任务菜单项;
    QAction* 退出菜单项;

    // Set by the list loader when its page could not be fetched, cleared
    // when the next load empties the list: the busy picture then stays off.
    bool listPageUnreachable = false;

    // This opening of the window: open from its creation until it goes or
    // the program is left; the list loads' updates and writes end with it.
    const WindowToken token;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ClientAreaLayout layout_{kClientSize};
};

// The main window that exists now, or nullptr. The window itself is for the
// GUI thread only.
MainWindow* TheMainWindow();
// The current main window's token, for tasks that post updates to it
// (RunOnWindow). Any thread; a closed token when there is no main window.
WindowToken MainWindowToken();
