#pragma once
// Window captions. Qt fills an empty caption with the program's file name
// ("mochuan-video") when it hands it to the window system; an empty caption
// is meant to show an empty caption bar, so a blank is handed over instead.
// windowTitle() still answers the caption as set.

class QString;
class QWidget;

void SetWindowCaption(QWidget& window, const QString& caption);

// For a window about to be shown: an empty caption is blank from the first
// moment on screen, each time the window is shown.
void PrepareWindowCaption(QWidget& window);
