#pragma once
// The program's own pictures, drawn with QPainter. GUI thread only (QPixmap).

#include <QIcon>
#include <QPixmap>

#include <vector>

// The tray and window icon, present in 128, 64, 48, 32 and 16 pixels.
QIcon ProgramIcon();
QPixmap ProgramIconPicture(int size);
// The category tree's 19 pictures, 16 x 16, by image index.
const std::vector<QPixmap>& TreePictures();
// The busy animation: 12 frames of 32 x 32, shown 50 ms each.
const std::vector<QPixmap>& BusyFrames();
constexpr int kBusyFramePeriodMs = 50;
