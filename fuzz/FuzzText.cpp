// The text operations every reader is built from, each given the same
// arguments: text, sought, replacement, a start, a count and a case flag.

#include <cmath>

#include "fuzz/FuzzInput.h"
#include "text/Text.h"

namespace {

bool IsSubstring(const Text& part, const Text& whole) { return whole.find(part) != Text::npos; }

Text Join(const std::vector<Text>& pieces, const Text& separator) {
    Text out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzArguments arguments(data, size);
    const Text text = arguments.Text();
    const Text sought = arguments.Text();
    const Text replacement = arguments.Text();
    const int start = arguments.Number();
    const int count = arguments.Number();
    const bool ignoreCase = arguments.Flag();

    const int found = FindText(text, sought, start, ignoreCase);
    FUZZ_CHECK(found == -1 || (found >= 1 && found <= TextLength(text)));
    if (found > 0 && !ignoreCase && !sought.empty())
        FUZZ_CHECK(text.compare(static_cast<size_t>(found - 1), sought.size(), sought) == 0);

    for (const std::optional<int> from : {std::optional<int>(), std::optional<int>(start)}) {
        const int last = FindTextReverse(text, sought, from, ignoreCase);
        FUZZ_CHECK(last == -1 || (last >= 1 && last <= TextLength(text)));
        if (last > 0 && !ignoreCase && !sought.empty()) {
            FUZZ_CHECK(text.compare(static_cast<size_t>(last - 1), sought.size(), sought) == 0);
            if (from)
                FUZZ_CHECK(last - 1 + TextLength(sought) <= *from - 1);
        }
    }

    const Text between = TextBetween(text, sought, replacement);
    FUZZ_CHECK(IsSubstring(between, text));

    // Replacing a text by itself changes nothing, whatever the stepping
    // (without case, a match may differ from what replaces it).
    if (!ignoreCase)
        FUZZ_CHECK(ReplaceSubtext(text, sought, sought, start, count, true) == text);
    const Text replaced = ReplaceSubtext(text, sought, replacement, start, count, !ignoreCase);
    if (sought.empty() || count == 0)
        FUZZ_CHECK(replaced == text);

    const std::vector<Text> pieces = SplitText(text, sought, count);
    if (count >= 0)
        FUZZ_CHECK(pieces.size() <= static_cast<size_t>(count));
    for (const Text& piece : pieces)
        FUZZ_CHECK(IsSubstring(piece, text));
    if (count < 0 && !sought.empty()) {
        // The pieces put back together give the text, bar a final separator.
        const Text joined = Join(SplitText(text, sought), sought);
        FUZZ_CHECK(joined == text || joined + sought == text);
    }

    (void)UrlDecodeToAnsi(text);
    (void)Utf8ToAnsi(text);
    const double number = TextToNumber(text);
    FUZZ_CHECK(!std::isnan(number));
    (void)TextToInt(text);
    (void)TextMid(text, start, count);
    (void)TextLeft(text, start);
    (void)TextRight(text, count);
    (void)ReplaceAt(text, start, count, replacement);
    (void)CompareText(text, sought, ignoreCase);
    (void)CharCode(text, start);
    return 0;
}
