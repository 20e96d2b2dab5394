/*
 * A two-level item model of downloads: the top rows are titles, and each title's child rows are
 * its files in episode order. rows_ holds the latest list as given, and each Title holds indexes
 * into rows_ plus the sums its row shows. SetRows takes a new list. When the ids line up with the
 * old list, it only reports changed data. Otherwise it removes vanished files and titles, repoints
 * the survivors and then inserts the new files, emitting the matching Qt signals at each step. A
 * sorting proxy, sort persistence in an INI file and automatic folding of finished titles work on
 * top of the model.
 */
#include "download/window/DownloadTreeModel.h"

#include <QHeaderView>
#include <QSet>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "download/engine/TaskRows.h"
#include "platform/gui/TextEdge.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Figures come from whoever answers the engine: sums must not overflow.
std::int64_t AddCapped(std::int64_t sum, std::int64_t value) {
    value = std::max<std::int64_t>(value, 0);
    // A negative figure counts as 0, and the sum stops at the int64 maximum. For example, a sum of
    // max−5 plus 10 gives min(10,5) + sum, which is max. This relies on sum never being negative,
    // which holds because every sum starts at 0.
    return std::min(value, std::numeric_limits<std::int64_t>::max() - sum) + sum;
}

// Ascending: what runs first, what is done last.
int StateRank(ListedState state) {
    switch (state) {
        case ListedState::Active: return 0;
        case ListedState::RetryWaiting: return 1;
        case ListedState::Waiting: return 2;
        case ListedState::Paused: return 3;
        case ListedState::Error: return 4;
        case ListedState::Complete: return 5;
    }
    // Reached only for a value outside the listed states, which then ranks with Complete.
    return 5;
}

std::int64_t SecondsLeft(std::int64_t received, std::int64_t size, std::int64_t speed) {
    // With no speed or no size there is no estimate. The int64 maximum sorts such rows after every
    // real estimate.
    if (speed <= 0 || size <= 0)
        return std::numeric_limits<std::int64_t>::max();
    // received is clamped into 0..size. For example, 700 of 1000 bytes at 100 bytes a second gives
    // 3; more received than size gives 0.
    return (size - std::clamp<std::int64_t>(received, 0, size)) / speed;
}

// Builds a throwaway active TaskRow only so that FormatTimeLeft's wording is used for titles and
// files too.
std::string TimeLeftText(std::int64_t received, std::int64_t size, std::int64_t speed) {
    TaskRow row;
    row.state = TaskState::Active;
    row.doneBytes = received;
    row.totalBytes = size;
    row.bytesPerSecond = speed;
    return FormatTimeLeft(row);
}

QString SpeedText(std::int64_t speed) { return speed > 0 ? Q(FormatByteCount(speed) + "/s") : QString(); }

// Settings values for the sort column: entry c names column c, both for reading and for writing.
const char* const kColumnKeys[] = {"name", "size", "progress", "speed", "timeleft", "state"};

}  // namespace

// A title and its files, with the sums its row shows.
struct DownloadTreeModel::Title {
    std::string name;
    std::vector<std::size_t> files;  // in the model's rows, in episode order
    // The title's position in titles_; RenumberTitles keeps it current after removals and appends,
    // and parent() relies on it.
    int row = 0;

    std::int64_t size = 0;
    std::int64_t received = 0;     // of the files whose size is known
    std::int64_t receivedAll = 0;  // of every file
    std::int64_t speed = 0;
    int complete = 0;
    int failed = 0;
    // 5 is the Complete rank, so a title with no files ranks as done.
    int rank = 5;

    // A title with no files counts as finished, 0 of 0.
    bool Finished() const { return complete == static_cast<int>(files.size()); }

    void Sum(const std::vector<ListedDownload>& rows) {
        size = received = receivedAll = speed = 0;
        complete = failed = 0;
        rank = 5;
        for (const std::size_t at : files) {
            const ListedDownload& file = rows[at];
            const bool done = file.state == ListedState::Complete;
            // A complete file counts at least the bytes it received, so a file that finished with
            // size 0 still adds to the size. For example, size 0, 500 received and complete gives
            // 500.
            const std::int64_t fileSize = std::max(file.sizeBytes, done ? file.receivedBytes : 0);
            size = AddCapped(size, fileSize);
            // Files of unknown size stay out of received, so progress compares bytes against a
            // known size. An unfinished file's bytes are capped at its size.
            if (fileSize > 0)
                received = AddCapped(received, done ? fileSize : std::min(file.receivedBytes, fileSize));
            receivedAll = AddCapped(receivedAll, file.receivedBytes);
            // Only active files add their speed, as FileData does for a single file.
            if (file.state == ListedState::Active)
                speed = AddCapped(speed, file.bytesPerSecond);
            complete += done;
            failed += file.state == ListedState::Error;
            // The title sorts by its most urgent file: one active file ranks the whole title 0.
            rank = std::min(rank, StateRank(file.state));
        }
    }

