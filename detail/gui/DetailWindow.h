#pragma once
// The detail window: one title's poster, its info text and a button for each
// download format the site offers for it. The class only holds and places
// the controls; what they do is in the free procedures below.

#include <QDialog>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>

#include "app/SessionState.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiThread.h"

class DetailWindow : public QDialog {
    Q_OBJECT
public:
    // The area inside the frame; the window's outer size is 436 x 462 with a
    // frame of 3 pixels and a 25-pixel caption.
    static constexpr QSize kClientSize{430, 434};

    explicit DetailWindow(QWidget* parent = nullptr);

    PictureBox* 图片框1;
    QPlainTextEdit* 编辑框1;
    PictureButton* 图形按钮1;
    PictureButton* 图形按钮2;
    PictureButton* 图形按钮3;
    BusyAnimation* 图片框2;
    TransparentLabel* 透明标签1;
    QTimer* 时钟1;
};

// Opens the detail window for SessionState::DetailPageUrl, modal and without
// owner; returns when it closes. GUI thread only.
void OpenDetailWindow();

// The window's opening: takes its WindowToken, connects the buttons and the
// timer, and starts LoadTitleDetails as a task. GUI thread only.
void HandleDetailWindowCreated(DetailWindow& window);

// Fills the window from the page DetailPageUrl names and records TitleName and
// the format addresses. Runs on a task; it writes nothing, neither fields nor
// controls, once token has closed.
void LoadTitleDetails(DetailWindow* window, const WindowToken& token);

// Hides the spinner once the poster or the info text has arrived.
void DetailTimerTick(DetailWindow& window);

// A format button: its address (one of the three AddressPageUrl... fields)
// into AddressPageUrl, then the address window, modal.
void OpenFormatAddressWindow(Text SessionState::*formatAddress);

// Tests replace how the address window opens; an empty opener restores it.
void SetAddressWindowOpenerForTesting(std::function<void()> opener);
