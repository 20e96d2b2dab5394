#pragma once
// The download window's list as a tree: one row per title, its files
// beneath in episode order. A title row sums its files up ("3/6 完成", their
// size, progress and speed). Sorting is a QSortFilterProxyModel over this
// model (MakeDownloadTreeSorter), so this model's own rows never move:
// they keep their place, and a view its selection, while figures change.

#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "download/window/ListedDownloads.h"

class QSettings;
class QSortFilterProxyModel;
class QTreeView;

class DownloadTreeModel : public QAbstractItemModel {
public:
    enum Column { Name, Size, Progress, Speed, TimeLeft, State, ColumnCount };
    enum Role {
        // The progress column's per mille, for the bar that draws it.
        PermilleRole = Qt::UserRole,
        // What a column sorts by: numbers as numbers, files by episode order.
        SortRole,
        // The download an episode row shows; empty on a title row.
        IdRole,
        // On a title row: every file of the title is complete.
        FinishedRole,
    };

    explicit DownloadTreeModel(QObject* parent = nullptr);
    ~DownloadTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Gone downloads leave (a title with its last one), known ones change in
    // place, a new one comes in under its title at its episode's place, a
    // new title at the end.
    void SetRows(std::vector<ListedDownload> rows);
    // The rows as last set, in their order.
    const std::vector<ListedDownload>& Rows() const { return rows_; }
    // The downloads behind rows of this model: a title row stands for every
    // file of its title. In the order given, each once.
    std::vector<std::string> DownloadIdsAt(const QModelIndexList& indexes) const;

private:
    struct Title;
    Title* TitleOf(const QModelIndex& index) const;
    // Takes out the files that are gone and gives, title by title, where
    // each remaining file comes in rows.
    std::vector<std::vector<std::size_t>> RemoveGone(const std::vector<ListedDownload>& rows,
                                                     const std::unordered_map<std::string_view, std::size_t>& incoming);
    // The files of every title come in at comingAt; rows take the place of
    // the rows.
    void ChangeRows(std::vector<ListedDownload> rows, const std::vector<std::vector<std::size_t>>& comingAt);
    void InsertNew(const std::vector<bool>& placed);
    void RenumberTitles();

    // The rows as set; the titles hold their files as places in it.
    std::vector<ListedDownload> rows_;
    std::vector<std::unique_ptr<Title>> titles_;
};

// A sorter for view over model: sorts titles among titles and files among
// their siblings by the column clicked, again whenever figures change; with
// no column chosen, the model's own order (titles as handed over).
QSortFilterProxyModel* MakeDownloadTreeSorter(DownloadTreeModel& model, QObject* parent);

// The column and order the tree is sorted by, kept across runs as
// [DownloadTree] SortColumn (name, size, progress, speed, timeleft, state,
// or none) and SortOrder (ascending, descending) in the window's settings.
struct DownloadTreeSort {
    int column = -1;  // -1: unsorted
    Qt::SortOrder order = Qt::AscendingOrder;
};
DownloadTreeSort ReadDownloadTreeSort(const QSettings& settings);
void WriteDownloadTreeSort(QSettings& settings, const DownloadTreeSort& sort);
// Sorts view as the settings file at settingsPath says, and records there
// every sort the user chooses with a click on a header (a third click goes
// back to the order of hand-off).
void KeepDownloadTreeSort(QTreeView& view, const QString& settingsPath);

// Titles come in unfolded, except those already finished; a title folds
// once when its last file completes. What the user unfolds stays open.
void FoldFinishedTitles(QTreeView& view);
