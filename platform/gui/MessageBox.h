#pragma once
// Message boxes: no owner window, modal for the whole program. Meant for the
// GUI thread; called from a task, the box is shown on the GUI thread and the
// call returns at once with the answer of a closed box.

#include <optional>
#include <vector>

#include "text/Text.h"

enum class MessageIcon { None, Information, Warning, Critical, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// text and title in GBK. Returns the button the user chose; closing the box
// counts as Cancel, or No where there is no Cancel button.
MessageAnswer ShowMessageBox(const Text& text, const Text& title, MessageIcon icon = MessageIcon::None,
                             MessageButtons buttons = MessageButtons::Ok);

// Test seam: while an answer is set, ShowMessageBox shows nothing, records
// the call and returns that answer. Any thread.
struct MessageBoxCall {
    Text text;
    Text title;
    MessageIcon icon;
    MessageButtons buttons;
};
void SetMessageBoxAnswerForTesting(std::optional<MessageAnswer> answer);
// The calls recorded since the last take.
std::vector<MessageBoxCall> TakeMessageBoxCalls();
