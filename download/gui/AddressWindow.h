#pragma once
// The address window's form: the files of one format of a title, ticked and
// handed to a download manager or shown as plain addresses. Only the controls
// and their places; what they do is in AddressWindowEvents.h.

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
    // Closes this opening before any control goes.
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

    // This opening of the window: open from the window's creation until it
    // finishes or goes; its load's updates and writes end with it.
    const WindowToken token;
};
