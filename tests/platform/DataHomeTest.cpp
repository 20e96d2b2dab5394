#include "platform/DataHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(UserDataHomeTest, FollowsXdgDataHomeElseHome) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    // The test program's own data home comes back afterwards.
    const std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const struct {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data/xdg", "/home/someone", "/data/xdg"},
        {"/data/xdg/", "/home/someone", "/data/xdg"},
        {nullptr, "/home/someone", "/home/someone/.local/share"},
        {"", "/home/someone", "/home/someone/.local/share"},
        {"relative/path", "/home/someone", "/home/someone/.local/share"},
        // Valid spellings with parts the folder creation would refuse.
        {"//data/./xdg//", "/home/someone", "/data/xdg"},
        {nullptr, "/home//someone/./", "/home/someone/.local/share"},
        {nullptr, "/", "/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg == nullptr ? "unset" : c.xdg);
        ::setenv("HOME", c.home, 1);
        if (c.xdg == nullptr)
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", c.xdg, 1);
        EXPECT_EQ(UserDataHome(), c.expected);
    }
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
}

using DataHomeFolderTest = TempFolderTest;

TEST_F(DataHomeFolderTest, DirectoryExistsComparesNamesExactly) {
    fs::create_directory(root + "/数据");
    std::ofstream(root + "/file");
    EXPECT_TRUE(DirectoryExists(root + "/数据"));
    EXPECT_TRUE(DirectoryExists(root + "/数据/"));
    EXPECT_FALSE(DirectoryExists(root + "/数"));
    EXPECT_FALSE(DirectoryExists(root + "/file"));
    EXPECT_FALSE(DirectoryExists(root + "/missing"));
    EXPECT_FALSE(DirectoryExists(root + "/missing/deeper"));
    EXPECT_FALSE(DirectoryExists(""));
    fs::create_directory(root + "/Abc");
    EXPECT_FALSE(DirectoryExists(root + "/abc"));
}

TEST_F(DataHomeFolderTest, CreateDirectoryPathMakesEachMissingLevel) {
    std::ofstream(root + "/file");
    const struct {
        std::string path;
        bool expected;
        const char* mustExist;  // relative to root, or nullptr
    } cases[] = {
        {root + "/墨川手机视频/数据", true, "/墨川手机视频/数据"},
        {root + "/墨川手机视频/数据", true, nullptr},  // already there
        {root + "/trailing/", true, "/trailing"},
        {root + "/a/./b", false, "/a"},  // levels before the bad part stay
        {root + "/c/../d", false, "/c"},
        {root + "/e//f", false, "/e"},
        {root + "/file/g", false, nullptr},
        {"relative/path", false, nullptr},
        {"/", false, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CreateDirectoryPath(c.path), c.expected);
        if (c.mustExist != nullptr) {
            EXPECT_TRUE(fs::is_directory(root + c.mustExist));
        }
    }
    EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
