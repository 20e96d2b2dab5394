#include "session/gui/WindowOpening.h"

#include <QDialog>

#include "session/SessionState.h"

WindowToken OpenWindowToken(QWidget& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    // Not tied to the window by Qt: the close has to take the session lock.
    const WindowToken token = WindowToken::ForWindow(nullptr);
    if (auto* dialog = qobject_cast<QDialog*>(&window))
        QObject::connect(dialog, &QDialog::finished, [token] { CloseWindowToken(token); });
    return token;
}

void CloseWindowToken(const WindowToken& token) {
    WithSession([&token](SessionState&) { token.Close(); });
}
