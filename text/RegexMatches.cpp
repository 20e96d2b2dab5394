#include "text/RegexMatches.h"

#include <exception>

void ForEachRegexMatch(const Text& text, const boost::regex& regex,
                       const std::function<bool(const Text& match)>& take) {
    try {
        const boost::sregex_iterator end;
        for (boost::sregex_iterator it(text.begin(), text.end(), regex); it != end; ++it)
            if (!take(it->str(0)))
                return;
    } catch (const std::exception&) {
        // Too complex, or the engine's memory or stack ran out: what was
        // found before stands.
    }
}
