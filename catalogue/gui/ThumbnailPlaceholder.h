#pragma once
// The picture a title gets when its thumbnail cannot be fetched or decoded.

#include <QImage>

#include "text/Text.h"

// A 103 x 137 PNG of the program's own drawing: a grey film frame with a
// crossed-out picture mark. Its top-left pixel is transparent, so the image
// list's masking leaves the frame as drawn. Any thread.
const Bytes& ThumbnailPlaceholderPicture();
// The same picture decoded and masked once, as ImageList::AddMasked would
// make it, for ImageList::AddImage: every row without a thumbnail shares its
// pixels instead of decoding a copy of its own. Any thread.
const QImage& ThumbnailPlaceholderImage();
