/*
 * Checks that the placeholder picture added masked to an image list equals the shared placeholder
 * image, and that rows added from that image share one pixel buffer.
 */
#include "catalogue/gui/ThumbnailPlaceholder.h"

#include <gtest/gtest.h>

#include "platform/gui/ImageList.h"

namespace {

TEST(Controls, ThePlaceholderIsDecodedOnceAndShared) {
    ImageList list(QSize(103, 137));
    list.AddMasked(ThumbnailPlaceholderPicture());
    EXPECT_EQ(ThumbnailPlaceholderImage(), list.Image(0));
    list.AddImage(ThumbnailPlaceholderImage());
    list.AddImage(ThumbnailPlaceholderImage());
    EXPECT_EQ(list.Image(1).constBits(), list.Image(2).constBits()) << "each row holds a copy of its own";
}

}  // namespace
