// The cache files when the disk misbehaves: a data folder that cannot be
// written, and a disk that fills up. Either way a write fails without
// touching the file it would have replaced, and everything written before
// still reads back.
//
// Each fault is made two ways: with a small tmpfs of the test's own (as
// root, in a private mount namespace), and without privileges, by lowered
// rights or a file-size limit in a child process. A way the machine does not
// allow is skipped.

#include <signal.h>
#include <sys/resource.h>

#include <vector>

#include "catalogue/CacheFiles.h"
#include "catalogue/CategoryTable.h"
#include "platform/IniStore.h"
#include "tests/reliability/FaultHelpers.h"

namespace {

using namespace reliability;

struct Entry {
    int categoryId;
    int page;
    Text title;
    Text address;
};

Text LabelOf(int categoryId) { return CacheFileBaseName(*FindCategory(categoryId)); }

std::vector<Entry> SeedEntries() {
    return {
        {101, 1, Ansi("让子弹飞"), "http://127.0.0.1:8086/view/1.html"},
        {101, 1, Ansi("a=b [x]"), "http://127.0.0.1:8086/view/2.html"},
        {101, 2, Ansi("唐山大地震"), "http://127.0.0.1:8086/view/3.html"},
        {62, 1, Ansi("越狱"), "http://127.0.0.1:8086/tvshow/4.html"},
    };
}

std::string CheckEntriesRead(const std::string& root, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        if (ReadCacheEntryAt(root, LabelOf(entry.categoryId), entry.page, entry.title) != entry.address)
            return "entry lost: " + AnsiToUtf8(entry.title) + "; ";
    return {};
}

// What a read-only data folder must do: refuse every write, create nothing,
// change nothing, and still answer every lookup.
std::string ExerciseReadOnlyFolder(const std::string& root, const std::vector<Entry>& seeded) {
    const std::string folder = DataDirectoryOf(root);
    const auto before = Snapshot(folder);
    std::string problems;

    const std::string movieFile = CacheFilePathOf(root, LabelOf(101));
    if (WriteProfileString(movieFile, "P1", Ansi("新片"), "http://x/"))
        problems += "a write into a read-only folder reported success; ";
    WriteCacheEntryAt(root, 101, 1, seeded[0].title, "http://changed/");
    WriteCacheEntryAt(root, 101, 3, Ansi("新片"), "http://x/");
    WriteCacheEntryAt(root, 36, 1, Ansi("新剧"), "http://x/");
    PrepareDataDirectoryAt(root);

    problems += CheckEntriesRead(root, seeded);
    if (Snapshot(folder) != before)
        problems += "the folder's files changed; ";
    return problems;
}

void SeedCache(const std::string& root, const std::vector<Entry>& entries) {
    PrepareDataDirectoryAt(root);
    for (const Entry& entry : entries)
        WriteCacheEntryAt(root, entry.categoryId, entry.page, entry.title, entry.address);
    // One file is missing, so the preparation would have to create it.
    fs::remove(CacheFilePathOf(root, LabelOf(36)));
}

TEST(ReadOnlyDataFolder, ReadOnlyMountRefusesWritesAndKeepsEveryEntry) {
    ScratchFolder scratch;
    if (!scratch.MountTmpfs(1 << 20))
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    const std::vector<Entry> seeded = SeedEntries();
    SeedCache(scratch.path(), seeded);
    ASSERT_EQ(CheckEntriesRead(scratch.path(), seeded), "");
    ASSERT_TRUE(scratch.RemountReadOnly());

    EXPECT_EQ(ExerciseReadOnlyFolder(scratch.path(), seeded), "");
}

TEST(ReadOnlyDataFolder, FolderWithoutWriteRightsRefusesWritesAndKeepsEveryEntry) {
    ScratchFolder scratch;
    const std::vector<Entry> seeded = SeedEntries();
    SeedCache(scratch.path(), seeded);
    const std::string folder = DataDirectoryOf(scratch.path());
    for (const auto& entry : fs::directory_iterator(folder))
        ::chmod(entry.path().c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    // The program makes its folders its user's alone; the user the check
    // runs as below stands in for that user.
    ::chmod(fs::path(folder).parent_path().c_str(), 0555);

    const std::string result = RunInChild([&] {
        // Root may write anywhere; the check runs with the rights of nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("could not drop root's rights");
        return ExerciseReadOnlyFolder(scratch.path(), seeded);
    });
    EXPECT_EQ(result, "");
}

// Writes ever more titles into one cache file until a write fails. The
// failing write must leave the file byte for byte as it was, leave no
// temporary file behind, and lose no earlier title. `makeRoom` then frees
// space; the next write must succeed again.
std::string FillUntilWriteFails(const std::string& root, const std::function<void()>& makeRoom) {
    PrepareDataDirectoryAt(root);
    const std::string folder = DataDirectoryOf(root);
    const std::string file = CacheFilePathOf(root, LabelOf(101));
    const Text padding(40, 'x');
    std::vector<Entry> written;
    for (int i = 0; i < 100000; ++i) {
        const Entry entry{101, 1, Ansi("标题") + NumberToText(i),
                          "http://127.0.0.1:8086/view/" + NumberToText(i) + ".html?" + padding};
        const std::string before = ReadBytes(file);
        if (WriteProfileString(file, CacheSectionName(entry.page), entry.title, entry.address)) {
            written.push_back(entry);
            continue;
        }
        std::string problems;
        if (written.empty())
            problems += "not even the first write succeeded; ";
        if (ReadBytes(file) != before)
            problems += "the failed write changed the file; ";
        // The silent writer fails the same way.
        WriteCacheEntryAt(root, 101, 1, entry.title, entry.address);
        if (ReadBytes(file) != before)
            problems += "the failed silent write changed the file; ";
        for (const auto& [name, bytes] : Snapshot(folder))
            if (name.starts_with("."))
                problems += "temporary file left behind: " + name + "; ";
        problems += CheckEntriesRead(root, written);

        makeRoom();
        WriteCacheEntryAt(root, entry.categoryId, entry.page, entry.title, entry.address);
        written.push_back(entry);
        problems += CheckEntriesRead(root, written);
        return problems;
    }
    return "the disk never filled up";
}

TEST(FullDisk, FullTmpfsFailsTheWriteAndKeepsTheOldFile) {
    ScratchFolder scratch;
    if (!scratch.MountTmpfs(64 * 1024))
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    // Something else on the disk that can be given up once it is full.
    const std::string filler = scratch.path() + "/filler";
    const std::string someBytes(16 * 1024, 'f');
    std::FILE* out = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(someBytes.data(), 1, someBytes.size(), out);
    std::fclose(out);
    EXPECT_EQ(FillUntilWriteFails(scratch.path(), [&] { fs::remove(filler); }), "");
}

TEST(FullDisk, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
    ScratchFolder scratch;
    const std::string result = RunInChild([&] {
        // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 8 * 1024;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("could not set a file size limit");
        return FillUntilWriteFails(scratch.path(), [&] {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    });
    EXPECT_EQ(result, "");
}

}  // namespace
