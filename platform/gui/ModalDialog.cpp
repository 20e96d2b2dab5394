/*
 * Parents the dialog to the window in front as window-modal, places and captions it, then runs its
 * loop.
 */
#include "platform/gui/ModalDialog.h"

#include <QDialog>

#include "platform/GuiWaitGuard.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/WindowCaption.h"
#include "platform/gui/WindowPlacement.h"

int ExecModalDialog(QDialog& dialog) {
    MOCHUAN_CHECK_GUI_THREAD();
    // Every task waiting for the session lock would wait for the dialog too.
    MOCHUAN_CHECK(HoldsNoGuiWaitLock(), "no modal dialog under the session lock");
    QWidget* owner = ActiveOpener();
    // A dialog already in front must not become its own parent.
    if (owner == &dialog)
        owner = nullptr;
    if (owner) {
        // Passing its own flags keeps it a separate window.
        dialog.setParent(owner, dialog.windowFlags());
        dialog.setWindowModality(Qt::WindowModal);
    }
    OpenOnScreen(dialog, owner);
    PrepareWindowCaption(dialog);
    return dialog.exec();
}
