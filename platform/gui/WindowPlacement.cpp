#include "platform/gui/WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "platform/KeptWindowSizes.h"
#include "platform/gui/EventHook.h"
#include "platform/gui/GuiThread.h"

namespace {

// Before a window reaches the screen its frame is unknown; the window
// manager's frame of a window already shown is the best guess, and one
// larger on every side than most managers draw the fallback: a window placed
// with it may lie a few pixels further in, never past the screen's edge.
constexpr QMargins kLikelyFrame{8, 32, 8, 8};

QMargins FrameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QMargins ExpectedFrame(const QWidget& window, const QWidget* opener) {
    if (window.isVisible() && window.windowHandle() && !window.windowHandle()->frameMargins().isNull())
        return FrameOf(window);
    if (opener && opener->isVisible() && opener->windowHandle() && !opener->windowHandle()->frameMargins().isNull())
        return FrameOf(*opener);
    for (const QWidget* shown : QApplication::topLevelWidgets()) {
        if (shown != &window && shown->isVisible() && shown->windowHandle() &&
            !shown->windowHandle()->frameMargins().isNull())
            return FrameOf(*shown);
    }
    // Offscreen, and on a display without a window manager, nothing frames
    // a window.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    return kLikelyFrame;
}

QScreen* ScreenFor(const QWidget& window, const QWidget* opener) {
    if (opener && opener->screen())
        return opener->screen();
    if (QScreen* underMouse = QGuiApplication::screenAt(QCursor::pos()))
        return underMouse;
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

void FitWithin(int& start, int length, int areaStart, int areaLength) {
    start = std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

}  // namespace

QPoint PlaceWindowFrame(QSize frame, QRect over, QRect available) {
    QPoint place(over.left() + (over.width() - frame.width()) / 2, over.top() + (over.height() - frame.height()) / 2);
    int x = place.x();
    int y = place.y();
    FitWithin(x, frame.width(), available.left(), available.width());
    FitWithin(y, frame.height(), available.top(), available.height());
    return {x, y};
}

QWidget* ActiveOpener() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void PlaceWindowOnScreen(QWidget& window, const QWidget* opener) {
    MOCHUAN_CHECK_GUI_THREAD();
    QScreen* screen = ScreenFor(window, opener);
    if (!screen)
        return;
    const QMargins margins = ExpectedFrame(window, opener);
    const QSize frame = window.size().grownBy(margins);
    QRect over = screen->availableGeometry();
    if (opener)
        over = opener->frameGeometry();
    else if (window.testAttribute(Qt::WA_Moved))
        over = QRect(window.pos(), frame);
    const QPoint place = PlaceWindowFrame(frame, over, screen->availableGeometry());
    // A place of its own that fits is left to Qt, which puts the frame there.
    if (place == over.topLeft() && over.size() == frame)
        return;
    // Until the window manager has framed the window, Qt takes a place as
    // that of the client area.
    const bool framed = window.frameGeometry() != window.geometry();
    window.move(framed ? place : place + QPoint(margins.left(), margins.top()));
}

void OpenOnScreen(QWidget& window, const QWidget* opener) {
    MOCHUAN_CHECK_GUI_THREAD();
    QWidget* target = &window;
    auto placed = std::make_shared<bool>(false);
    InstallEventHook(target, [target, opener = QPointer<const QWidget>(opener), hadOpener = opener != nullptr,
                              placed](QEvent* event) {
        if (event->type() != QEvent::Show || *placed)
            return false;
        *placed = true;
        // An opener gone by now leaves the window centred on the screen.
        if (hadOpener && !opener)
            target->setAttribute(Qt::WA_Moved, false);
        PlaceWindowOnScreen(*target, opener.data());
        return false;
    });
}

void NormalSizeRecord::Resized(QSize size, int states) {
    if (states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // Grown after it was said to be maximised: the size it had then was
        // its normal one.
        if (size != maximisedAt_)
            maximisedByLastResize_ = false;
        return;
    }
    previous_ = normal_;
    normal_ = size;
}

void NormalSizeRecord::StateChanged(QSize size, int states) {
    if (states & Qt::WindowMinimized)
        return;
    const QSize normal = Normal();
    maximised_ = (states & Qt::WindowMaximized) != 0;
    if (maximised_) {
        // The window system may grow the window to the screen before it
        // says the window is maximised; that resize is not the normal size.
        // Which came first shows once the window does or does not grow.
        maximisedByLastResize_ = size == normal_ && previous_.isValid();
        maximisedAt_ = size;
        return;
    }
    // Back to normal: the size it comes back at, unless a resize to it is
    // still to come.
    maximisedByLastResize_ = false;
    previous_ = normal;
    normal_ = size;
}

QSize NormalSizeRecord::Normal() const { return maximisedByLastResize_ ? previous_ : normal_; }

namespace {

// The window's size as it changes, and the size last kept in the file.
class SizeKeeping {
public:
    SizeKeeping(std::string name, QSize normal, bool maximised, KeptWindowSize kept)
        : name_(std::move(name)), record_(normal, maximised), kept_(kept) {
        // A resize by dragging comes as many events: the file is written once
        // they have stopped for a moment.
        settle_.setSingleShot(true);
        settle_.setInterval(500);
        QObject::connect(&settle_, &QTimer::timeout, [this] { Keep(); });
    }

    void Resized(QSize size, int states) {
        record_.Resized(size, states);
        settle_.start();
    }
    void StateChanged(QSize size, int states) {
        record_.StateChanged(size, states);
        settle_.start();
    }
    void Keep() {
        const KeptWindowSize now{record_.Normal().width(), record_.Normal().height(), record_.Maximised()};
        if (now != kept_ && KeepWindowSize(name_, now))
            kept_ = now;
    }

private:
    std::string name_;
    NormalSizeRecord record_;
    KeptWindowSize kept_;
    QTimer settle_;
};

}  // namespace

void KeepWindowSizeAcrossRuns(QWidget& window, const std::string& name) {
    MOCHUAN_CHECK_GUI_THREAD();
    const std::optional<KeptWindowSize> kept = ReadKeptWindowSize(name);
    if (kept) {
        QSize size(kept->width, kept->height);
        if (const QScreen* screen = ScreenFor(window, nullptr))
            size = size.boundedTo(screen->availableGeometry().size().shrunkBy(ExpectedFrame(window, nullptr)));
        window.resize(size.expandedTo(window.minimumSize()));
        if (kept->maximised)
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    const bool maximised = (window.windowState() & Qt::WindowMaximized) != 0;
    // Nothing is written while the window stays as it opened.
    const KeptWindowSize opened{window.width(), window.height(), maximised};
    auto keeping = std::make_shared<SizeKeeping>(name, window.size(), maximised, kept.value_or(opened));
    QWidget* target = &window;
    InstallEventHook(target, [target, keeping](QEvent* event) {
        if (event->type() == QEvent::Resize)
            keeping->Resized(target->size(), target->windowState());
        else if (event->type() == QEvent::WindowStateChange)
            keeping->StateChanged(target->size(), target->windowState());
        return false;
    });
    QObject::connect(target, &QObject::destroyed, [keeping] { keeping->Keep(); });
}
