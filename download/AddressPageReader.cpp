/*
 * Splits a fetched address page into its marked section, its heading and one entry per pattern
 * match, each entry giving a cleaned title and two length-capped links. ReadAddressPage runs the
 * pieces in order: section, heading, pattern compile, stretches, entries. The pattern is compiled
 * into the caller's regex object, so a failed compile leaves only the heading.
 */
#include "download/AddressPageReader.h"

#include "text/RegexMatches.h"

namespace {

// Lazy match from "title=" to the nearest "chk_sel"; mod_s lets the dot cross line ends, so one
// stretch may span several lines.
const char* const kAddressPattern = "title=(.*?)chk_sel";

}  // namespace

Text CutAddressSection(const Text& pageText) { return TextBetween(pageText, "weizhi", "xunleidown()"); }

Text ReadAddressHeading(const Text& section) {
    return CapText(UrlDecodeToAnsi(TextBetween(section, "down_title\">", "</div>")), kMaxAddressTitleBytes);
}

std::vector<Text> FindAddressStretches(const Text& section, const boost::regex& addressRegex, size_t maxCount) {
    std::vector<Text> stretches;
    if (maxCount == 0)
        return stretches;
    ForEachRegexMatch(section, addressRegex, [&](const Text& match) {
        stretches.push_back(match);
        // Returning false stops the walk, so at most maxCount stretches are kept.
        return stretches.size() < maxCount;
    });
    return stretches;
}

Text CleanAddressTitle(const Text& decodedTitle) {
    Text title = decodedTitle;
    // Any "?" in the title drops its last two bytes: "Name?x" gives "Name".
    if (FindTextReverse(title, "?") != -1)
        title = TextLeft(title, TextLength(title) - 2);
    if (FindText(title, "\"") != -1)
        title = TextBetween(title, "", "\"");
    return title;
}

AddressEntry ReadAddressEntry(const Text& stretch) {
    const auto address = [](Text cut) { return cut.size() > kMaxAddressBytes ? Text() : cut; };
    AddressEntry entry;
    entry.title = CapText(CleanAddressTitle(UrlDecodeToAnsi(TextBetween(stretch, "title=\"", "\""))),
                          kMaxAddressTitleBytes);
    entry.thunderLink = address(TextBetween(stretch, "thunderHref=\"", "\""));
    entry.downloadAddress = address(TextBetween(stretch, "value=\"", "\""));
    return entry;
}

AddressPage ReadAddressPage(const Bytes& page, boost::regex& addressRegex) {
    AddressPage result;
    const Text section = CutAddressSection(BytesToText(page));
    result.heading = ReadAddressHeading(section);
    try {
        // A compile failure throws; the heading read above is still returned, with no entries.
        addressRegex.assign(kAddressPattern, boost::regex::perl | boost::regex::mod_s);
    } catch (const std::exception&) {
        return result;
    }
    for (const Text& stretch : FindAddressStretches(section, addressRegex))
        result.entries.push_back(ReadAddressEntry(stretch));
    return result;
}
