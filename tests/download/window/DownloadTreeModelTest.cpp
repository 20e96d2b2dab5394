#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "download/window/DownloadTreeModel.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr std::int64_t MB = 1024 * 1024;

ListedDownload File(const std::string& id, const std::string& title, int order, ListedState state,
                    std::int64_t received, std::int64_t size, std::int64_t speed = 0, const std::string& reason = "") {
    ListedDownload file;
    file.id = id;
    file.title = title;
    file.batch = "b1";
    file.episode = "第" + std::string(order < 10 ? "0" : "") + std::to_string(order) + "集";
    file.episodeOrder = order;
    file.state = state;
    file.receivedBytes = received;
    file.sizeBytes = size;
    file.bytesPerSecond = speed;
    file.reason = reason;
    file.path = "/d/墨川手机视频/" + title + "/" + file.episode + ".mp4";
    file.address = "http://s/file/" + id + ".mp4";
    return file;
}

// Rows as the store and the engine gave them on one poll: two titles, the
// episodes of the first out of order.
std::vector<ListedDownload> RecordedRows() {
    return {
        File("a3", "东方谜案", 3, ListedState::Waiting, 0, 0),
        File("a1", "东方谜案", 1, ListedState::Complete, 200 * MB, 200 * MB),
        File("a2", "东方谜案", 2, ListedState::Active, 50 * MB, 200 * MB, 2 * MB),
        File("b1", "西游记", 1, ListedState::Error, 0, 0, 0, "连接被拒绝"),
        File("b2", "西游记", 2, ListedState::Paused, 100 * MB, 400 * MB),
        File("a4", "东方谜案", 4, ListedState::Active, 20 * MB, 100 * MB, MB),
    };
}

std::string Cell(const QModelIndex& index, int role = Qt::DisplayRole) {
    return index.data(role).toString().toStdString();
}

// Every row as "name|size|progress|speed|state", titles and then their
// files indented, in the order a view shows them.
std::vector<std::string> Shown(const QAbstractItemModel& model) {
    std::vector<std::string> lines;
    const auto line = [&](const QModelIndex& parent, int row, const std::string& indent) {
        std::string text = indent;
        for (int column : {DownloadTreeModel::Name, DownloadTreeModel::Size, DownloadTreeModel::Progress,
                           DownloadTreeModel::Speed, DownloadTreeModel::State})
            text += (column ? "|" : "") + Cell(model.index(row, column, parent));
        lines.push_back(text);
    };
    for (int t = 0; t < model.rowCount(); ++t) {
        line({}, t, "");
        const QModelIndex title = model.index(t, 0);
        for (int f = 0; f < model.rowCount(title); ++f)
            line(title, f, "  ");
    }
    return lines;
}

TEST(DownloadTreeModelTest, GroupsFilesUnderTheirTitleInEpisodeOrderWithTheTitlesSums) {
    DownloadTreeModel model;
    model.SetRows(RecordedRows());
    const std::vector<std::string> expected = {
        "东方谜案|500.0 MB|54.0%|3.0 MB/s|1/4 完成",
        "  第01集|200.0 MB|100.0%||完成",
        "  第02集|200.0 MB|25.0%|2.0 MB/s|下载中",
        "  第03集||||等待",
        "  第04集|100.0 MB|20.0%|1.0 MB/s|下载中",
        "西游记|400.0 MB|25.0%||0/2 完成，1 个出错",
        "  第01集||||出错：连接被拒绝",
        "  第02集|400.0 MB|25.0%||暂停",
    };
    EXPECT_EQ(Shown(model), expected);
    // The file's path, and the engine's own words, behind each row.
    const QModelIndex first = model.index(0, DownloadTreeModel::Name, model.index(0, 0));
    EXPECT_NE(Cell(first, Qt::ToolTipRole).find("/东方谜案/第01集.mp4"), std::string::npos);
    EXPECT_EQ(Cell(first, DownloadTreeModel::IdRole), "a1");
    EXPECT_FALSE(model.index(0, 0).data(DownloadTreeModel::FinishedRole).toBool());
}