    std::string StateText() const {
        std::string text = std::to_string(complete) + "/" + std::to_string(files.size()) + " 完成";
        if (failed > 0)
            text += "，" + std::to_string(failed) + " 个出错";
        return text;
    }

    QVariant Data(int column, int role) const {
        const bool finished = Finished();
        // With no known size, the progress text shows every byte received instead.
        const std::int64_t shownReceived = size > 0 ? received : receivedAll;
        if (role == FinishedRole)
            return finished;
        if (role == PermilleRole)
            return ReceivedPermille(received, size, finished);
        if (role == Qt::ToolTipRole && column == Name)
            return PlainToolTip(Q(name));
        if (role == SortRole) {
            switch (column) {
                case Name: return Q(name);
                case Size: return qlonglong(size);
                case Progress: return ReceivedPermille(received, size, finished);
                case Speed: return qlonglong(speed);
                case TimeLeft: return qlonglong(SecondsLeft(received, size, speed));
                case State: return rank;
                default: return {};
            }
        }
        if (role != Qt::DisplayRole)
            return {};
        switch (column) {
            case Name: return Q(name);
            case Size: return size > 0 ? Q(FormatByteCount(size)) : QString();
            case Progress: return Q(ProgressText(shownReceived, size, finished));
            case Speed: return SpeedText(speed);
            case TimeLeft: return speed > 0 ? Q(TimeLeftText(received, size, speed)) : QString();
            case State: return Q(StateText());
            default: return {};
        }
    }
};

namespace {

QVariant FileData(const ListedDownload& file, int column, int role) {
    const bool done = file.state == ListedState::Complete;
    // A file that is not active shows and sorts with no speed, even if the list still carries one.
    const std::int64_t speed = file.state == ListedState::Active ? file.bytesPerSecond : 0;
    if (role == DownloadTreeModel::IdRole)
        return Q(file.id);
    if (role == DownloadTreeModel::FinishedRole)
        return done;
    if (role == DownloadTreeModel::PermilleRole)
        return ReceivedPermille(file.receivedBytes, file.sizeBytes, done);
    // The name tooltip shows the path, or the address while there is no path.
    if (role == Qt::ToolTipRole && column == DownloadTreeModel::Name)
        return PlainToolTip(Q(file.path.empty() ? file.address : file.path));
    // The engine's own words behind a reason shown in Chinese.
    if (role == Qt::ToolTipRole && column == DownloadTreeModel::State)
        return PlainToolTip(Q(file.engineWords.empty() ? ListedStateText(file) : file.engineWords));
    if (role == DownloadTreeModel::SortRole) {
        switch (column) {
            // File rows sort by episode order, not by the name shown.
            case DownloadTreeModel::Name: return file.episodeOrder;
            case DownloadTreeModel::Size: return qlonglong(file.sizeBytes);
            case DownloadTreeModel::Progress: return ReceivedPermille(file.receivedBytes, file.sizeBytes, done);
            case DownloadTreeModel::Speed: return qlonglong(speed);
            case DownloadTreeModel::TimeLeft: return qlonglong(SecondsLeft(file.receivedBytes, file.sizeBytes, speed));
            case DownloadTreeModel::State: return StateRank(file.state);
            default: return {};
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
        case DownloadTreeModel::Name: return Q(file.episode);
        case DownloadTreeModel::Size: return file.sizeBytes > 0 ? Q(FormatByteCount(file.sizeBytes)) : QString();
        case DownloadTreeModel::Progress: return Q(ProgressText(file.receivedBytes, file.sizeBytes, done));
        case DownloadTreeModel::Speed: return SpeedText(speed);
        case DownloadTreeModel::TimeLeft:
            return speed > 0 ? Q(TimeLeftText(file.receivedBytes, file.sizeBytes, speed)) : QString();
        case DownloadTreeModel::State: return Q(ListedStateText(file));
        default: return {};
    }
}

}  // namespace

DownloadTreeModel::DownloadTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

DownloadTreeModel::~DownloadTreeModel() = default;

// A title row carries no pointer; a file row points at its title.
DownloadTreeModel::Title* DownloadTreeModel::TitleOf(const QModelIndex& index) const {
    return static_cast<Title*>(index.internalPointer());
}

QModelIndex DownloadTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < static_cast<int>(titles_.size()) ? createIndex(row, column, nullptr) : QModelIndex();
    // A file row has no children, and a title row past the end gives none either.
    if (TitleOf(parent) || parent.row() >= static_cast<int>(titles_.size()))
        return {};
    Title* title = titles_[static_cast<std::size_t>(parent.row())].get();
    // A file index carries its Title, so data() and parent() find the title without searching.
    return row < static_cast<int>(title->files.size()) ? createIndex(row, column, title) : QModelIndex();
}

