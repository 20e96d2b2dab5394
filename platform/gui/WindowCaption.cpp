#include "platform/gui/WindowCaption.h"

#include <QEvent>
#include <QString>
#include <QWidget>
#include <QWindow>

#include "platform/gui/EventHook.h"

void SetWindowCaption(QWidget& window, const QString& caption) {
    window.setWindowTitle(caption);
    if (caption.isEmpty() && window.windowHandle())
        window.windowHandle()->setTitle(QStringLiteral(" "));
}

void PrepareWindowCaption(QWidget& window) {
    // The show event comes once the native window exists and before it is
    // mapped. Making it earlier with winId() would mark the window native,
    // and Qt then makes every control of its owner a native window too, which
    // turns the owner's see-through labels black.
    QWidget* target = &window;
    InstallEventHook(target, [target](QEvent* event) {
        if (event->type() == QEvent::Show && target->windowTitle().isEmpty())
            SetWindowCaption(*target, QString());
        return false;
    });
}
