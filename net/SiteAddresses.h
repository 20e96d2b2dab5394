#pragma once
// Compile-time addresses of the video site and of the update page.

#include "text/Text.h"

// "http://" + host (+ ":" + port), no trailing slash.
const Text& SiteBase();
// The update page, its Chinese path segment in GBK bytes.
const Text& UpdatePageAddress();
