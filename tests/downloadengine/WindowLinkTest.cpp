/*
 * Tests the hand-off link to the download window by pointing MOCHUAN_DOWNLOAD_WINDOW at a shell
 * script that appends one line per start to a file, so counting lines counts window starts. The
 * fixture moves XDG_DATA_HOME under the temporary root, restores it in TearDown, and gives
 * XDG_RUNTIME_DIR a folder of its own. One test checks that a burst of hand-offs starts a single
 * window until the start note is forgotten or grows a few seconds old. The other checks that a
 * background resume starts a window only when the store holds something unfinished.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "downloadengine/DownloadStore.h"
#include "downloadengine/WindowLink.h"
#include "platform/SingleInstance.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

namespace fs = std::filesystem;

namespace {

class WindowLinkTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (const char* home = std::getenv("XDG_DATA_HOME"))
            dataHome_ = home;
        // Data kept under XDG_DATA_HOME, such as the store at DownloadStorePath, lands inside the
        // temporary folder rather than the user's own.
        setenv("XDG_DATA_HOME", (fs::path(root) / "data").c_str(), 1);
        // The runtime folder is made owner-only (0700), the way per-user runtime folders normally
        // are.
        fs::permissions(runtime_.Folder(), fs::perms::owner_all);
        // Stands for a window still loading: it records its start and never
        // takes the lock.
        starts_ = fs::path(root) / "starts";
        const fs::path program = fs::path(root) / "window";
        // The script never takes the window's lock, so it looks like a window still loading. Each
        // run appends "started" and its arguments, for example "started --background".
        std::ofstream(program) << "#!/bin/sh\necho started \"$@\" >> '" << starts_.string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        setenv("MOCHUAN_DOWNLOAD_WINDOW", program.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("MOCHUAN_DOWNLOAD_WINDOW");
        // An empty saved value means the variable was unset before, so it is removed again instead
        // of being set to "".
        if (dataHome_.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        TempFolderTest::TearDown();
    }

    std::size_t Starts() const {
        const std::string text = ReadWholeFile(starts_);
        // One start writes exactly one line, so three starts give three newlines.
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    fs::path starts_;
    std::string dataHome_;
    TempHomeVariable runtime_{"XDG_RUNTIME_DIR"};
};

TEST_F(WindowLinkTest, ARunOfHandOffsStartsOneWindowUntilItTakesItsLock) {
    for (int call = 0; call < 5; ++call)
        NotifyDownloadWindow();
    ASSERT_TRUE(WaitUntil([&] { return Starts() >= 1; }));
    // Waits past the first start so that any late start caused by the other four calls would also
    // be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Starts(), 1u);

    // Once that window was up (and has ended), the next hand-off starts one.
    ForgetDownloadWindowStart();
    NotifyDownloadWindow();
    EXPECT_TRUE(WaitUntil([&] { return Starts() == 2; }));

    // A window that never came up is started again after a few seconds.
    const fs::path noted = InstancePath(DownloadWindowInstanceName(), ".starting");
    ASSERT_TRUE(fs::exists(noted));
    // Moves the start note 10 seconds into the past so it reads as a window that never came up.
    fs::last_write_time(noted, fs::last_write_time(noted) - std::chrono::seconds(10));
    NotifyDownloadWindow();
    EXPECT_TRUE(WaitUntil([&] { return Starts() == 3; }));
}

TEST_F(WindowLinkTest, TheProgramsStartResumesUnfinishedDownloadsInTheBackground) {
    // Nothing ever handed over: nothing starts, and no store is made.
    ResumeDownloadsInBackground();
    EXPECT_FALSE(fs::exists(DownloadStorePath()));

    const auto store = DownloadStore::Open(DownloadStorePath());
    ASSERT_TRUE(store);
    const HandOffResult handed = store->HandOver({"http://s/file/1.mp4", "某剧", "第1集", "", "", root + "/下载", 4},
                                                 1000);
    DownloadRecord record = *store->Find(handed.id);
    record.state = DownloadState::Complete;
    store->Save(record);
    ResumeDownloadsInBackground();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Starts(), 0u) << "only finished downloads: nothing to go on with";

    record.state = DownloadState::Paused;
    store->Save(record);
    store->HandOver({"http://s/file/2.mp4", "某剧", "第2集", "", "", root + "/下载", 4}, 1000);
    ResumeDownloadsInBackground();
    ASSERT_TRUE(WaitUntil([&] { return Starts() == 1; }));
    EXPECT_EQ(ReadWholeFile(starts_), "started --background\n");
}

}  // namespace
