/*
 * Draws the placeholder thumbnail once and keeps it two ways, as PNG bytes and as a masked image,
 * each in a function-local static so every caller gets the same object. The picture is painted on
 * a transparent QImage and encoded to PNG. The masked image is made by passing those bytes through
 * a throwaway ImageList of the same 103 x 137 size, so the first call to ThumbnailPlaceholderImage
 * also builds the bytes.
 */
#include "catalogue/gui/ThumbnailPlaceholder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "platform/gui/ImageList.h"

namespace {

// Drawn on a QImage, not a QPixmap, so a list load on a task can use it.
Bytes DrawThumbnailPlaceholder() {
    // The size matches the ImageList built below; ARGB32 keeps the alpha that the transparent fill
    // needs.
    QImage image(103, 137, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 155, 165), 1));
        p.setBrush(QColor(232, 234, 238));
        // The half-pixel offset puts the 1-pixel pen on pixel centres, so the outline stays sharp,
        // running from 2.5 to 100.5 across and 2.5 to 134.5 down.
        p.drawRoundedRect(QRectF(2.5, 2.5, 98, 132), 6, 6);

        // Film holes down both edges.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 204, 212));
        // Eight holes 15 pixels apart: the last starts at y = 115 and ends at 123, inside the
        // 137-pixel height.
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(7, 10 + i * 15, 6, 8));
            p.drawRect(QRectF(90, 10 + i * 15, 6, 8));
        }

        // A landscape picture mark, struck through: no picture here.
        const QRectF frame(26, 46, 51, 42);
        p.setPen(QPen(QColor(130, 136, 148), 2));
        p.setBrush(Qt::white);
        p.drawRect(frame);
        QPainterPath hills;
        hills.moveTo(frame.left() + 2, frame.bottom() - 2);
        hills.lineTo(frame.left() + 18, frame.top() + 18);
        hills.lineTo(frame.left() + 30, frame.bottom() - 12);
        hills.lineTo(frame.left() + 38, frame.top() + 24);
        hills.lineTo(frame.right() - 2, frame.bottom() - 2);
        hills.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(170, 176, 188));
        p.drawPath(hills);
        p.setBrush(QColor(170, 176, 188));
        p.drawEllipse(QPointF(frame.right() - 10, frame.top() + 10), 4, 4);
        p.setPen(QPen(QColor(200, 70, 60), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(frame.left() - 4, frame.bottom() + 4), QPointF(frame.right() + 4, frame.top() - 4));
    }
    // The painter's scope has closed by now, so all drawing is finished before the image is
    // encoded.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(png.constData(), static_cast<size_t>(png.size()));
}

}  // namespace

const Bytes& ThumbnailPlaceholderPicture() {
    // Built on the first call only; C++ makes that first initialisation thread-safe.
    static const Bytes picture = DrawThumbnailPlaceholder();
    return picture;
}

const QImage& ThumbnailPlaceholderImage() {
    static const QImage image = [] {
        // A local list exists only to mask the picture; only the resulting image outlives it.
        ImageList list(QSize(103, 137));
        return list.Image(list.AddMasked(ThumbnailPlaceholderPicture()));
    }();
    return image;
}