QModelIndex DownloadTreeModel::parent(const QModelIndex& child) const {
    const Title* title = child.isValid() ? TitleOf(child) : nullptr;
    // The parent's position comes from the Title's row field, which RenumberTitles keeps current.
    return title ? createIndex(title->row, 0, nullptr) : QModelIndex();
}

int DownloadTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(titles_.size());
    // Only column 0 of a title has children, as tree views expect.
    if (TitleOf(parent) || parent.column() != 0 || parent.row() >= static_cast<int>(titles_.size()))
        return 0;
    return static_cast<int>(titles_[static_cast<std::size_t>(parent.row())]->files.size());
}

int DownloadTreeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QVariant DownloadTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // A file row: its row number indexes the title's files, which index rows_.
    if (const Title* title = TitleOf(index))
        return index.row() < static_cast<int>(title->files.size())
                   ? FileData(rows_[title->files[static_cast<std::size_t>(index.row())]], index.column(), role)
                   : QVariant();
    if (index.row() >= static_cast<int>(titles_.size()))
        return {};
    // A title row has no download id, so IdRole gives an empty string rather than an invalid
    // value.
    if (role == IdRole)
        return QString();
    return titles_[static_cast<std::size_t>(index.row())]->Data(index.column(), role);
}

QVariant DownloadTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    // A first click sorts names and states from the top, figures from the
    // largest.
    if (role == Qt::InitialSortOrderRole)
        return section == Name || section == State ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"名称", "大小", "进度", "速度", "剩余时间", "状态"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

void DownloadTreeModel::SetRows(std::vector<ListedDownload> rows) {
    // Most polls list the same downloads in the same order: then every file
    // stays where it is, and no id needs looking up.
    const bool same = rows.size() == rows_.size() &&
                      std::equal(rows.begin(), rows.end(), rows_.begin(),
                                 [](const auto& a, const auto& b) { return a.id == b.id && a.title == b.title; });
    // Only id and title are compared, so other fields may differ; ChangeRows reports those
    // differences as data changes.
    if (same) {
        std::vector<std::vector<std::size_t>> comingAt;
        // Each file keeps its index, because the i-th new row is still the same download.
        for (const auto& title : titles_)
            comingAt.push_back(title->files);
        ChangeRows(std::move(rows), comingAt);
        return;
    }
    // Where each id comes in. A download the same id names twice is listed
    // once, as first given.
    std::unordered_map<std::string_view, std::size_t> incoming;
    incoming.reserve(rows.size());
    std::vector<bool> placed(rows.size(), false);
    // A repeated id is marked placed at once, so InsertNew never adds it; incoming keeps the first
    // index.
    for (std::size_t i = 0; i < rows.size(); ++i)
        placed[i] = !incoming.emplace(rows[i].id, i).second;
    // RemoveGone still reads the old rows_, so the views hear of removals before any index
    // changes.
    const std::vector<std::vector<std::size_t>> comingAt = RemoveGone(rows, incoming);
    // Every survivor is marked placed; whatever stays unplaced is new to the model, including a
    // file that moved to another title.
    for (const auto& title : comingAt)
        for (const std::size_t at : title)
            placed[at] = true;
    ChangeRows(std::move(rows), comingAt);
    // InsertNew runs after ChangeRows because it reads rows_, which by then holds the new list.
    InsertNew(placed);
}

