#pragma once
// The detail window's form: one title's poster, its info text and a button
// for each download format the site offers for it. Only the controls and
// their places; what they do is in DetailWindowEvents.h.

#include <QDialog>
#include <QPlainTextEdit>
#include <QTimer>

#include "platform/gui/Controls.h"
#include "platform/gui/GuiThread.h"

class DetailWindow : public QDialog {
    Q_OBJECT
public:
    // The area inside the frame; the window's outer size is 436 x 462 with a
    // frame of 3 pixels and a 25-pixel caption.
    static constexpr QSize kClientSize{430, 434};

    explicit DetailWindow(QWidget* parent = nullptr);
    // Closes this opening before any control goes.
    ~DetailWindow() override;

    PictureBox* 图片框1;
    QPlainTextEdit* 编辑框1;
    PictureButton* 图形按钮1;
    PictureButton* 图形按钮2;
    PictureButton* 图形按钮3;
    BusyAnimation* 图片框2;
    TransparentLabel* 透明标签1;
    QTimer* 时钟1;

    // This opening of the window: open from the window's creation until it
    // finishes or goes; its load's updates and writes end with it.
    const WindowToken token;
};
