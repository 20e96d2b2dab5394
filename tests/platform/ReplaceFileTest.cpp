/*
 * Checks that ReplaceFileAtomically leaves a file holding exactly the new bytes with the requested
 * permission bits and no stray files beside it, and that a failed replacement leaves the folder as
 * it was. It also checks that RemoveLeftReplacements deletes only leftovers named after the given
 * file. Each test works inside the fixture's root folder and reads results through two local
 * helpers: one lists a folder's names and one reads a file's permission bits.
 */
#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using ReplaceFile = TempFolderTest;

// Lists only the direct entries' file names, so a leftover temporary file next to the target shows
// up as an extra name.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. A failed stat yields 0, which no case expects, so a missing file fails the
    // mode check.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(ReplaceFile, LeavesTheNewContentWithTheGivenModeAndNothingBeside) {
    struct Case {
        const char* before;  // nullptr: no file yet
        mode_t beforeMode;
        const char* content;
        mode_t mode;
    };
    const Case cases[] = {
        {nullptr, 0, "rpc-secret=abc\n", 0600},
        {"[P1]\r\na=1\r\n", 0644, "[P1]\r\na=1\r\nb=2\r\n", 0644},
        {"old secret", 0644, "new secret", 0600},  // a file made private stays private from its first byte
        {"something", 0600, "", 0600},
    };
    for (const Case& c : cases) {
        const std::string path = root + "/file.ini";
        // Each case starts from a clean slate. On a missing path, remove only returns false, which
        // covers the first case where there is no file yet.
        fs::remove(path);
        if (c.before) {
            std::ofstream(path, std::ios::binary) << c.before;
            ::chmod(path.c_str(), c.beforeMode);
        }
        ASSERT_TRUE(ReplaceFileAtomically(path, c.content, c.mode)) << c.content;
        EXPECT_EQ(ReadWholeFile(path), c.content);
        EXPECT_EQ(ModeOf(path), c.mode) << c.content;
        // Only file.ini may remain, so any temporary file used on the way must have been renamed
        // into place or removed.
        EXPECT_EQ(NamesIn(root), std::set<std::string>{"file.ini"});
    }
}

TEST_F(ReplaceFile, AFailureLeavesTheOldFileAndNoNewOne) {
    // A folder in the file's place cannot be renamed over.
    fs::create_directory(root + "/taken");
    EXPECT_FALSE(ReplaceFileAtomically(root + "/taken", "x", 0600));
    EXPECT_TRUE(fs::is_directory(root + "/taken"));
    // The parent folder does not exist, so the write has nowhere to go. Afterwards the root still
    // holds only the folder, so neither failure left a partial file.
    EXPECT_FALSE(ReplaceFileAtomically(root + "/no/such/file", "x", 0600));
    EXPECT_EQ(NamesIn(root), std::set<std::string>{"taken"});
}

TEST_F(ReplaceFile, RemovesOnlyWhatAKilledWriterOfThatFileLeft) {
    for (const char* name : {"file.ini", ".file.ini.a1B2c3", ".file.ini.a1B2c", ".file.ini.a1B2c3d",
                             ".other.ini.a1B2c3", "file.ini.a1B2c3"})
        std::ofstream(root + "/" + name) << "x";
    // A directory with a leftover-shaped name is expected to survive the cleanup.
    fs::create_directory(root + "/.file.ini.Zz9Zz9");
    RemoveLeftReplacements(root + "/file.ini");
    // Only .file.ini.a1B2c3 disappears. The names one character shorter or longer, the one for
    // another target and the one without the leading dot all stay.
    EXPECT_EQ(NamesIn(root), (std::set<std::string>{"file.ini", ".file.ini.a1B2c", ".file.ini.a1B2c3d",
                                                    ".other.ini.a1B2c3", "file.ini.a1B2c3", ".file.ini.Zz9Zz9"}));
}

}  // namespace
