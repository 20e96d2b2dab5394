#pragma once
// The address window: the files of one format of a title, ticked and handed
// to a download manager or shown as plain addresses. The class only holds and
// places the controls; the behaviour is in AddressWindowEvents.h.

#include <QCheckBox>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include "platform/gui/Controls.h"
#include "platform/gui/GuiThread.h"

class AddressWindow : public QDialog {
    Q_OBJECT
public:
    // The area inside the frame. The window's outer size is 331 x 287 with a
    // frame of 3 pixels and a 25-pixel caption, as for the other windows.
    static constexpr QSize kClientSize{325, 259};

    explicit AddressWindow(QWidget* parent = nullptr);
    // Closes this opening and empties the address lists before any control
    // goes, so no late update of its load lands anywhere.
    ~AddressWindow() override;

    TransparentLabel* 透明标签1;
    QListWidget* 选择列表框1;
    BusyAnimation* 图片框3;
    QCheckBox* 选择框1;
    PictureBox* 图片框2;
    TransparentLabel* 透明标签2;
    PictureBox* 图片框1;
    TransparentLabel* 透明标签3;
    PictureBox* 图片框4;
    TransparentLabel* 透明标签4;
    QTimer* 时钟1;

    // This opening of the window; taken by the creation handler.
    WindowToken token;
};

// Opens the address window for SessionState::AddressPageUrl, modal and
// without owner; returns when it closes. GUI thread only.
void OpenAddressWindow();
