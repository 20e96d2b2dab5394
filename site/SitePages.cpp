/*
 * Builds the site's addresses, turns request paths back into ids, and renders list, detail,
 * address and update pages, sample file bodies and thunder links as strings from a SiteCatalogue.
 * Most address builders have a parser that inverts them, such as DetailAddress and ParseDetailPath
 * or ListPagePath and ParseListPath. The catalogue's SiteFault settings decide what the page
 * makers put in, while DropOneMarker, HugePagePaddingPosition and HugePagePaddingBlock work on a
 * page already made. Only the update page is passed through Utf8ToAnsi.
 */
#include "site/SitePages.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "net/SiteAddresses.h"
#include "text/Text.h"

namespace {

// Parallel to kFormatSegments: the label each format shows on pages and its file extension; the
// first two formats share mp4.
const char* const kFormatLabels[3] = {"高清MP4", "MP4", "3GP"};
const char* const kFormatExtensions[3] = {"mp4", "mp4", "3gp"};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A whole decimal number without sign or leading zero, within int range.
std::optional<int> ParseNumber(std::string_view digits) {
    // Leading zeros and 0 itself are refused, so each number has one spelling and ids and pages
    // start at 1; nine digits always fit an int, and the from_chars check is a second guard.
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// "<prefix><number><suffix>"
std::optional<int> ParseNumberBetween(const std::string& path, const std::string& prefix, const std::string& suffix) {
    // The length check keeps the middle's length from going negative when prefix and suffix
    // overlap in a short path; an empty middle, as in "/view/.html", then fails in ParseNumber.
    if (!StartsWith(path, prefix) || !EndsWith(path, suffix) || path.size() < prefix.size() + suffix.size())
        return std::nullopt;
    return ParseNumber(std::string_view(path).substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
}

int FormatOfSegment(std::string_view segment) {
    for (int f = 0; f < 3; ++f)
        if (segment == kFormatSegments[f])
            return f;
    return -1;
}

std::string CategoryAddress(const std::string& base, int categoryId) {
    const CategoryRow* row = FindCategory(categoryId);
    return base + (row ? row->listPath : "/");
}

// The path of page `page` of a list: the list roots stand in for the two
// kind roots from page 2 on, as the program pages them.
std::string ListPagePath(int categoryId, int page) {
    const CategoryRow* row = FindCategory(categoryId);
    std::string path = row ? row->listPath : "/";
    // Category 101 at page 3 gives "/list/1/p.3", which ParseListPath maps back to {101, 3}; page
    // 1 and below keep the category's own path with no suffix.
    if (page <= 1)
        return path;
    if (categoryId == 101)
        path = "/list/1/";
    else if (categoryId == 102)
        path = "/list/2/";
    return path + "p." + std::to_string(page);
}

std::string PageHead(const std::string& title) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" "
           "/>\n"
           "<title>" +
           title +
           " - 墨川手机视频</title>\n</head>\n<body>\n"
           "<div class=\"top\"><a href=\"/\">手机电影</a> <a href=\"/tv/\">手机电视剧</a>\n</div>\n";
}

const std::string kPageFoot = "<div class=\"foot\">手机视频下载 本站资源均来自网络\n</div>\n</body>\n</html>\n";

// Only the first two cast members are listed; shownName fills the link title, the picture's alt
// and title and the link text, so a changed name shows in all four.
std::string ListItem(const std::string& base, const SiteTitle& title, const std::string& shownName) {
    std::string detail = DetailAddress(base, title);
    std::string cast;
    for (std::size_t i = 0; i < title.cast.size() && i < 2; ++i)
        cast += (i ? " " : "") + title.cast[i];
    return "<li class=\"item\"><div class=\"pic\"><a href=\"" + detail + "\" title=\"" + shownName +
           "\" target=\"_blank\"><img src=\"" + ThumbnailAddress(base, title) + "\" alt=\"" + shownName +
           "下载\" title=\"" + shownName +
           "下载\" width=\"103\" height=\"137\" /></a></div>\n"
           "<div class=\"txt\"><a href=\"" +
           detail + "\" target=\"_blank\">" + shownName + "</a><br />主演：" + cast + "<br />年代：" + title.year +
           "</div>\n </div></li>\n";
}

std::string CategoryLink(const std::string& base, int categoryId, const std::string& shown, bool withTitle) {
    return "<a href=\"" + CategoryAddress(base, categoryId) + "\"" + (withTitle ? " title=\"" + shown + "\"" : "") +
           " target=\"_blank\">" + shown + "</a>";
}

std::string SynopsisSection(const SiteTitle& title) {
    if (title.kind == CategoryKind::Series) {
        // The &nbsp; keeps "</div>" findable by a reader that steps over
        // two bytes at a time through the raw UTF-8; the reader removes it.
        if (title.synopsisForm == 0)
            return "<div class=\"jianjie\">剧情介绍：\n<div class=\"cont\">" + title.synopsis +
                   "&nbsp;</div>\n</div>\n";
        // Series form 1 puts the synopsis in an "intro" div, so there is no "cont" div to cut it
        // by.
        return "<div class=\"jianjie\">剧情介绍：\n<div class=\"intro\">" + title.synopsis + "&nbsp;</div>\n</div>\n";
    }
    // Movie form 0 ends the block with the style rule; form 1 has none here, and MakeDetailPage
    // adds it near the foot of the page instead.
    if (title.synopsisForm == 0)
        return "<div class=\"jj\"><a href='#jianjie'>剧情简介</a></div>\n<div class=\"cont\">" + title.synopsis +
               "</div>\n<style type=\"text/css\">#quick_box{display:none;}</style>\n";
    // No </style> inside the block: the reader falls back to the whole page
    // and takes the text between the first two "<div class=".
    return "<div class=\"jj\"><a href='#jianjie'>剧情简介</a></div>\n<div class=\"cont\">" + title.synopsis +
           "<div class=\"clear\"></div></div>\n";
}

std::uint32_t HashText(const std::string& text) {
    // 32-bit FNV-1a; DropOneMarker uses it to pick a marker, so the same key always drops the same
    // marker.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

void EraseAll(std::string& text, const std::string& sought) {
    // The search resumes where text was erased, so an occurrence formed by joining the two sides
    // is erased as well.
    for (std::size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at))
        text.erase(at, sought.size());
}

std::string UpdatePagePath() { return PathOfAddress(UpdatePageAddress()); }

}  // namespace

// --- addresses -------------------------------------------------------------

std::string DetailAddress(const std::string& base, const SiteTitle& title) {
    // Series live under /tvshow/ and movies under /view/; ParseDetailPath accepts either prefix
    // for any id without checking the kind.
    return base + (title.kind == CategoryKind::Series ? "/tvshow/" : "/view/") + std::to_string(title.id) + ".html";
}

std::string ThumbnailAddress(const std::string& base, const SiteTitle& title) {
    return base + "/pic/small/" + std::to_string(title.id) + ".jpg";
}

std::string PosterAddress(const std::string& base, const SiteTitle& title) {
    return base + "/pic/big/" + std::to_string(title.id) + ".png";
}

std::string AddressPageAddress(const std::string& base, const SiteTitle& title, int format) {
    return base + "/down/" + std::to_string(title.id) + "/" + kFormatSegments[format];
}

std::string SampleFileAddress(const std::string& base, const SiteTitle& title, int format, int episode) {
    return base + "/file/" + std::to_string(title.id) + "/" + kFormatSegments[format] + "/" + std::to_string(episode) +
           "." + kFormatExtensions[format];
}

std::string UpdateDownloadAddress(const std::string& base, const std::string& version) {
    std::string safe;
    for (char c : version)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')
            safe += c;
    // Only letters, digits, '.' and '-' are kept, so "1.2 beta/x" gives "mochuan-1.2betax.zip",
    // and a version with none of them gives "mochuan-new.zip".
    return base + "/file/update/mochuan-" + (safe.empty() ? "new" : safe) + ".zip";
}

// --- request paths -----------------------------------------------------------

std::optional<ListRequest> ParseListPath(const std::string& path) {
    std::string listPath = path;
    int page = 1;
    // The page suffix is the last "/p." and must be a plain number from 1; listPath keeps its
    // trailing slash, so "/list/1/p.3" gives "/list/1/" and page 3, and a path without a suffix is
    // page 1.
    std::size_t suffix = path.rfind("/p.");
    if (suffix != std::string::npos) {
        std::optional<int> number = ParseNumber(std::string_view(path).substr(suffix + 3));
        if (!number)
            return std::nullopt;
        page = *number;
        listPath = path.substr(0, suffix + 1);
    }
    // These two paths, which ListPagePath uses from page 2 on, are checked before the category
    // table.
    if (listPath == "/list/1/")
        return ListRequest{101, page};
    if (listPath == "/list/2/")
        return ListRequest{102, page};
    for (const CategoryRow& row : CategoryTable())
        if (listPath == row.listPath)
            return ListRequest{row.id, page};
    return std::nullopt;
}

std::optional<int> ParseDetailPath(const std::string& path) {
    if (auto id = ParseNumberBetween(path, "/view/", ".html"))
        return id;
    return ParseNumberBetween(path, "/tvshow/", ".html");
}

std::optional<TitleFormatRequest> ParseAddressPagePath(const std::string& path) {
    if (!StartsWith(path, "/down/"))
        return std::nullopt;
    // The id runs up to the next slash, and everything after that slash must equal one of
    // kFormatSegments, so "/down/12/mp4/x" is refused; the answer's episode is 0.
    std::size_t slash = path.find('/', 6);
    if (slash == std::string::npos)
        return std::nullopt;
    std::optional<int> id = ParseNumber(std::string_view(path).substr(6, slash - 6));
    int format = FormatOfSegment(std::string_view(path).substr(slash + 1));
    if (!id || format < 0)
        return std::nullopt;
    return TitleFormatRequest{*id, format, 0};
}

std::optional<TitleFormatRequest> ParseSampleFilePath(const std::string& path) {
    // /file/<id>/<format>/<episode>.<ext>
    if (!StartsWith(path, "/file/"))
        return std::nullopt;
    std::string_view rest = std::string_view(path).substr(6);
    std::size_t a = rest.find('/');
    if (a == std::string_view::npos)
        return std::nullopt;
    std::size_t b = rest.find('/', a + 1);
    if (b == std::string_view::npos)
        return std::nullopt;
    // The extension starts at the first dot after the format and must be that format's own:
    // "/file/12/3gp/4.3gp" gives {12, 2, 4}, while "/file/12/mp4/1.mp4.aria2" is refused because
    // its extension reads "mp4.aria2".
    std::size_t dot = rest.find('.', b + 1);
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::optional<int> id = ParseNumber(rest.substr(0, a));
    int format = FormatOfSegment(rest.substr(a + 1, b - a - 1));
    std::optional<int> episode = ParseNumber(rest.substr(b + 1, dot - b - 1));
    if (!id || format < 0 || !episode || rest.substr(dot + 1) != kFormatExtensions[format])
        return std::nullopt;
    return TitleFormatRequest{*id, format, *episode};
}

std::optional<int> ParseThumbnailPath(const std::string& path) {
    return ParseNumberBetween(path, "/pic/small/", ".jpg");
}

std::optional<int> ParsePosterPath(const std::string& path) { return ParseNumberBetween(path, "/pic/big/", ".png"); }

bool IsUpdatePagePath(const std::string& path) {
    // Both statics are made on the first call; the path is accepted as UpdatePagePath gives it and
    // in its AnsiToUtf8 form.
    static const std::string gbkPath = UpdatePagePath();
    static const std::string utf8Path = AnsiToUtf8(gbkPath);
    return path == gbkPath || path == utf8Path;
}

std::string PathOfAddress(const std::string& address) {
    std::size_t scheme = address.find("://");
    std::size_t start = scheme == std::string::npos ? 0 : address.find('/', scheme + 3);
    if (start == std::string::npos)
        return "/";
    std::size_t end = address.find_first_of("?#", start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// --- pages -------------------------------------------------------------------

int ListTitleCount(const SiteCatalogue& catalogue, int categoryId) {
    return static_cast<int>(TitlesOfCategory(catalogue, categoryId).size());
}

int ListPageCount(const SiteCatalogue& catalogue, int categoryId) {
    int count = ListTitleCount(catalogue, categoryId);
    // Rounds up and never goes below 1, so an empty category still has one page without items.
    return std::max(1, (count + kTitlesPerListPage - 1) / kTitlesPerListPage);
}

std::string ListSummary(int titleCount, int pageCount) {
    return "共 " + std::to_string(titleCount) + " 条记录 ，共" + std::to_string(pageCount) + " 页";
}

std::string PercentEncode(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8) {
        // Only bytes from 0x80 up and '%' itself are escaped; '%' must be, or a name holding it
        // would not decode back to itself. ASCII such as line breaks or '=' stays as it is.
        if (c >= 0x80 || c == '%') {
            AppendPercentEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string NameOnPage(const SiteTitle& title) { return title.percentEncoded ? PercentEncode(title.name) : title.name; }

std::string AddressHeading(const SiteTitle& title, int format) {
    // Ends in ASCII so that "</div>" stays findable in the raw page.
    return title.name + " - " + kFormatLabels[format];
}

std::string FileTitle(const SiteTitle& title, int episode) {
    if (title.kind == CategoryKind::Movie)
        return title.name;
    char number[16];
    // Series episodes take at least two digits: episode 7 gives "第07集" and episode 123 "第123集";
    // movies ignore the episode.
    std::snprintf(number, sizeof number, "%02d", episode);
    return title.name + " 第" + number + "集";
}

std::string MakeListPage(const SiteCatalogue& catalogue, const std::string& base, int categoryId, int page) {
    const std::vector<int>& ids = TitlesOfCategory(catalogue, categoryId);
    const CategoryRow* row = FindCategory(categoryId);
    std::string label = row ? row->label : "";
    int titleCount = static_cast<int>(ids.size());
    int pageCount = ListPageCount(catalogue, categoryId);

    std::string items;
    // TinyItems is checked first, so with both settings page 1 gets the tiny items; on page 1
    // either one also overrides both counts, so the pager shows a single page, and all other pages
    // are made as usual.
    if (catalogue.Has(SiteFault::TinyItems) && page == 1) {
        // As small as an item can be and still give a title, a thumbnail
        // (one that is not there) and a detail address.
        items.reserve(static_cast<std::size_t>(kTinyListItems) * 80);
        for (int i = 0; i < kTinyListItems; ++i) {
            const std::string n = std::to_string(i + 1);
            items += "<li class=t><a href=\"/v/" + n + "\" title=t><img src=\"/t.jpg\" alt=\"" + n +
                     "下载\" title=t></a> </div>\n";
        }
        titleCount = kTinyListItems;
        pageCount = 1;
    } else if (catalogue.Has(SiteFault::HugeList) && page == 1) {
        // Every item its own name, so that a cache keyed by name keeps them all.
        const std::vector<int>& pool = ids.empty() ? TitlesOfCategory(catalogue, 101) : ids;
        items.reserve(static_cast<std::size_t>(kHugeListItems) * 700);
        for (int i = 0; i < kHugeListItems; ++i) {
            const SiteTitle& title = *FindSiteTitle(catalogue, pool[i % pool.size()]);
            items += ListItem(base, title, NameOnPage(title) + std::to_string(i + 1));
        }
        titleCount = kHugeListItems;
        pageCount = 1;
    } else {
        // first is negative for page 0 or below and at least titleCount past the last page; both
        // give a page without items.
        int first = (page - 1) * kTitlesPerListPage;
        for (int i = first; i >= 0 && i < titleCount && i < first + kTitlesPerListPage; ++i) {
            const SiteTitle& title = *FindSiteTitle(catalogue, ids[i]);
            items += ListItem(base, title, NameOnPage(title));
        }
    }

    // With Markup set, kMarkup goes before the summary, inside the pager's span.
    const std::string summary = (catalogue.Has(SiteFault::Markup) ? kMarkup : "") + ListSummary(titleCount, pageCount);
    std::string pager = "<div class=\"pages\"><span>" + summary + "</span>";
    pager += "<a href=\"" + base + ListPagePath(categoryId, 1) + "\">首页</a> ";
    // The first and last links always appear; the previous link only from page 2 on, the next link
    // only before the last page.
    if (page > 1)
        pager += "<a href=\"" + base + ListPagePath(categoryId, page - 1) + "\">上一页</a> ";
    if (page < pageCount)
        pager += "<a href=\"" + base + ListPagePath(categoryId, page + 1) + "\">下一页</a> ";
    pager += "<a href=\"" + base + ListPagePath(categoryId, pageCount) + "\">尾页</a> </div>\n";

    std::string html = PageHead(label + " 第" + std::to_string(page) + "页");
    html += "<div class=\"weizhi\">您的位置：<a href=\"" + base + "/\">首页</a> &gt; " + label + "\n</div>\n";
    html += "<div class=\"list_p\">\n<ul class=\"list\">\n" + items;
    // The loader never uses the last match of its pattern; this one is it.
    html += "<li class=\"clear\"><div class=\"clear\"> </div></li>\n</ul>\n" + pager + "</div>\n";
    html += "<div class=\"tag\">热门标签：";
    // FindCategory is dereferenced for these fixed ids, so the category table must hold 1, 2, 3,
    // 36 and 37.
    for (int id : {1, 2, 3, 36, 37})
        html += CategoryLink(base, id, FindCategory(id)->label, false) + " ";
    html += "\n</div>\n" + kPageFoot;
    return html;
}

std::string MakeDetailPage(const SiteCatalogue& catalogue, const std::string& base, const SiteTitle& title) {
    (void)catalogue;
    std::string name = NameOnPage(title);
    const char* kindLabel = title.kind == CategoryKind::Movie ? "电影" : "电视剧";
    int root = title.kind == CategoryKind::Movie ? 101 : 102;

    // The <title> carries the raw name; the other places on this page that show the name use name,
    // which is percent-encoded for such titles.
    std::string html = PageHead(title.name);
    html += "<div class=\"weizhi\">您的位置：<a href=\"" + base + "/\">首页</a> &gt; " +
            CategoryLink(base, root, kindLabel, false) + " &gt; " + name + "\n</div>\n";
    html += "<div class=\"detail\">\n<div class=\"poster\"><img src=\"" + PosterAddress(base, title) + "\" alt=\"" +
            name + "\" width=\"190\" height=\"250\" /></div>\n";
    html += "<div class=\"info\" style=\"margin-top:8px;\">\n<h1>" + name + "</h1>\n<ul>\n";
    html += "<li>类型：" + CategoryLink(base, title.genreCategory, title.genre, true) + "</li>\n";
    html += "<li>年代：" + CategoryLink(base, title.yearCategory, title.year, false) + "</li>\n";
    html += "<li>地区：" + CategoryLink(base, title.regionCategory, title.region, false) + "</li>\n";
    html += "<li>语言：" + CategoryLink(base, title.languageCategory, title.language, false) + "</li>\n";
    html += "<li>导演：<a href=\"" + base + "/search/?director=" + std::to_string(title.id) + "\" target=\"_blank\">" +
            title.director + "</a></li>\n";
    html += "<li>主演：";
    // Star search ids are the title id times 10 plus the cast index, so title 12 gives 120, 121
    // and so on.
    for (std::size_t i = 0; i < title.cast.size(); ++i)
        html += "<a href=\"" + base + "/search/?star=" + std::to_string(title.id * 10 + static_cast<int>(i)) +
                "\" target=\"_blank\">" + title.cast[i] + "</a> ";
    if (title.cast.empty())
        html += "暂无";
    html += "</li>\n</ul>\n<div class=\"pl\"><a href=\"javascript:pinglun();\">发表评论</a></div>\n</div>\n";

    // All links in one item: the reader's section ends at the first "</a></li>".
    html += "<ul class=\"down\">\n<li>文件：";
    // Titles whose id leaves 3 when divided by 5 (3, 8, 13 and so on) list their formats in
    // reverse, 3GP first.
    bool reversed = title.id % 5 == 3;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        int f = reversed ? 2 - k : k;
        if (!title.formats[f])
            continue;
        std::string link = AddressPageAddress(base, title, f);
        // The text goes between the id and the format segment, and ParseAddressPagePath refuses
        // the result because the id no longer parses as a number.
        if (catalogue.Has(SiteFault::DownloadInjection))
            link = base + "/down/" + std::to_string(title.id) + kDownloadInjection + "/" + kFormatSegments[f];
        html += std::string(any ? " " : "") + "<a href=\"" + link + "\" title=\"" + name + " " + kFormatLabels[f] +
                "下载\" target=\"_blank\">" + kFormatLabels[f] + "</a>";
        any = true;
    }
    // With no format the item still ends in "</a>", so the "</a></li>" that ends the reader's
    // section is there.
    if (!any)
        html += "暂无</a>";
    html += "</li>\n</ul>\n";

    html += SynopsisSection(title);
    html +=
        "<script type=\"text/javascript\">\nfunction pinglun(){\n"
        "  $.cookie('short_df_mname','" +
        name +
        "',{path: '/'});\n"
        "  var dialog = new Dialog({width:500}); dialog.open('" +
        base + "/pinglun/" + std::to_string(title.id) + "');\n}\n</script>\n</div>\n";
    html += "<div class=\"content_like\">猜你喜欢：" + CategoryLink(base, title.genreCategory, title.genre, false) +
            "\n</div>\n";
    // Movies of synopsis form 1 get the style rule here, after the "content_like" div and well
    // past the synopsis block.
    if (title.kind == CategoryKind::Movie && title.synopsisForm == 1)
        html += "<style type=\"text/css\">#quick_box{display:none;}</style>\n";
    html += kPageFoot;
    return html;
}

std::string MakeAddressPage(const SiteCatalogue& catalogue, const std::string& base, const SiteTitle& title,
                            int format) {
    bool encoded = title.percentEncoded;
    // On this page names and headings are percent-encoded whenever the title's name is; addresses
    // never are.
    auto shown = [encoded](const std::string& text) { return encoded ? PercentEncode(text) : text; };

    std::string html = PageHead(title.name + " " + kFormatLabels[format]);
    html += "<div class=\"weizhi\">您的位置：<a href=\"" + base + "/\">首页</a> &gt; <a href=\"" +
            DetailAddress(base, title) + "\">" + shown(title.name) + "</a>\n</div>\n";
    html += "<div class=\"down_title\">" + shown(AddressHeading(title, format)) + "</div>\n<ul class=\"downlist\">\n";
    // What a hostile page may hand a download manager instead of an address.
    static const char* const kHostile[] = {"--output-document=/tmp/mochuan-hostile", "-i/etc/passwd",
                                           "http://127.0.0.1/a\nb.mp4", "file:///etc/passwd"};
    for (int episode = 1; episode <= title.episodes; ++episode) {
        std::string plain = SampleFileAddress(base, title, format, episode);
        // Odd episodes take the hostile entries in turn: episodes 1, 3, 5 and 7 take entries 0 to
        // 3, and episode 9 starts over; even episodes keep their real address.
        if (catalogue.Has(SiteFault::HostileAddresses) && episode % 2 == 1)
            plain = kHostile[(episode / 2) % std::size(kHostile)];
        std::string fileTitle = shown(FileTitle(title, episode));
        // One list entry: the name goes in the checkbox title and the link text; the address goes
        // in value and href and, wrapped by MakeThunderLink, in thunderHref.
        const auto item = [&html](const std::string& name, const std::string& address) {
            html += "<li><input type=\"checkbox\" title=\"" + name + "\" thunderHref=\"" + MakeThunderLink(address) +
                    "\" value=\"" + address + "\" name=\"chk_sel\" checked=\"checked\" /><a href=\"" + address + "\">" +
                    name + "</a></li>\n";
        };
        item(fileTitle, plain);
        // The second entry reuses the name, with title id 999999 in its address.
        if (catalogue.Has(SiteFault::SameNamedPair))
            item(fileTitle, base + "/file/999999/" + kFormatSegments[format] + "/" + std::to_string(episode) + "." +
                                kFormatExtensions[format]);
        // Two more entries follow each episode: one named like the file with its extension at the
        // file's address plus ".aria2", and one with the plain name at the same address with a
        // query added.
        if (catalogue.Has(SiteFault::ControlFileName)) {
            item(shown(FileTitle(title, episode) + "." + kFormatExtensions[format]), plain + ".aria2");
            item(fileTitle, plain + "?again=1");
        }
    }
    html +=
        "</ul>\n<div class=\"btn\"><a href=\"javascript:xunleidown();\">迅雷下载</a> "
        "<a href=\"javascript:kuaichedown();\">快车下载</a>\n</div>\n";
    html += kPageFoot;
    return html;
}

std::string MakeUpdatePage(const std::string& base, const std::string& version) {
    std::string text =
        "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
        "<title>墨川手机视频下载 更新 - 青石的博客</title>\n</head>\n<body>\n"
        "<div class=\"blogpost\">\n以前的说明：新版本=0.9 已经过期\n"
        "/////\n新版本=" +
        version + "下载地址=" + UpdateDownloadAddress(base, version) +
        "更新说明=修正了翻页后标题与详情不符的问题\r\n增加高清MP4格式的下载结束\n"
        "/////\n旧版本：新版本=0.1\n</div>\n</body>\n</html>\n";
    // The page declares charset=gbk, so the text is converted with Utf8ToAnsi; in the block
    // between the two "/////" lines, the version, address and notes follow one another without a
    // separator.
    return Utf8ToAnsi(text);
}

std::string MakeSampleFile(int titleId, int format, int episode) {
    std::string data = "MOCHUAN-SAMPLE title=" + std::to_string(titleId) + " format=" + kFormatSegments[format] +
                       " episode=" + std::to_string(episode) + "\n";
    // xorshift32 must not start from zero, and the | 1 makes the state odd and so never zero.
    std::uint32_t state = static_cast<std::uint32_t>(titleId * 7919 + format * 104729 + episode * 15485863) | 1u;
    // Sizes run from 2048 to 3071 bytes; title 1, format 0, episode 1 gives 2048 + 38 = 2086.
    std::size_t size = 2048 + static_cast<std::size_t>((titleId * 31 + episode * 7 + format) % 1024);
    while (data.size() < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        data += static_cast<char>(state & 0xFF);
    }
    return data;
}

std::string EncodeBase64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Standard Base64 with '=' padding: whole groups of three bytes here, then a final one or two
    // bytes, so "AB" gives "QUI=".
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (std::size_t rest = bytes.size() - i) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], rest == 2 ? alphabet[(n >> 6) & 63] : '=', '='};
    }
    return out;
}

