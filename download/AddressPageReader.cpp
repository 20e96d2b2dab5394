#include "download/AddressPageReader.h"

#include <exception>

namespace {

const char* const kAddressPattern = "title=(.*?)chk_sel";

}  // namespace

Text CutAddressSection(const Text& pageText)
{
    return TextBetween(pageText, "weizhi", "xunleidown()");
}

Text ReadAddressHeading(const Text& section)
{
    return UrlDecodeToAnsi(TextBetween(section, "down_title\">", "</div>"));
}

std::vector<Text> FindAddressStretches(const Text& section, const boost::regex& addressRegex)
{
    std::vector<Text> stretches;
    try {
        const boost::sregex_iterator end;
        for (boost::sregex_iterator it(section.begin(), section.end(), addressRegex); it != end; ++it)
            stretches.push_back(it->str());
    } catch (const std::exception&) {
        // Boost gives up on pathological input (too complex, stack
        // exhausted); what was found before that still counts.
    }
    return stretches;
}

Text CleanAddressTitle(const Text& decodedTitle)
{
    Text title = decodedTitle;
    if (FindTextReverse(title, "?") != -1)
        title = TextLeft(title, TextLength(title) - 2);
    if (FindText(title, "\"") != -1)
        title = TextBetween(title, "", "\"");
    return title;
}

AddressEntry ReadAddressEntry(const Text& stretch)
{
    AddressEntry entry;
    entry.title = CleanAddressTitle(UrlDecodeToAnsi(TextBetween(stretch, "title=\"", "\"")));
    entry.thunderLink = TextBetween(stretch, "thunderHref=\"", "\"");
    entry.downloadAddress = TextBetween(stretch, "value=\"", "\"");
    return entry;
}

AddressPage ReadAddressPage(const Bytes& page, boost::regex& addressRegex)
{
    AddressPage result;
    const Text section = CutAddressSection(BytesToText(page));
    result.heading = ReadAddressHeading(section);
    try {
        addressRegex.assign(kAddressPattern, boost::regex::perl | boost::regex::mod_s);
    } catch (const std::exception&) {
        return result;
    }
    for (const Text& stretch : FindAddressStretches(section, addressRegex))
        result.entries.push_back(ReadAddressEntry(stretch));
    return result;
}
