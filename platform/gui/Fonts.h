#pragma once
// The program's fonts, with CJK faces to fall back on where the Windows ones
// are not installed.

#include <QFont>

// "宋体" (a Song/serif face) at a pixel size.
QFont SongFont(int pixelSize);
// Stands in for "文鼎古印体繁", a seal-like decorative face, at a pixel size.
QFont SealFont(int pixelSize);

// Reads the desktop's font configuration on a thread of its own, so that it
// is ready by the time the first window lays out its text, while the caller
// goes on connecting to the display. Before the application object; every
// start is matched by a wait before the program touches a font or ends.
void StartReadingFontConfiguration();
void WaitForFontConfiguration();
