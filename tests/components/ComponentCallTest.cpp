// A component call as the program makes it: the hand-off lands in the store
// in one transaction and the call returns, whatever aria2 is doing; it never
// speaks to aria2 itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "components/ComponentCall.h"
#include "downloadengine/DownloadStore.h"
#include "tests/support/TempFolder.h"

namespace {

class ComponentCallTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // All per-user data and config paths point into the temporary folder, and the user-dirs
        // file names root/下载 as the download folder, which the record paths below start with.
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);
        std::filesystem::create_directories(root + "/config");
        std::ofstream(root + "/config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << root << "/下载\"\n";
    }
    void TearDown() override {
        // Every variable a test here sets is removed, so none carries over into later tests in the
        // same process.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "MOCHUAN_DOWNLOAD_WINDOW", "MOCHUAN_TITLE",
                                 "MOCHUAN_ITEM_NAME", "MOCHUAN_REFERER"})
            unsetenv(name);
        TempFolderTest::TearDown();
    }
};

TEST_F(ComponentCallTest, AHandOffIsWrittenToTheStoreWithItsContext) {
    setenv("MOCHUAN_TITLE", "某剧", 1);
    setenv("MOCHUAN_ITEM_NAME", "第01集", 1);
    setenv("MOCHUAN_REFERER", "http://s/down/1/mp4", 1);
    // "http://s/a.mp4" as a Thunder link: AA + address + ZZ in Base64.
    const struct {
        ComponentKind kind;
        std::vector<std::string> args;
        int status;
    } calls[] = {
        {ComponentKind::FlashGet, {"AddUrl", "http://s/file/1.mp4", "", "http://s/file/1.mp4"}, 0},
        {ComponentKind::FlashGet, {"AddUrl", "http://s/file/1.mp4", "", "http://s/file/1.mp4"}, 0},
        {ComponentKind::Thunder, {"AddTask", "thunder://QUFodHRwOi8vcy9hLm1wNFpa"}, 0},
        {ComponentKind::Thunder, {"CommitTasks"}, 0},
        {ComponentKind::FlashGet, {"AddUrl", "-o /etc/passwd"}, 1},
        {ComponentKind::Thunder, {"AddTask", "thunder://not base64"}, 1},
        {ComponentKind::FlashGet, {"Shutdown"}, 2},
    };
    for (const auto& call : calls)
        EXPECT_EQ(RunDownloadComponent(call.kind, call.args), call.status) << call.args[0];

    // The store is opened only after every call has returned, so it shows what they committed.
    const auto store = DownloadStore::Open(DownloadStorePath());
    ASSERT_TRUE(store);
    const std::vector<DownloadRecord> records = store->Records();
    ASSERT_EQ(records.size(), 2u) << "the same address twice is one download";
    // The path joins the download folder, a fixed program folder, MOCHUAN_TITLE and
    // MOCHUAN_ITEM_NAME, and takes .mp4 from the address.
    EXPECT_EQ(records[0].Path(), root + "/下载/墨川手机视频/某剧/第01集.mp4");
    EXPECT_EQ(records[0].referer, "http://s/down/1/mp4");
    EXPECT_EQ(records[0].state, DownloadState::Waiting);
    EXPECT_EQ(records[1].address, "http://s/a.mp4");
    // Both hand-offs carry the same item name, so the second gets .1 before its extension.
    EXPECT_EQ(records[1].name, "第01集.1.mp4") << "another download claims the name";
}

}  // namespace
