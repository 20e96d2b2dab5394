#include "download/gui/AddressTextWindow.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

#include "app/SessionState.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/TextEdge.h"

namespace {

QPointer<AddressTextWindow> gAddressTextWindow;

// The program's lines end in "\r\n"; the edit box keeps its own line breaks.
QString ToEditText(const Text& text) {
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

void AppendToEditBox(QPlainTextEdit& box, const Text& text) {
    QTextCursor cursor = box.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(ToEditText(text));
    box.setTextCursor(cursor);
    box.ensureCursorVisible();
}

AddressTextWindow* OpenAddressTextWindow() {
    if (AddressTextWindow* open = gAddressTextWindow.data()) {
        // Restored to the state it had before it was minimised (maximised
        // stays maximised).
        if (open->isMinimized()) open->setWindowState(open->windowState() & ~Qt::WindowMinimized);
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new AddressTextWindow;  // no owner: it outlives the address window
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(ToQString(AddressTextCaption(ReadSession(&SessionState::TitleName))));
    gAddressTextWindow = window;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace

AddressTextWindow::AddressTextWindow(QWidget* parent) : QWidget(parent) {
    setWindowIcon(ProgramIcon());
    resize(kClientSize);
    编辑框1 = new QPlainTextEdit(this);
    编辑框1->setObjectName(QStringLiteral("编辑框1"));
    编辑框1->setGeometry(1, 1, 368, 216);
    编辑框1->setFont(SongFont(12));
    编辑框1->setLineWrapMode(QPlainTextEdit::NoWrap);
}

AddressTextWindow* TheAddressTextWindow() { return gAddressTextWindow.data(); }

void ShowAddressText(const HandOffInput& input) {
    AddressTextWindow* window = OpenAddressTextWindow();
    QPointer<AddressTextWindow> guard = window;
    AppendAddressText(input, [guard](const Text& text) {
        if (guard) AppendToEditBox(*guard->编辑框1, text);
    });
}
