#pragma once
// The small pictures beside the address window's three labels, drawn here.
// GUI thread only.

#include <QPixmap>

QPixmap ThunderIcon();   // 16 x 17
QPixmap FlashGetIcon();  // 17 x 17
QPixmap AddressIcon();   // 17 x 17
