/*
 * Tests the text that lists file names: at most ten names, one per line, then a line with the full
 * count, and long names shortened around an ellipsis.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NamedFiles.h"

namespace {

// Episode names are numbered from 1, so a count of 0 gives an empty list.
std::vector<std::string> Episodes(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back("第" + std::to_string(i) + "集.mp4");
    return names;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

TEST(NamedFiles, NamesTenFilesAtMostThenCountsThemAll) {
    const struct {
        int files;
        std::string list;
    } cases[] = {
        {0, ""},
        {1, "第1集.mp4"},
        {10, Lines(Episodes(10))},
        {11, Lines(Episodes(10)) + "\n等 11 个文件"},
        {2000, Lines(Episodes(10)) + "\n等 2000 个文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        EXPECT_EQ(ListNamedFiles(Episodes(c.files)), c.list);
    }
}

// Lengths count characters: 60 is shown whole, and at 61 the first 29 and the last 30 are kept.
// The long path is 11 + 30 + 21 = 62 characters, so 18 + 9 of its 30 x's are kept. Invalid UTF-8
// counts one byte per character.
TEST(NamedFiles, ALongNameKeepsItsBeginningAndEndWholeCharactersOnly) {
    const std::string chinese = "/下载/墨川手机视频/" + std::string(30, 'x') + "东方谜案第一季全集高清版本第01集.mp4";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {std::string(60, 'a'), std::string(60, 'a')},
        {std::string(30, 'a') + std::string(31, 'b'), std::string(29, 'a') + "…" + std::string(30, 'b')},
        {chinese, "/下载/墨川手机视频/" + std::string(18, 'x') + "…" + std::string(9, 'x') +
                      "东方谜案第一季全集高清版本第01集.mp4"},
        // Bytes that are no UTF-8 still give a line, cut between bytes.
        {std::string(61, '\xff'), std::string(29, '\xff') + "…" + std::string(30, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListNamedFiles({c.name}), c.shown);
    }
}

}  // namespace
