/*
 * Covers the rules applied before anything reaches aria2. A title and item become a folder and
 * file name kept inside the program's folder, with the extension taken from the address. Only
 * whole http, https and ftp addresses are queued, and the RPC address must be this computer. The
 * settings file is read back with bad numbers defaulted or clamped. The download folder comes from
 * the settings, else from user-dirs.dirs, else from Downloads in HOME.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "download/DownloadAddress.h"
#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/DownloadPlace.h"
#include "downloadengine/DownloadSettings.h"
#include "platform/DataHome.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(DownloadPlace, NamesFilesAfterTheItemAndKeepsThemInsideTheTitleFolder) {
    struct Case {
        const char* title;
        const char* item;
        const char* address;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"某剧", "第1集", "http://s/file/1/mp4/1.mp4", "/d/墨川手机视频/某剧", "第1集.mp4"},
        {"某剧", "第1集", "http://s/file/1/3gp/1.3gp?x=a.b#c", "/d/墨川手机视频/某剧", "第1集.3gp"},
        // No context: the address keeps its own name.
        {"", "", "http://s/file/1/mp4/1.mp4", "/d/墨川手机视频", ""},
        // Names from the site never leave the folder or hide a file.
        {"../..", "../../.bashrc", "http://s/a.mp4", "/d/墨川手机视频/_..", "_.._.bashrc.mp4"},
        {"a/b\\c", " .第2集\n", "http://s/noext", "/d/墨川手机视频/a_b_c", "第2集_"},
        {"片", "第3集", "http://s/x.mp4/../weird.ext!", "/d/墨川手机视频/片", "第3集"},
        {"片", "第3集", "http://s/x.verylongext", "/d/墨川手机视频/片", "第3集"},
    };
    for (const Case& c : cases) {
        const DownloadPlace place = PlanDownloadPlace("/d", c.title, c.item, c.address);
        EXPECT_EQ(place.folder, c.folder) << c.title << " / " << c.item;
        EXPECT_EQ(place.name, c.name) << c.title << " / " << c.item;
    }
}

TEST(DownloadPlace, ALongNameIsCutAtACharacterBoundary) {
    std::string item;
    // 100 characters of three bytes each make 300 bytes.
    for (int i = 0; i < 100; ++i)
        item += "集";  // three bytes each
    const std::string part = SafePathPart(item);
    // The cut falls at or under 180 bytes on a multiple of 3, so no character is split.
    EXPECT_LE(part.size(), 180u);
    EXPECT_EQ(part.size() % 3, 0u);
}

TEST(DownloadPlace, OnlyTheSitesAddressFormsAreQueued) {
    EXPECT_TRUE(IsDownloadAddress("http://127.0.0.1:8086/file/1/mp4/1.mp4"));
    EXPECT_TRUE(IsDownloadAddress("https://a/b"));
    EXPECT_TRUE(IsDownloadAddress("ftp://a/b"));
    for (const char* bad : {"", "http://", "file:///etc/passwd", "http://a/b c", "http://a/b\n", "-x http://a",
                            "thunder://QUFodHRwOi8vYS9iWlo="})
        EXPECT_FALSE(IsDownloadAddress(bad)) << bad;
}

TEST(Aria2Rpc, TalksOnlyToThisComputer) {
    // Accepted: the IPv4 loopback, localhost and [::1].
    EXPECT_TRUE(IsLoopbackRpcAddress("http://127.0.0.1:6800/jsonrpc"));
    EXPECT_TRUE(IsLoopbackRpcAddress("http://localhost:6800/jsonrpc"));
    EXPECT_TRUE(IsLoopbackRpcAddress("http://[::1]:6800/jsonrpc"));
    for (const char* remote : {"http://127.0.0.1.evil.net:6800/jsonrpc", "http://example.com/jsonrpc",
                               "https://127.0.0.1:6800/jsonrpc", "http://user@127.0.0.1/"}) {
        EXPECT_FALSE(IsLoopbackRpcAddress(remote)) << remote;
        // CallAria2 must also report failure for each refused address.
        const Aria2Reply reply = CallAria2({remote, "s"}, "aria2.getGlobalStat");
        EXPECT_FALSE(reply.ok);
    }
}

class TempHome : public testing::Test {
protected:
    // Only config and HOME point into the temporary folder. TearDown unsets XDG_CONFIG_HOME but
    // leaves HOME set.
    void SetUp() override {
        home_ = MakeTempFolder("download-settings");
        ASSERT_FALSE(home_.empty());
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    fs::path home_;
};

TEST_F(TempHome, SettingsRoundTripAndBadNumbersKeepDefaultsOrAreClamped) {
    const std::string path = DownloadSettingsPath();
    EXPECT_EQ(path, (home_ / "config/墨川手机视频/downloads.ini").string());
    DownloadSettings settings;
    settings.folder = "/media/手机";
    settings.maxConcurrent = 5;
    settings.rpcAddress = "http://127.0.0.1:6800/jsonrpc";
    // The newline in the secret is read back as a space, while the '=' is kept.
    settings.rpcSecret = "s=e\ncret";
    settings.speedLimitKiB = 512;
    settings.notices = false;
    ASSERT_TRUE(WriteDownloadSettings(settings, path));
    const DownloadSettings read = ReadDownloadSettings(path);
    EXPECT_EQ(read.folder, "/media/手机");
    EXPECT_EQ(read.maxConcurrent, 5);
    // ConnectionsPerServer was never set, so it reads back as its default of 4.
    EXPECT_EQ(read.connectionsPerServer, 4);
    EXPECT_EQ(read.rpcAddress, settings.rpcAddress);
    EXPECT_EQ(read.rpcSecret, "s=e cret");
    EXPECT_EQ(read.speedLimitKiB, 512);
    EXPECT_FALSE(read.notices);
    // 512 KiB × 1024 = 524288 bytes.
    EXPECT_EQ(OverallDownloadLimit(read), "524288");

    // Overwrites the file with bad values: "abc" keeps the default 3, 99 is clamped to 16, and -5
    // becomes 0. The missing notices line reads as true.
    std::ofstream(path) << "[downloads]\nMaxConcurrent=abc\nConnectionsPerServer=99\nSpeedLimit=-5\n";
    const DownloadSettings bad = ReadDownloadSettings(path);
    EXPECT_EQ(bad.maxConcurrent, 3);
    EXPECT_EQ(bad.connectionsPerServer, 16);
    EXPECT_EQ(bad.speedLimitKiB, 0);
    EXPECT_TRUE(bad.notices);
    EXPECT_EQ(OverallDownloadLimit(bad), "0");
}

TEST_F(TempHome, DownloadFolderComesFromUserDirsElseDownloadsInHome) {
    // Without user-dirs.dirs the folder is Downloads under HOME.
    EXPECT_EQ(ChosenDownloadFolder({}), (home_ / "Downloads").string());
    fs::create_directories(home_ / "config");
    // "$HOME" in the file is expanded to the HOME set above.
    std::ofstream(home_ / "config/user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n";
    EXPECT_EQ(ChosenDownloadFolder({}), (home_ / "下载").string());
    // A download dir of HOME itself is not taken, and Downloads is used.
    std::ofstream(home_ / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";
    EXPECT_EQ(ChosenDownloadFolder({}), (home_ / "Downloads").string());
    DownloadSettings chosen;
    chosen.folder = "/srv/films";
    // A folder chosen in the settings comes before user-dirs.dirs.
    EXPECT_EQ(ChosenDownloadFolder(chosen), "/srv/films");
}

}  // namespace
