#include "platform/gui/PictureDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <mutex>

namespace {

// The limit is one setting for the whole process; the program decodes only
// pictures of the site, so it is set once, before the first decode.
void SetAllocationLimitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kPictureAllocationLimitMb); });
}

QSize SizeWhileDecoding(QSize stated, QSize target, Qt::AspectRatioMode mode) {
    if (target.isEmpty())
        return stated;
    if (mode == Qt::IgnoreAspectRatio)
        return target;
    if (stated.width() <= target.width() && stated.height() <= target.height())
        return stated;
    return stated.scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

QImage DecodePicture(const Bytes& bytes, QSize target, Qt::AspectRatioMode mode) {
    if (bytes.empty())
        return {};
    SetAllocationLimitOnce();
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    const QSize stated = reader.size();
    if (stated.width() > kMaxPictureSide || stated.height() > kMaxPictureSide)
        return {};
    // A format that cannot tell its size up front is still held by the
    // allocation limit; it is scaled after decoding instead.
    if (stated.isValid()) {
        if (stated.isEmpty())
            return {};
        reader.setScaledSize(SizeWhileDecoding(stated, target, mode));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    if (image.width() > kMaxPictureSide || image.height() > kMaxPictureSide)
        return {};
    if (!stated.isValid() && !target.isEmpty()) {
        const QSize wanted = SizeWhileDecoding(image.size(), target, mode);
        if (wanted != image.size())
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}
