#pragma once
// An image list of fixed-size pictures, like the thumbnail list of the title
// view. Safe to fill from a task while the GUI thread reads it (QImage, not
// QPixmap, and one lock).

#include <QImage>
#include <QSize>

#include <mutex>
#include <vector>

#include "text/Text.h"

class ImageList {
public:
    explicit ImageList(QSize imageSize) : imageSize_(imageSize) {}

    QSize ImageSize() const { return imageSize_; }
    // Decodes picture (PictureDecoder.h: size and allocation limits), scaled
    // to the list's size while decoding, and makes the colour of its top-left
    // pixel transparent. The new image's index, or -1 when the bytes are not a
    // picture or too large a one (nothing is added then).
    int AddMasked(const Bytes& picture);
    // Adds an image already made for the list (its size, masked), sharing
    // its pixels: one picture used for many rows is kept once.
    int AddImage(const QImage& image);
    int Count() const;
    // A null image for an index out of range.
    QImage Image(int index) const;

private:
    const QSize imageSize_;
    mutable std::mutex mutex_;
    std::vector<QImage> images_;
};
