/*
 * Checks the per-category cache files: how paths and section names come from a root folder and a
 * label, that preparing the data folder creates one empty file per table row and spares what is
 * already there, and that entries written under a category id and page are read back by label,
 * page and title. Each test runs in a fresh temporary root from TempFolderTest, so files from one
 * test never reach another.
 */
#include "catalogue/CacheFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "catalogue/CategoryTable.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds the 73 expected file names in table order: the bare movie file, 35 movie labels, the bare
// series file, then 36 series labels, each prefixed by its group and ending in ".ini".
std::vector<std::string> ExpectedFileNames() {
    const char* movies[] = {"动作", "喜剧", "爱情", "科幻", "恐怖",   "战争", "剧情", "惊悚", "魔幻",
                            "灾难", "动画", "犯罪", "记录", "微电影", "2011", "2010", "2009", "2008",
                            "2007", "2006", "2005", "2004", "2003",   "更早", "港台", "欧美", "日韩",
                            "大陆", "其他", "国语", "英语", "韩语",   "日语", "粤语", "泰语"};
    const char* series[] = {"偶像", "都市", "爱情", "家庭", "历史", "古装", "武侠", "神话", "谍战",
                            "警匪", "军事", "悬疑", "剧情", "动作", "喜剧", "2011", "2010", "2009",
                            "2008", "2007", "2006", "2005", "2004", "2003", "更早", "港台", "美剧",
                            "韩剧", "大陆", "其他", "国语", "英语", "韩语", "日语", "粤语", "泰语"};
    std::vector<std::string> names{"电影.ini"};
    for (const char* label : movies)
        names.push_back(std::string("电影") + label + ".ini");
    names.push_back("电视剧.ini");
    for (const char* label : series)
        names.push_back(std::string("电视剧") + label + ".ini");
    return names;
}

using CacheFilesTest = TempFolderTest;

TEST_F(CacheFilesTest, PathsFollowTheCategoryNames) {
    EXPECT_EQ(DataDirectoryOf("/data"), "/data/墨川手机视频/数据");
    EXPECT_EQ(CacheFilePathOf("/data", Ansi("电视剧美剧")), "/data/墨川手机视频/数据/电视剧美剧.ini");
    // Page numbers become section names with a "P" prefix, so page 12 is section [P12].
    EXPECT_EQ(CacheSectionName(12), "P12");
    // The creation order is the table's order.
    const std::vector<std::string> expected = ExpectedFileNames();
    ASSERT_EQ(CategoryTable().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(CacheFilePathOf("", CacheFileBaseName(CategoryTable()[i])), "/墨川手机视频/数据/" + expected[i]);
    // Names that are empty, only dots, or hold a separator give an empty path.
    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_EQ(CacheFilePathOf("/data", bad), "") << bad;
}

TEST_F(CacheFilesTest, PreparationMakesEveryMissingFileEmptyAndTouchesNothingElse) {
    const std::string folder = DataDirectoryOf(root);
    PrepareDataDirectoryAt(root);

    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        found.insert(entry.path().filename().string());
        EXPECT_TRUE(entry.is_regular_file());
        // Every created file is zero bytes, and nothing but the 73 cache files appears.
        EXPECT_EQ(entry.file_size(), 0u) << entry.path();
    }
    const std::vector<std::string> expected = ExpectedFileNames();
    EXPECT_EQ(found, std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_TRUE(found.count("电影微电影.ini"));

    // A second run leaves written files, and a folder in a file's place, alone.
    const std::string written = folder + "/电影动作.ini";
    std::ofstream(written, std::ios::binary) << "[P1]\r\nx=y\r\n";
    fs::remove(folder + "/电影喜剧.ini");
    fs::create_directory(folder + "/电影喜剧.ini");
    PrepareDataDirectoryAt(root);
    EXPECT_EQ(ReadWholeFile(written), "[P1]\r\nx=y\r\n");
    EXPECT_TRUE(fs::is_directory(folder + "/电影喜剧.ini"));
    // 73 entries remain: the written file, the folder standing where a file was, and the 71
    // untouched empty files, so preparation neither recreated nor replaced any of them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 73);
}

TEST_F(CacheFilesTest, EntriesAreFoundAgainByLabelAndPage) {
    const struct {
        int id;
        const char* label;
        int page;
        const char* title;
        const char* address;
    } cases[] = {
        {1, "电影动作", 2, "英雄本色", "http://site/movie/1.html"},
        {62, "电视剧美剧", 1, "越狱 第一季", "http://site/tv/62.html"},
        {101, "电影", 1, "A=B", "http://site/movie/ab.html"},
        {102, "电视剧", 3, "", "http://site/tv/empty.html"},
    };
    PrepareDataDirectoryAt(root);
    for (const auto& c : cases)
        WriteCacheEntryAt(root, c.id, c.page, Ansi(c.title), c.address);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Text expected = c.title[0] == '\0' ? "" : c.address;  // an empty key never matches
        EXPECT_EQ(ReadCacheEntryAt(root, Ansi(c.label), c.page, Ansi(c.title)), expected);
        // The next page is a different section, so the same title there finds nothing.
        EXPECT_EQ(ReadCacheEntryAt(root, Ansi(c.label), c.page + 1, Ansi(c.title)), "");
    }
    // Entries are stored as a "[P<page>]" header and key=value lines with CRLF breaks, in the ANSI
    // encoding.
    EXPECT_EQ(ReadWholeFile(DataDirectoryOf(root) + "/电影动作.ini"),
              Ansi("[P2]\r\n英雄本色=http://site/movie/1.html\r\n"));

    // A group label names a file that does not exist.
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("类型"), 2, Ansi("英雄本色")), "");
    EXPECT_EQ(ReadCacheEntryAt(root, "", 2, Ansi("英雄本色")), "");
}

TEST_F(CacheFilesTest, LaterWriteOfTheSameTitleWinsAndReadsAreCapped) {
    // Two writes of one key on one page keep only the second value; id 5 writes to the 电影恐怖 file.
    WriteCacheEntryAt(root, 5, 1, "same", "first");
    WriteCacheEntryAt(root, 5, 1, "same", "second");
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电影恐怖"), 1, "same"), "second");

    // An address cut across a line break keeps what a read of such a line
    // would give, and still replaces the earlier address.
    WriteCacheEntryAt(root, 5, 1, "same", "third\r\nrest");
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电影恐怖"), 1, "same"), "third");
    WriteCacheEntryAt(root, 5, 1, "same", "fourth\nrest");
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电影恐怖"), 1, "same"), "fourth");

    WriteCacheEntryAt(root, 5, 1, "long", std::string(20000, 'a'));
    // Reading caps a value at 10239 bytes, so a 20000-byte address comes back cut to that length.
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电影恐怖"), 1, "long"), std::string(10239, 'a'));
}

TEST_F(CacheFilesTest, WritesWithoutARowDoNothingAndEarlyWritesSurvivePreparation) {
    WriteCacheEntryAt(root, 0, 1, "t", "a");
    // Ids 0 and 999 match no table row, so neither write creates even the data folder.
    WriteCacheEntryAt(root, 999, 1, "t", "a");
    EXPECT_FALSE(fs::exists(DataDirectoryOf(root)));

    // The first list load may write before start-up has made the folder.
    WriteCacheEntryAt(root, 36, 1, "t", "a");
    // Preparation only adds missing files, so the entry written before it under id 36 is kept.
    PrepareDataDirectoryAt(root);
    EXPECT_EQ(ReadCacheEntryAt(root, Ansi("电视剧偶像"), 1, "t"), "a");
}

}  // namespace
