#pragma once
// The one way a window owns its opening (its WindowToken): the form makes it
// open in its constructor and keeps it as its `token` member; it closes under
// the session lock when a dialog finishes and, at the latest, in the form's
// destructor, before any control goes. Closing under the lock means a load's
// token-checked write (WithOpenSession) is never cut in half by the close.

#include "platform/gui/GuiThread.h"

class QWidget;

// An open token for window; a QDialog's closes when it finishes. GUI thread.
WindowToken OpenWindowToken(QWidget& window);
// Closes token under the session lock. Any thread.
void CloseWindowToken(const WindowToken& token);
