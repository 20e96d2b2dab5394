#include "download/gui/AddressWindow.h"

#include <QDialog>

void OpenAddressWindow() {
    QDialog window;
    window.resize(331, 287);
    window.exec();
}
