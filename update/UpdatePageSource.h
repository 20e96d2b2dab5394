#pragma once
// Where the update check gets its page in the program: the site's update
// address, fetched. Kept apart from the check itself so that the check links
// without the fetcher.

#include <functional>

#include "text/Text.h"

// Fetches UpdatePageAddress() with FetchPageText.
std::function<Text()> FetchUpdatePageFromSite();
