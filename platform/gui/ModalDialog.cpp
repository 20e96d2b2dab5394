#include "platform/gui/ModalDialog.h"

#include <QApplication>
#include <QDialog>

int ExecModalDialog(QDialog& dialog)
{
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    if (owner && owner != &dialog) {
        const QPoint place = dialog.pos();
        dialog.setParent(owner, dialog.windowFlags());
        dialog.move(place);
        dialog.setWindowModality(Qt::WindowModal);
    }
    return dialog.exec();
}
