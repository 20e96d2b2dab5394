#include "platform/gui/MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/GuiWaitGuard.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/TextEdge.h"
#include "platform/gui/WindowPlacement.h"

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

// No box holds more than this many characters of a text: one from a site
// could otherwise be megabytes, which no screen shows and whose layout
// alone would hold up the program.
constexpr qsizetype kLongestShownText = 4096;
const QString kCutMark = QStringLiteral("\n……");

// The first `length` characters of text, cut after a line's end where one
// lies in the second half, and marked as cut.
QString CutText(const QString& text, qsizetype length) {
    if (length >= text.size())
        return text;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    const qsizetype lineEnd = text.lastIndexOf(u'\n', length - 1);
    if (lineEnd > length / 2)
        length = lineEnd;
    return text.left(length) + kCutMark;
}

// A box over the window it was asked over, never larger than the screen.
// Both need the box's size, which QMessageBox settles as it is shown.
class ScreenBoundMessageBox : public QMessageBox {
public:
    ScreenBoundMessageBox(const QWidget* opener, Icon icon, const QString& title, const QString& text,
                          StandardButtons buttons)
        : QMessageBox(icon, title, CutText(text, kLongestShownText), buttons), opener_(opener), text_(text) {
        // Texts (notes from the update page among them) show as written,
        // never as markup.
        setTextFormat(Qt::PlainText);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        FitTextOnScreen();
        PlaceWindowOnScreen(*this, opener_.data());
    }

private:
    // Setting the text of a shown box lays it out again at once: the
    // longest beginning of the text whose box fits is found by halving.
    void FitTextOnScreen() {
        const QScreen* shown = opener_ && opener_->screen() ? opener_->screen() : screen();
        if (!shown)
            return;
        const int room = shown->availableGeometry().height() - kFrameAllowance;
        if (height() <= room)
            return;
        qsizetype fits = 0;
        qsizetype tooLong = std::min(text_.size(), kLongestShownText);
        while (tooLong - fits > 1) {
            const qsizetype middle = fits + (tooLong - fits) / 2;
            setText(CutText(text_, middle));
            if (height() <= room)
                fits = middle;
            else
                tooLong = middle;
        }
        setText(CutText(text_, fits));
    }

    // The caption and border a window manager adds.
    static constexpr int kFrameAllowance = 40;

    QPointer<const QWidget> opener_;
    QString text_;
};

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
    return ShowMessageBoxOver(nullptr, ToQString(text), ToQString(title), icon, buttons);
}

MessageAnswer ShowMessageBoxOver(const QWidget* opener, const QString& text, const QString& title, MessageIcon icon,
                                 MessageButtons buttons) {
    {
        std::lock_guard lock(gSeamMutex);
        if (gPresetAnswer) {
            gCalls.push_back({FromQString(text), FromQString(title), icon, buttons});
            return *gPresetAnswer;
        }
    }
    if (!IsGuiThread()) {
        // Widgets live on the GUI thread: a task's box is shown there, over
        // the window in front then, and the task goes on with the answer a
        // closed box gives, without waiting.
        RunOnGui([text, title, icon, buttons] { ShowMessageBoxOver(nullptr, text, title, icon, buttons); });
        return FromQtButton(QMessageBox::NoButton, buttons);
    }
    // Every task waiting for the session lock would wait for the user too.
    MOCHUAN_CHECK(HoldsNoGuiWaitLock(), "no message box under the session lock");
    ScreenBoundMessageBox box(opener ? opener : ActiveOpener(), ToQtIcon(icon), title, text, ToQtButtons(buttons));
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
