#include "platform/gui/WindowCaption.h"

#include <QString>
#include <QWidget>
#include <QWindow>

void SetWindowCaption(QWidget& window, const QString& caption)
{
    window.setWindowTitle(caption);
    if (caption.isEmpty() && window.windowHandle())
        window.windowHandle()->setTitle(QStringLiteral(" "));
}

void PrepareWindowCaption(QWidget& window)
{
    if (!window.windowTitle().isEmpty())
        return;
    window.winId();
    SetWindowCaption(window, QString());
}
