// mochuan-site: the bundled video site on loopback.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QLoggingCategory>

#include "site/SiteFiles.h"
#include "site/SiteServer.h"

namespace {

// The defaults shown come from DefaultSitePort and kDefaultSiteSeed, and the fault names come from
// SiteFaultTable.
void PrintHelp() {
    std::printf(
        "mochuan-site: the bundled video site, on 127.0.0.1 only.\n\n"
        "Options:\n"
        "  --port N              port to listen on (default %d, the site address: MOCHUAN_SITE_BASE or the compiled-in "
        "one; 0 = any free port)\n"
        "  --seed N              catalogue seed (default %u)\n"
        "  --update-version V    version offered by the update page (default 1.0)\n"
        "  --delay-ms N          wait N ms before every response\n"
        "  --fault NAME          misbehave on purpose (repeatable; names below)\n"
        "  --fault-path PREFIX   limit cut-body, endless-body, missing-markers and huge-page to paths\n"
        "                        beginning with PREFIX (repeatable)\n"
        "  --log FILE            append each request line there instead of standard error\n"
        "  --file-size SIZE      sample files of SIZE bytes (e.g. 200m), each byte made from the file's path\n"
        "  --thumbnail-size SIZE thumbnails of about SIZE bytes (e.g. 30k), still valid JPEG pictures, the extra\n"
        "                        bytes made from the picture's path\n"
        "  --rate RATE           bytes per second for each connection's file body (e.g. 32k, 2m)\n"
        "  --total-rate RATE     bytes per second for all file bodies together\n"
        "  --rate-pages          the rates hold for pages and pictures too (a slow link)\n"
        "  --while-used          serve while a copy of the program or a download from the site uses it, then\n"
        "                        end (the use marks are in the user's private runtime folder)\n"
        "  --help                this text\n\n"
        "Routes (all GET):\n"
        "  /movie/  /tv/  /list/1/  /list/2/  and every category's list path   list page 1\n"
        "  <list path>p.N                     list page N (the roots page under /list/1/, /list/2/)\n"
        "  /view/ID.html                      movie detail page\n"
        "  /tvshow/ID.html                    series detail page\n"
        "  /down/ID/hdmp4|mp4|3gp             download-address page of a format\n"
        "  /file/ID/FORMAT/EPISODE.mp4|3gp    sample file\n"
        "  /pic/small/ID.jpg                  thumbnail, 103 x 137 JPEG\n"
        "  /pic/big/ID.png                    poster, 190 x 250 PNG\n"
        "  the update page's path             update page (GBK); its Chinese as GBK or UTF-8\n"
        "  /file/update/mochuan-V.zip         the update's download\n\n"
        "Faults:\n",
        DefaultSitePort(), kDefaultSiteSeed);
    // Each fault's name is padded to 16 columns, then its description follows.
    for (const SiteFaultInfo& info : SiteFaultTable())
        std::printf("  %-16s %s\n", info.name, info.description);
    std::printf("\nPrints \"mochuan-site: ready on http://127.0.0.1:PORT\" when it accepts connections.\n");
}

// Accepts only a whole decimal number within low and high. Empty text fails on !*text, trailing
// characters fail on *end: "80x" fails, and so does "-1" when low is 0. On failure *value is left
// as it was.
bool ReadNumber(const char* text, long long low, long long high, long long* value) {
    char* end = nullptr;
    long long number = std::strtoll(text, &end, 10);
    if (!*text || *end || number < low || number > high)
        return false;
    *value = number;
    return true;
}

// Status 2 marks a bad command line, apart from the 1 RunSite gives when it cannot listen and the
// 0 after --help.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mochuan-site: %s (see --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SiteOptions options;
    // Starts from the site address's port rather than the struct's 8086; --port can still replace
    // it.
    options.port = DefaultSitePort();
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Ends at once with status 0; options after it are never checked.
        if (option == "--help" || option == "-h") {
            PrintHelp();
            return 0;
        }
        // The two flags take no value, so they are handled before the value check below.
        if (option == "--rate-pages") {
            options.ratePages = true;
            continue;
        }
        if (option == "--while-used") {
            options.whileUsed = true;
            continue;
        }
        // Every other option needs a following argument. A lone unknown option in last place also
        // ends up here.
        if (i + 1 >= argc)
            return Fail("unknown option or missing value: " + option);
        // The value is consumed, so it is never read as an option itself.
        const char* value = argv[++i];
        long long number = 0;
        if (option == "--port") {
            if (!ReadNumber(value, 0, 65535, &number))
                return Fail("bad port");
            options.port = static_cast<int>(number);
        } else if (option == "--seed") {
            // The range is that of the 32-bit seed, so the cast cannot wrap.
            if (!ReadNumber(value, 0, 4294967295LL, &number))
                return Fail("bad seed");
            options.seed = static_cast<std::uint32_t>(number);
        } else if (option == "--update-version") {
            options.updateVersion = value;
        } else if (option == "--delay-ms") {
            // At most 600000 ms, ten minutes.
            if (!ReadNumber(value, 0, 600000, &number))
                return Fail("bad delay");
            options.delayMs = static_cast<int>(number);
        } else if (option == "--fault") {
            SiteFault fault;
            if (!ParseSiteFault(value, &fault))
                return Fail(std::string("unknown fault ") + value);
            // A set, so naming a fault twice keeps it once.
            options.faults.insert(fault);
        } else if (option == "--fault-path") {
            // Prefixes add up in the order given.
            options.faultPaths.push_back(value);
        } else if (option == "--file-size") {
            // ParseByteCount's result is assigned, then tested: a result of 0 counts as bad. Zero,
            // the "no limit" or "small files" setting, therefore comes only from leaving these
            // options out.
            if (!(options.fileSize = ParseByteCount(value)))
                return Fail("bad file size");
        } else if (option == "--thumbnail-size") {
            if (!(options.thumbnailSize = ParseByteCount(value)))
                return Fail("bad thumbnail size");
        } else if (option == "--rate") {
            if (!(options.rate = ParseByteCount(value)))
                return Fail("bad rate");
        } else if (option == "--total-rate") {
            if (!(options.totalRate = ParseByteCount(value)))
                return Fail("bad total rate");
        } else if (option == "--log") {
            // A later --log replaces an earlier one, as with every single-value option.
            options.logFile = value;
        } else {
            return Fail("unknown option " + option);
        }
    }

    // Pictures are painted off screen; the site never opens a window. Qt's
    // warnings about the missing screen session stay off the terminal
    // (QT_LOGGING_RULES brings them back).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Turns off debug, info and warning messages in every category.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    // Qt sees only the program name, never the site's options. qtArgc must outlive the
    // application, which keeps a reference to it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    // Created before RunSite, since the site's pictures are painted through Qt.
    QGuiApplication application(qtArgc, qtArgv);
    return RunSite(options);
}
