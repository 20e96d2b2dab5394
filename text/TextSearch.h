#pragma once
// Finding, replacing, splitting and cutting between markers.

#include <optional>
#include <vector>

#include "text/TextBasics.h"

int FindText(const Text& text, const Text& sought, int start = 1, bool ignoreCase = false);

// Last occurrence lying wholly within the first start - 1 bytes (the whole
// text when start is not given).
int FindTextReverse(const Text& text, const Text& sought, std::optional<int> start = std::nullopt,
                    bool ignoreCase = false);

// count < 0 means every occurrence.
Text ReplaceSubtext(const Text& text, const Text& sought, const Text& replacement = {}, int start = 1, int count = -1,
                    bool caseSensitive = true);

// maxCount < 0 means no limit.
std::vector<Text> SplitText(const Text& text, const Text& separator = ",", int maxCount = -1);

// The text after the first startMarker up to the next endMarker.
Text TextBetween(const Text& text, const Text& startMarker, const Text& endMarker);
