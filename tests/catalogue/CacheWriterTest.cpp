#include "catalogue/CacheWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalogue/CacheFiles.h"
#include "tests/support/TempFolder.h"

namespace {

using CacheWriterTest = TempFolderTest;

std::string Contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Entries handed to the writer are found at once, reach the file in the
// order they were queued, and are found the same way once written.
TEST_F(CacheWriterTest, QueuedEntriesAreFoundAtOnceAndReachTheFileInOrder) {
    const Text label = Ansi("电影动作");
    for (int page = 1; page <= 3; ++page) {
        std::vector<std::pair<Text, Text>> titles;
        for (int i = 0; i < 20; ++i)
            titles.emplace_back(Ansi("片") + std::to_string(page * 100 + i), "/d/" + std::to_string(page * 100 + i));
        // The same title later on the same page: the later address wins.
        titles.emplace_back(Ansi("片") + std::to_string(page * 100), " \"/d/again\" ");
        QueueCacheEntriesAt(root, 1, page, titles);
        EXPECT_EQ(ReadCacheEntryAt(root, label, page, Ansi("片") + std::to_string(page * 100 + 19)),
                  "/d/" + std::to_string(page * 100 + 19));
    }
    const auto lookups = [&] {
        return std::vector<Text>{ReadCacheEntryAt(root, label, 2, Ansi("片205")),
                                 ReadCacheEntryAt(root, label, 3, Ansi("片300")),
                                 ReadCacheEntryAt(root, label, 1, Ansi("片205"))};
    };
    const std::vector<Text> expected{"/d/205", "/d/again", ""};
    EXPECT_EQ(lookups(), expected);

    ASSERT_TRUE(FlushQueuedProfileWrites());
    EXPECT_EQ(lookups(), expected);
    const std::string file = Contents(CacheFilePathOf(root, label));
    size_t last = 0;
    for (int page = 1; page <= 3; ++page)
        for (int i = 0; i < 20; ++i) {
            const size_t at = file.find(Ansi("片") + std::to_string(page * 100 + i) + "=");
            ASSERT_NE(at, std::string::npos) << page << " " << i;
            EXPECT_GT(at, last) << page << " " << i;
            last = at;
        }
}

}  // namespace
