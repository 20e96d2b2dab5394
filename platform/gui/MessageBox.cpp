#include "platform/gui/MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <mutex>
#include <utility>

#include "platform/gui/GuiThread.h"
#include "platform/gui/TextEdge.h"

namespace {

std::mutex gSeamMutex;
std::optional<MessageAnswer> gPresetAnswer;
std::vector<MessageBoxCall> gCalls;

// A short text makes a narrow box, and the window manager then cuts its
// caption ("检查更新" became "检… 新"): widen the box to fit the caption.
void KeepCaptionReadable(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + 140;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Critical: return QMessageBox::Critical;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

MessageAnswer FromQtButton(int button, MessageButtons buttons) {
    switch (button) {
        case QMessageBox::Ok: return MessageAnswer::Ok;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        default: break;
    }
    if (buttons == MessageButtons::YesNo)
        return MessageAnswer::No;
    if (buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    return MessageAnswer::Cancel;
}

}  // namespace

MessageAnswer ShowMessageBox(const Text& text, const Text& title, MessageIcon icon, MessageButtons buttons) {
    {
        std::lock_guard lock(gSeamMutex);
        if (gPresetAnswer) {
            gCalls.push_back({text, title, icon, buttons});
            return *gPresetAnswer;
        }
    }
    if (!IsGuiThread()) {
        // Widgets live on the GUI thread: a task's box is shown there, and the
        // task goes on with the answer a closed box gives, without waiting.
        RunOnGui([text, title, icon, buttons] { ShowMessageBox(text, title, icon, buttons); });
        return FromQtButton(QMessageBox::NoButton, buttons);
    }
    QMessageBox box(ToQtIcon(icon), ToQString(title), ToQString(text), ToQtButtons(buttons));
    // Notes from the update page must show as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == MessageButtons::YesNo)
        box.setEscapeButton(QMessageBox::No);
    KeepCaptionReadable(box);
    return FromQtButton(box.exec(), buttons);
}

void SetMessageBoxAnswerForTesting(std::optional<MessageAnswer> answer) {
    std::lock_guard lock(gSeamMutex);
    gPresetAnswer = answer;
}

std::vector<MessageBoxCall> TakeMessageBoxCalls() {
    std::lock_guard lock(gSeamMutex);
    return std::exchange(gCalls, {});
}
