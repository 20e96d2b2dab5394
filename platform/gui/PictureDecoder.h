#pragma once
// Decoding pictures that come from the site. Their bytes are hostile: a few
// hundred bytes of PNG can claim a picture of 100 000 x 100 000 pixels. So a
// picture is refused when it states a size beyond kMaxPictureSide on either
// side, before a pixel is decoded; every decode runs under an explicit
// allocation limit; and the picture is scaled while it is decoded, so only
// the small picture that is shown is ever kept. Any thread (QImage only).

#include <QImage>
#include <QSize>

#include "text/Text.h"

constexpr int kMaxPictureSide = 4096;
// Enough for one picture of the largest accepted size in 32 bits per pixel.
constexpr int kPictureAllocationLimitMb = 64;

// The picture in bytes, scaled to `target`: to exactly that size with
// Qt::IgnoreAspectRatio, or to fit inside it with Qt::KeepAspectRatio (a
// picture that already fits keeps its size). An empty target keeps the
// picture's own size. A null image when the bytes are no picture, or one too
// large.
QImage DecodePicture(const Bytes& bytes, QSize target, Qt::AspectRatioMode mode);