void DownloadTreeModel::ChangeRows(std::vector<ListedDownload> rows,
                                   const std::vector<std::vector<std::size_t>>& comingAt) {
    // The files point at their new rows from here on; then the rows change
    // under them, and what changed says so.
    std::vector<std::vector<std::size_t>> changed(titles_.size());
    for (std::size_t t = 0; t < titles_.size(); ++t) {
        Title& title = *titles_[t];
        for (std::size_t i = 0; i < title.files.size(); ++i) {
            // comingAt[t] lines up with title.files one to one, because RemoveGone erased the gone
            // files from both lists.
            const std::size_t at = comingAt[t][i];
            // Compares each file's old row with its new row; only files that differ get a
            // dataChanged.
            if (!(rows_[title.files[i]] == rows[at]))
                changed[t].push_back(i);
            title.files[i] = at;
        }
    }
    rows_ = std::move(rows);
    for (std::size_t t = 0; t < titles_.size(); ++t) {
        if (changed[t].empty())
            continue;
        const QModelIndex parent = index(static_cast<int>(t), 0);
        for (const std::size_t i : changed[t])
            emit dataChanged(index(static_cast<int>(i), 0, parent),
                             index(static_cast<int>(i), ColumnCount - 1, parent));
        // A title's sums are refreshed only when one of its files changed, and the signal then
        // covers the title row from column 0 to the last.
        titles_[t]->Sum(rows_);
        emit dataChanged(parent, index(static_cast<int>(t), ColumnCount - 1));
    }
}

std::vector<std::vector<std::size_t>> DownloadTreeModel::RemoveGone(
    const std::vector<ListedDownload>& rows, const std::unordered_map<std::string_view, std::size_t>& incoming) {
    // For each file, its place in rows, or npos when it is gone (or now
    // belongs to another title).
    std::vector<std::vector<std::size_t>> comingAt(titles_.size());
    for (std::size_t t = 0; t < titles_.size(); ++t) {
        const Title& title = *titles_[t];
        comingAt[t].reserve(title.files.size());
        for (const std::size_t at : title.files) {
            const auto found = incoming.find(rows_[at].id);
            // A file whose id now carries another title counts as gone here, and InsertNew adds it
            // again under its new title.
            const bool stays = found != incoming.end() && rows[found->second].title == title.name;
            comingAt[t].push_back(stays ? found->second : std::string::npos);
        }
    }
    // Walks backwards, so removing a title or a run of files never shifts the positions still to
    // visit.
    for (int t = static_cast<int>(titles_.size()) - 1; t >= 0; --t) {
        Title& title = *titles_[static_cast<std::size_t>(t)];
        std::vector<std::size_t>& coming = comingAt[static_cast<std::size_t>(t)];
        const auto gone = [&](int i) { return coming[static_cast<std::size_t>(i)] == std::string::npos; };
        // A title that keeps none of its files is removed as one row, its files with it. A title
        // with no files at all also matches all_of and goes.
        if (std::all_of(coming.begin(), coming.end(), [](std::size_t at) { return at == std::string::npos; })) {
            beginRemoveRows({}, t, t);
            // Its files' indexes point at it until the views have let go.
            const std::unique_ptr<Title> leaving = std::move(titles_[static_cast<std::size_t>(t)]);
            titles_.erase(titles_.begin() + t);
            comingAt.erase(comingAt.begin() + t);
            // Renumbered before endRemoveRows, so by the time the views hear of the end, parent()
            // is right for every title after the gap.
            RenumberTitles();
            endRemoveRows();
            continue;
        }
        const QModelIndex parent = index(t, 0);
        bool removed = false;
        // Finds runs of gone files from the end, and each run is one removal. For example, with
        // files 1, 2 and 5 of 0..5 gone, 5..5 goes first, then 1..2.
        for (int last = static_cast<int>(title.files.size()) - 1; last >= 0;) {
            if (!gone(last)) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && gone(first - 1))
                --first;
            beginRemoveRows(parent, first, last);
            title.files.erase(title.files.begin() + first, title.files.begin() + last + 1);
            coming.erase(coming.begin() + first, coming.begin() + last + 1);
            endRemoveRows();
            removed = true;
            last = first - 1;
        }
        // Sum still reads the old rows_. That is right for the files that stay unless they
        // changed, and in that case ChangeRows sums the title again.
        if (removed) {
            title.Sum(rows_);
            emit dataChanged(parent, index(t, ColumnCount - 1));
        }
    }
    return comingAt;
}

