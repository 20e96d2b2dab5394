/*
 * Paints each format button's face into a 450 x 60 pixmap: a vertical gradient with a bottom rule,
 * a rounded badge with a down arrow and the format's name, then wording at the right. The enabled
 * face shows a bold heading over a smaller description; the disabled face shows one grey line
 * saying the format is missing. Each line of wording is fitted by shrinking its font until it fits
 * the space between the badge and the visible right edge.
 */
#include "detail/gui/DetailButtonFaces.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <string_view>

#include "platform/gui/Fonts.h"
#include "platform/gui/TextEdge.h"

namespace {

constexpr QSize kFaceSize{450, 60};
// The part of the face the window shows (see the header).
constexpr int kVisibleLeft = 11;
constexpr int kVisibleRight = 441;

// The Chinese wording is converted with AnsiQString where it is drawn; the badge name is read as
// Latin-1.
struct FaceWording {
    const char* badge;
    std::string_view firstLine;
    std::string_view secondLine;
    std::string_view missing;
};

FaceWording WordingOf(DetailFormat format) {
    switch (format) {
        case DetailFormat::HdMp4:
            return {"HD MP4", "高清MP4格式下载页面（一键下载）",
                    "分辨率640x480，适合电脑、电视机、平板电脑、苹果、安卓等设备", "暂无高清MP4格式，敬请期待！"};
        case DetailFormat::Mp4:
            return {"MP4", "MP4格式下载页面（一键下载）", "分辨率320×240，清晰画质，适合大多数手机及数码设备",
                    "暂无MP4格式，敬请期待！"};
        case DetailFormat::ThreeGp: break;
    }
    // ThreeGp breaks out to this return, which also serves any value outside the enum.
    return {"3GP", "3GP格式下载页面（一键下载）", "分辨率176×144，适合所有支持3gp格式的手机",
            "暂无3GP格式，敬请期待！"};
}

// The largest font up to pixelSize whose rendering of text fits width.
QFont FittingFont(QFont font, int pixelSize, const QString& text, int width) {
    // Shrinks one pixel at a time; once the size would reach 8 it stops measuring and uses 8
    // whether the text fits or not.
    for (int size = pixelSize; size > 8; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            return font;
    }
    font.setPixelSize(8);
    return font;
}

void DrawBackground(QPainter& painter, bool enabled) {
    QLinearGradient fill(0, 0, 0, kFaceSize.height());
    fill.setColorAt(0, enabled ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF7, 0xF7, 0xF7));
    fill.setColorAt(1, enabled ? QColor(0xE4, 0xF0, 0xFC) : QColor(0xE6, 0xE6, 0xE6));
    painter.fillRect(QRect(QPoint(0, 0), kFaceSize), fill);
    painter.setPen(enabled ? QColor(0xB8, 0xD0, 0xE8) : QColor(0xC8, 0xC8, 0xC8));
    // The last row, y = 59, carries the one-pixel separator.
    painter.drawLine(0, kFaceSize.height() - 1, kFaceSize.width(), kFaceSize.height() - 1);
}

// A rounded badge: a round arrow pointing down, and the format's name.
void DrawBadge(QPainter& painter, const char* name, bool enabled) {
    // The badge sits 8 pixels into the visible part: x 19 to 113, y 7 to 53.
    const QRectF badge(kVisibleLeft + 8, 7, 94, 46);
    QPainterPath outline;
    outline.addRoundedRect(badge, 7, 7);
    QLinearGradient fill(badge.topLeft(), badge.bottomLeft());
    fill.setColorAt(0, enabled ? QColor(0x4A, 0x8F, 0xD8) : QColor(0xBD, 0xBD, 0xBD));
    fill.setColorAt(1, enabled ? QColor(0x1F, 0x5F, 0xA8) : QColor(0x99, 0x99, 0x99));
    painter.fillPath(outline, fill);

    // A 32-pixel disc at x 24 to 56 and y 14 to 46, centred at y 30 like the badge.
    const QRectF disc(badge.left() + 5, badge.top() + 7, 32, 32);
    painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 2));
    painter.setBrush(enabled ? QColor(0x2E, 0xB8, 0x3C) : QColor(0x8A, 0x8A, 0x8A));
    painter.drawEllipse(disc);
    const QPointF c = disc.center();
    // An 8-wide shaft from 10 above the centre down to it, then a head 20 wide whose tip is 11
    // below the centre.
    const QPolygonF arrow({{c.x() - 4, c.y() - 10},
                           {c.x() + 4, c.y() - 10},
                           {c.x() + 4, c.y()},
                           {c.x() + 10, c.y()},
                           {c.x(), c.y() + 11},
                           {c.x() - 10, c.y()},
                           {c.x() - 4, c.y()}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xFF, 0xFF));
    painter.drawPolygon(arrow);

    // The label fills the badge right of the disc: x 58, width 113 - 56 - 4 = 53.
    const QRectF label(disc.right() + 2, badge.top(), badge.right() - disc.right() - 4, badge.height());
    // Spaces become line breaks, so "HD MP4" stacks on two lines at 14 pixels while single words
    // get 17.
    const QString text = QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('\n'));
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
    font.setBold(true);
    font.setPixelSize(text.contains(QLatin1Char('\n')) ? 14 : 17);
    painter.setFont(font);
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.drawText(label, Qt::AlignCenter, text);
}

}  // namespace

QPixmap DrawFormatButtonFace(DetailFormat format, bool enabled) {
    QPixmap face(kFaceSize);
    face.fill(Qt::white);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    DrawBackground(painter, enabled);

    const FaceWording wording = WordingOf(format);
    DrawBadge(painter, wording.badge, enabled);

    // Wording starts 10 pixels right of the badge, 11 + 8 + 94 + 10 = 123, and ends 6 short of the
    // visible edge: width 441 - 6 - 123 = 312.
    const int left = kVisibleLeft + 8 + 94 + 10;
    const int width = kVisibleRight - 6 - left;
    if (enabled) {
        const QString first = AnsiQString(wording.firstLine);
        QFont firstFont = FittingFont(SongFont(16), 16, first, width);
        // Fitting measures the regular weight; bold is applied after it.
        firstFont.setBold(true);
        painter.setFont(firstFont);
        painter.setPen(QColor(0x0B, 0x4A, 0x8F));
        // The heading takes y 6 to 32 and the description below it y 32 to 54.
        painter.drawText(QRect(left, 6, width, 26), Qt::AlignLeft | Qt::AlignVCenter, first);

        const QString second = AnsiQString(wording.secondLine);
        painter.setFont(FittingFont(SongFont(12), 12, second, width));
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(QRect(left, 32, width, 22), Qt::AlignLeft | Qt::AlignVCenter, second);
    } else {
        const QString missing = AnsiQString(wording.missing);
        painter.setFont(FittingFont(SongFont(16), 16, missing, width));
        painter.setPen(QColor(0x88, 0x88, 0x88));
        // The single missing-format line is centred on the face's full height.
        painter.drawText(QRect(left, 0, width, kFaceSize.height()), Qt::AlignLeft | Qt::AlignVCenter, missing);
    }
    return face;
}
