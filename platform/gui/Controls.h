#pragma once
// The control kinds the windows are built from, beyond Qt's own.

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "text/Text.h"

// Puts a new control of a window's form at its place in the window's client
// area, under the name the window's layout table gives it; returns it.
template <class Control>
Control* PlaceControl(Control* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, width, height);
    return control;
}

// The edges of a window's client area a control keeps its distance to as the
// area grows past the layout's size. Kept to both edges of a direction, the
// control grows with the area; to neither, it keeps its place against the
// area's middle (as a picture drawn over the middle of a growing list).
enum ControlEdges {
    kKeepLeft = 1,
    kKeepTop = 2,
    kKeepRight = 4,
    kKeepBottom = 8,
    kKeepTopLeft = kKeepLeft | kKeepTop,
};

// The place of a control laid out at `place` in a client area of `layoutSize`
// once the area is `size`, kept to `edges` (ControlEdges).
QRect FollowClientArea(QRect place, QSize layoutSize, QSize size, int edges);

// The controls of a window whose client area can grow past its layout's
// size, each with the edges it keeps to.
class ClientAreaLayout {
public:
    explicit ClientAreaLayout(QSize layoutSize) : layoutSize_(layoutSize) {}
    // A control already at its layout's place (PlaceControl).
    void Keep(QWidget* control, int edges);
    // Every control at its place for a client area of `size`; the window's
    // resize handler calls it.
    void Follow(QSize size) const;

private:
    struct Kept {
        QWidget* control;
        QRect place;
        int edges;
    };
    QSize layoutSize_;
    std::vector<Kept> controls_;
};

// A caption without background that acts on a left mouse press. Its text is
// always plain text, never markup.
class TransparentLabel : public QLabel {
    Q_OBJECT
public:
    explicit TransparentLabel(QWidget* parent = nullptr);
    void SetOnLeftPress(std::function<void()> action) { onLeftPress_ = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> onLeftPress_;
};

// Shows a picture given as bytes (scaled to fit, keeping its proportions,
// centred), or a looping animation. It keeps the bytes it was given, so a
// caller can ask whether it holds any.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Any bytes; bytes that are not a picture show nothing but are kept.
    // Decoded within the limits of PictureDecoder.h, scaled to fit the box's
    // size at the time.
    void SetPictureBytes(const Bytes& bytes);
    // The same with the picture already decoded (DecodePictureToFit), so a
    // task can decode it and the GUI thread only shows it.
    void SetPictureBytes(const Bytes& bytes, const QImage& decoded);
    // Any thread: the picture in bytes, scaled while decoding to fit box
    // (keeping its proportions); a null image for bytes that are no picture
    // or too large a one (platform/gui/PictureDecoder.h).
    static QImage DecodePictureToFit(const Bytes& bytes, QSize box);
    const Bytes& PictureBytes() const { return bytes_; }
    void SetPicture(const QPixmap& picture);
    // Frames shown in turn, each for periodMs, for ever.
    void SetAnimation(std::vector<QPixmap> frames, int periodMs);
    int CurrentFrame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bytes bytes_;
    QPixmap picture_;
    std::vector<QPixmap> frames_;
    int frame_ = 0;
    QTimer animationTimer_;
};

// The 32 x 32 busy indicator: the project's 12-frame animation, 50 ms a frame.
class BusyAnimation : public PictureBox {
    Q_OBJECT
public:
    explicit BusyAnimation(QWidget* parent = nullptr);
};

// A button without caption that paints one face while enabled and another
// while disabled.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    void SetFaces(const QPixmap& enabledFace, const QPixmap& disabledFace);
    const QPixmap& EnabledFace() const { return enabledFace_; }
    const QPixmap& DisabledFace() const { return disabledFace_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap enabledFace_;
    QPixmap disabledFace_;
};
