#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
    std::ofstream(failing) << "#!/bin/sh\nexit 4\n";
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    SetMessageBoxAnswerForTesting(MessageAnswer::Ok);
    TakeMessageBoxCalls();

    struct Case {
        std::string opener;
        bool folder;
        std::string shownUtf8;
    };
    const std::string downloads = (folder / "下载").string();
    const Case cases[] = {
        {failing.string(), false, "无法打开网址，请手动打开：\r\nhttp://127.0.0.1/files/setup.exe"},
        {failing.string(), true, "无法打开文件夹，请手动打开：\r\n" + downloads},
        {(folder / "missing").string(), false, "无法打开网址，请手动打开：\r\nhttp://127.0.0.1/files/setup.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownUtf8 + " by " + c.opener);
        SetDesktopOpenerForTesting(c.opener);
        if (c.folder)
            OpenFolderWithShell(downloads);
        else
            OpenWithShell("http://127.0.0.1/files/setup.exe");
        std::vector<MessageBoxCall> shown;
        EXPECT_TRUE(WaitUntil([&] {
            shown = TakeMessageBoxCalls();
            return !shown.empty();
        }));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(shown[0].text), c.shownUtf8);
    }
    SetDesktopOpenerForTesting({});
    SetMessageBoxAnswerForTesting(std::nullopt);
    std::filesystem::remove_all(folder);
}

}  // namespace
