/*
 * Keeps at most one address text window, tracked by a QPointer. ShowAddressText opens the window
 * or raises the open one. It then hands the ticked files to AppendAddressText with a callback, and
 * each text the callback gets is appended at the end of the box.
 */
#include "download/gui/AddressTextWindowEvents.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

#include "download/gui/AddressTextWindow.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/TextEdge.h"
#include "platform/gui/WindowPlacement.h"
#include "session/SessionState.h"

namespace {

QPointer<AddressTextWindow> gAddressTextWindow;

void AppendToEditBox(QPlainTextEdit& box, const Text& text) {
    QTextCursor cursor = box.textCursor();
    // The cursor moves to End before inserting, so text from each press goes after everything
    // already there, wherever the user last clicked; setting the cursor back then scrolls to the
    // new end.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(ToEditBoxText(text));
    box.setTextCursor(cursor);
    box.ensureCursorVisible();
}

AddressTextWindow* OpenAddressTextWindow() {
    MOCHUAN_CHECK_GUI_THREAD();
    // The window deletes itself on close, and the QPointer is then null, so a closed window is
    // never reused.
    if (AddressTextWindow* open = gAddressTextWindow.data()) {
        // Restored to the state it had before it was minimised (maximised
        // stays maximised).
        if (open->isMinimized())
            open->setWindowState(open->windowState() & ~Qt::WindowMinimized);
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new AddressTextWindow;  // no owner: it outlives the address window
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(ToQString(AddressTextCaption(ReadSession(&SessionState::TitleName))));
    gAddressTextWindow = window;
    OpenOnScreen(*window, ActiveOpener());
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace

AddressTextWindow* TheAddressTextWindow() { return gAddressTextWindow.data(); }

void ShowAddressText(const HandOffInput& input) {
    MOCHUAN_CHECK_GUI_THREAD();
    AddressTextWindow* window = OpenAddressTextWindow();
    QPointer<AddressTextWindow> guard = window;
    // The callback checks its own guard each time it runs, so text that arrives after the window
    // has closed is dropped instead of touching a deleted box.
    AppendAddressText(input, [guard](const Text& text) {
        if (guard)
            AppendToEditBox(*guard->编辑框1, text);
    });
}
