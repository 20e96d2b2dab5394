#include "detail/gui/DetailWindow.h"

#include <QDialog>

void OpenDetailWindow() {
    QDialog window;
    window.resize(436, 462);
    window.exec();
}
