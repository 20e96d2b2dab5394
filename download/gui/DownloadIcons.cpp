/*
 * Draws the three small label pictures with QPainter, antialiased, in the pixmap's own pixel
 * coordinates. Each one starts from BlankPicture, so whatever is left unpainted stays see-through.
 * It then draws an outlined, filled shape and a mark on top of it, and returns the pixmap.
 */
#include "download/gui/DownloadIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap BlankPicture(int width, int height) {
    QPixmap picture(width, height);
    // A new QPixmap's contents are undefined, so without this fill the corners around each shape
    // would show stray pixels.
    picture.fill(Qt::transparent);
    return picture;
}

}  // namespace

// A blue drop with a white lightning stroke, Thunder's colours.
QPixmap ThunderIcon() {
    QPixmap picture = BlankPicture(16, 17);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath drop;
    // The drop's tip is at the top centre. Four cubic arcs run down the right side, across the
    // bottom at y 16.5 and back up the left side to the tip.
    drop.moveTo(8, 1);
    drop.cubicTo(12, 6, 15, 9, 15, 11.5);
    drop.cubicTo(15, 14.5, 12, 16.5, 8, 16.5);
    drop.cubicTo(4, 16.5, 1, 14.5, 1, 11.5);
    drop.cubicTo(1, 9, 4, 6, 8, 1);
    // A vertical gradient over the full 17-pixel height, lighter at the top and darker at the
    // bottom.
    QLinearGradient fill(0, 0, 0, 17);
    fill.setColorAt(0, QColor(90, 170, 255));
    fill.setColorAt(1, QColor(20, 80, 200));
    painter.setPen(QPen(QColor(10, 60, 160), 1));
    painter.setBrush(fill);
    painter.drawPath(drop);
    // A six-point zigzag from (9,6) at the top down to its tip at (7,15), filled white with no
    // outline.
    QPolygonF bolt({{9, 6}, {5.5, 11.5}, {8, 11.5}, {7, 15}, {10.5, 9.5}, {8, 9.5}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(bolt);
    return picture;
}

// A green disc with a white arrow pointing down, a download at speed.
QPixmap FlashGetIcon() {
    QPixmap picture = BlankPicture(17, 17);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre sits up and to the left of the disc's centre (8.5,8.5), so the light
    // falls from the top left.
    QRadialGradient fill(6, 5, 12);
    fill.setColorAt(0, QColor(130, 220, 90));
    fill.setColorAt(1, QColor(30, 130, 30));
    painter.setPen(QPen(QColor(20, 100, 20), 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 15, 15));
    // A shaft from x 7 to 10 runs down to y 8.5. There the head widens to x 4.5 to 12.5 and comes
    // to a point at (8.5,13).
    QPolygonF arrow({{7, 4}, {10, 4}, {10, 8.5}, {12.5, 8.5}, {8.5, 13}, {4.5, 8.5}, {7, 8.5}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow);
    return picture;
}

// A sheet of paper with lines of text and a folded corner.
QPixmap AddressIcon() {
    QPixmap picture = BlankPicture(17, 17);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF sheet({{3, 1.5}, {11, 1.5}, {14.5, 5}, {14.5, 15.5}, {3, 15.5}});
    painter.setPen(QPen(QColor(90, 90, 110), 1));
    painter.setBrush(QColor(250, 250, 240));
    painter.drawPolygon(sheet);
    painter.setBrush(QColor(210, 210, 200));
    // The folded corner is the triangle at the sheet's top right, drawn darker with the same grey
    // pen.
    painter.drawPolygon(QPolygonF({{11, 1.5}, {11, 5}, {14.5, 5}}));
    painter.setPen(QPen(QColor(40, 90, 200), 1));
    // Four lines at y 7, 9, 11 and 13. The half-pixel offset centres each 1-pixel line on a pixel
    // row, so antialiasing keeps it sharp.
    for (int y = 7; y <= 13; y += 2)
        painter.drawLine(QPointF(5, y + 0.5), QPointF(12.5, y + 0.5));
    return picture;
}
