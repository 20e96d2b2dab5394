/*
 * Checks how ReadAddressPage and ReadAddressEntry turn an address page into a heading and a list
 * of file entries. Page wraps a body in the site's markers: "weizhi" and "down_title" at the
 * start, the "xunleidown()" anchor at the end. Stretch writes one file's checkbox with its title,
 * thunderHref and value attributes, closed by "chk_sel". The tests pin down that only text between
 * the markers counts, and that entries keep page order. Titles are percent-decoded and turned into
 * GBK, while links and addresses stay as found. Entries found before the regex engine gives up are
 * kept.
 */
#include <gtest/gtest.h>

#include "download/AddressPageReader.h"

namespace {

// One file's stretch as the site writes it (UTF-8, title percent-encoded).
Text Stretch(const Text& title, const Text& link, const Text& address) {
    // Attributes come in the order title, thunderHref, value, then the "chk_sel" class; the tests
    // treat the run from title= to chk_sel as one file.
    return "<li><input type=\"checkbox\" title=\"" + title + "\" thunderHref=\"" + link + "\" value=\"" + address +
           "\" class=\"chk_sel\"></li>\n";
}

// A decoy title=... chk_sel is placed after the xunleidown() anchor, so a reader that went past
// the end marker would list one file too many; every exact entry count below relies on this.
Text Page(const Text& body) {
    return "<html><div class=\"weizhi\"><div class=\"down_title\">" + body +
           "<a onclick=\"xunleidown()\">"
           "</a> title=\"after\" chk_sel</html>";
}

TEST(AddressPageReader, ReadsHeadingAndEveryFileInPageOrder) {
    // A second decoy stretch ahead of "weizhi" shows that text before the start marker is ignored.
    // The heading is the text up to the first </div> after down_title.
    const Text page = "before title=\"outside\" thunderHref=\"x\" value=\"y\" chk_sel " +
                      Page("%E5%89%A7%E9%9B%86 mp4</div>\n" +
                           Stretch("%E7%AC%AC1%E9%9B%86", "thunder://one", "http://dl/1.mp4") +
                           Stretch("%E7%AC%AC2%E9%9B%86", "thunder://two", "http://dl/2.mp4") +
                           Stretch("%E7%AC%AC3%E9%9B%86", "thunder://three", "http://dl/3.mp4"));
    // Each ReadAddressPage call in these tests takes a default-constructed boost::regex by
    // reference.
    boost::regex addressRegex;
    const AddressPage read = ReadAddressPage(page, addressRegex);

    // The heading, like the titles, arrives as percent-encoded UTF-8 and is expected in the GBK
    // form that Ansi produces.
    EXPECT_EQ(read.heading, Ansi("剧集 mp4"));
    ASSERT_EQ(read.entries.size(), 3u);
    const char* titles[] = {"第1集", "第2集", "第3集"};
    const char* links[] = {"thunder://one", "thunder://two", "thunder://three"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.entries[i].title, Ansi(titles[i]));
        EXPECT_EQ(read.entries[i].thunderLink, links[i]);
        EXPECT_EQ(read.entries[i].downloadAddress, "http://dl/" + std::to_string(i + 1) + ".mp4");
    }
}

TEST(AddressPageReader, KeepsLinksAndAddressesExactlyAsFound) {
    // "%3D" and "&amp;" must survive: unlike the title, link and address are neither
    // percent-decoded nor entity-decoded.
    const Text page = Page("</div>" + Stretch("a", "thunder://QUE%3D", "http://dl/%E7%AC%AC.mp4?x=1&amp;y"));
    boost::regex addressRegex;
    const AddressPage read = ReadAddressPage(page, addressRegex);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].thunderLink, "thunder://QUE%3D");
    EXPECT_EQ(read.entries[0].downloadAddress, "http://dl/%E7%AC%AC.mp4?x=1&amp;y");
}

