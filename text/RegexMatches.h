#pragma once
// Walking the matches of a pattern in a page. Boost gives up with an
// exception on a text beyond its complexity or memory limits, which a
// hostile page can reach at will; the readers then keep the matches found
// before that point and treat the rest of the page as absent.

#include <functional>

#include <boost/regex.hpp>

#include "text/Text.h"

// Calls take with each whole match of regex in text, left to right without
// overlap, until take returns false, the matches end or the engine gives up.
void ForEachRegexMatch(const Text& text, const boost::regex& regex, const std::function<bool(const Text& match)>& take);
