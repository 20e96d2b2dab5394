#pragma once
// The address text window's form: the ticked files' titles and plain
// addresses as text for copying. What it does is in
// AddressTextWindowEvents.h.

#include <QPlainTextEdit>
#include <QWidget>

#include "platform/gui/Controls.h"

class AddressTextWindow : public QWidget {
    Q_OBJECT
public:
    // The area inside the frame. The window's outer size is 376 x 251 with a
    // frame of 3 pixels and a 25-pixel caption, as for the other windows.
    static constexpr QSize kClientSize{370, 223};

    explicit AddressTextWindow(QWidget* parent = nullptr);

    QPlainTextEdit* 编辑框1;

protected:
    // A larger window, maximised too, gives the text box all of its room.
    void resizeEvent(QResizeEvent* event) override;

private:
    ClientAreaLayout layout_{kClientSize};
};