// PrintTo and the instantiation's name generator both use the name, so a failure names its case.
struct TitleCase {
    const char* name;
    Text pageTitle;  // as the page carries it
    Text expected;   // GBK
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class AddressTitleCleaning : public testing::TestWithParam<TitleCase> {};

TEST_P(AddressTitleCleaning, AppliesTheQuestionMarkThenTheQuoteRule) {
    // ReadAddressEntry is given a bare stretch with no page markers, so the title rules are tested
    // apart from the page scan.
    const AddressEntry entry = ReadAddressEntry(Stretch(GetParam().pageTitle, "l", "a"));
    EXPECT_EQ(entry.title, GetParam().expected);
}

// Both rules work on the percent-decoded title, so %3F and %22 count like raw characters. When a
// '?' is present the last two bytes are dropped, so "ab?cd" gives "ab?" and a lone "?" gives
// empty. After that, everything from the double quote on is cut, so "a\"b?cd" gives "a\"b?" and
// then "a". Raw UTF-8 titles are also turned into GBK.
INSTANTIATE_TEST_SUITE_P(Cases, AddressTitleCleaning,
                         testing::Values(
                             // x ? y " z: the last two bytes go first, then no quote is left.
                             TitleCase{"QuestionMarkThenQuote", "x?y%22z", "x?y"},
                             TitleCase{"QuoteOnly", "ab%22cd", "ab"}, TitleCase{"SingleQuestionMark", "?", ""},
                             TitleCase{"PercentEncodedQuestionMark", "ab%3Fcd", "ab?"},
                             TitleCase{"PercentEncodedBoth", "a%22b%3Fcd", "a"},
                             TitleCase{"PlainChinese", "%E7%AC%AC1%E9%9B%86", Ansi("第1集")},
                             TitleCase{"RawChinese",
                                       "\xE7\xAC\xAC"
                                       "2\xE9\x9B\x86",
                                       Ansi("第2集")},
                             TitleCase{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddressPageReader, FindsAStretchSpanningLines) {
    // CR, LF and even a blank line between the attributes still leave one stretch, so the search
    // must match across line ends.
    const Text page = Page("</div>title=\"a\"\r\nthunderHref=\"l\"\nvalue=\"v\"\n\nchk_sel");
    boost::regex addressRegex;
    const AddressPage read = ReadAddressPage(page, addressRegex);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].title, "a");
    EXPECT_EQ(read.entries[0].thunderLink, "l");
    EXPECT_EQ(read.entries[0].downloadAddress, "v");
}

TEST(AddressPageReader, EmptyOrUnrelatedPageGivesNothing) {
    boost::regex addressRegex;
    for (const Bytes& page : {Bytes(), Bytes("<html>no markers title=\"a\" chk_sel</html>"),
                              Bytes("weizhi") + '\0' + Page("h</div>" + Stretch("a", "l", "v"))}) {
        const AddressPage read = ReadAddressPage(page, addressRegex);
        EXPECT_EQ(read.heading, "");
        EXPECT_TRUE(read.entries.empty());
    }
}

TEST(AddressPageReader, StretchWithoutItsValuesStillGivesAnItem) {
    boost::regex addressRegex;
    // A stretch from title= to chk_sel with neither thunderHref nor value still gives one entry,
    // with both fields empty.
    const AddressPage read = ReadAddressPage(Page("</div>title=nothing here chk_sel"), addressRegex);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].thunderLink, "");
    EXPECT_EQ(read.entries[0].downloadAddress, "");
}

TEST(AddressPageReader, KeepsWhatWasFoundWhenTheEngineGivesUp) {
    // Thousands of unclosed stretches make Boost abandon the search as too
    // complex; the file found before that is still listed.
    Text body = "</div>" + Stretch("a", "l", "v");
    // Twenty thousand title= openings follow the one complete stretch, and none of them reaches a
    // chk_sel.
    for (int i = 0; i < 20000; ++i)
        body += "title=\"x\" ";
    boost::regex addressRegex;
    const AddressPage read = ReadAddressPage(Page(body), addressRegex);
    // Exactly one entry: none of the unclosed openings is listed, and the complete stretch before
    // them is kept.
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].title, "a");
}

}  // namespace
