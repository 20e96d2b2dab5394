// What a hostile page can put into a download: its names, addresses and
// referers on the way to aria2, aria2's session file on the way back, and
// which file a removal may take along.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "download/DownloadAddress.h"
#include "downloadengine/Aria2Options.h"
#include "downloadengine/DownloadFiles.h"
#include "downloadengine/DownloadSettings.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Each row is planned with PlanDownloadPlace under the base folder "/d" and then turned into aria2
// options by DownloadOptions. Every row must still yield options, so planning turns hostile values
// into harmless ones instead of refusing them. Every option value must also pass
// IsPlainOptionValue.
TEST(DownloadSafety, HostileNamesAndAddressesNeverReachAria2AsOptions) {
    struct Case {
        const char* what;
        const char* title;
        const char* item;
        const char* address;
        const char* referer;
        const char* userAgent;
        const char* folder;  // expected dir below /d/墨川手机视频
        const char* name;    // expected out; "" for none
        // The referer expected in the options. An empty string matches both a dropped key and an
        // empty value, because value() falls back to "".
        const char* sentReferer;
        // Whether the key "user-agent" is present at all. Rows whose user agent is empty expect it
        // absent.
        bool userAgentKept;
    };
    const Case cases[] = {
        {"an ordinary page", "某剧", "第01集", "http://s/file/1.mp4", "http://s/down/1", "UA/1", "/某剧", "第01集.mp4",
         "http://s/down/1", true},
        {"line breaks in the referer", "某剧", "第01集", "http://s/file/1.mp4",
         "http://s/down/260\n dir=/tmp/x\n out=x.desktop\n", "UA", "/某剧", "第01集.mp4", "", true},
        {"a referer that is no web address", "某剧", "第01集", "http://s/1.mp4", "javascript:alert(1)", "UA", "/某剧",
         "第01集.mp4", "", true},
        {"an ftp referer", "某剧", "第01集", "http://s/1.mp4", "ftp://s/x", "UA", "/某剧", "第01集.mp4", "", true},
        {"a capital scheme", "某剧", "第01集", "http://s/1.mp4", "HTTP://s/down/1", "UA", "/某剧", "第01集.mp4",
         "http://s/down/1", true},
        {"a control byte in the user agent", "某剧", "第01集", "http://s/1.mp4", "", "UA\r\n allow-overwrite=true",
         "/某剧", "第01集.mp4", "", false},
        {"line breaks in title and item", "某\n dir=/etc", "第\n out=x", "http://s/1.mp4", "", "", "/某_ dir=_etc",
         "第_ out=x.mp4", "", false},
        {"an address ending in .aria2", "某剧", "第02集.mp4", "http://s/x/第02集.mp4.aria2", "", "", "/某剧",
         "第02集.mp4", "", false},
        {"an item named as a control file", "某剧", "第02集.mp4.aria2", "http://s/x/noext", "", "", "/某剧",
         "第02集.mp4.aria2_", "", false},
        {"a control file in capitals", "某剧", "片", "http://s/x/a.ARIA2", "", "", "/某剧", "片", "", false},
        {"a right-to-left override", "某剧", "第01集\u202Egpj", "http://s/1.exe", "", "", "/某剧", "第01集gpj.exe", "",
         false},
        {"zero-width and direction marks", "\u200B某\u200F剧\uFEFF", "第\u206601\u2069集", "http://s/1.mp4", "", "",
         "/某剧", "第01集.mp4", "", false},
        {"climbing names", "..", "../../.bashrc", "http://s/a.mp4", "", "", "", "_.._.bashrc.mp4", "", false},
    };
    // The request is built the way a page hands one over: address, planned place, then referer and
    // user agent as given.
    for (const Case& c : cases) {
        DownloadAsked request;
        request.address = c.address;
        request.place = PlanDownloadPlace("/d", c.title, c.item, c.address);
        request.referer = c.referer;
        request.userAgent = c.userAgent;
        const std::optional<nlohmann::json> options = DownloadOptions(request);
        ASSERT_TRUE(options.has_value()) << c.what;
        // The "墨川手机视频" level is expected between the base folder and the title folder, so every
        // planned dir starts with "/d/墨川手机视频".
        EXPECT_EQ((*options)["dir"], std::string("/d/墨川手机视频") + c.folder) << c.what;
        EXPECT_EQ(options->value("out", std::string{}), c.name) << c.what;
        EXPECT_EQ(options->value("referer", std::string{}), c.sentReferer) << c.what;
        EXPECT_EQ(options->contains("user-agent"), c.userAgentKept) << c.what;
        // get<std::string>() throws on a non-string JSON value, so this loop also requires every
        // option to be sent as a string.
        for (const auto& [key, value] : options->items())
            EXPECT_TRUE(IsPlainOptionValue(value.get<std::string>())) << c.what << ": " << key;
    }

    // Whatever a pending list or a caller hands in directly is refused whole.
    const auto refused = [](const char* address, const char* folder, const char* name) {
        // The place is given directly instead of planned. refused is true only when
        // DownloadOptions returns no options at all, so nothing is mended here.
        DownloadAsked request;
        request.address = address;
        request.place = {folder, name};
        return !DownloadOptions(request).has_value();
    };
    // These rows are refused: a relative folder, a ".." part, a line break in the folder or the
    // address, a slash in the name, and a name ending ".aria2".
    EXPECT_TRUE(refused("http://s/1.mp4", "relative/dir", "a.mp4"));
    EXPECT_TRUE(refused("http://s/1.mp4", "/d/../etc", "a.mp4"));
    EXPECT_TRUE(refused("http://s/1.mp4", "/d/x\n dir=/etc", "a.mp4"));
    EXPECT_TRUE(refused("http://s/1.mp4", "/d", "a/b.mp4"));
    EXPECT_TRUE(refused("http://s/1.mp4", "/d", "a.mp4.aria2"));
    EXPECT_TRUE(refused("http://s/1.mp4\n dir=/etc", "/d", "a.mp4"));
    // An uppercase scheme is accepted, not refused, because it is lowercased.
    EXPECT_FALSE(refused("HTTP://s/1.mp4", "/d", "a.mp4"));
    // Only the scheme is lowered: the host "S" and the path "A.mp4" keep their case.
    EXPECT_EQ(LowerCaseScheme("HTTP://S/A.mp4"), "http://S/A.mp4");
}

