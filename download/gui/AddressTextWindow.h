#pragma once
// The address text window: the ticked files' titles and plain addresses as
// text for copying. One at most, without owner; it outlives the address
// window it was opened from.

#include <QPlainTextEdit>
#include <QWidget>

#include "download/HandOff.h"

class AddressTextWindow : public QWidget {
    Q_OBJECT
public:
    // The area inside the frame. The window's outer size is 376 x 251 with a
    // frame of 3 pixels and a 25-pixel caption, as for the other windows.
    static constexpr QSize kClientSize{370, 223};

    explicit AddressTextWindow(QWidget* parent = nullptr);

    QPlainTextEdit* 编辑框1;
};

// The open address text window, or nullptr. GUI thread only.
AddressTextWindow* TheAddressTextWindow();

// Opens the window (or raises the open one, restored from minimised; its
// caption stays) and appends the title and plain address of each ticked
// file. GUI thread.
void ShowAddressText(const HandOffInput& input);
