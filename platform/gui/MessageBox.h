#pragma once
// Message boxes: no owner window, modal for the whole program. Meant for the
// GUI thread; called from a task, the box is shown on the GUI thread and the
// call returns at once with the answer of a closed box.

#include <optional>
#include <vector>

#include "text/Text.h"

class QString;
class QWidget;

enum class MessageIcon { None, Information, Warning, Critical, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// text and title in GBK. Returns the button the user chose; closing the box
// counts as Cancel, or No where there is no Cancel button. The box opens
// centred over the window in front (WindowPlacement.h) and stays on the
// screen: a text too long for it is cut at the end, after a line's end where
// one is near, and "……" marks the cut.
MessageAnswer ShowMessageBox(const Text& text, const Text& title, MessageIcon icon = MessageIcon::None,
                             MessageButtons buttons = MessageButtons::Ok);

// The same box for a Qt program's own texts, centred over `opener`
// (nullptr: the window in front). Still without owner, and modal for the
// whole program.
MessageAnswer ShowMessageBoxOver(const QWidget* opener, const QString& text, const QString& title,
                                 MessageIcon icon = MessageIcon::None, MessageButtons buttons = MessageButtons::Ok);

// Test seam: while an answer is set, ShowMessageBox (and ...Over) shows
// nothing, records the call (in GBK) and returns that answer. Any thread.
struct MessageBoxCall {
    Text text;
    Text title;
    MessageIcon icon;
    MessageButtons buttons;
};
void SetMessageBoxAnswerForTesting(std::optional<MessageAnswer> answer);
// The calls recorded since the last take.
std::vector<MessageBoxCall> TakeMessageBoxCalls();
