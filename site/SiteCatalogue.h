#pragma once
// The bundled site's catalogue: a few hundred made-up titles, generated from a
// seed so that every run (and every test) sees the same site. All texts here
// are UTF-8, as the pages carry them.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CategoryTable.h"

// Ways the site can misbehave on purpose, chosen on the command line.
enum class SiteFault {
    CutBody,            // the connection closes halfway through every body
    EndlessBody,        // a body that keeps trickling and never ends
    MissingMarkers,     // each page loses one of the markers its reader cuts with
    BadUtf8,            // some titles carry malformed UTF-8
    HugeList,           // page 1 of every list holds 10 000 items
    OddTitles,          // some titles hold line breaks, "=" or "["
    HugePage,           // every list page is padded to about 50 MB
    Markup,             // list summaries and title names carry an <img> of a local file
    TinyItems,          // page 1 of every list holds 80 000 tiny items (about 7.5 MB)
    HugePictures,       // pictures of 4000 x 4000 pixels, or declaring 30000 x 30000
    HostileAddresses,   // every other file of an address page is an option or a broken address
    DownloadInjection,  // format links carry %0A and options for a download manager after the title's id
    SameNamedPair,      // every file of an address page is listed twice by one name, the second missing
    ControlFileName,    // every file is followed by one named with its extension whose address ends in .aria2
    IgnoreRanges,       // Range headers are ignored: the whole body with 200
    HtmlFile,           // file addresses answer 200 with a small HTML page
    EmptyFile,          // file addresses answer 200 with no body
    MetalinkFile,       // file addresses answer with a metalink naming files of the site's choosing
    TorrentFile,        // file addresses answer with a one-file torrent and a tracker of the site's choosing
    DispositionFile,    // file answers carry a Content-Disposition name (evil.desktop)
};

// What the download-injection fault puts after the id in format links.
inline constexpr const char* kDownloadInjection =
    "%0A%20dir=/tmp/mochuan-injected%0A%20out=x.desktop%0A%20allow-overwrite=true%0A";

struct SiteFaultInfo {
    SiteFault fault;
    const char* name;
    const char* description;
};
const std::vector<SiteFaultInfo>& SiteFaultTable();
// false when the name is unknown.
bool ParseSiteFault(const std::string& name, SiteFault* fault);

// The formats a title may offer, by the last path segment of its address page.
inline constexpr const char* kFormatSegments[3] = {"hdmp4", "mp4", "3gp"};

// What the markup fault puts before summaries and title names: as rich text
// it would make a program read a file that never ends.
inline constexpr const char* kMarkup = "<img src=/dev/zero>";

struct SiteTitle {
    int id = 0;  // from 1; also the number in every address of the title
    CategoryKind kind = CategoryKind::Movie;
    std::string name;
    bool percentEncoded = false;  // the pages give the name as %-escapes
    int genreCategory = 0, yearCategory = 0, regionCategory = 0, languageCategory = 0;
    std::string genre, year, region, language;  // the texts the detail page shows
    std::string director;
    std::vector<std::string> cast;
    std::string synopsis;  // may hold &nbsp; <p> <br /> <strong> and the like
    // Series: 0 = synopsis in <div class="cont">, 1 = no such div.
    // Movies: 0 = cut by the style rule, 1 = block without </style>.
    int synopsisForm = 0;
    bool formats[3] = {true, true, true};  // in the order of kFormatSegments
    int episodes = 1;
    std::uint32_t colour = 0;  // 0xRRGGBB of its pictures
};

struct SiteCatalogue {
    std::uint32_t seed = 0;
    std::set<SiteFault> faults;
    std::vector<SiteTitle> titles;                     // titles[i].id == i + 1
    std::map<int, std::vector<int>> titlesByCategory;  // category id -> title ids, newest first

    bool Has(SiteFault fault) const { return faults.count(fault) != 0; }
};

inline constexpr std::uint32_t kDefaultSiteSeed = 20111208;

SiteCatalogue BuildSiteCatalogue(std::uint32_t seed = kDefaultSiteSeed, std::set<SiteFault> faults = {});
// nullptr when there is no such title.
const SiteTitle* FindSiteTitle(const SiteCatalogue& catalogue, int id);
// The title ids of a category's list, in list order; the roots (101, 102)
// hold every title of their kind.
const std::vector<int>& TitlesOfCategory(const SiteCatalogue& catalogue, int categoryId);