// A waiting or paused file shows what it has on disk as a share of its size;
// without a size, the bytes; the summary's speed is the rows' own.
TEST(DownloadTreeModelTest, ProgressAndSummaryAgreeWithTheRows) {
    struct Case {
        std::int64_t received, size;
        bool complete;
        const char* shown;
    };
    const Case cases[] = {
        {150 * MB, 200 * MB, false, "75.0%"},  // waiting or paused with bytes on disk
        {0, 200 * MB, false, "0.0%"},
        {3 * MB / 2, 0, false, "1.5 MB"},  // no size known yet
        {0, 0, false, ""},
        {300, 200, false, "100.0%"},  // more than announced
        {0, 0, true, "100.0%"},
        {1, INT64_MAX, false, "0.0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressText(c.received, c.size, c.complete), c.shown) << c.received << "/" << c.size;

    std::vector<ListedDownload> rows = RecordedRows();
    // A speed the engine still reports for a file that stopped is not shown.
    rows[4].bytesPerSecond = 5 * MB;
    EXPECT_EQ(DownloadSummaryText(rows), "共 6 个任务：下载中 2，等待 1，暂停 1，完成 1，出错 1；速度 3.0 MB/s");
    EXPECT_EQ(CompletedDownloadIds(rows), std::vector<std::string>{"a1"});
}

// The selection of a view, through the sorter, as the ids of the rows.
std::vector<std::string> SelectedIds(const QItemSelectionModel& selection, const QSortFilterProxyModel& sorter,
                                     const DownloadTreeModel& model) {
    QModelIndexList rows;
    for (const QModelIndex& index : selection.selectedRows())
        rows.push_back(sorter.mapToSource(index));
    std::vector<std::string> ids = model.DownloadIdsAt(rows);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QModelIndex FileRow(const QAbstractItemModel& model, const std::string& id) {
    for (int t = 0; t < model.rowCount(); ++t)
        for (int f = 0; f < model.rowCount(model.index(t, 0)); ++f) {
            const QModelIndex index = model.index(f, 0, model.index(t, 0));
            if (Cell(index, DownloadTreeModel::IdRole) == id)
                return index;
        }
    return {};
}

// Figures change every poll; files come and go. The rows keep their place
// (unsorted) or their sorted place, and the selection stays on its files.
TEST(DownloadTreeModelTest, UpdatesKeepPlacesSortAndSelection) {
    DownloadTreeModel model;
    QSortFilterProxyModel* sorter = MakeDownloadTreeSorter(model, &model);
    QItemSelectionModel selection(sorter);
    model.SetRows(RecordedRows());
    selection.select(FileRow(*sorter, "a4"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(FileRow(*sorter, "b2"), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Unsorted: a file that is new comes in at its episode's place, a new
    // title at the end; a gone file leaves.
    std::vector<ListedDownload> rows = RecordedRows();
    rows[2].receivedBytes = 150 * MB;
    rows.erase(rows.begin());                                               // a3 removed
    rows.push_back(File("a0", "东方谜案", 0, ListedState::Waiting, 0, 0));  // 第00集
    rows.push_back(File("c1", "红楼梦", 1, ListedState::Active, MB, 10 * MB, MB));
    model.SetRows(rows);
    std::vector<std::string> names;
    for (const std::string& line : Shown(*sorter))
        names.push_back(line.substr(0, line.find('|')));
    EXPECT_EQ(names, (std::vector<std::string>{"东方谜案", "  第00集", "  第01集", "  第02集", "  第04集", "西游记",
                                               "  第01集", "  第02集", "红楼梦", "  第01集"}));
    EXPECT_EQ(SelectedIds(selection, *sorter, model), (std::vector<std::string>{"a4", "b2"}));

    struct Step {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> titles;    // top to bottom
        std::vector<std::string> episodes;  // of 东方谜案
    };
    const Step steps[] = {
        // 东方谜案 4.0 MB/s, 西游记 none, 红楼梦 1.0 MB/s.
        {DownloadTreeModel::Speed, Qt::DescendingOrder, {"东方谜案", "红楼梦", "西游记"}, {"a2", "a4", "a0", "a1"}},
        // Names: files by episode order, not by their text.
        {DownloadTreeModel::Name, Qt::DescendingOrder, {"西游记", "红楼梦", "东方谜案"}, {"a4", "a2", "a1", "a0"}},
        {DownloadTreeModel::Size, Qt::AscendingOrder, {"红楼梦", "西游记", "东方谜案"}, {"a0", "a4", "a1", "a2"}},
        {DownloadTreeModel::State, Qt::AscendingOrder, {"东方谜案", "红楼梦", "西游记"}, {"a2", "a4", "a0", "a1"}},
        {-1, Qt::AscendingOrder, {"东方谜案", "西游记", "红楼梦"}, {"a0", "a1", "a2", "a4"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("column " + std::to_string(step.column));
        sorter->sort(step.column, step.order);
        // The next poll: only figures change, and the order holds.
        rows[1].bytesPerSecond += 1;
        model.SetRows(rows);
        std::vector<std::string> titles, episodes;
        for (int t = 0; t < sorter->rowCount(); ++t)
            titles.push_back(Cell(sorter->index(t, 0)));
        const QModelIndex first = sorter->index(
            static_cast<int>(std::find(titles.begin(), titles.end(), "东方谜案") - titles.begin()), 0);
        for (int f = 0; f < sorter->rowCount(first); ++f)
            episodes.push_back(Cell(sorter->index(f, 0, first), DownloadTreeModel::IdRole));
        EXPECT_EQ(titles, step.titles);
        EXPECT_EQ(episodes, step.episodes);
        EXPECT_EQ(SelectedIds(selection, *sorter, model), (std::vector<std::string>{"a4", "b2"}));
    }

    // Speeds change so that the order must: the sorter follows, the
    // selection with it.
    sorter->sort(DownloadTreeModel::Speed, Qt::DescendingOrder);
    rows[1].bytesPerSecond = 0;  // a2 stops
    rows[1].state = ListedState::Waiting;
    rows.back().bytesPerSecond = 9 * MB;  // 红楼梦
    model.SetRows(rows);
    EXPECT_EQ(Cell(sorter->index(0, 0)), "红楼梦");
    EXPECT_EQ(SelectedIds(selection, *sorter, model), (std::vector<std::string>{"a4", "b2"}));
}

// "清除已完成" takes the complete files out, a title with its last one; a
// selected title row stands for all its files.
TEST(DownloadTreeModelTest, ClearingCompletedRemovesTheirRowsAndEmptiedTitles) {
    DownloadTreeModel model;
    QSortFilterProxyModel* sorter = MakeDownloadTreeSorter(model, &model);
    QItemSelectionModel selection(sorter);
    std::vector<ListedDownload> rows = RecordedRows();
    rows.push_back(File("c1", "红楼梦", 1, ListedState::Complete, MB, MB));
    model.SetRows(rows);
    selection.select(FileRow(*sorter, "c1"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(FileRow(*sorter, "a2"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(model.DownloadIdsAt({model.index(0, 0), model.index(2, 0), model.index(0, 3, model.index(0, 0))}),
              (std::vector<std::string>{"a1", "a2", "a3", "a4", "c1"}));
    EXPECT_TRUE(model.index(2, 0).data(DownloadTreeModel::FinishedRole).toBool());

    const std::vector<std::string> cleared = CompletedDownloadIds(model.Rows());
    EXPECT_EQ(cleared, (std::vector<std::string>{"a1", "c1"}));
    std::erase_if(rows, [&](const ListedDownload& row) {
        return std::find(cleared.begin(), cleared.end(), row.id) != cleared.end();
    });
    model.SetRows(rows);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(SelectedIds(selection, *sorter, model), std::vector<std::string>{"a2"});
    EXPECT_EQ(Cell(model.index(0, DownloadTreeModel::State)), "0/3 完成");
    EXPECT_EQ(Cell(model.index(1, 0)), "西游记");
    model.SetRows({});
    EXPECT_EQ(model.rowCount(), 0);
}

void ClickHeader(QTreeView& view, int column) {
    QHeaderView* header = view.header();
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// The sort the user chose with a click on a header comes back at the next
// start: figures sort from the largest first, and a third click goes back
// to the order of hand-off.
TEST(DownloadTreeModelTest, SortIsKeptAcrossRestarts) {
    const std::filesystem::path folder = MakeTempFolder("tree-sort");
    ASSERT_FALSE(folder.empty());
    const QString settings = QString::fromStdString((folder / "download-window.ini").string());
    DownloadTreeModel model;
    model.SetRows(RecordedRows());
    const auto startWindow = [&](QTreeView& view) {
        view.setModel(MakeDownloadTreeSorter(model, &view));
        KeepDownloadTreeSort(view, settings);
        view.resize(700, 300);
        view.show();
    };
    {
        QTreeView view;
        startWindow(view);
        EXPECT_EQ(view.header()->sortIndicatorSection(), -1);  // first start: as handed over
        EXPECT_EQ(Cell(view.model()->index(0, 0)), "东方谜案");
        ClickHeader(view, DownloadTreeModel::Size);
        EXPECT_EQ(Cell(view.model()->index(0, 0)), "东方谜案");
        ClickHeader(view, DownloadTreeModel::Speed);
        EXPECT_EQ(Cell(view.model()->index(0, 0)), "东方谜案");
        ClickHeader(view, DownloadTreeModel::Speed);
        EXPECT_EQ(Cell(view.model()->index(0, 0)), "西游记");
    }
    const std::string written = ReadWholeFile(folder / "download-window.ini");
    EXPECT_NE(written.find("SortColumn=speed"), std::string::npos) << written;
    EXPECT_NE(written.find("SortOrder=ascending"), std::string::npos) << written;
    {
        QTreeView view;
        startWindow(view);
        EXPECT_EQ(view.header()->sortIndicatorSection(), DownloadTreeModel::Speed);
        EXPECT_EQ(Cell(view.model()->index(0, 0)), "西游记");
        ClickHeader(view, DownloadTreeModel::Speed);
        EXPECT_EQ(view.header()->sortIndicatorSection(), -1);
        EXPECT_EQ(Cell(view.model()->index(1, 0)), "西游记");
    }
    const QSettings kept(settings, QSettings::IniFormat);
    EXPECT_EQ(ReadDownloadTreeSort(kept).column, -1);
    std::filesystem::remove_all(folder);
}

// A title folds once, when its last file completes; one the user opens
// again stays open while the figures change.
TEST(DownloadTreeModelTest, FinishedTitlesFoldOnce) {
    DownloadTreeModel model;
    std::vector<ListedDownload> rows = {File("a1", "东方谜案", 1, ListedState::Active, 1, 2, 1),
                                        File("c1", "红楼梦", 1, ListedState::Complete, 2, 2)};
    model.SetRows(rows);
    QTreeView view;
    view.setModel(MakeDownloadTreeSorter(model, &view));
    FoldFinishedTitles(view);
    const auto expanded = [&](int title) { return view.isExpanded(view.model()->index(title, 0)); };
    EXPECT_TRUE(expanded(0));
    EXPECT_FALSE(expanded(1));

    rows.push_back(File("d1", "西游记", 1, ListedState::Waiting, 0, 0));
    rows[0].state = ListedState::Complete;
    rows[0].receivedBytes = 2;
    model.SetRows(rows);
    EXPECT_FALSE(expanded(0));
    EXPECT_TRUE(expanded(2));

    view.expand(view.model()->index(0, 0));
    rows[0].path += ".moved";
    model.SetRows(rows);
    EXPECT_TRUE(expanded(0));
}

}  // namespace
