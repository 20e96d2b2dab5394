/*
 * Runs each way of opening something on the desktop against an opener script that fails or an
 * opener path that does not exist. For each case it checks that the user gets exactly one message
 * box giving the address, folder or file to open by hand. Boxes are answered Ok and collected
 * through TakeMessageBoxCalls. A second script appends each argument it receives to a file, so the
 * test can see which targets reached the opener.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gui/MessageBox.h"
#include "platform/gui/Shell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

namespace {

// The desktop cannot open what it was given: the user is told what to open
// by hand, whether the opener is missing or fails.
TEST(ShellTest, OpenerThatFailsIsReportedWithTheAddressOrFolder) {
    const std::filesystem::path folder = MakeTempFolder("shell-test");
    ASSERT_FALSE(folder.empty());
    const std::filesystem::path failing = folder / "opener";
    // The script always exits with status 4, so the opener starts and then fails.
    std::ofstream(failing) << "#!/bin/sh\nexit 4\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    SetMessageBoxAnswerForTesting(MessageAnswer::Ok);
    // Clears any calls already recorded, so each case sees only its own box.
    TakeMessageBoxCalls();

    enum Kind { Address, Folder, Video };
    struct Case {
        std::string opener;
        Kind kind;
        std::string target;
        std::string shownUtf8;
    };
    const std::string downloads = (folder / "下载").string();
    const std::string address = "http://127.0.0.1/files/setup.exe";
    // A file the site named so the opener would run it is never handed over.
    const std::string launcher = downloads + "/第01集.desktop";
    const std::string video = downloads + "/第01集.MP4";
    const std::string counting = (folder / "counting").string();
    // This opener appends its first argument to "opened" before failing, which shows afterwards
    // which targets it was handed.
    std::ofstream(counting) << "#!/bin/sh\necho \"$1\" >>'" << (folder / "opened").string() << "'\nexit 4\n";
    std::filesystem::permissions(counting, std::filesystem::perms::owner_all);
    const Case cases[] = {
        {failing.string(), Address, address, "无法打开网址，请手动打开：\r\n" + address},
        {failing.string(), Folder, downloads, "无法打开文件夹，请手动打开：\r\n" + downloads},
        {(folder / "missing").string(), Address, address, "无法打开网址，请手动打开：\r\n" + address},
        {counting, Video, video, "无法打开文件，请手动打开：\r\n" + video},
        {counting, Video, launcher, "无法打开文件，请手动打开：\r\n" + launcher},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownUtf8 + " by " + c.opener);
        SetDesktopOpenerForTesting(c.opener);
        if (c.kind == Folder)
            OpenFolderWithShell(c.target);
        else if (c.kind == Video)
            OpenVideoWithShell(c.target);
        else
            OpenWithShell(c.target);
        std::vector<MessageBoxCall> shown;
        // The box may appear after the open call has returned, so calls are polled until one
        // arrives.
        EXPECT_TRUE(WaitUntil([&] {
            shown = TakeMessageBoxCalls();
            return !shown.empty();
        }));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(shown[0].text), c.shownUtf8);
    }
    // The video went to the opener; the launcher never did.
    std::ifstream opened(folder / "opened");
    const std::string handed((std::istreambuf_iterator<char>(opened)), std::istreambuf_iterator<char>());
    EXPECT_EQ(handed, video + "\n");
    // Undoes the overrides set above so later tests do not inherit them.
    SetDesktopOpenerForTesting({});
    SetMessageBoxAnswerForTesting(std::nullopt);
    std::filesystem::remove_all(folder);
}

}  // namespace