// split "1" is set only when the host itself is loopback: 127.x, localhost or [::1], even behind
// user info such as "u@". A look-alike in a subdomain, in the query, or in user info before "@"
// gets no split key, so value() yields "".
TEST(DownloadSafety, OnlyAFileOnThisComputerIsFetchedOverOneConnection) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8086/file/1.mp4", true},
        {"http://localhost/1.mp4", true},
        {"http://[::1]:80/1.mp4", true},
        {"http://u@127.0.0.2/1.mp4", true},
        {"http://127.example.com/1.mp4", false},
        {"http://s/1.mp4?127.0.0.1", false},
        {"http://localhost.example.com/1.mp4", false},
        {"http://127.0.0.1@s/1.mp4", false},
    };
    // The place is fixed at "/d" and "a.mp4", so only the address varies between rows.
    for (const auto& [address, oneConnection] : cases) {
        DownloadAsked request;
        request.address = address;
        request.place = {"/d", "a.mp4"};
        const std::optional<nlohmann::json> options = DownloadOptions(request);
        ASSERT_TRUE(options.has_value()) << address;
        EXPECT_EQ(options->value("split", std::string{}), oneConnection ? "1" : "") << address;
    }
}

// CheckSessionText divides session text into tasks, each an address line followed by indented
// option lines. A task that passes the checks against the download folder goes to loaded, and any
// other goes to keptAside, both byte for byte.
TEST(DownloadSafety, OnlySessionTasksTheProgramCouldHaveWrittenAreLoaded) {
    // As aria2 writes a task: its own options, then those it was started with.
    const std::string ordinary =
        "http://s/file/1.mp4\t\n gid=0123456789abcdef\n dir=/home/u/下载/墨川手机视频/某剧\n out=第01集.mp4\n"
        " referer=http://s/down/1\n max-connection-per-server=4\n user-agent=Mozilla/4.0 (x)\n"
        " file-allocation=none\n allow-overwrite=false\n auto-file-renaming=false\n follow-metalink=false\n"
        " no-proxy=localhost,127.0.0.0/8,::1\n";
    // loaded says whether the task should end up in loaded; if not, its exact text must appear in
    // keptAside.
    struct Case {
        const char* what;
        std::string task;
        bool loaded;
    };
    // Passing tasks use pause, split=1 for a loopback host, or tab-separated mirrors. Failing
    // tasks include a dir outside "/home/u/下载" (even "下载2", which shares only the prefix),
    // relative or climbing folders, names with a slash or ".aria2",
    // overwrite/renaming/metalink/torrent/peer options, unknown keys, repeated keys, keys without
    // "=", a non-web referer, a carriage return, a non-download address and a blank in the
    // address.
    const Case cases[] = {
        {"an ordinary task", ordinary, true},
        {"a paused task", "http://s/2.mp4\n dir=/home/u/下载\n pause=true\n", true},
        {"a file of this computer on one connection", "http://127.0.0.1:8086/2.mp4\n split=1\n", true},
        {"a file split otherwise", "http://s/2.mp4\n split=16\n", false},
        {"two mirrors", "http://s/2.mp4\thttp://t/2.mp4\n out=a.mp4\n", true},
        {"a folder outside the download folder", "http://s/2.mp4\n dir=/home/u/.config/autostart\n", false},
        {"a relative folder", "http://s/2.mp4\n dir=.config/autostart\n", false},
        {"a folder climbing out", "http://s/2.mp4\n dir=/home/u/下载/../.config\n", false},
        {"a neighbour sharing the prefix", "http://s/2.mp4\n dir=/home/u/下载2\n", false},
        {"a name with a slash", "http://s/2.mp4\n out=../x.desktop\n", false},
        {"a control file name", "http://s/2.mp4\n out=第02集.mp4.aria2\n", false},
        {"overwriting", "http://s/2.mp4\n allow-overwrite=true\n", false},
        {"renaming", "http://s/2.mp4\n auto-file-renaming=true\n", false},
        {"a metalink followed", "http://s/2.mp4\n follow-metalink=true\n", false},
        {"a torrent followed", "http://s/2.mp4\n follow-torrent=true\n", false},
        {"peers found", "http://s/2.mp4\n enable-peer-exchange=true\n bt-enable-lpd=true\n", false},
        {"an option the program never sets", "http://s/2.mp4\n on-download-complete=/bin/sh\n", false},
        {"an option twice", "http://s/2.mp4\n out=a.mp4\n out=b.mp4\n", false},
        {"an option without a value", "http://s/2.mp4\n dir\n", false},
        {"a referer that is no web address", "http://s/2.mp4\n referer=file:///etc/passwd\n", false},
        {"a carriage return", "http://s/2.mp4\n out=a.mp4\r\n", false},
        {"an address that is no download address", "file:///etc/passwd\n out=a\n", false},
        {"an address with a blank", "http://s/2 .mp4\n", false},
    };
    // Every case follows the ordinary task, so loaded is either both texts concatenated or the
    // ordinary one alone, and a failing task cannot drag the ordinary one aside with it.
    for (const Case& c : cases) {
        const SessionCheck check = CheckSessionText(ordinary + c.task, "/home/u/下载");
        EXPECT_EQ(check.loaded, c.loaded ? ordinary + c.task : ordinary) << c.what;
        EXPECT_EQ(check.keptAside, c.loaded ? "" : c.task) << c.what;
    }
    // Option lines before any address belong to no task.
    EXPECT_EQ(CheckSessionText(" dir=/etc\n" + ordinary, "/home/u/下载").keptAside, " dir=/etc\n");
}

