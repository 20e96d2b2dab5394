// The store of record: hand-offs, history, its files' modes, and the side
// files of the previous release taken over.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "downloadengine/DownloadStore.h"
#include "downloadengine/SideFiles.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class DownloadStoreTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        downloads_ = root + "/下载";
        store_ = DownloadStore::Open(root + "/data/墨川手机视频/downloads.sqlite");
        ASSERT_TRUE(store_);
    }
    HandOffResult Hand(const std::string& address, const std::string& item, const std::string& title = "某剧") {
        HandOffAsk ask;
        ask.address = address;
        ask.title = title;
        ask.item = item;
        ask.downloadFolder = downloads_;
        return store_->HandOver(ask, ++now_);
    }
    std::string Title() const { return downloads_ + "/墨川手机视频/某剧"; }
    void Finish(std::int64_t id, const std::string& bytes) {
        DownloadRecord record = *store_->Find(id);
        fs::create_directories(record.folder);
        std::ofstream(record.Path()) << bytes;
        record.state = DownloadState::Complete;
        record.totalBytes = record.doneBytes = static_cast<std::int64_t>(bytes.size());
        ASSERT_TRUE(store_->Save(record));
    }

    std::string downloads_;
    std::unique_ptr<DownloadStore> store_;
    std::int64_t now_ = 1000;
};

TEST_F(DownloadStoreTest, TheSameAddressIsOneDownloadAndAFinishedOneIsNeverFetchedAgain) {
    const HandOffResult first = Hand("HTTP://s/file/1.mp4", "第01集");
    ASSERT_EQ(first.outcome, HandOffOutcome::Added);
    EXPECT_EQ(Hand("http://s/file/1.mp4", "第01集").outcome, HandOffOutcome::AlreadyQueued);
    DownloadRecord record = *store_->Find(first.id);
    EXPECT_EQ(record.address, "http://s/file/1.mp4");
    EXPECT_EQ(record.Path(), Title() + "/第01集.mp4");
    EXPECT_EQ(record.format, "mp4");
    EXPECT_EQ(store_->Records().size(), 1u);

    // Finished, its file at its size: nothing is fetched, the row is shown.
    Finish(first.id, "video");
    const HandOffResult again = Hand("http://s/file/1.mp4", "第01集");
    EXPECT_EQ(again.outcome, HandOffOutcome::AlreadyDownloaded);
    EXPECT_GT(store_->Find(first.id)->handedAgainAt, 0);
    EXPECT_EQ(store_->Find(first.id)->state, DownloadState::Complete);
    // Its file gone: fetched again under the same name.
    fs::remove(Title() + "/第01集.mp4");
    EXPECT_EQ(Hand("http://s/file/1.mp4", "第01集").outcome, HandOffOutcome::Again);
    record = *store_->Find(first.id);
    EXPECT_EQ(record.state, DownloadState::Waiting);
    EXPECT_EQ(record.name, "第01集.mp4");

    // A failed or paused one goes on in its own file.
    for (const DownloadState state : {DownloadState::Failed, DownloadState::Paused}) {
        record.state = state;
        record.reason = "x";
        ASSERT_TRUE(store_->Save(record));
        EXPECT_EQ(Hand("http://s/file/1.mp4", "第01集").outcome, HandOffOutcome::Again);
        EXPECT_EQ(store_->Find(first.id)->state, DownloadState::Waiting);
        EXPECT_EQ(store_->Find(first.id)->name, "第01集.mp4");
    }
}

