/*
 * Tests use marks and the serving record, both kept in a per-port folder under a private runtime
 * folder. A mark counts while its holder's process lives. The test holds a mark, moves it and
 * releases it. A forked child then holds one until killed, to show that a dead holder's file stops
 * counting and is cleared at the next check. The serving record stores one process number, only
 * that number clears it, and any malformed text reads as none.
 */
#include "platform/UseMarks.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class UseMarksTest : public ::testing::Test {
protected:
    void SetUp() override { fs::permissions(runtime_.Folder(), fs::perms::owner_all); }

    size_t EntriesIn(const std::string& folder) const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().filename().string().rfind("use-", 0) == 0 ? 1 : 0;
        return count;
    }

    TempHomeVariable runtime_{"XDG_RUNTIME_DIR"};
};

// A process that holds a mark until it is killed, however it ends.
pid_t HoldMarkInChild(const std::string& folder) {
    int ready[2];
    // The pipe lets the parent wait until the child really holds the mark before returning its
    // pid.
    if (::pipe(ready) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        // In the child, the mark is held, y or n is reported, and pause sleeps until a signal
        // arrives. _exit then skips the inherited atexit handlers.
        UseMark mark = HoldUseMark(folder);
        const char said = mark.Held() ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        ::pause();
        ::_exit(0);
    }
    char said = 0;
    (void)!::read(ready[0], &said, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // Returns 0 if the pipe failed, if the child could not hold the mark, or if nothing was read.
    return said == 'y' ? child : 0;
}

TEST_F(UseMarksTest, MarksCountWhileTheirHoldersLiveAndNoLonger) {
    const std::string folder = BundledSiteUseFolder(8086);
    // The port number ends the folder's name directly under the runtime folder.
    ASSERT_EQ(folder, (runtime_.Folder() / "mochuan-site-8086").string());
    EXPECT_FALSE(IsAnyUseMarkHeld(folder));

    UseMark mine = HoldUseMark(folder);
    ASSERT_TRUE(mine.Held());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(IsAnyUseMarkHeld(folder));
    // Moving the mark keeps it held, and Release on the new owner ends it and removes its file.
    UseMark moved = std::move(mine);
    EXPECT_TRUE(IsAnyUseMarkHeld(folder));
    moved.Release();
    EXPECT_FALSE(IsAnyUseMarkHeld(folder));
    EXPECT_EQ(EntriesIn(folder), 0u);

    // Killed, a holder leaves its file behind: unlocked, it counts for
    // nothing and goes at the next look.
    const pid_t holder = HoldMarkInChild(folder);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(IsAnyUseMarkHeld(folder));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(EntriesIn(folder), 1u);
    EXPECT_FALSE(IsAnyUseMarkHeld(folder));
    EXPECT_EQ(EntriesIn(folder), 0u);
}

TEST_F(UseMarksTest, TheServingRecordNamesOneLiveProcessOrNone) {
    const std::string folder = BundledSiteUseFolder(9000);
    EXPECT_EQ(RecordedServingProcess(folder), 0);
    ASSERT_TRUE(RecordServingProcess(folder, 4321));
    EXPECT_EQ(RecordedServingProcess(folder), 4321);
    // The record is readable and writable by its owner only.
    EXPECT_EQ(fs::status(folder + "/serving").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Only the process named takes the record away.
    ForgetServingProcess(folder, 1234);
    EXPECT_EQ(RecordedServingProcess(folder), 4321);
    ForgetServingProcess(folder, 4321);
    EXPECT_EQ(RecordedServingProcess(folder), 0);

    // Every text here reads as no process: empty, a bare line end, no line end, negative, zero,
    // not a number, a number too large, and a trailing space.
    for (const char* text : {"", "\n", "12", "-5\n", "0\n", "x\n", "99999999999\n", "12 \n"}) {
        std::ofstream(folder + "/serving", std::ios::trunc) << text;
        EXPECT_EQ(RecordedServingProcess(folder), 0) << '"' << text << '"';
    }
    // Port 0, and 65536 just past the largest port, both yield an empty string.
    EXPECT_EQ(BundledSiteUseFolder(0), "");
    EXPECT_EQ(BundledSiteUseFolder(65536), "");
}

}  // namespace
