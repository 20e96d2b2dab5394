#pragma once
// Where the update check gets its page in the program: the site's update
// address, fetched. Kept apart from the check itself so that the check links
// without the fetcher.

#include <functional>
#include <optional>

#include "text/Text.h"

// Fetches UpdatePageAddress(): its text up to the first zero byte, or
// nothing when no page came.
std::function<std::optional<Text>()> FetchUpdatePageFromSite();
// The same for another update page (GBK address).
std::function<std::optional<Text>()> FetchUpdatePageFrom(const Text& pageAddress);