// 删除任务 and 清除已完成 on a finished download keep its file: its record
// stays, off the list, so the address handed over again fetches nothing and
// makes no ".1" copy beside it.
TEST_F(DownloadStoreTest, AFinishedDownloadTakenOffTheListIsKnownWhenHandedOverAgain) {
    const HandOffResult first = Hand("http://s/file/1.mp4", "第01集");
    EXPECT_FALSE(store_->Dismiss(first.id));  // only finished ones
    Finish(first.id, "video");
    ASSERT_TRUE(store_->Dismiss(first.id));
    EXPECT_TRUE(store_->Records().empty());
    // Its file's name stays claimed by it.
    EXPECT_EQ(store_->Find(Hand("http://s/other/1.mp4", "第01集").id)->name, "第01集.1.mp4");

    const HandOffResult again = Hand("http://s/file/1.mp4", "第01集");
    EXPECT_EQ(again.outcome, HandOffOutcome::AlreadyDownloaded);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(store_->Records().size(), 2u);

    // Taken off again and its file gone meanwhile: fetched again, same name.
    ASSERT_TRUE(store_->Dismiss(first.id));
    fs::remove(Title() + "/第01集.mp4");
    EXPECT_EQ(Hand("http://s/file/1.mp4", "第01集").outcome, HandOffOutcome::Again);
    EXPECT_EQ(store_->Find(first.id)->name, "第01集.mp4");
    EXPECT_EQ(store_->Records().size(), 2u);
}

// A store the previous release made keeps its downloads and gains the mark.
TEST_F(DownloadStoreTest, AStoreOfThePreviousReleaseIsBroughtUpToDate) {
    const std::string path = root + "/old.sqlite";
    {
        const std::unique_ptr<DownloadStore> made = DownloadStore::Open(path);
        ASSERT_TRUE(made);
        HandOffAsk ask{"http://s/a/1.mp4", "某剧", "第01集", "", "", downloads_, 4};
        ASSERT_EQ(made->HandOver(ask, 5).outcome, HandOffOutcome::Added);
    }
    // Back to the first version's table, as that release wrote it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const int dropped = sqlite3_exec(db, "ALTER TABLE downloads DROP COLUMN dismissed; PRAGMA user_version=1;", nullptr,
                                     nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(dropped, SQLITE_OK);
    const std::unique_ptr<DownloadStore> store = DownloadStore::Open(path);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Records().size(), 1u);
    DownloadRecord record = store->Records()[0];
    record.state = DownloadState::Complete;
    ASSERT_TRUE(store->Save(record));
    EXPECT_TRUE(store->Dismiss(record.id));
}

TEST_F(DownloadStoreTest, ANewDownloadGetsAFreeNameOfItsOwn) {
    fs::create_directories(Title());
    std::ofstream(Title() + "/第01集.mp4") << "the user's own file";
    const struct {
        const char* address;
        const char* item;
        const char* name;
    } cases[] = {
        {"http://s/a/1.mp4", "第01集", "第01集.1.mp4"},  // a file lies there
        {"http://s/b/1.mp4", "第01集", "第01集.2.mp4"},  // another download claims .1
        {"http://s/c/第02集.mp4", "", "第02集.mp4"},     // no item: the address's name
        {"http://s/d/", "\u202E", "未命名视频"},         // neither: the fixed name
        {"http://s/e/x.3gp?y=1", "...", "x.3gp"},        // an item of nothing but dots
        {"http://s/f/", " ", "未命名视频.1"},
    };
    for (const auto& c : cases) {
        const HandOffResult result = Hand(c.address, c.item);
        ASSERT_EQ(result.outcome, HandOffOutcome::Added) << c.address;
        EXPECT_EQ(store_->Find(result.id)->name, c.name) << c.address;
    }
    // A title folder that is a symbolic link is refused.
    fs::create_directory_symlink(root, downloads_ + "/墨川手机视频/链接剧");
    const HandOffResult linked = Hand("http://s/g/1.mp4", "第01集", "链接剧");
    EXPECT_EQ(linked.outcome, HandOffOutcome::Refused);
    EXPECT_NE(linked.error.find("符号链接"), std::string::npos);
}

