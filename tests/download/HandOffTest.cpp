/*
 * Tests SendToThunder, SendToFlashGet, AppendAddressText and IsHandOffAddress through a
 * HandOffServices bundle. FakeAutomation fills the bundle with lambdas that log each creation,
 * method call and message in order, and each test compares the whole log with an expected
 * sequence. The sequences start with one creation that only probes whether the component exists. A
 * failed probe shows a message and calls nothing. After a good probe, each ticked, accepted entry
 * gets a fresh object. The last hand-off test swaps in PlatformHandOffServices with shell scripts
 * under XDG_DATA_HOME to show that the calls really run a component.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/HandOff.h"

namespace fs = std::filesystem;

namespace {

// Records every service use, in UTF-8, as one line each. Objects are told
// apart by the number of the creation that made them.
class FakeAutomation {
public:
    // Results of the coming creations, in order; once used up, every
    // creation succeeds when `installed`.
    std::deque<bool> creations;
    // Once the queued results are used up, every creation succeeds exactly when this is true.
    bool installed = true;
    std::vector<std::string> log;
    // Per method call: title | item name | referer | whether a User-Agent came.
    std::vector<std::string> contexts;

    HandOffServices Services() {
        HandOffServices services;
        // The counter also grows on failed creations, so "#n" counts attempts, not live objects. A
        // returned object carries its "progId#n" name in executable, and call lines start with
        // that name.
        services.createObject = [this](const Text& progId) -> std::optional<AutomationObject> {
            bool ok = installed;
            if (!creations.empty()) {
                ok = creations.front();
                creations.pop_front();
            }
            const std::string name = AnsiToUtf8(progId) + "#" + std::to_string(++created_);
            log.push_back("create " + name + (ok ? "" : " failed"));
            if (!ok)
                return std::nullopt;
            return AutomationObject{name};
        };
        // Each call also records its context, so tests can check the title, item name and referer.
        // Only whether a User-Agent was given is kept, not its value.
        services.callMethod = [this](const AutomationObject& object, const Text& method, const std::vector<Text>& args,
                                     const AutomationContext& context) {
            contexts.push_back(AnsiToUtf8(context.title) + " | " + AnsiToUtf8(context.itemName) + " | " +
                               context.referer + " | " + (context.userAgent.empty() ? "no agent" : "agent"));
            std::string line = object.executable + " " + AnsiToUtf8(method);
            for (const Text& arg : args)
                line += " [" + AnsiToUtf8(arg) + "]";
            log.push_back(line);
        };
        services.showInformation = [this](const Text& text, const Text& title) {
            log.push_back("message " + AnsiToUtf8(text) + " / " + AnsiToUtf8(title));
        };
        return services;
    }

private:
    // One fake reused for both functions keeps counting across them, which is why FlashGet's probe
    // is #2 when it follows Thunder's #1.
    int created_ = 0;
};

using Log = std::vector<std::string>;

// The link and address lists line up with items by index; titles are GBK and the ticks are given
// per call.
HandOffInput ThreeFiles(bool first, bool second, bool third) {
    HandOffInput input;
    input.items = {{Ansi("第1集"), first}, {Ansi("第2集"), second}, {Ansi("第3集"), third}};
    input.thunderLinks = {"thunder://1", "thunder://2", "thunder://3"};
    input.downloadAddresses = {"http://dl/1", "http://dl/2", "http://dl/3"};
    return input;
}

// The probe #1 gets no calls. The unticked second file gets no object. Each ticked link gets its
// own object with AddTask, then CommitTasks.
TEST(SendToThunder, AddsAndCommitsEachTickedLinkOnAFreshObject) {
    FakeAutomation fake;
    SendToThunder(ThreeFiles(true, false, true), fake.Services());
    EXPECT_EQ(fake.log, (Log{"create ThunderAgent.Agent#1", "create ThunderAgent.Agent#2",
                             "ThunderAgent.Agent#2 AddTask [thunder://1]", "ThunderAgent.Agent#2 CommitTasks",
                             "create ThunderAgent.Agent#3", "ThunderAgent.Agent#3 AddTask [thunder://3]",
                             "ThunderAgent.Agent#3 CommitTasks"}));
}

TEST(SendToThunder, NotInstalledShowsOneMessageAndCallsNothing) {
    FakeAutomation fake;
    fake.installed = false;
    SendToThunder(ThreeFiles(true, true, true), fake.Services());
    EXPECT_EQ(fake.log, (Log{"create ThunderAgent.Agent#1 failed", "message 您还没有安装迅雷 / 提示"}));
}

// The probe succeeds, then both loop creations fail. The first item's calls fall back to the probe
// object. For the second item the probe is already used, so nothing is called and no message is
// shown.
TEST(SendToThunder, FailedCreationInTheLoopFallsBackToTheProbeOnlyOnce) {
    FakeAutomation fake;
    fake.creations = {true, false, false};
    SendToThunder(ThreeFiles(true, true, false), fake.Services());
    // The first item's calls go to the probe; the second finds nothing left.
    EXPECT_EQ(fake.log, (Log{"create ThunderAgent.Agent#1", "create ThunderAgent.Agent#2 failed",
                             "ThunderAgent.Agent#1 AddTask [thunder://1]", "ThunderAgent.Agent#1 CommitTasks",
                             "create ThunderAgent.Agent#3 failed"}));
}

// The ticked second file has an empty address, so it is skipped with no creation. AddUrl gets the
// address, an empty argument, then the address again.
TEST(SendToFlashGet, SendsEachTickedNonEmptyAddressOnAFreshObject) {
    FakeAutomation fake;
    HandOffInput input = ThreeFiles(true, true, true);
    input.downloadAddresses[1] = "";
    SendToFlashGet(input, fake.Services());
    EXPECT_EQ(fake.log,
              (Log{"create FG2CatchUrl.Netscape#1", "create FG2CatchUrl.Netscape#2",
                   "FG2CatchUrl.Netscape#2 AddUrl [http://dl/1] [] [http://dl/1]", "create FG2CatchUrl.Netscape#3",
                   "FG2CatchUrl.Netscape#3 AddUrl [http://dl/3] [] [http://dl/3]"}));
}

// Unlike Thunder, a creation that fails inside the FlashGet loop shows the not-installed message,
// and the loop goes on to the next ticked file.
TEST(SendToFlashGet, NotInstalledOrFailingInTheLoopShowsTheMessage) {
    FakeAutomation missing;
    missing.installed = false;
    SendToFlashGet(ThreeFiles(true, false, false), missing.Services());
    EXPECT_EQ(missing.log, (Log{"create FG2CatchUrl.Netscape#1 failed", "message 您还没有安装网际快车 / 提示"}));

    FakeAutomation flaky;
    flaky.creations = {true, false, true};
    SendToFlashGet(ThreeFiles(true, false, true), flaky.Services());
    EXPECT_EQ(flaky.log, (Log{"create FG2CatchUrl.Netscape#1", "create FG2CatchUrl.Netscape#2 failed",
                              "message 您还没有安装网际快车 / 提示", "create FG2CatchUrl.Netscape#3",
                              "FG2CatchUrl.Netscape#3 AddUrl [http://dl/3] [] [http://dl/3]"}));
}

// Thunder gives two contexts per file (AddTask and CommitTasks), FlashGet one, and the unticked
// first file appears in neither. The referer is the address page, and a User-Agent always comes.
TEST(HandOff, EachCallCarriesTheTitleItsItemTheAddressPageAndTheAgent) {
    HandOffInput input = ThreeFiles(false, true, true);
    input.titleName = Ansi("某剧");
    input.addressPage = "http://site/down/1/mp4";
    FakeAutomation thunder;
    SendToThunder(input, thunder.Services());
    const std::string second = "某剧 | 第2集 | http://site/down/1/mp4 | agent";
    const std::string third = "某剧 | 第3集 | http://site/down/1/mp4 | agent";
    EXPECT_EQ(thunder.contexts, (Log{second, second, third, third}));

    FakeAutomation flashGet;
    SendToFlashGet(input, flashGet.Services());
    EXPECT_EQ(flashGet.contexts, (Log{second, third}));
}

// With nothing ticked, each function still makes its probe, numbered #1 and #2 by the shared fake.
TEST(HandOff, NothingTickedCreatesOnlyTheProbe) {
    FakeAutomation fake;
    SendToThunder(ThreeFiles(false, false, false), fake.Services());
    SendToFlashGet(ThreeFiles(false, false, false), fake.Services());
    EXPECT_EQ(fake.log, (Log{"create ThunderAgent.Agent#1", "create FG2CatchUrl.Netscape#2"}));
}

TEST(HandOff, ItemsAheadOfTheirListsAreNotVisited) {
    // The reader has inserted the third item but not yet its entries.
    HandOffInput input = ThreeFiles(false, true, true);
    // The items list now has three entries, thunderLinks two and downloadAddresses one. A file is
    // visited only where its index exists in the list that the function reads, so FlashGet reaches
    // no file at all.
    input.thunderLinks.pop_back();
    input.downloadAddresses.resize(1);

    FakeAutomation fake;
    SendToThunder(input, fake.Services());
    SendToFlashGet(input, fake.Services());
    EXPECT_EQ(fake.log, (Log{"create ThunderAgent.Agent#1", "create ThunderAgent.Agent#2",
                             "ThunderAgent.Agent#2 AddTask [thunder://2]", "ThunderAgent.Agent#2 CommitTasks",
                             "create FG2CatchUrl.Netscape#3"}));

    std::vector<Text> lines;
    // AppendAddressText reads the thunder links, so only the second file gives its title line and
    // address line.
    AppendAddressText(input, [&](const Text& line) { lines.push_back(line); });
    EXPECT_EQ(lines.size(), 2u);
}

// What a hostile address page could slip into a component's argument list.
TEST(HandOff, OnlyThunderLinksAndPlainWebAddressesArePassedOn) {
    struct Case {
        const char* why;
        Text address;
        bool passed;
    };
    const std::vector<Case> cases{
        {"thunder link", "thunder://QUFodHRwOi8vYS9iWlo=", true},
        {"http", "http://dl.example.com/a.mp4?x=1&y=2", true},
        {"https, upper-case scheme", "HTTPS://dl.example.com/a.mp4", true},
        {"ftp", "ftp://dl.example.com/a.mp4", true},
        {"GBK in the path", Ansi("http://dl/第1集.mp4"), true},
        {"an option", "--output-document=/tmp/x", false},
        {"an option with its value", "-i/etc/passwd", false},
        {"a local file", "file:///etc/passwd", false},
        {"no scheme", "dl.example.com/a.mp4", false},
        {"scheme alone", "http://", false},
        {"line break", "http://a/b\n--output-document=/tmp/x", false},
        {"space", "http://a/b c", false},
        {"tab", "http://a/b\tc", false},
        {"DEL", "http://a/b\x7F", false},
        {"space before the scheme", " http://a/b", false},
        {"thunder link with a space", "thunder://QUFo dHRw", false},
        {"thunder link with an option", "thunder://-i/etc/passwd", false},
        {"thunder prefix alone", "thunder://", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsHandOffAddress(c.address), c.passed) << c.why;

    // Refused entries are skipped as if unticked; the others still go.
    HandOffInput input = ThreeFiles(true, true, true);
    input.thunderLinks[0] = "-i/etc/passwd";
    input.downloadAddresses[1] = "http://a/b\n-O/tmp/x";
    // aria2 takes only a lower-case scheme.
    input.downloadAddresses[2] = "HTTP://dl/3";
    FakeAutomation fake;
    SendToThunder(input, fake.Services());
    SendToFlashGet(input, fake.Services());
    EXPECT_EQ(fake.log,
              (Log{"create ThunderAgent.Agent#1", "create ThunderAgent.Agent#2",
                   "ThunderAgent.Agent#2 AddTask [thunder://2]", "ThunderAgent.Agent#2 CommitTasks",
                   "create ThunderAgent.Agent#3", "ThunderAgent.Agent#3 AddTask [thunder://3]",
                   "ThunderAgent.Agent#3 CommitTasks", "create FG2CatchUrl.Netscape#4", "create FG2CatchUrl.Netscape#5",
                   "FG2CatchUrl.Netscape#5 AddUrl [http://dl/1] [] [http://dl/1]", "create FG2CatchUrl.Netscape#6",
                   "FG2CatchUrl.Netscape#6 AddUrl [http://dl/3] [] [http://dl/3]"}));
}

// The platform's own services, against components that leave a line per
// call: the fakes above prove the sequences, this that the calls reach a
// component that really runs.
TEST(HandOff, PlatformServicesRunTheComponentForEachCall) {
    // The harness must set XDG_DATA_HOME. Each script is named by ProgID and logs the ProgID, the
    // MOCHUAN_ITEM_NAME environment value and each argument in brackets.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const fs::path components = fs::path(dataHome) / "墨川手机视频" / "components";
    const fs::path log = fs::path(dataHome) / "hand-off-calls.log";
    fs::create_directories(components);
    for (const char* progId : {"ThunderAgent.Agent", "FG2CatchUrl.Netscape"}) {
        std::ofstream(components / progId) << "#!/bin/sh\nline=\"" << progId << " $MOCHUAN_ITEM_NAME\"\n"
                                           << "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                                           << "echo \"$line\" >> '" << log.string() << "'\n";
        fs::permissions(components / progId, fs::perms::owner_all);
    }
    // Only showInformation is replaced, so a not-installed message would be collected rather than
    // shown; the list must stay empty.
    HandOffServices services = PlatformHandOffServices();
    std::vector<std::string> messages;
    services.showInformation = [&](const Text& text, const Text&) { messages.push_back(AnsiToUtf8(text)); };

    const HandOffInput input = ThreeFiles(false, true, false);
    SendToThunder(input, services);
    SendToFlashGet(input, services);

    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The probe leaves no line. Each method call runs the component once, with the method name as
    // its first argument, and the item name reaches the script in UTF-8 through the environment.
    EXPECT_EQ(lines, (Log{"ThunderAgent.Agent 第2集 [AddTask] [thunder://2]", "ThunderAgent.Agent 第2集 [CommitTasks]",
                          "FG2CatchUrl.Netscape 第2集 [AddUrl] [http://dl/2] [] [http://dl/2]"}));
    EXPECT_TRUE(messages.empty());
    fs::remove_all(components);
    fs::remove(log);
}

// Only ticked files are written, each as a title line and then its decoded address, both ended by
// CRLF. A link that cannot be decoded gives an empty line; the file is still written.
TEST(AddressText, WritesTitleThenPlainAddressPerTickedFile) {
    HandOffInput input;
    input.items = {{Ansi("第1集"), true}, {Ansi("第2集"), false}, {Ansi("第3集"), true}};
    // "AAhttp://dl.example.com/a.mp4ZZ" in Base64, then an unreadable link.
    input.thunderLinks = {"thunder://QUFodHRwOi8vZGwuZXhhbXBsZS5jb20vYS5tcDRaWg==", "thunder://x",
                          "thunder://not base64"};
    std::vector<Text> appended;
    AppendAddressText(input, [&](const Text& piece) { appended.push_back(piece); });
    EXPECT_EQ(appended, (std::vector<Text>{Ansi("第1集") + "\r\n", "http://dl.example.com/a.mp4\r\n",
                                           Ansi("第3集") + "\r\n", "\r\n"}));
}

TEST(AddressText, CaptionIsTheTitleAndTheWordsForDownloadAddress) {
    // The caption is the title, a space, then the fixed words.
    EXPECT_EQ(AddressTextCaption(Ansi("天下")), Ansi("天下 下载地址"));
}

}  // namespace
