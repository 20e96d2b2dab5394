/*
 * Tests the lookup of the user's data, config and cache homes, the folder helpers built on them,
 * and the choice of a private runtime folder. Each test sets HOME, XDG variables or TMPDIR for its
 * cases and then puts back the values it found, so later tests in the same program see the usual
 * environment. The folder tests work under the temporary root that TempFolderTest provides. They
 * check results on disk with std::filesystem and lstat rather than through the code under test.
 */
#include "platform/DataHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The cases expect an absolute XDG value to win, with doubled slashes, "." parts and a trailing
// slash dropped. An unset, empty or relative value falls back to HOME plus the fixed suffix, and
// HOME itself is normalised the same way.
TEST(XdgHomesTest, FollowTheirVariableElseHome) {
    const char* home = std::getenv("HOME");
    // HOME is saved once here, because every case overwrites it.
    const std::string savedHome = home != nullptr ? home : "";
    const struct {
        std::string (*lookup)();
        const char* variable;
        const char* value;  // nullptr: unset
        const char* home;
        const char* expected;
    } cases[] = {
        {UserDataHome, "XDG_DATA_HOME", "/data/xdg", "/home/someone", "/data/xdg"},
        {UserDataHome, "XDG_DATA_HOME", "/data/xdg/", "/home/someone", "/data/xdg"},
        {UserDataHome, "XDG_DATA_HOME", nullptr, "/home/someone", "/home/someone/.local/share"},
        {UserDataHome, "XDG_DATA_HOME", "", "/home/someone", "/home/someone/.local/share"},
        {UserDataHome, "XDG_DATA_HOME", "relative/path", "/home/someone", "/home/someone/.local/share"},
        // Valid spellings with parts the folder creation would refuse.
        {UserDataHome, "XDG_DATA_HOME", "//data/./xdg//", "/home/someone", "/data/xdg"},
        {UserDataHome, "XDG_DATA_HOME", nullptr, "/home//someone/./", "/home/someone/.local/share"},
        {UserDataHome, "XDG_DATA_HOME", nullptr, "/", "/.local/share"},
        {UserConfigHome, "XDG_CONFIG_HOME", "/etc/xdg//u/", "/home/someone", "/etc/xdg/u"},
        {UserConfigHome, "XDG_CONFIG_HOME", "cfg", "/home/someone", "/home/someone/.config"},
        {UserCacheHome, "XDG_CACHE_HOME", "/var/cache/u", "/home/someone", "/var/cache/u"},
        {UserCacheHome, "XDG_CACHE_HOME", nullptr, "/home/someone/", "/home/someone/.cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value == nullptr ? "(unset)" : c.value));
        // The test program's own homes come back afterwards.
        const char* saved = std::getenv(c.variable);
        // The value is copied, because the pointer from getenv may no longer be valid once setenv
        // changes that variable.
        const std::string savedValue = saved != nullptr ? saved : "";
        ::setenv("HOME", c.home, 1);
        if (c.value == nullptr)
            ::unsetenv(c.variable);
        else
            ::setenv(c.variable, c.value, 1);
        EXPECT_EQ(c.lookup(), c.expected);
        // The program folder must sit under exactly the home returned, with a single slash even
        // when HOME is "/".
        EXPECT_EQ(ProgramFolderIn(c.lookup()), std::string(c.expected) + "/墨川手机视频");
        // Restoring branches on the pointer, not the copy, so a variable that was set to an empty
        // string is put back as set rather than removed.
        if (saved != nullptr)
            ::setenv(c.variable, savedValue.c_str(), 1);
        else
            ::unsetenv(c.variable);
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

using DataHomeFolderTest = TempFolderTest;

// DirectoryExists must follow exact bytes. A prefix of a multibyte name, a different letter case,
// a regular file, a missing parent and the empty path all give false, while a trailing slash still
// matches.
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

// Cases run in order against one root, so the second case finds the folder the first one made and
// must still succeed. The results expect levels to be made from the top down, stopping at a ".",
// ".." or empty component and keeping the levels already made. Relative paths, "/" and "" must be
// refused without touching the working folder, which the final check on "relative" confirms.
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

// Gives the permission and special bits of the path itself, not of a symlink's target, or 0 when
// lstat fails, so a missing path never equals an expected mode.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Private folders are made or tightened to 0700 at every new level, and private files to 0600. An
// existing file keeps its four bytes. A symlink to either a folder or a file is refused rather
// than followed.
TEST_F(DataHomeFolderTest, PrivateFoldersAndFilesAreTheUsersAlone) {
    ASSERT_TRUE(CreatePrivateFolder(root + "/new/deeper"));
    EXPECT_EQ(ModeOf(root + "/new"), 0700u);
    EXPECT_EQ(ModeOf(root + "/new/deeper"), 0700u);
    fs::create_directory(root + "/open");
    fs::permissions(root + "/open", fs::perms::all);
    ASSERT_TRUE(CreatePrivateFolder(root + "/open"));
    EXPECT_EQ(ModeOf(root + "/open"), 0700u);
    fs::create_directory_symlink(root + "/open", root + "/link");
    EXPECT_FALSE(CreatePrivateFolder(root + "/link"));

    ASSERT_TRUE(MakePrivateFile(root + "/new/file"));
    EXPECT_EQ(ModeOf(root + "/new/file"), 0600u);
    std::ofstream(root + "/readable") << "kept";
    fs::permissions(root + "/readable", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_TRUE(MakePrivateFile(root + "/readable"));
    EXPECT_EQ(ModeOf(root + "/readable"), 0600u);
    EXPECT_EQ(fs::file_size(root + "/readable"), 4u);
    fs::create_symlink(root + "/readable", root + "/file-link");
    EXPECT_FALSE(MakePrivateFile(root + "/file-link"));
}

// XDG_RUNTIME_DIR is accepted only when it is absolute and closed to other users. Otherwise the
// result is a per-user folder under TMPDIR, named with the effective user ID so that users sharing
// one TMPDIR get separate folders.
TEST_F(DataHomeFolderTest, TheRuntimeFolderIsOneNoOtherUserCanEnter) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedRuntime = runtime ? runtime : "", savedTmp = tmp ? tmp : "";
    const std::string ownFolder = root + "/mochuan-video-" + std::to_string(::geteuid());
    ::setenv("TMPDIR", root.c_str(), 1);
    fs::create_directory(root + "/shared");
    fs::permissions(root + "/shared", fs::perms::all);
    fs::create_directory(root + "/private");
    fs::permissions(root + "/private", fs::perms::owner_all);
    const struct {
        std::optional<std::string> runtime;  // nullopt: unset
        std::string expected;
    } cases[] = {
        {root + "/private", root + "/private"},
        {std::nullopt, ownFolder},  // made here, 0700
        {root + "/shared", ownFolder},
        {"relative", ownFolder},
    };
    // The first fallback case creates the folder; the cases after it reuse it and must find it
    // still 0700.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime.value_or("unset"));
        if (c.runtime)
            ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(PrivateRuntimeFolder(), c.expected);
    }
    EXPECT_EQ(ModeOf(ownFolder), 0700u);
    // A folder of that name others may enter is not used at all.
    fs::permissions(ownFolder, fs::perms::all);
    ::unsetenv("XDG_RUNTIME_DIR");
    // Once that folder is opened to everyone, the result is an empty string instead of a path to
    // it.
    EXPECT_EQ(PrivateRuntimeFolder(), "");
    // The saved pointers decide between restoring and unsetting, so variables that were absent
    // stay absent.
    runtime ? ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    tmp ? ::setenv("TMPDIR", savedTmp.c_str(), 1) : ::unsetenv("TMPDIR");
}

}  // namespace