TEST_F(DownloadStoreTest, TheStoreIsPrivateAndSeenByAnotherConnection) {
    Hand("http://s/a/1.mp4", "第01集");
    const std::string path = root + "/data/墨川手机视频/downloads.sqlite";
    struct stat info {};
    ASSERT_EQ(::stat((root + "/data/墨川手机视频").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    const std::unique_ptr<DownloadStore> other = DownloadStore::Open(path);
    ASSERT_TRUE(other);
    const std::int64_t version = store_->DataVersion();
    EXPECT_EQ(other->Records().size(), 1u);
    HandOffAsk ask{"http://s/b/1.mp4", "某剧", "第02集", "", "", downloads_, 4};
    ASSERT_EQ(other->HandOver(ask, 5).outcome, HandOffOutcome::Added);
    EXPECT_NE(store_->DataVersion(), version);
    EXPECT_EQ(store_->Records().size(), 2u);

    // A file that is no store of ours is not taken for one.
    std::ofstream(root + "/junk.sqlite") << "not a database at all, just words";
    EXPECT_FALSE(DownloadStore::Open(root + "/junk.sqlite"));
}

TEST_F(DownloadStoreTest, TheSideFilesOfThePreviousReleaseAreTakenOverOnce) {
    const std::string engine = root + "/data/墨川手机视频/aria2";
    fs::create_directories(engine);
    fs::create_directories(Title());
    // Finished (no control file), unfinished (one beside it), removed (no file).
    std::ofstream(Title() + "/第01集.mp4") << "done";
    std::ofstream(Title() + "/第02集.mp4") << "part";
    std::ofstream(Title() + "/第02集.mp4.aria2") << "control";
    std::ofstream(engine + "/tasks") << "00000000000000a1\t" << Title() << "/第01集.mp4\n"
                                     << "00000000000000a2\t" << Title() << "/第02集.mp4\n"
                                     << "00000000000000a3\t" << Title() << "/第03集.mp4\n";
    std::ofstream(engine + "/addresses") << "00000000000000a1 http://s/1.mp4\n00000000000000a2 http://s/2.mp4\n"
                                            "00000000000000a3 http://s/3.mp4\n";
    std::ofstream(engine + "/pending") << R"({"address":"http://s/4.mp4","folder":")" << Title()
                                       << R"(","name":"第04集.mp4","referer":"http://s/down/1"})"
                                       << "\n"
                                       << R"({"address":"http://s/9.mp4","folder":"/etc","name":"passwd"})"
                                       << "\n";
    std::ofstream(engine + "/unsaved") << "1700000000.5 4242 "
                                       << R"({"address":"http://s/5.mp4","folder":")" << Title()
                                       << R"(","name":"第05集.mp4"})"
                                       << "\n";
    std::ofstream(engine + "/session") << "http://s/6.mp4\n gid=00000000000000a6\n dir=" << Title()
                                       << "\n out=第06集.mp4\n pause=true\n auto-file-renaming=true\n"
                                       << "http://s/7.mp4\n dir=/tmp\n out=x.desktop\n";

    EXPECT_EQ(TakeOverSideFiles(*store_, engine, downloads_, 77), 5);
    std::map<std::string, DownloadRecord> byAddress;
    for (const DownloadRecord& record : store_->Records())
        byAddress[record.address] = record;
    ASSERT_EQ(byAddress.size(), 5u);
    EXPECT_EQ(byAddress["http://s/1.mp4"].state, DownloadState::Complete);
    EXPECT_EQ(byAddress["http://s/1.mp4"].totalBytes, 4);
    EXPECT_EQ(byAddress["http://s/2.mp4"].state, DownloadState::Waiting);
    EXPECT_EQ(byAddress["http://s/2.mp4"].gid, "00000000000000a2");
    EXPECT_EQ(byAddress["http://s/4.mp4"].referer, "http://s/down/1");
    EXPECT_EQ(byAddress["http://s/4.mp4"].title, "某剧");
    EXPECT_EQ(byAddress["http://s/5.mp4"].name, "第05集.mp4");
    EXPECT_EQ(byAddress["http://s/6.mp4"].state, DownloadState::Paused);
    for (const char* name : {"tasks", "addresses", "pending", "unsaved", "session"}) {
        EXPECT_FALSE(fs::exists(engine + "/" + name)) << name;
        EXPECT_TRUE(fs::exists(engine + "/" + name + ".taken-over")) << name;
    }
    // Once: nothing is taken over a second time, and aria2's own session of
    // this release stays aria2's.
    std::ofstream(engine + "/session") << "http://s/8.mp4\n dir=" << Title() << "\n out=第08集.mp4\n";
    EXPECT_EQ(TakeOverSideFiles(*store_, engine, downloads_, 78), 0);
    EXPECT_EQ(store_->Records().size(), 5u);
    EXPECT_TRUE(fs::exists(engine + "/session"));
}

}  // namespace
