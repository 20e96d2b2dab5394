#pragma once
// Where a handed-off file lands and under which name. Titles and item names
// come from the site, so they are made safe as single folder or file names.

#include <string>
#include <string_view>

struct DownloadPlace {
    std::string folder;  // absolute
    std::string name;    // empty: aria2 names the file after the address
};

// One path part: "/", "\\" and control bytes become "_", direction marks and
// overrides and invisible joiners go, leading dots and
// blanks and trailing blanks go, and it is cut to at most 180 bytes at a
// UTF-8 character boundary. Empty when nothing is left.
std::string SafePathPart(std::string_view text);

// The extension of the address's last path part, with its dot (".mp4"),
// when it is 1 to 8 letters or digits and not aria2's control file's
// ("aria2"); else empty.
std::string AddressExtension(std::string_view address);

// <downloadFolder>/墨川手机视频/<title>/ and <itemName><extension>. Without
// a usable title the files go straight into 墨川手机视频/; without an item
// name the file keeps the address's own name. A name that would end in
// ".aria2" gets a "_" after it.
DownloadPlace PlanDownloadPlace(const std::string& downloadFolder, std::string_view title, std::string_view itemName,
                                std::string_view address);