void DownloadTreeModel::InsertNew(const std::vector<bool>& placed) {
    std::unordered_map<std::string_view, Title*> known;
    for (const auto& title : titles_)
        known.emplace(title->name, title.get());
    // New titles, in the order their first file came.
    std::unordered_map<std::string_view, Title*> fresh;
    std::vector<std::unique_ptr<Title>> added;
    std::vector<Title*> grown;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (placed[i])
            continue;
        const ListedDownload& row = rows_[i];
        if (const auto found = known.find(row.title); found != known.end()) {
            Title& title = *found->second;
            // files are in episode order, so partition_point gives the slot after every file of
            // equal or lower order. For example, orders 1, 3, 3, 5 with a new 3 give position 3,
            // after both 3s.
            const auto at = std::partition_point(title.files.begin(), title.files.end(), [&](std::size_t file) {
                return rows_[file].episodeOrder <= row.episodeOrder;
            });
            const int position = static_cast<int>(at - title.files.begin());
            // Each file added to an existing title is its own one-row insertion under that title.
            beginInsertRows(index(title.row, 0), position, position);
            title.files.insert(at, i);
            endInsertRows();
            // A title that grows several times is summed and reported only once.
            if (std::find(grown.begin(), grown.end(), &title) == grown.end())
                grown.push_back(&title);
            continue;
        }
        auto [slot, isNew] = fresh.emplace(row.title, nullptr);
        if (isNew) {
            added.push_back(std::make_unique<Title>());
            slot->second = added.back().get();
            slot->second->name = row.title;
        }
        // New titles collect indexes in list order; they are sorted below, before any view sees
        // them.
        slot->second->files.push_back(i);
    }
    for (Title* title : grown) {
        title->Sum(rows_);
        emit dataChanged(index(title->row, 0), index(title->row, ColumnCount - 1));
    }
    if (added.empty())
        return;
    for (auto& title : added) {
        // The sort is stable, so equal episode orders keep list order, just as partition_point
        // places them in existing titles.
        std::stable_sort(title->files.begin(), title->files.end(),
                         [&](std::size_t a, std::size_t b) { return rows_[a].episodeOrder < rows_[b].episodeOrder; });
        title->Sum(rows_);
    }
    const int at = static_cast<int>(titles_.size());
    // All new titles are appended after the existing ones in one insertion, in the order their
    // first file came.
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    for (auto& title : added)
        titles_.push_back(std::move(title));
    // Renumbered before endInsertRows, so the new titles' row fields hold as soon as the views
    // look.
    RenumberTitles();
    endInsertRows();
}

void DownloadTreeModel::RenumberTitles() {
    for (std::size_t t = 0; t < titles_.size(); ++t)
        titles_[t]->row = static_cast<int>(t);
}

std::vector<std::string> DownloadTreeModel::DownloadIdsAt(const QModelIndexList& indexes) const {
    std::vector<std::string> ids;
    // seen drops ids already taken, for example when a title and one of its files are both
    // selected, or when several columns of one row are.
    std::unordered_set<std::string> seen;
    const auto take = [&](std::size_t at) {
        if (seen.insert(rows_[at].id).second)
            ids.push_back(rows_[at].id);
    };
    for (const QModelIndex& index : indexes) {
        // Indexes of any other model, the sorter included, are skipped, so proxy indexes must be
        // mapped to this model first.
        if (!index.isValid() || index.model() != this)
            continue;
        if (const Title* title = TitleOf(index)) {
            if (index.row() < static_cast<int>(title->files.size()))
                take(title->files[static_cast<std::size_t>(index.row())]);
        } else if (index.row() < static_cast<int>(titles_.size())) {
            // A title row stands for all of its files.
            for (const std::size_t at : titles_[static_cast<std::size_t>(index.row())]->files)
                take(at);
        }
    }
    return ids;
}

namespace {

// Rows that compare equal keep the model's order, whichever the direction
// and whatever the sort before: a tie never depends on history.
class DownloadTreeSorter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        if (QSortFilterProxyModel::lessThan(left, right))
            return true;
        if (QSortFilterProxyModel::lessThan(right, left))
            return false;
        // A descending sort asks with the two swapped.
        return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
    }
};

}  // namespace

QSortFilterProxyModel* MakeDownloadTreeSorter(DownloadTreeModel& model, QObject* parent) {
    auto* sorter = new DownloadTreeSorter(parent);
    sorter->setSourceModel(&model);
    sorter->setSortRole(DownloadTreeModel::SortRole);
    // Names compare by the locale's collation rather than by character codes.
    sorter->setSortLocaleAware(true);
    // The sorter re-sorts as SetRows changes data and inserts rows.
    sorter->setDynamicSortFilter(true);
    return sorter;
}

