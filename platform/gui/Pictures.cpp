/*
 * Draws the program's own pictures with QPainter into transparent pixmaps: the program icon at any
 * size, 19 tree pictures of 16 x 16 and 12 busy frames of 32 x 32. Small helpers each draw one
 * shape on a 16-unit grid in a given colour, and DrawTreePicture picks the shape and colour by
 * index. Each getter draws its set on its first call into a heap object that is never deleted,
 * then hands out that same object by reference.
 */
#include "platform/gui/Pictures.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>

namespace {

// A QPixmap made with a size has undefined pixels, so every picture starts from a transparent fill
// and whatever is not painted stays see-through.
QPixmap Blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A film frame on ink-blue ground with a play mark: a video catalogue.
QPixmap DrawProgramIcon(int size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 64-unit space whatever the size: at 16 pixels the scale is 0.25, so the 58-unit
    // frame becomes 14.5 pixels.
    p.scale(size / 64.0, size / 64.0);
    QLinearGradient ground(0, 0, 0, 64);
    ground.setColorAt(0, QColor(40, 70, 130));
    ground.setColorAt(1, QColor(15, 30, 70));
    p.setPen(QPen(QColor(10, 20, 45), 1.5));
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 10, 10);
    // Film strip holes along both sides.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 235, 245));
    // Five holes per side at y 9, 19, 29, 39 and 49; the last ends at 54, inside the frame's 3 to
    // 61.
    for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(8, 9 + i * 10, 5, 5));
        p.drawRect(QRectF(51, 9 + i * 10, 5, 5));
    }
    QPolygonF play;
    // A triangle pointing right, from x 24 to 46, centred on y 32, the middle of the 64-unit
    // frame.
    play << QPointF(24, 18) << QPointF(46, 32) << QPointF(24, 46);
    p.setBrush(QColor(250, 200, 60));
    p.drawPolygon(play);
    return pixmap;
}

void DrawFolder(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour.lighter(120));
    // The tab is drawn first and lighter. The body starts at 5.5, over the tab's 3.5 to 6.5, so
    // only the tab's top two units show. Half-unit edges put a 1-pixel pen on pixel centres.
    p.drawRect(QRectF(1.5, 3.5, 6, 3));
    p.setBrush(colour);
    p.drawRect(QRectF(1.5, 5.5, 13, 8));
}

void DrawFilm(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour.darker(180), 1));
    p.setBrush(colour);
    p.drawRect(QRectF(2.5, 1.5, 11, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 4; ++i) {
        // Four holes per side at y 2.5, 5.5, 8.5 and 11.5; the last ends at 13, inside the strip's
        // 1.5 to 14.5.
        p.drawRect(QRectF(3.5, 2.5 + i * 3, 1.5, 1.5));
        p.drawRect(QRectF(11, 2.5 + i * 3, 1.5, 1.5));
    }
}

void DrawScreen(QPainter& p, const QColor& colour) {
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The colour fills the display inside the grey bezel; the neck at y 12 and the foot at 13.5
    // sit below it.
    p.drawRect(QRectF(3, 4, 10, 6));
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(6, 12, 4, 1.5));
    p.drawRect(QRectF(4, 13.5, 8, 1.5));
}

void DrawDot(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour.darker(170), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
}

void DrawLeafPage(QPainter& p, const QColor& colour) {
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setPen(QPen(colour, 1));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(5, 4.5 + i * 2.5), QPointF(11, 4.5 + i * 2.5));
}

