/*
 * Builds the address text window as one plain-text box with no line wrap, placed at 1,1. On each
 * resize, layout_ moves the box's right and bottom edges with the window.
 */
#include "download/gui/AddressTextWindow.h"

#include "platform/gui/Fonts.h"
#include "platform/gui/Pictures.h"

AddressTextWindow::AddressTextWindow(QWidget* parent) : QWidget(parent) {
    setWindowIcon(ProgramIcon());
    resize(kClientSize);
    编辑框1 = PlaceControl(new QPlainTextEdit(this), "编辑框1", 1, 1, 368, 216);
    编辑框1->setFont(SongFont(12));
    编辑框1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout_.Keep(编辑框1, kKeepTopLeft | kKeepRight | kKeepBottom);
}

void AddressTextWindow::resizeEvent(QResizeEvent* event) {
    layout_.Follow(size());
    QWidget::resizeEvent(event);
}
