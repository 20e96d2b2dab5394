#pragma once
// The faces of the detail window's three format buttons, drawn by the
// program: a format badge with a download arrow at the left and the wording
// at the right. GUI thread only (QPixmap).

#include <QPixmap>

enum class DetailFormat { HdMp4, Mp4, ThreeGp };

// 450 x 60. The button starts 11 pixels left of the window's edge, so the
// face keeps its content between x = 11 and x = 441.
QPixmap DrawFormatButtonFace(DetailFormat format, bool enabled);
