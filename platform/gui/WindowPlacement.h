#pragma once
// Where windows open, and the size a window is kept at across runs.
//
// Every window opens wholly on the screen (the screen less its panels),
// centred over the window it was opened from, so windows opened one after
// another never stack at one point and never run past the screen's edge.

#include <QRect>
#include <QSize>

#include <string>

class QWidget;

// The top-left corner of a window frame of size `frame`: centred over
// `over`, then moved as little as it takes to lie inside `available`; a frame
// wider or taller than `available` keeps its top or left edge inside it.
QPoint PlaceWindowFrame(QSize frame, QRect over, QRect available);

// The window a window opened now is opened from: the modal dialog in front,
// else the active window; nullptr when neither is there (the main window
// hidden in the tray). GUI thread.
QWidget* ActiveOpener();

// Places `window` by PlaceWindowFrame on the screen of `opener`, centred over
// opener's frame; without an opener it keeps the place it was given with
// move(), or else is centred on the screen under the mouse. GUI thread.
void PlaceWindowOnScreen(QWidget& window, const QWidget* opener);
// The same, done when `window` is first shown, once its size is settled and
// before it reaches the screen. For a window about to be shown; GUI thread.
void OpenOnScreen(QWidget& window, const QWidget* opener);

// Gives the window `name` the size it was last kept at (maximised when it
// was left maximised), no larger than its screen; the first time, it keeps
// the size it has. From then on its normal size and whether it is maximised
// are kept (KeepWindowSize) a moment after they change and when the window
// goes. Before the window is first shown; GUI thread.
void KeepWindowSizeAcrossRuns(QWidget& window, const std::string& name);

// What a window's size record makes of its resizes and state changes: the
// normal size to restore, through a maximisation whose resize the window
// system reports before the state change.
class NormalSizeRecord {
public:
    explicit NormalSizeRecord(QSize normal, bool maximised = false) : normal_(normal), maximised_(maximised) {}
    // A resize to `size` while the window is in `states` (Qt::WindowStates).
    void Resized(QSize size, int states);
    // The window entered `states` at `size`.
    void StateChanged(QSize size, int states);
    QSize Normal() const;
    bool Maximised() const { return maximised_; }

private:
    // The last two sizes the window had while neither maximised nor
    // minimised.
    QSize normal_;
    QSize previous_;
    bool maximised_;
    // The size at which the window was said to be maximised, and whether
    // that was the size of the resize just before.
    QSize maximisedAt_;
    bool maximisedByLastResize_ = false;
};