// The temporary root holds "下载" as the download folder, with the title folder created up front.
// remove_all deletes the links that tests make, not their targets.
class DownloadFilesTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempFolder("download-files");
        ASSERT_FALSE(root_.empty());
        folder_ = root_ / "下载";
        fs::create_directories(folder_ / "墨川手机视频" / "某剧");
    }
    void TearDown() override { fs::remove_all(root_); }
    // The folder a download titled "某剧" is planned into.
    std::string Title() const { return (folder_ / "墨川手机视频" / "某剧").string(); }
    fs::path root_;
    fs::path folder_;
};

// FreeFileName skips a name that exists on disk, a name whose ".aria2" control file exists, a name
// occupied by a symlink, and a name in the claimed list. Numbers go before the extension. For
// "第01集.mp4", the file exists and ".1" is claimed, so it yields "第01集.2.mp4".
TEST_F(DownloadFilesTest, ANameIsChosenFreeBeforeItIsHandedOver) {
    std::ofstream(Title() + "/第01集.mp4") << "done";
    std::ofstream(Title() + "/第02集.mp4.aria2") << "control";
    fs::create_symlink("/etc/passwd", Title() + "/第03集.mp4");
    const std::vector<std::string> claimed = {Title() + "/第04集.mp4", Title() + "/第01集.1.mp4"};
    EXPECT_EQ(FreeFileName(Title(), "第01集.mp4", claimed), "第01集.2.mp4");
    EXPECT_EQ(FreeFileName(Title(), "第02集.mp4", claimed), "第02集.1.mp4");
    EXPECT_EQ(FreeFileName(Title(), "第03集.mp4", claimed), "第03集.1.mp4");
    EXPECT_EQ(FreeFileName(Title(), "第04集.mp4", claimed), "第04集.1.mp4");
    EXPECT_EQ(FreeFileName(Title(), "第05集.mp4", claimed), "第05集.mp4");

    // HasNoLinkBelow holds for a folder not created yet ("新剧"). It fails once any part below the
    // download folder is a directory link.
    EXPECT_TRUE(HasNoLinkBelow(Title(), folder_.string()));
    EXPECT_TRUE(HasNoLinkBelow((folder_ / "墨川手机视频" / "新剧").string(), folder_.string()));
    fs::create_directory_symlink(root_, folder_ / "墨川手机视频" / "链接剧");
    EXPECT_FALSE(HasNoLinkBelow((folder_ / "墨川手机视频" / "链接剧").string(), folder_.string()));

    // AddressFileName percent-decodes the last path segment and drops the query. A decoded
    // ".aria2" ending gets "_", and a segment decoding to ".." yields "".
    EXPECT_EQ(AddressFileName("http://s/a/%E7%AC%AC1.mp4?x=1"), "第1.mp4");
    EXPECT_EQ(AddressFileName("http://s/a/x.mp4%2Earia2"), "x.mp4.aria2_");
    EXPECT_EQ(AddressFileName("http://s/a/%2E%2E"), "");
}

