// The download window's title tree as months of use leave it: 10 000 files
// under 500 titles, most complete, 30 running, shown in a tree view sorted
// by speed. Times one poll's update (the running files' figures change),
// the first fill, and "清除已完成".
//
//   mochuan-bench-tree [--benchmark_filter=...]
#include <QApplication>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "download/window/DownloadTreeModel.h"

namespace {

// The 500 titles of 20 episodes each make the 10 000 rows, and kRunning marks the last 30 of them
// active.
constexpr int kTitles = 500;
constexpr int kEpisodes = 20;
constexpr int kRunning = 30;
constexpr std::int64_t kSize = 200LL * 1024 * 1024;

// Rows come out grouped by title, then by episode, so the last 40 are titles 498 and 499, which
// start Waiting. The loop at the end turns the last 30 of those Active, which leaves 10 Waiting.
std::vector<ListedDownload> MonthsOfDownloads() {
    std::vector<ListedDownload> rows;
    rows.reserve(kTitles * kEpisodes);
    for (int t = 0; t < kTitles; ++t)
        for (int e = 1; e <= kEpisodes; ++e) {
            ListedDownload row;
            row.id = std::to_string(t) + "-" + std::to_string(e);
            row.title = "第" + std::to_string(t) + "部连续剧";
            row.batch = std::to_string(t);
            row.episode = "第" + std::to_string(e) + "集";
            row.episodeOrder = e;
            // With kTitles at 500, t >= 498 picks titles 498 and 499.
            const bool last = t >= kTitles - 2;  // the two newest titles still run
            row.state = last ? ListedState::Waiting : ListedState::Complete;
            row.receivedBytes = last ? 0 : kSize;
            row.sizeBytes = kSize;
            row.path = "/home/user/下载/墨川手机视频/" + row.title + "/" + row.episode + ".mp4";
            row.address = "http://127.0.0.1:8086/file/" + row.id + "/mp4/" + std::to_string(e) + ".mp4";
            rows.push_back(row);
        }
    for (int i = 0; i < kRunning; ++i)
        rows[rows.size() - 1 - static_cast<std::size_t>(i)].state = ListedState::Active;
    return rows;
}

// The model is declared before the view, so the view is destroyed first and never outlives the
// model it shows.
struct ShownTree {
    DownloadTreeModel model;
    QTreeView view;
    ShownTree() {
        view.setModel(MakeDownloadTreeSorter(model, &view));
        view.setSortingEnabled(true);
        // The speed column sorts descending, so the speed changes on each poll can reorder the
        // running rows.
        view.sortByColumn(DownloadTreeModel::Speed, Qt::DescendingOrder);
        view.resize(900, 600);
        view.show();
    }
};

void BM_TreePoll(benchmark::State& state) {
    ShownTree tree;
    std::vector<ListedDownload> rows = MonthsOfDownloads();
    tree.model.SetRows(rows);
    // Selecting the first row brings selection upkeep into every timed update.
    tree.view.selectionModel()->select(tree.view.model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::int64_t tick = 0;
    for (auto _ : state) {
        ++tick;
        for (int i = 0; i < kRunning; ++i) {
            ListedDownload& row = rows[rows.size() - 1 - static_cast<std::size_t>(i)];
            // Speeds stay below 4 << 20 (4 194 304 B/s); for example, tick 1 and i 0 give 7919.
            // Each poll adds half a second's bytes and wraps at kSize.
            row.bytesPerSecond = (tick * 7919 + i * 104729) % (4 << 20);
            row.receivedBytes = (row.receivedBytes + row.bytesPerSecond / 2) % kSize;
        }
        tree.model.SetRows(rows);
        // Processing events inside the loop counts the view's handling of the update in the
        // timing.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TreePoll)->Unit(benchmark::kMillisecond);

void BM_TreeFirstFill(benchmark::State& state) {
    const std::vector<ListedDownload> rows = MonthsOfDownloads();
    for (auto _ : state) {
        // A new tree each iteration makes every fill start from empty.
        ShownTree tree;
        tree.model.SetRows(rows);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TreeFirstFill)->Unit(benchmark::kMillisecond);

void BM_TreeClearCompleted(benchmark::State& state) {
    const std::vector<ListedDownload> rows = MonthsOfDownloads();
    std::vector<ListedDownload> unfinished;
    for (const ListedDownload& row : rows)
        if (row.state != ListedState::Complete)
            unfinished.push_back(row);
    for (auto _ : state) {
        // Building and filling the full tree is left out of the timing, so only the change from 10
        // 000 rows to the 40 unfinished ones is measured.
        state.PauseTiming();
        ShownTree tree;
        tree.model.SetRows(rows);
        QApplication::processEvents();
        state.ResumeTiming();
        tree.model.SetRows(unfinished);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TreeClearCompleted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is constructed, so the shown view needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
