#include "platform/gui/ModalDialog.h"

#include <QApplication>
#include <QDialog>

#include "platform/gui/WindowCaption.h"

int ExecModalDialog(QDialog& dialog) {
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    if (owner && owner != &dialog) {
        // A window given its own place keeps it; one without is left for Qt
        // to centre over its owner.
        const bool placed = dialog.testAttribute(Qt::WA_Moved);
        const QPoint place = dialog.pos();
        dialog.setParent(owner, dialog.windowFlags());
        if (placed)
            dialog.move(place);
        dialog.setWindowModality(Qt::WindowModal);
    }
    PrepareWindowCaption(dialog);
    return dialog.exec();
}
