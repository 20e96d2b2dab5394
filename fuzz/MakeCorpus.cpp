// Writes the seed corpora of the fuzz targets: pages from the bundled site's
// page makers (whole, with a marker dropped, with the site's odd titles) and
// small hand-made argument sets for the text, address and INI targets.
//
//   mochuan-fuzz-corpus <folder>   writes <folder>/<target>/<name>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "site/SitePages.h"

namespace {

// Every seed page is built against this one base address, so the addresses inside the pages match
// the detail addresses handed to the detail target.
const std::string kBase = "http://127.0.0.1:8086";
// Set once in main before any Put, which writes under it.
std::filesystem::path root;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::filesystem::path folder = root / target;
    std::filesystem::create_directories(folder);
    // Opened in binary so that the zero bytes separating arguments reach the file unchanged.
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Arguments joined by zero bytes, as the targets cut them.
std::string Arguments(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        // A separator goes before every part but the first, even when the first is empty: {"",
        // "b"} gives "\0b", so the target still reads two arguments.
        if (!out.empty() || &part != parts.begin())
            out += '\0';
        out += part;
    }
    return out;
}

// A list page keeps its head, its pager and its first few titles, so that
// the seeds stay small.
std::string Shortened(const std::string& page, size_t limit) {
    // A 10000-byte page with limit 6000 keeps its first 3000 and last 3000 bytes; a page at or
    // under the limit is kept whole.
    return page.size() <= limit ? page : page.substr(0, limit / 2) + page.substr(page.size() - limit / 2);
}

}  // namespace

int main(int argc, char** argv) {
    // Anything but exactly one folder prints the usage and ends with status 2, writing nothing.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];

    const SiteCatalogue site = BuildSiteCatalogue();
    // A second catalogue with odd titles and bad UTF-8, so the readers see the site's irregular
    // text as well as the plain one.
    const SiteCatalogue odd = BuildSiteCatalogue(kDefaultSiteSeed, {SiteFault::OddTitles, SiteFault::BadUtf8});
    const SiteTitle& movie = *FindSiteTitle(site, TitlesOfCategory(site, 101).front());
    const SiteTitle& series = *FindSiteTitle(site, TitlesOfCategory(site, 102).front());
    const SiteTitle& oddTitle = *FindSiteTitle(odd, TitlesOfCategory(odd, 101).back());

    Put("list_page", "movies-1", Shortened(MakeListPage(site, kBase, 101, 1), 6000));
    Put("list_page", "action-2", Shortened(MakeListPage(site, kBase, 1, 2), 6000));
    Put("list_page", "odd-titles", Shortened(MakeListPage(odd, kBase, 102, 1), 6000));
    Put("list_page", "no-marker",
        Shortened(DropOneMarker(MakeListPage(site, kBase, 1, 1), PageKind::List, "/list/3/"), 6000));

    // Address, zero byte, then page: the detail target cuts at the first zero to get the page's
    // own address.
    Put("detail_page", "movie", Arguments({DetailAddress(kBase, movie), MakeDetailPage(site, kBase, movie)}));
    Put("detail_page", "series", Arguments({DetailAddress(kBase, series), MakeDetailPage(site, kBase, series)}));
    Put("detail_page", "odd", Arguments({DetailAddress(kBase, oddTitle), MakeDetailPage(odd, kBase, oddTitle)}));
    Put("detail_page", "no-marker",
        Arguments({DetailAddress(kBase, movie),
                   DropOneMarker(MakeDetailPage(site, kBase, movie), PageKind::Detail, "/view/1.html")}));

    Put("address_page", "movie-mp4", MakeAddressPage(site, kBase, movie, 1));
    Put("address_page", "series-hdmp4", Shortened(MakeAddressPage(site, kBase, series, 0), 6000));
    Put("address_page", "odd-3gp", MakeAddressPage(odd, kBase, oddTitle, 2));

    Put("update_page", "newer", MakeUpdatePage(kBase, "1.2"));
    Put("update_page", "same", MakeUpdatePage(kBase, "1.0"));
    Put("update_page", "no-marker", DropOneMarker(MakeUpdatePage(kBase, "2.0"), PageKind::Update, "/update"));
    // Its download address is not a web address, so the update target's shell check is reached
    // with one that must be refused.
    Put("update_page", "not-web", "/////1.5/////file:///etc/passwd/////notes/////");

    Put("thunder_link", "site", MakeThunderLink(SampleFileAddress(kBase, movie, 1, 1)));
    Put("thunder_link", "plain", "http://127.0.0.1:8086/file/1/mp4/1.mp4");
    Put("thunder_link", "base64", EncodeBase64("AAhttp://a/bZZ"));
    Put("thunder_link", "short", "thunder://QUFaWg==");

    // Six arguments in the text target's order. With Number, one byte b reads as b - 128 and two
    // bytes as their value - 32768, so "\x01" gives -127 and "\xff" gives 127; "x" sets the case
    // flag.
    Put("text", "cut", Arguments({"<ul class=\"list\"><li>a</li></ul>", "<ul", "</ul>", "\x01", "\xff", "x"}));
    // "\x05" reads as -123 and "\x80\x02" as 2; the empty flag leaves case respected.
    Put("text", "gbk", Arguments({"\xb5\xe7\xd3\xb0\xb6\xaf\xd7\xf7", "\xd3\xb0", "", "\x05", "\x80\x02", ""}));
    Put("text", "split", Arguments({"a,b,,c,", ",", ";", "\x80\x00", "\x7f\xff", ""}));
    Put("text", "escapes", Arguments({"%E7%94%B5%E5%BD%B1%zz%4", "%", "%25", "\x80\x01", "\x80\x03", "i"}));
    // Empty number arguments read as 0 - 128 = -128.
    Put("text", "numbers", Arguments({" -12.5e3abc", "1e400", "\xa3\xb1\xa3\xb2", "", "", ""}));

    Put("url", "plain", "http://127.0.0.1:8086/view/12.html");
    Put("url", "port-query", "https://Example.com:8443/a/b?x=1&y=%20#frag");
    Put("url", "odd", "http://user:pw@[::1]:99999");
    Put("url", "bare", "example.com");

    // Old file, section, key, value: the section and key differ from the file's only in case.
    Put("ini", "rewrite", Arguments({"[P1]\r\nA=http://x/1\r\n\r\n[P2]\r\nB=2\r\n", "p1", "a", "http://y"}));
    Put("ini", "new-section", Arguments({"[P1]\nk=v", "P3", "\xb5\xe7\xd3\xb0", "v"}));
    Put("ini", "escaped-key", Arguments({"; note\r\n[P1]\r\n%%a%3Db=1\r\n", "P1", "a=b\r\n[x", " \"q\" "}));
    Put("ini", "junk", Arguments({"[P1\r\n=\r\n[]\r\nx\r\n[P1]\r\n k = ' v '\r\n", "P1", "k", "w"}));
    // Meant for the target's refused-write branch, which then checks the file still holds the old
    // bytes.
    Put("ini", "refused", Arguments({"[P1]\r\nk=v\r\n", "P]1", "k", "a\rb"}));
    return 0;
}
