#include "detail/DetailPageReader.h"

#include <vector>
#include "text/RegexMatches.h"

namespace {

// "文件" in UTF-8 followed by the first two bytes of the full-width colon: the
// link section starts right after it, while the page is still UTF-8.
const Text kLinkSectionMarker = "\xE6\x96\x87\xE4\xBB\xB6\xEF\xBC";

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The whole-match texts of pattern in text, left to right without overlap,
// as far as the engine gets (ForEachRegexMatch).
std::vector<Text> FindAllMatches(const Text& text, boost::regex& regex, const char* pattern) {
    regex.assign(pattern);
    std::vector<Text> matches;
    ForEachRegexMatch(text, regex, [&matches](const Text& match) {
        matches.push_back(match);
        return true;
    });
    return matches;
}

// The link's page address's last path segment (the whole address when it has
// no "/"), which names the format.
Text CutAddressSuffix(const Text& address) {
    return TextRight(address, TextLength(address) - FindTextReverse(address, "/"));
}

Text CutLinkText(const Text& part, const Text& fieldMarker) {
    return TextBetween(TextBetween(part, fieldMarker, "</li>"), "blank\">", "</a>");
}

// A director's name is kept only when it holds nothing but letters and
// two-byte characters.
Text CheckDirector(Text director) {
    if (!FilterCharacters(director, false, false, true, false).empty())
        director.clear();
    if (!FilterCharacters(director, false, false, false, true).empty())
        director.clear();
    return director;
}

Text ReadCast(const Text& castBlock, boost::regex& regex) {
    Text cast;
    for (const Text& match : FindAllMatches(castBlock, regex, ">(.*?)</a>")) {
        cast += ' ';
        cast += TextBetween(match, ">", "</a>");
    }
    return cast;
}

void ReadInfoPart(const Text& block, boost::regex& regex, DetailFields& fields) {
    const Text info = UrlDecodeToAnsi(TextBetween(block, "margin-top", "pinglun();"));
    fields.genre = TextBetween(TextBetween(TextBetween(info, Ansi("类型："), Ansi("年代：")), "title=\"", ">"), "",
                               "\"");
    fields.year = CutLinkText(info, Ansi("年代："));
    fields.region = CutLinkText(info, Ansi("地区："));
    fields.language = CutLinkText(info, Ansi("语言："));
    fields.director = CheckDirector(CutLinkText(info, Ansi("导演：")));
    fields.cast = ReadCast(TextBetween(info, Ansi("主演"), "</ul>"), regex);
}

Text ReadTitle(const Text& block) {
    const Text titlePart = UrlDecodeToAnsi(TextBetween(block, "function pinglun(){", "dialog.open"));
    return TextBetween(titlePart, "short_df_mname','", "',{path: '/'})");
}

// A later link of the same format replaces an earlier one.
void ReadFormatLinks(const Text& block, boost::regex& regex, DetailFields& fields) {
    const Text linkSection = UrlDecodeToAnsi(TextBetween(block, kLinkSectionMarker, "</a></li>"));
    for (const Text& match : FindAllMatches(linkSection, regex, "href=\"(.*?)target=")) {
        const Text address = TextBetween(match, "href=\"", "\"");
        const Text suffix = CutAddressSuffix(address);
        const Text linkTitle = TextBetween(match, "title=\"", "\"");
        if (suffix == "3gp") {
            fields.address3gp = address;
            fields.linkTitle3gp = linkTitle;
        } else if (suffix == "mp4") {
            fields.addressMp4 = address;
            fields.linkTitleMp4 = linkTitle;
        } else if (suffix == "hdmp4") {
            fields.addressHdMp4 = address;
            fields.linkTitleHdMp4 = linkTitle;
        }
    }
}

bool IsSeriesPage(const Text& detailPageUrl) { return FindText(detailPageUrl, "tv") != -1; }

Text CutSeriesSynopsis(const Text& block) {
    const Text start = "<div class=\"cont\">";
    if (FindText(block, start) == -1)
        return {};
    return UrlDecodeToAnsi(TextBetween(block, start, "</div>"));
}

// A movie page keeps its synopsis in a styled box; older pages lack the style
// sheet, and then the box is looked for in the whole page.
Text CutMovieSynopsis(const Text& page, const Text& block) {
    Text piece = TextBetween(block, "#jianjie'>", "</style>");
    if (piece.empty())
        piece = TextBetween(page, "#jianjie", "content_like");
    const Text decoded = UrlDecodeToAnsi(piece);
    Text synopsis = TextBetween(decoded, "<div class=", "#quick_box");
    if (synopsis.empty())
        synopsis = TextBetween(decoded, "<div class=", "<div class=");
    return synopsis;
}

// Leftover markup goes; "?" also takes away what GBK could not hold. Whatever
// markup is still there after that is stripped down to the Chinese text.
Text CleanSynopsis(Text synopsis) {
    for (const char* markup : {"&nbsp;", "<p>", "</p>", "<br />", "\"cont\">", "<strong>", "</strong>", "</p", "?"})
        synopsis = ReplaceSubtext(synopsis, markup);
    if (FindText(synopsis, "<") != -1)
        synopsis = ReplaceSubtext(FilterCharacters(synopsis, true, false, false, false), Ansi("宋体"));
    return synopsis;
}

}  // namespace