std::string MakeThunderLink(const std::string& plainAddress) {
    return "thunder://" + EncodeBase64("AA" + plainAddress + "ZZ");
}

// The last "<li class=\"clear\">" is the closing item MakeListPage puts after all items, whose own
// classes differ, so padding inserted there lands after the last title; npos when the page has
// none.
std::size_t HugePagePaddingPosition(const std::string& listPage) { return listPage.rfind("<li class=\"clear\">"); }

const std::string& HugePagePaddingBlock() {
    // 4096 bytes of whole characters, so that any multiple of the block ends
    // on a character boundary.
    static const std::string block = [] {
        // The line repeats while it still fits in 4095 bytes, then spaces fill up to 4095 and a
        // newline makes 4096; filling with ASCII keeps the block from cutting a three-byte
        // character.
        const std::string line = "<p>填充文字，不属于任何条目。</p>\n";
        std::string text;
        while (text.size() + line.size() <= 4095)
            text += line;
        text.append(4095 - text.size(), ' ');
        return text + "\n";
    }();
    return block;
}

std::string DropOneMarker(const std::string& page, PageKind kind, const std::string& key) {
    static const std::vector<std::string> list{"<div class=\"list_p\">", "<div class=\"tag\">", "pages\"><span>",
                                               "，共"};
    static const std::vector<std::string> detail{"weizhi",     "content_like", "src=\"",      "margin-top",
                                                 "pinglun();", "文件：",       "dialog.open", "<div class=\"cont\">"};
    static const std::vector<std::string> address{"weizhi", "xunleidown()", "down_title\">", "chk_sel",
                                                  "thunderHref=\""};
    static const std::vector<std::string> update{Utf8ToAnsi("结束"), Utf8ToAnsi("下载地址="), "/////"};
    // Any kind other than list, detail or address uses the update markers; HashText of the key
    // picks one of them.
    const std::vector<std::string>& markers = kind == PageKind::List      ? list
                                              : kind == PageKind::Detail  ? detail
                                              : kind == PageKind::Address ? address
                                                                          : update;
    std::string result = page;
    const std::string& marker = markers[HashText(key) % markers.size()];
    if (kind == PageKind::Update && marker == "/////") {
        // Only the closing one: the block then has no end.
        std::size_t last = result.rfind(marker);
        if (last != std::string::npos)
            result.erase(last, marker.size());
        return result;
    }
    EraseAll(result, marker);
    return result;
}
