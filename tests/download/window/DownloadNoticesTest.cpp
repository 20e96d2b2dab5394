/*
 * Checks NoticesForUpdate, which compares the download rows of one poll with those of the next and
 * returns notices for titles whose batch has just settled. Batch builds one title's batch with
 * ids, episodes and paths derived from each file's order. Join puts batches side by side, and
 * Summaries reduces notices to their summary text so that a whole case compares as one list. The
 * first test walks cases that must or must not raise a notice; the second checks a notice's
 * failure count, folder and body, and how a long title is shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/window/DownloadNotices.h"

namespace {

using S = ListedState;

// One title's batch of files, each in the state given, in episode order.
std::vector<ListedDownload> Batch(const std::string& title, const std::string& batch, std::vector<S> states,
                                  int firstOrder = 1) {
    std::vector<ListedDownload> files;
    for (std::size_t i = 0; i < states.size(); ++i) {
        ListedDownload file;
        // Orders start at firstOrder, so a second batch of the same title can carry later
        // episodes; for example, firstOrder 2 with two states gives orders 2 and 3.
        const int order = firstOrder + static_cast<int>(i);
        // The id joins title, batch and order, so it is distinct for each file of the batches a
        // test joins.
        file.id = title + "/" + batch + "/" + std::to_string(order);
        file.title = title;
        file.batch = batch;
        // The label puts a 0 before any order, so order 12 would read 第012集; every order in these
        // tests stays below 10.
        file.episode = "第0" + std::to_string(order) + "集";
        file.episodeOrder = order;
        file.state = states[i];
        // Only Error files get a reason, and the notice body lists that reason beside the failed
        // file's episode.
        file.reason = states[i] == S::Error ? "服务器上没有此文件" : "";
        // All files of a title share one folder named after it, which the notice reports as its
        // folder.
        file.path = "/d/墨川手机视频/" + title + "/" + file.episode + ".mp4";
        files.push_back(file);
    }
    return files;
}

std::vector<ListedDownload> Join(std::vector<ListedDownload> a, const std::vector<ListedDownload>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> Summaries(const std::vector<DownloadNotice>& notices) {
    std::vector<std::string> summaries;
    for (const DownloadNotice& notice : notices)
        summaries.push_back(notice.summary);
    return summaries;
}

const S A = S::Active, W = S::Waiting, P = S::Paused, C = S::Complete, E = S::Error, R = S::RetryWaiting;

TEST(DownloadNoticesTest, OneNoticePerTitleWhenItsBatchSettles) {
    struct Case {
        const char* what;
        std::vector<ListedDownload> before, after;
        std::vector<std::string> summaries;
    };
    // Each case pairs two polls. A notice is expected when a file turns complete or failed and no
    // file of its batch is still active, waiting, paused or waiting to retry. An empty first poll,
    // as after a restart, raises none, and neither does removing a file that had not finished.
    const Case cases[] = {
        {"the last file completes",
         Batch("东方谜案", "1", {C, C, C, C, C, A}),
         Batch("东方谜案", "1", {C, C, C, C, C, C}),
         {"东方谜案：6 个文件已下载完成"}},
        {"the next poll", Batch("东方谜案", "1", {C, C, C, C, C, C}), Batch("东方谜案", "1", {C, C, C, C, C, C}), {}},
        {"a restart: no earlier rows", {}, Batch("东方谜案", "1", {C, C, C, C, C, C}), {}},
        {"one of six completes",
         Batch("东方谜案", "1", {A, W, W, W, W, W}),
         Batch("东方谜案", "1", {C, A, W, W, W, W}),
         {}},
        {"a file fails, others still come", Batch("东方谜案", "1", {A, A, W}), Batch("东方谜案", "1", {E, A, W}), {}},
        {"the last of a batch with failures",
         Batch("东方谜案", "1", {E, C, C, C, E, A}),
         Batch("东方谜案", "1", {E, C, C, C, E, C}),
         {"东方谜案：4 个文件已下载完成，2 个文件下载失败"}},
        {"every file fails",
         Batch("东方谜案", "1", {A, R}),
         Batch("东方谜案", "1", {E, E}),
         {"东方谜案：2 个文件下载失败"}},
        {"waiting to be retried is not the end", Batch("东方谜案", "1", {C, A}), Batch("东方谜案", "1", {C, R}), {}},
        {"a paused file holds the notice", Batch("东方谜案", "1", {A, P}), Batch("东方谜案", "1", {C, P}), {}},
        {"the unfinished file is removed", Batch("东方谜案", "1", {C, W}), Batch("东方谜案", "1", {C}), {}},
        {"retried after a failure, then complete",
         Batch("东方谜案", "1", {C, A}),
         Batch("东方谜案", "1", {C, C}),
         {"东方谜案：2 个文件已下载完成"}},
        {"two titles end together",
         Join(Batch("东方谜案", "1", {A}), Batch("西游记", "2", {C, A})),
         Join(Batch("东方谜案", "1", {C}), Batch("西游记", "2", {C, E})),
         {"东方谜案：1 个文件已下载完成", "西游记：1 个文件已下载完成，1 个文件下载失败"}},
        {"another batch of the title still runs",
         Join(Batch("东方谜案", "1", {A}), Batch("东方谜案", "2", {A}, 2)),
         Join(Batch("东方谜案", "1", {C}), Batch("东方谜案", "2", {A}, 2)),
         {"东方谜案：1 个文件已下载完成"}},
        {"two batches of a title end together",
         Join(Batch("东方谜案", "1", {A}), Batch("东方谜案", "2", {A, C}, 2)),
         Join(Batch("东方谜案", "1", {C}), Batch("东方谜案", "2", {C, C}, 2)),
         {"东方谜案：3 个文件已下载完成"}},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT_EQ, so the trace names the case that failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Summaries(NoticesForUpdate(c.before, c.after)), c.summaries);
    }
}

TEST(DownloadNoticesTest, NoticeNamesFailedFilesAndTheFolderInPlainLines) {
    std::vector<ListedDownload> before = Batch("东方谜案", "1", {E, E, E, E, E, E, A});
    std::vector<ListedDownload> after = Batch("东方谜案", "1", {E, E, E, E, E, E, E});
    // The seventh failure's reason never reaches the body, because the body lists the first five
    // failures and then the total count.
    after[6].reason = "连接被拒绝";
    const std::vector<DownloadNotice> notices = NoticesForUpdate(before, after);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].failed, 7);
    EXPECT_EQ(notices[0].folder, "/d/墨川手机视频/东方谜案");
    EXPECT_EQ(notices[0].body,
              "第01集：服务器上没有此文件\n第02集：服务器上没有此文件\n第03集：服务器上没有此文件\n"
              "第04集：服务器上没有此文件\n第05集：服务器上没有此文件\n等 7 个文件");

    // A title is site text: one line, cut when long; its markup stays text
    // for the notice service to show as it is.
    const std::string title = "<b>东方\n谜案</b>" + std::string(100, 'x');
    before = Batch(title, "1", {A});
    after = Batch(title, "1", {C});
    // The newline becomes a space and the title is cut to 60 characters (12 of markup and name,
    // then 48 x's) followed by an ellipsis, with the markup kept as text.
    const std::string expected = "<b>东方 谜案</b>" + std::string(48, 'x') + "…：1 个文件已下载完成";
    EXPECT_EQ(Summaries(NoticesForUpdate(before, after)), std::vector<std::string>{expected});
}

}  // namespace
