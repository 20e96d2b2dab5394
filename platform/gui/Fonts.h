#pragma once
// The program's fonts, with CJK faces to fall back on where the Windows ones
// are not installed.

#include <QFont>

// "宋体" (a Song/serif face) at a pixel size.
QFont SongFont(int pixelSize);
// Stands in for "文鼎古印体繁", a seal-like decorative face, at a pixel size.
QFont SealFont(int pixelSize);
