/*
 * Drives the update check through UpdateServices whose callbacks record every message shown and
 * every address opened, with the update page supplied as GBK text. A page without a newer version
 * must bring exactly one no-new-version message. A newer version asks once and opens the download
 * only on yes, and only for http or https addresses. ReadUpdatePage is checked on its own for the
 * raw values it cuts out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/UpdateCheck.h"

namespace {

// A page in GBK, as the update page is served.
Text UpdatePage(const std::string& version, const std::string& address, const std::string& notes) {
    // The offer sits between two "/////" markers amid other page text, as labelled fields, each
    // ending where the next label begins.
    return Ansi("博客正文/////新版本=" + version + "下载地址=" + address + "更新说明=" + notes + "结束/////页脚");
}

struct CheckRun {
    std::vector<std::string> shown;  // UTF-8 "title: text"
    std::vector<Text> opened;
};

// Each callback appends to the returned run, so a test reads the whole exchange in order. askYesNo
// gives the same fixed answer every time.
CheckRun RunCheck(const Text& page, bool answerYes) {
    CheckRun run;
    UpdateServices services;
    services.fetchUpdatePage = [&] { return page; };
    services.askYesNo = [&](const Text& question, const Text& title) {
        run.shown.push_back(AnsiToUtf8(title) + ": " + AnsiToUtf8(question));
        return answerYes;
    };
    services.showMessage = [&](const Text& text, const Text& title) {
        run.shown.push_back(AnsiToUtf8(title) + ": " + AnsiToUtf8(text));
    };
    services.openWithShell = [&](const Text& address) { run.opened.push_back(address); };
    CheckForUpdateWith(services);
    return run;
}

// The title and text as showMessage records them for a page that offers nothing newer.
const std::string kNoNewVersion = "检查更新: 作者没有发布新版本";

struct NotNewerCase {
    const char* name;
    std::string page;  // UTF-8, turned into GBK
};

// Makes gtest show each case by its name field instead of its bytes.
void PrintTo(const NotNewerCase& c, std::ostream* os) { *os << c.name; }

class UpdateNotOffered : public testing::TestWithParam<NotNewerCase> {};

TEST_P(UpdateNotOffered, SaysNoNewVersionAndOpensNothing) {
    const CheckRun run = RunCheck(Ansi(GetParam().page), true);
    EXPECT_EQ(run.shown, std::vector<std::string>{kNoNewVersion});
    EXPECT_TRUE(run.opened.empty());
}

// The current version is 1.0, as the expected question below shows. Equal, older, unparseable or
// incomplete offers, and offers outside the marked block, must all count as not newer; so must
// 1.0.5 and 1.00000001.
INSTANTIATE_TEST_SUITE_P(
    Pages, UpdateNotOffered,
    testing::Values(
        NotNewerCase{"SameVersion", "/////新版本=1.0下载地址=http://x/a.exe更新说明=n结束/////"},
        NotNewerCase{"SameWithTrailingZero", "/////新版本=1.00下载地址=http://x/a.exe更新说明=n结束/////"},
        NotNewerCase{"Older", "/////新版本=0.9下载地址=http://x/a.exe更新说明=n结束/////"},
        NotNewerCase{"ReadsOnlyUpToTheSecondPoint", "/////新版本=1.0.5下载地址=http://x/a.exe更新说明=n结束/////"},
        NotNewerCase{"BarelyAbove", "/////新版本=1.00000001下载地址=http://x/a.exe更新说明=n结束/////"},
        NotNewerCase{"NotANumber", "/////新版本=v2下载地址=http://x/a.exe更新说明=n结束/////"},
        NotNewerCase{"EmptyText", ""},
        NotNewerCase{"OneMarkerOnly", "/////新版本=2.0下载地址=http://x/a.exe更新说明=n结束"},
        NotNewerCase{"OfferBeforeTheBlockIgnored",
                     "新版本=9.9下载地址=http://x/evil.exe更新说明=n结束/////新版本=1.0下载地址=a更新说明=b结束/////"},
        NotNewerCase{"OfferAfterTheEndIgnored",
                     "/////新版本=1.0下载地址=a更新说明=b结束新版本=2.0下载地址=c更新说明=d结束/////"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateCheck, NewerVersionAsksAndOpensOnYesOnly) {
    const Text page = UpdatePage("1.1", "http://dl.example.com/mc1.1.exe", "修复若干问题\r\n加快列表");
    // Shown as "title: text"; the notes keep their CRLF line break inside the question.
    const std::string question =
        "发现新版本: 当前版本：1.0\r\n新版本：1.1\r\n更新说明：修复若干问题\r\n加快列表\r\n是否下载新版本";

    const CheckRun yes = RunCheck(page, true);
    EXPECT_EQ(yes.shown, std::vector<std::string>{question});
    EXPECT_EQ(yes.opened, std::vector<Text>{"http://dl.example.com/mc1.1.exe"});

    const CheckRun no = RunCheck(page, false);
    EXPECT_EQ(no.shown, std::vector<std::string>{question});
    EXPECT_TRUE(no.opened.empty());
}

TEST(UpdateCheck, FullWidthVersionIsReadAsItsNumber) {
    // Full-width digits and point, converted to GBK, must still read as 1.2, which is above the
    // current version.
    const CheckRun run = RunCheck(UpdatePage("１．２", "https://x/a.exe", ""), true);
    ASSERT_EQ(run.shown.size(), 1u);
    EXPECT_EQ(run.shown[0].rfind("发现新版本: ", 0), 0u);
    EXPECT_EQ(run.opened, std::vector<Text>{"https://x/a.exe"});
}

struct AddressCase {
    const char* name;
    std::string address;
    bool opened;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class UpdateAddressOpening : public testing::TestWithParam<AddressCase> {};

// The page arrives over plain HTTP: only web addresses reach the shell.
TEST_P(UpdateAddressOpening, OpensOnlyWebAddresses) {
    // Version 2.0 is newer and the answer is yes, so the address alone decides whether it is
    // opened.
    const CheckRun run = RunCheck(UpdatePage("2.0", GetParam().address, "n"), true);
    EXPECT_EQ(run.opened.size(), GetParam().opened ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Addresses, UpdateAddressOpening,
                         testing::Values(AddressCase{"Http", "http://x/a.exe", true},
                                         AddressCase{"HttpsAnyCase", "HTTPS://x/a.exe", true},
                                         AddressCase{"LocalPath", "/usr/bin/xterm", false},
                                         AddressCase{"WindowsPath", "C:\\setup.exe", false},
                                         AddressCase{"FileScheme", "file:///etc/passwd", false},
                                         AddressCase{"OtherScheme", "ftp://x/a.exe", false},
                                         AddressCase{"LeadingSpace", " http://x/a.exe", false},
                                         AddressCase{"SchemeOnlyPartly", "http:/x", false},
                                         AddressCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadUpdatePage, KeepsEachValueExactlyAsCut) {
    // Whitespace and CRLF around each value are kept, yet " 1.1\r\n" is still judged newer than
    // the current version.
    const UpdateOffer offer = ReadUpdatePage(UpdatePage(" 1.1\r\n", "http://x/a.exe\r\n", "\r\n第一行\r\n第二行\r\n"));
    EXPECT_EQ(offer.newVersion, " 1.1\r\n");
    EXPECT_EQ(offer.downloadAddress, "http://x/a.exe\r\n");
    EXPECT_EQ(offer.notes, Ansi("\r\n第一行\r\n第二行\r\n"));
    EXPECT_TRUE(IsNewerVersion(offer.newVersion, CurrentVersion()));
}

}  // namespace
