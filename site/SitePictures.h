#pragma once
// The site's pictures: each title's thumbnail and poster in its own colour,
// with its name drawn on it. Needs a QGuiApplication (any platform, the
// server uses "offscreen"); callable from any thread, painting is serialised.

#include <cstdint>
#include <string>

#include "site/SiteCatalogue.h"

inline constexpr int kThumbnailWidth = 103, kThumbnailHeight = 137;
inline constexpr int kPosterWidth = 190, kPosterHeight = 250;

// JPEG bytes, 103 x 137.
std::string DrawThumbnail(const SiteTitle& title);
// PNG bytes, 190 x 250.
std::string DrawPoster(const SiteTitle& title);

// The huge-pictures fault: one 4000 x 4000 JPEG, and a small PNG whose header
// declares 30000 x 30000 pixels (a decoder that believes it allocates 2.7 GB).
inline constexpr int kHugePictureSide = 4000;
inline constexpr std::uint32_t kDeclaredHugeSide = 30000;
const std::string& HugePicture();
const std::string& DeclaredHugePng();
