/*
 * Provides the custom Qt controls the windows use, plus the rule that moves controls when a client
 * area grows. FollowClientArea applies FollowDirection to each axis separately. ClientAreaLayout
 * stores each control's geometry when Keep is called and, on each Follow, recomputes every place
 * from that stored geometry. PictureBox shows either one pixmap or timer-driven frames, and each
 * of SetPicture and SetAnimation clears the other mode. BusyAnimation and PictureButton are small
 * users of the same painting approach.
 */
#include "platform/gui/Controls.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "platform/gui/PictureDecoder.h"
#include "platform/gui/Pictures.h"

namespace {

// One direction of FollowClientArea: start and length of a control laid out
// in an area of layoutLength once the area is length long.
std::pair<int, int> FollowDirection(int start, int extent, int layoutLength, int length, bool nearEdge, bool farEdge) {
    // grown is negative when the area is smaller than the layout, and then controls move or shrink
    // by the same amount.
    const int grown = length - layoutLength;
    if (nearEdge && farEdge)
        return {start, extent + grown};
    if (farEdge)
        return {start + grown, extent};
    if (nearEdge)
        return {start, extent};
    // Worked example with start 100 and extent 50 in a 400-long layout that is now 500, so grown
    // is 100: both edges give {100, 150}, the far edge gives {200, 50}, the near edge gives {100,
    // 50}, and neither gives {150, 50}.
    return {start + grown / 2, extent};
}

}  // namespace

QRect FollowClientArea(QRect place, QSize layoutSize, QSize size, int edges) {
    const auto [x, width] = FollowDirection(place.x(), place.width(), layoutSize.width(), size.width(),
                                            edges & kKeepLeft, edges & kKeepRight);
    const auto [y, height] = FollowDirection(place.y(), place.height(), layoutSize.height(), size.height(),
                                             edges & kKeepTop, edges & kKeepBottom);
    return {x, y, width, height};
}

// The geometry is captured at this call, so call Keep after PlaceControl and before any resize.
// Follow always works from this place, so repeated resizes do not accumulate.
void ClientAreaLayout::Keep(QWidget* control, int edges) { controls_.push_back({control, control->geometry(), edges}); }

void ClientAreaLayout::Follow(QSize size) const {
    // Each place is recomputed from the layout size, not from the control's current geometry.
    for (const Kept& kept : controls_)
        kept.control->setGeometry(FollowClientArea(kept.place, layoutSize_, size, kept.edges));
}

TransparentLabel::TransparentLabel(QWidget* parent) : QLabel(parent) {
    // Captions show what the site sent; as rich text an <img> in it would make
    // Qt open a local file.
    setTextFormat(Qt::PlainText);
    // With no background fill and a translucent background, the parent shows through around the
    // text.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TransparentLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onLeftPress_) {
        // The action may close this label's window; run a copy.
        auto action = onLeftPress_;
        action();
        // A left press that ran an action is not passed on to QLabel.
        return;
    }
    QLabel::mousePressEvent(event);
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    connect(&animationTimer_, &QTimer::timeout, this, [this] {
        if (frames_.empty())
            return;
        // The index wraps around: with 12 frames, frame 11 is followed by frame 0.
        frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
        update();
    });
}

// The picture is decoded for the box's current size, so a later resize only scales the stored
// pixmap down in paintEvent.
void PictureBox::SetPictureBytes(const Bytes& bytes) { SetPictureBytes(bytes, DecodePictureToFit(bytes, size())); }

void PictureBox::SetPictureBytes(const Bytes& bytes, const QImage& decoded) {
    // The bytes are kept even when the decoded image is null, so PictureBytes reports what was
    // given.
    bytes_ = bytes;
    SetPicture(QPixmap::fromImage(decoded));
}

QImage PictureBox::DecodePictureToFit(const Bytes& bytes, QSize box) {
    // Only the picture as large as the box shows it is kept.
    return DecodePicture(bytes, box, Qt::KeepAspectRatio);
}

void PictureBox::SetPicture(const QPixmap& picture) {
    // A still picture stops any running animation.
    animationTimer_.stop();
    frames_.clear();
    frame_ = 0;
    picture_ = picture;
    update();
}

void PictureBox::SetAnimation(std::vector<QPixmap> frames, int periodMs) {
    // An animation clears the still picture. A single frame, or a period of 0 or less, is shown
    // without starting the timer.
    picture_ = QPixmap();
    frames_ = std::move(frames);
    frame_ = 0;
    animationTimer_.stop();
    if (frames_.size() > 1 && periodMs > 0)
        animationTimer_.start(periodMs);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    // While frames exist they take precedence over picture_.
    const QPixmap& shown = frames_.empty() ? picture_ : frames_[static_cast<size_t>(frame_)];
    if (shown.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize size = shown.size();
    // Pictures are only ever scaled down, never up. For example, 200x100 in a 100x100 box becomes
    // 100x50, drawn at (0, 25).
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, shown);
}

BusyAnimation::BusyAnimation(QWidget* parent) : PictureBox(parent) {
    // The size is fixed here; the frames are then drawn centred and scaled down to fit it.
    resize(32, 32);
    SetAnimation(BusyFrames(), kBusyFramePeriodMs);
}

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }

void PictureButton::SetFaces(const QPixmap& enabledFace, const QPixmap& disabledFace) {
    enabledFace_ = enabledFace;
    disabledFace_ = disabledFace;
    update();
}

// Without an enabled face, the button asks for 16x16.
QSize PictureButton::sizeHint() const { return enabledFace_.isNull() ? QSize(16, 16) : enabledFace_.size(); }

void PictureButton::paintEvent(QPaintEvent*) {
    const QPixmap& face = isEnabled() ? enabledFace_ : disabledFace_;
    if (face.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The face is stretched to the whole button rectangle, whatever its proportions.
    painter.drawPixmap(rect(), face);
}
