/*
 * Draws each title's thumbnail and poster with Qt and turns them into encoded bytes, and builds
 * the two huge-picture fault images. Paint lays out the fill, band, frame, name and footer; Encode
 * writes the image as JPEG or PNG bytes; the public drawers hold paintMutex across both steps.
 * HugePicture and DeclaredHugePng build their bytes on the first call and return the same kept
 * string afterwards. The declared PNG is assembled by hand from chunks that AppendChunk frames
 * with a length and a CRC-32.
 */
#include "site/SitePictures.h"

#include <mutex>

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace {

// Font lookups and text layout share global state in Qt; one painter at a time.
std::mutex paintMutex;

QString NameText(const SiteTitle& title) {
    // Malformed UTF-8 from the bad-utf8 fault shows as replacement marks.
    return QString::fromUtf8(title.name.data(), static_cast<qsizetype>(title.name.size()));
}

std::string Encode(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // When the asked format cannot be written, the image is saved as PNG instead, so callers still
    // get a picture; a failing PNG save is not retried.
    if (!image.save(&buffer, format, quality) && std::string(format) != "PNG")
        image.save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QImage Paint(const SiteTitle& title, int width, int height, int fontPixels, bool withCredits) {
    QColor colour = QColor::fromRgb(title.colour);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A lighter band and frame, so that pictures differ by more than a flat colour.
    const QColor band = colour.lighter(140);
    painter.fillRect(QRect(0, height * 2 / 3, width, height / 3), band);
    painter.setPen(QPen(colour.darker(160), 3));
    painter.drawRect(QRect(1, 1, width - 3, height - 3));

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(fontPixels);
    font.setBold(true);
    painter.setFont(font);
    // The name's colour follows the fill's lightness: a fill lighter than 140 takes black text,
    // and any darker fill takes white.
    painter.setPen(colour.lightness() > 140 ? Qt::black : Qt::white);
    QRect textArea(6, 8, width - 12, height * 2 / 3 - 12);
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextWordWrap, NameText(title));

    // The footer uses two thirds of the name's pixel size: 16 becomes 10 on a thumbnail, and 26
    // becomes 17 on a poster.
    font.setBold(false);
    font.setPixelSize(fontPixels * 2 / 3);
    painter.setFont(font);
    // Dark pictures keep a dark band, where black text would all but vanish.
    painter.setPen(band.lightness() > 140 ? Qt::black : Qt::white);
    QString footer = title.kind == CategoryKind::Movie ? QStringLiteral("电影 ") : QStringLiteral("电视剧 ");
    footer += QString::fromStdString(title.year);
    if (withCredits)
        footer += QStringLiteral("\n导演 ") + QString::fromUtf8(title.director.c_str());
    painter.drawText(QRect(4, height * 2 / 3, width - 8, height / 3), Qt::AlignCenter | Qt::TextWordWrap, footer);
    painter.end();
    return image;
}

}  // namespace

std::string DrawThumbnail(const SiteTitle& title) {
    std::lock_guard lock(paintMutex);
    return Encode(Paint(title, kThumbnailWidth, kThumbnailHeight, 16, false), "JPG", 85);
}

std::string DrawPoster(const SiteTitle& title) {
    std::lock_guard lock(paintMutex);
    // A quality of -1 leaves the PNG writer at Qt's default.
    return Encode(Paint(title, kPosterWidth, kPosterHeight, 26, true), "PNG", -1);
}

const std::string& HugePicture() {
    static const std::string bytes = [] {
        QImage image(kHugePictureSide, kHugePictureSide, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        return Encode(image, "JPG", 60);
    }();
    return bytes;
}

namespace {

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The most significant byte comes first, as PNG wants: 30000 becomes 00 00 75 30.
void AppendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// The length field counts only the data, while the CRC covers the type and the data together, as
// PNG chunks require; the empty IEND chunk gets length 0.
void AppendChunk(std::string& png, const std::string& type, const std::string& data) {
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    png += type + data;
    AppendBigEndian(png, Crc32(type + data));
}

}  // namespace

const std::string& DeclaredHugePng() {
    static const std::string bytes = [] {
        std::string header;
        AppendBigEndian(header, kDeclaredHugeSide);
        AppendBigEndian(header, kDeclaredHugeSide);
        header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
        std::string png = "\x89PNG\r\n\x1a\n";
        AppendChunk(png, "IHDR", header);
        AppendChunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
        AppendChunk(png, "IEND", "");
        return png;
    }();
    return bytes;
}
