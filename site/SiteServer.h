#pragma once
// The bundled site's HTTP side: routes requests to the page makers, adds the
// chosen faults and delays, and logs every request line.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "site/SiteCatalogue.h"

struct SiteOptions {
    int port = 8086;  // 0 = any free port (the ready line names it)
    std::uint32_t seed = kDefaultSiteSeed;
    std::string updateVersion = "1.0";
    int delayMs = 0;
    std::set<SiteFault> faults;
    // When not empty, the response faults (cut-body, endless-body,
    // missing-markers, huge-page) touch only paths beginning with one of these.
    std::vector<std::string> faultPaths;
    std::string logFile;  // empty = standard error
    // Sample files of this many bytes, made from their address; 0 = the
    // small sample files.
    std::uint64_t fileSize = 0;
    // Thumbnails grown to about this many bytes (still valid pictures), as a
    // real site's photographs are; 0 = as drawn.
    std::uint64_t thumbnailSize = 0;
    // Bytes per second for file bodies: each connection's, and all together;
    // 0 = no limit.
    std::uint64_t rate = 0;
    std::uint64_t totalRate = 0;
    bool ratePages = false;  // the rates hold for pages and pictures too
    // Serve while some process holds a use mark for the site (the program's
    // copies, the downloads from it), recorded in the site's use folder;
    // end once none has for a while.
    bool whileUsed = false;
};

// The port of the site address (SiteBase: MOCHUAN_SITE_BASE or the compiled-in one).
int DefaultSitePort();
// Listens on 127.0.0.1 until the process ends; prints
// "mochuan-site: ready on http://127.0.0.1:PORT" on standard output once
// connections are accepted. Gives the exit status (1 when it cannot listen).
// With whileUsed it ends by itself, status 0, once no one uses it.
int RunSite(const SiteOptions& options);