TEST_F(DownloadFilesTest, NoFolderOrFileIsReachedThroughASymbolicLink) {
    const std::string same = Title() + "/第01集.mp4";
    const std::string folder = folder_.string();
    // A session task whose folder passes through a link is kept aside.
    fs::create_directory_symlink(root_, folder_ / "墨川手机视频" / "链接");
    // The "x" below the link need not exist: passing through the link is enough for the task to be
    // kept aside.
    const std::string through = "http://s/1.mp4\n dir=" + (folder_ / "墨川手机视频" / "链接" / "x").string() + "\n";
    const std::string plain = "http://s/2.mp4\n dir=" + Title() + "\n";
    const SessionCheck check = CheckSessionText(through + plain, folder);
    EXPECT_EQ(check.loaded, plain);
    EXPECT_EQ(check.keptAside, through);
    // Deeper folders that do not exist yet pass. "/etc" fails because it lies outside the download
    // folder.
    EXPECT_TRUE(HasNoLinkBelow(Title() + "/新的/更深", folder));
    EXPECT_FALSE(HasNoLinkBelow((folder_ / "墨川手机视频" / "链接").string(), folder));
    EXPECT_FALSE(HasNoLinkBelow("/etc", folder));

    // The deletion itself goes through no link.
    std::ofstream(same) << "episode";
    std::ofstream(same + ".aria2") << "control";
    const fs::path outside = root_ / "outside.mp4";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, Title() + "/link.mp4");
    // Deletion is refused both through the linked folder and for a link inside the title folder,
    // and the outside target survives. A plain task file goes together with its ".aria2" control
    // file.
    EXPECT_FALSE(DeleteTaskFile((folder_ / "墨川手机视频" / "链接" / "outside.mp4").string(), folder));
    EXPECT_FALSE(DeleteTaskFile(Title() + "/link.mp4", folder));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(DeleteTaskFile(same, folder));
    EXPECT_FALSE(fs::exists(same));
    EXPECT_FALSE(fs::exists(same + ".aria2"));
}

TEST(DownloadSafety, TheSettingsFileIsPrivate) {
    const fs::path folder = MakeTempFolder("download-settings");
    ASSERT_FALSE(folder.empty());
    // Under umask 022 a plain create would give 0644. Expecting 0600 means WriteDownloadSettings
    // must set the mode itself. The old umask is restored so later tests see the usual one.
    const ::mode_t old = ::umask(022);
    DownloadSettings settings;
    settings.rpcSecret = "secret";
    ASSERT_TRUE(WriteDownloadSettings(settings, (folder / "downloads.ini").string()));
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat((folder / "downloads.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Reading the file back checks that the secret survives the write.
    EXPECT_EQ(ReadDownloadSettings((folder / "downloads.ini").string()).rpcSecret, "secret");
    fs::remove_all(folder);
}

}  // namespace