Text FilterCharacters(const Text& text, bool keepTwoByte, bool keepLetters, bool keepDigits, bool keepSymbols) {
    Text result;
    const size_t length = text.size();
    for (size_t i = 0; i < length;) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 127) {
            const size_t width = i + 1 < length ? 2 : 1;
            if (keepTwoByte)
                result.append(text, i, width);
            i += width;
            continue;
        }
        const bool keep = IsAsciiLetter(c) ? keepLetters : IsAsciiDigit(c) ? keepDigits : keepSymbols;
        if (keep)
            result += static_cast<char>(c);
        ++i;
    }
    return result;
}

Text CutDetailBlock(const Text& page) { return TextBetween(page, "weizhi", "content_like"); }

Text CutPosterAddress(const Text& block) {
    Text address = TextBetween(TextBetween(block, "src=\"", "alt="), "", "\"");
    return address.size() > kMaxDetailAddressBytes ? Text() : address;
}

void CapDetailFields(DetailFields& fields) {
    for (Text* shortField : {&fields.genre, &fields.year, &fields.region, &fields.language, &fields.director,
                             &fields.title, &fields.linkTitle3gp, &fields.linkTitleMp4, &fields.linkTitleHdMp4})
        *shortField = CapText(*shortField, kMaxDetailFieldBytes);
    fields.cast = CapText(fields.cast, kMaxCastBytes);
    fields.synopsis = CapText(fields.synopsis, kMaxSynopsisBytes);
    for (Text* address : {&fields.address3gp, &fields.addressMp4, &fields.addressHdMp4})
        if (address->size() > kMaxDetailAddressBytes)
            address->clear();
}

DetailFields ReadDetailFields(const Text& page, const Text& block, const Text& detailPageUrl,
                              boost::regex& detailRegex) {
    DetailFields fields;
    ReadInfoPart(block, detailRegex, fields);
    fields.title = ReadTitle(block);
    ReadFormatLinks(block, detailRegex, fields);
    const Text synopsis = IsSeriesPage(detailPageUrl) ? CutSeriesSynopsis(block) : CutMovieSynopsis(page, block);
    fields.synopsis = CleanSynopsis(synopsis);
    CapDetailFields(fields);
    return fields;
}

bool IsFormatOffered(const Text& address, const Text& linkTitle) { return !address.empty() && !linkTitle.empty(); }

Text ComposeInfoText(const DetailFields& fields) {
    Text info = fields.title;
    const auto addLine = [&info](const char* label, const Text& value) {
        info += "\r\n";
        info += Ansi(label);
        info += value;
    };
    addLine("类型：", fields.genre);
    addLine("年代：", fields.year);
    addLine("地区：", fields.region);
    addLine("语言：", fields.language);
    addLine("导演：", fields.director);
    addLine("主演：", fields.cast);
    addLine("内容简介：", "\r\n");
    info += fields.synopsis;
    return info;
}
