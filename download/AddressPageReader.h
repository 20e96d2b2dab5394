#pragma once
// Reads a title's download-address page: its heading and, per file, the
// shown title, the Thunder link and the plain download address.

#include <vector>

#include <boost/regex.hpp>

#include "text/Text.h"

// What one address page may yield, whatever the site sends: a series lists a
// few dozen episodes with short fields.
inline constexpr size_t kMaxAddressFiles = 1000;
inline constexpr size_t kMaxAddressTitleBytes = 1024;
inline constexpr size_t kMaxAddressBytes = 4096;

struct AddressEntry {
    Text title;            // decoded to GBK and cleaned
    Text thunderLink;      // as found in the page
    Text downloadAddress;  // as found in the page
};

struct AddressPage {
    Text heading;                       // decoded to GBK
    std::vector<AddressEntry> entries;  // page order, at most kMaxAddressFiles
};

// page: the fetched bytes (taken up to their first zero byte). The file
// pattern is compiled into addressRegex, which the caller keeps.
AddressPage ReadAddressPage(const Bytes& page, boost::regex& addressRegex);

// The pieces, for callers that want them one at a time.
Text CutAddressSection(const Text& pageText);
Text ReadAddressHeading(const Text& section);
// Every whole match of addressRegex in section, left to right, at most
// maxCount of them; a regex engine failure ends the list where it happened.
std::vector<Text> FindAddressStretches(const Text& section, const boost::regex& addressRegex,
                                       size_t maxCount = kMaxAddressFiles);
// Titles are cut to kMaxAddressTitleBytes; a link or address longer than
// kMaxAddressBytes would name some other file when cut, and reads as empty.
AddressEntry ReadAddressEntry(const Text& stretch);
// The site's titles sometimes end in a stray character that decodes to "?"
// and may carry a quote; this is the clean-up the list has always shown.
Text CleanAddressTitle(const Text& decodedTitle);
