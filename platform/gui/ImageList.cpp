/*
 * Decodes pictures at the list's size, keys out their top-left colour and appends them under one
 * mutex. An image's index is its position, never reused since nothing is removed.
 */
#include "platform/gui/ImageList.h"

#include "platform/gui/PictureDecoder.h"

int ImageList::AddMasked(const Bytes& picture) {
    QImage image = DecodePicture(picture, imageSize_, Qt::IgnoreAspectRatio);
    if (image.isNull())
        return -1;
    // ARGB32 makes each scan line an array of QRgb, which the cast below relies on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only exact matches, alpha included, become transparent.
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return AddImage(image);
}

int ImageList::AddImage(const QImage& image) {
    std::lock_guard lock(mutex_);
    images_.push_back(image);
    return static_cast<int>(images_.size()) - 1;
}

int ImageList::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(images_.size());
}

QImage ImageList::Image(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(images_.size()))
        return {};
    return images_[static_cast<size_t>(index)];
}