DownloadTreeSort ReadDownloadTreeSort(const QSettings& settings) {
    DownloadTreeSort sort;
    const QString column = settings.value(QStringLiteral("DownloadTree/SortColumn")).toString();
    // An absent or unknown value, "none" included, leaves the column DownloadTreeSort starts with.
    for (int c = 0; c < DownloadTreeModel::ColumnCount; ++c)
        if (column == QLatin1String(kColumnKeys[c]))
            sort.column = c;
    // Any value other than "descending" leaves the default order.
    if (settings.value(QStringLiteral("DownloadTree/SortOrder")).toString() == QLatin1String("descending"))
        sort.order = Qt::DescendingOrder;
    return sort;
}

void WriteDownloadTreeSort(QSettings& settings, const DownloadTreeSort& sort) {
    // A column outside the range, such as the -1 of a cleared indicator, is written as "none".
    const bool sorted = sort.column >= 0 && sort.column < DownloadTreeModel::ColumnCount;
    settings.setValue(QStringLiteral("DownloadTree/SortColumn"),
                      sorted ? QLatin1String(kColumnKeys[sort.column]) : QLatin1String("none"));
    settings.setValue(QStringLiteral("DownloadTree/SortOrder"),
                      sort.order == Qt::DescendingOrder ? QLatin1String("descending") : QLatin1String("ascending"));
}

void KeepDownloadTreeSort(QTreeView& view, const QString& settingsPath) {
    DownloadTreeSort sort;
    {
        // Read in its own scope; each later write opens the file afresh.
        const QSettings settings(settingsPath, QSettings::IniFormat);
        sort = ReadDownloadTreeSort(settings);
    }
    QHeaderView* header = view.header();
    // The user can clear the sort from the header, and the cleared state is then saved as "none".
    header->setSortIndicatorClearable(true);
    // The indicator is set before sorting is enabled, so the first sort already uses the saved
    // column and order.
    header->setSortIndicator(sort.column, sort.order);
    view.setSortingEnabled(true);
    // Each change of column or order is written to the file at once.
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, &view,
                     [settingsPath](int column, Qt::SortOrder order) {
                         QSettings settings(settingsPath, QSettings::IniFormat);
                         WriteDownloadTreeSort(settings, {column, order});
                     });
}

void FoldFinishedTitles(QTreeView& view) {
    QAbstractItemModel* model = view.model();
    if (!model)
        return;
    // The titles seen finished: each folds when it gets there, not again
    // while it stays there.
    auto finished = std::make_shared<QSet<QString>>();
    // A title is known by its displayed name, so the set still holds when rows move under a sort.
    // A fresh row opens unless it is finished, and a finished title folds the first time it is
    // seen finished.
    const auto follow = [&view, model, finished](int row, bool fresh) {
        const QModelIndex title = model->index(row, 0);
        const QString name = title.data(Qt::DisplayRole).toString();
        if (!title.data(DownloadTreeModel::FinishedRole).toBool()) {
            // Leaving the finished state forgets the title, so after a retry it folds again once
            // it finishes.
            finished->remove(name);
            // A title already on show is not reopened when it stops being finished; only new rows
            // are expanded.
            if (fresh)
                view.expand(title);
        } else if (!finished->contains(name)) {
            finished->insert(name);
            view.collapse(title);
        }
    };
    // Rows already present when folding starts count as fresh.
    for (int row = 0; row < model->rowCount(); ++row)
        follow(row, true);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &view,
                     [model, follow](const QModelIndex& parent, int first, int last) {
                         // Only new title rows matter; file rows inserted under a title are left
                         // as they are.
                         if (parent.isValid())
                             return;
                         for (int row = first; row <= last && row < model->rowCount(); ++row)
                             follow(row, true);
                     });
    QObject::connect(model, &QAbstractItemModel::dataChanged, &view,
                     [model, follow](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         // A change to file rows is ignored here; the model also reports the
                         // change on their title row, which this handler does see.
                         if (topLeft.parent().isValid())
                             return;
                         for (int row = topLeft.row(); row <= bottomRight.row() && row < model->rowCount(); ++row)
                             follow(row, false);
                     });
}