// Index -> picture. 12 and 4 are the two roots, 13-16 and 0/3/7/10 the groups
// of each root; 1, 8, 9, 11 mark the leaves of the TV series groups; the rest
// are spare pictures in the same family.
QPixmap DrawTreePicture(int index) {
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Roots' groups (13-16) use these colours as they are, the other root's groups darken them by
    // 115 and the leaves by 130. So each leaf is a deeper shade of the colour of the group it
    // matches.
    static const std::array<QColor, 4> kGroupColours{QColor(230, 180, 60), QColor(90, 160, 220), QColor(110, 185, 90),
                                                     QColor(200, 110, 170)};
    switch (index) {
        case 12: DrawFilm(p, QColor(50, 80, 150)); break;
        case 13: DrawFolder(p, kGroupColours[0]); break;
        case 14: DrawFolder(p, kGroupColours[1]); break;
        case 15: DrawFolder(p, kGroupColours[2]); break;
        case 16: DrawFolder(p, kGroupColours[3]); break;
        case 4: DrawScreen(p, QColor(110, 170, 230)); break;
        case 0: DrawFolder(p, kGroupColours[0].darker(115)); break;
        case 3: DrawFolder(p, kGroupColours[1].darker(115)); break;
        case 7: DrawFolder(p, kGroupColours[2].darker(115)); break;
        case 10: DrawFolder(p, kGroupColours[3].darker(115)); break;
        case 1: DrawLeafPage(p, kGroupColours[0].darker(130)); break;
        case 8: DrawLeafPage(p, kGroupColours[1].darker(130)); break;
        case 9: DrawLeafPage(p, kGroupColours[2].darker(130)); break;
        case 11: DrawLeafPage(p, kGroupColours[3].darker(130)); break;
        case 2: DrawScreen(p, QColor(230, 140, 80)); break;
        case 5: DrawFilm(p, QColor(150, 60, 60)); break;
        case 6: DrawDot(p, QColor(220, 80, 80)); break;
        case 17: DrawDot(p, QColor(80, 170, 90)); break;
        // TreePictures asks for indices 0 to 18, so 18 is the one listed index that lands here as
        // a blue dot.
        default: DrawDot(p, QColor(90, 120, 210)); break;
    }
    return pixmap;
}

// Twelve spokes; the bright one steps round one place per frame.
QPixmap DrawBusyFrame(int frame) {
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    for (int spoke = 0; spoke < 12; ++spoke) {
        // The +12 keeps the left side non-negative, so % never gives a negative age. For example,
        // frame 3 and spoke 5 give (3 - 5 + 12) % 12 = 10. Alpha runs from 255 at age 0 down to 57
        // at age 11.
        const int age = (frame - spoke + 12) % 12;  // 0 = the leading spoke
        QColor colour(40, 90, 170);
        colour.setAlpha(255 - age * 18);
        p.save();
        // 12 spokes of 30 degrees make a full turn; spoke 0 points straight up, from 7 to 13
        // pixels off the centre.
        p.rotate(spoke * 30.0);
        p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -7), QPointF(0, -13));
        p.restore();
    }
    return pixmap;
}

}  // namespace

// Unlike ProgramIcon, draws a new picture on every call.
QPixmap ProgramIconPicture(int size) { return DrawProgramIcon(size); }

QIcon ProgramIcon() {
    // Drawn once: the application, the window and the tray icon all ask for
    // it before the window first shows. Kept for the run, as the pictures
    // below are.
    static const auto* icon = [] {
        auto* drawn = new QIcon;
        // Each size is drawn on its own grid rather than scaled from one bitmap, so QIcon picks
        // the closest drawn size.
        for (int size : {128, 64, 48, 32, 16})
            drawn->addPixmap(DrawProgramIcon(size));
        return drawn;
    }();
    return *icon;
}

const std::vector<QPixmap>& TreePictures() {
    // Kept for the whole run: pixmaps must not outlive the application in a
    // static destructor.
    static const auto* pictures = [] {
        auto* list = new std::vector<QPixmap>;
        // One picture per tree image index, 0 to 18.
        for (int i = 0; i < 19; ++i)
            list->push_back(DrawTreePicture(i));
        return list;
    }();
    return *pictures;
}

const std::vector<QPixmap>& BusyFrames() {
    static const auto* frames = [] {
        auto* list = new std::vector<QPixmap>;
        // One frame per position of the leading spoke, so frame i has spoke i brightest.
        for (int i = 0; i < 12; ++i)
            list->push_back(DrawBusyFrame(i));
        return list;
    }();
    return *frames;
}
