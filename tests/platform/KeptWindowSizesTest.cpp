/*
 * Tests keeping window sizes in windows.ini under the config home: writing and reading back, the
 * file's location and modes, and rejecting stored values that are not usable sizes. Every test
 * works against the config home the fixture sets up, so nothing outside it is touched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/KeptWindowSizes.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A config home of the test's own.
class KeptWindowSizesTest : public ::testing::Test {
protected:
    // Unlike lstat, stat follows symlinks; a failed call gives 0, which never equals an expected
    // mode.
    static unsigned ModeOf(const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    const TempHomeVariable configHome{"XDG_CONFIG_HOME"};
};

// A second write for "main" replaces all three fields, including clearing the maximised flag, and
// leaves "downloads" alone. The file must be 0600 inside a 0700 folder.
TEST_F(KeptWindowSizesTest, KeepsEachWindowsSizeInAPrivateFile) {
    EXPECT_FALSE(ReadKeptWindowSize("main"));
    ASSERT_TRUE(KeepWindowSize("main", {900, 640, true}));
    ASSERT_TRUE(KeepWindowSize("downloads", {760, 420, false}));
    ASSERT_TRUE(KeepWindowSize("main", {1000, 700, false}));
    EXPECT_EQ(ReadKeptWindowSize("main"), (KeptWindowSize{1000, 700, false}));
    EXPECT_EQ(ReadKeptWindowSize("downloads"), (KeptWindowSize{760, 420, false}));

    const fs::path file = KeptWindowSizesPath();
    EXPECT_EQ(file, configHome.Folder() / "墨川手机视频/windows.ini");
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file.parent_path()), 0700u);
}

TEST_F(KeptWindowSizesTest, ThePrivateFolderStaysPrivateWhenAnotherWriterMadeItOpen) {
    // The folder is opened to group and others before any write, and the write must narrow it back
    // to 0700.
    const fs::path folder = fs::path(KeptWindowSizesPath()).parent_path();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(KeepWindowSize("main", {900, 640, false}));
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(KeptWindowSizesPath()), 0600u);
}

// Per these cases, a size is read only when both Width and Height are present as plain positive
// decimals. 100001 and a number too large for any integer are refused, and a missing Maximised
// reads as false.
TEST_F(KeptWindowSizesTest, WhatIsNoSizeReadsAsNoneKept) {
    const struct {
        const char* section;
        std::optional<KeptWindowSize> read;
    } cases[] = {
        {"[main]\nWidth=900\nHeight=640\nMaximised=1\n", KeptWindowSize{900, 640, true}},
        {"[main]\r\nWidth=900\r\nHeight=640\r\n", KeptWindowSize{900, 640, false}},
        {"[main]\nWidth=900\n", std::nullopt},
        {"[main]\nWidth=0\nHeight=640\n", std::nullopt},
        {"[main]\nWidth=-900\nHeight=640\n", std::nullopt},
        {"[main]\nWidth=900px\nHeight=640\n", std::nullopt},
        {"[main]\nWidth=100001\nHeight=640\n", std::nullopt},
        {"[main]\nWidth=99999999999999999999\nHeight=640\n", std::nullopt},
        {"[other]\nWidth=900\nHeight=640\n", std::nullopt},
    };
    fs::create_directories(fs::path(KeptWindowSizesPath()).parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // Truncating means each case sees only its own text.
        std::ofstream(KeptWindowSizesPath(), std::ios::trunc) << c.section;
        EXPECT_EQ(ReadKeptWindowSize("main"), c.read);
    }
}

}  // namespace
