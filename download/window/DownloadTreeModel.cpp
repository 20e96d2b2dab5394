#include "download/window/DownloadTreeModel.h"

#include <QHeaderView>
#include <QSet>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "download/engine/TaskRows.h"
#include "platform/gui/TextEdge.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Figures come from whoever answers the engine: sums must not overflow.
std::int64_t AddCapped(std::int64_t sum, std::int64_t value) {
    value = std::max<std::int64_t>(value, 0);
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
    return 5;
}

std::int64_t SecondsLeft(std::int64_t received, std::int64_t size, std::int64_t speed) {
    if (speed <= 0 || size <= 0)
        return std::numeric_limits<std::int64_t>::max();
    return (size - std::clamp<std::int64_t>(received, 0, size)) / speed;
}

std::string TimeLeftText(std::int64_t received, std::int64_t size, std::int64_t speed) {
    TaskRow row;
    row.state = TaskState::Active;
    row.doneBytes = received;
    row.totalBytes = size;
    row.bytesPerSecond = speed;
    return FormatTimeLeft(row);
}

QString SpeedText(std::int64_t speed) { return speed > 0 ? Q(FormatByteCount(speed) + "/s") : QString(); }

const char* const kColumnKeys[] = {"name", "size", "progress", "speed", "timeleft", "state"};

}  // namespace

// A title and its files, with the sums its row shows.
struct DownloadTreeModel::Title {
    std::string name;
    std::vector<ListedDownload> files;  // in episode order
    int row = 0;

    std::int64_t size = 0;
    std::int64_t received = 0;     // of the files whose size is known
    std::int64_t receivedAll = 0;  // of every file
    std::int64_t speed = 0;
    int complete = 0;
    int failed = 0;
    int rank = 5;

    bool Finished() const { return complete == static_cast<int>(files.size()); }

    void Sum() {
        size = received = receivedAll = speed = 0;
        complete = failed = 0;
        rank = 5;
        for (const ListedDownload& file : files) {
            const bool done = file.state == ListedState::Complete;
            const std::int64_t fileSize = std::max(file.sizeBytes, done ? file.receivedBytes : 0);
            size = AddCapped(size, fileSize);
            if (fileSize > 0)
                received = AddCapped(received, done ? fileSize : std::min(file.receivedBytes, fileSize));
            receivedAll = AddCapped(receivedAll, file.receivedBytes);
            if (file.state == ListedState::Active)
                speed = AddCapped(speed, file.bytesPerSecond);
            complete += done;
            failed += file.state == ListedState::Error;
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
    const std::int64_t speed = file.state == ListedState::Active ? file.bytesPerSecond : 0;
    if (role == DownloadTreeModel::IdRole)
        return Q(file.id);
    if (role == DownloadTreeModel::FinishedRole)
        return done;
    if (role == DownloadTreeModel::PermilleRole)
        return ReceivedPermille(file.receivedBytes, file.sizeBytes, done);
    if (role == Qt::ToolTipRole && column == DownloadTreeModel::Name)
        return PlainToolTip(Q(file.path.empty() ? file.address : file.path));
    // The engine's own words behind a reason shown in Chinese.
    if (role == Qt::ToolTipRole && column == DownloadTreeModel::State)
        return PlainToolTip(Q(file.engineWords.empty() ? ListedStateText(file) : file.engineWords));
    if (role == DownloadTreeModel::SortRole) {
        switch (column) {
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
    if (TitleOf(parent) || parent.row() >= static_cast<int>(titles_.size()))
        return {};
    Title* title = titles_[static_cast<std::size_t>(parent.row())].get();
    return row < static_cast<int>(title->files.size()) ? createIndex(row, column, title) : QModelIndex();
}

QModelIndex DownloadTreeModel::parent(const QModelIndex& child) const {
    const Title* title = child.isValid() ? TitleOf(child) : nullptr;
    return title ? createIndex(title->row, 0, nullptr) : QModelIndex();
}

int DownloadTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(titles_.size());
    if (TitleOf(parent) || parent.column() != 0 || parent.row() >= static_cast<int>(titles_.size()))
        return 0;
    return static_cast<int>(titles_[static_cast<std::size_t>(parent.row())]->files.size());
}

int DownloadTreeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QVariant DownloadTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (const Title* title = TitleOf(index))
        return index.row() < static_cast<int>(title->files.size())
                   ? FileData(title->files[static_cast<std::size_t>(index.row())], index.column(), role)
                   : QVariant();
    if (index.row() >= static_cast<int>(titles_.size()))
        return {};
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
    rows_ = rows;
    std::unordered_map<std::string, std::size_t> incoming;
    incoming.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        incoming.emplace(rows[i].id, i);
    // A download the same id names twice is listed once, as first given.
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i)
        placed[i] = incoming.at(rows[i].id) != i;
    RemoveGone(rows);
    UpdateKnown(rows, placed);
    InsertNew(rows, placed);
}

void DownloadTreeModel::RemoveGone(const std::vector<ListedDownload>& rows) {
    std::unordered_map<std::string, const std::string*> titleOf;
    titleOf.reserve(rows.size());
    for (const ListedDownload& row : rows)
        titleOf.emplace(row.id, &row.title);
    for (int t = static_cast<int>(titles_.size()) - 1; t >= 0; --t) {
        Title& title = *titles_[static_cast<std::size_t>(t)];
        const auto stays = [&](const ListedDownload& file) {
            const auto found = titleOf.find(file.id);
            return found != titleOf.end() && *found->second == title.name;
        };
        if (std::none_of(title.files.begin(), title.files.end(), stays)) {
            beginRemoveRows({}, t, t);
            titles_.erase(titles_.begin() + t);
            RenumberTitles();
            endRemoveRows();
            continue;
        }
        const QModelIndex parent = index(t, 0);
        bool removed = false;
        for (int last = static_cast<int>(title.files.size()) - 1; last >= 0;) {
            if (stays(title.files[static_cast<std::size_t>(last)])) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !stays(title.files[static_cast<std::size_t>(first - 1)]))
                --first;
            beginRemoveRows(parent, first, last);
            title.files.erase(title.files.begin() + first, title.files.begin() + last + 1);
            endRemoveRows();
            removed = true;
            last = first - 1;
        }
        if (removed) {
            title.Sum();
            emit dataChanged(index(t, 0), index(t, ColumnCount - 1));
        }
    }
}

void DownloadTreeModel::UpdateKnown(std::vector<ListedDownload>& rows, std::vector<bool>& placed) {
    std::unordered_map<std::string, std::size_t> incoming;
    incoming.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!placed[i])
            incoming.emplace(rows[i].id, i);
    for (std::size_t t = 0; t < titles_.size(); ++t) {
        Title& title = *titles_[t];
        const QModelIndex parent = index(static_cast<int>(t), 0);
        bool changed = false;
        for (std::size_t i = 0; i < title.files.size(); ++i) {
            const std::size_t from = incoming.at(title.files[i].id);
            placed[from] = true;
            if (rows[from] == title.files[i])
                continue;
            title.files[i] = std::move(rows[from]);
            changed = true;
            emit dataChanged(index(static_cast<int>(i), 0, parent),
                             index(static_cast<int>(i), ColumnCount - 1, parent));
        }
        if (changed) {
            title.Sum();
            emit dataChanged(parent, index(static_cast<int>(t), ColumnCount - 1));
        }
    }
}

void DownloadTreeModel::InsertNew(std::vector<ListedDownload>& rows, const std::vector<bool>& placed) {
    std::unordered_map<std::string, Title*> known;
    for (const auto& title : titles_)
        known.emplace(title->name, title.get());
    // New titles, in the order their first file came.
    std::unordered_map<std::string, Title*> fresh;
    std::vector<std::unique_ptr<Title>> added;
    std::vector<Title*> grown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (placed[i])
            continue;
        ListedDownload& row = rows[i];
        if (const auto found = known.find(row.title); found != known.end()) {
            Title& title = *found->second;
            const auto at = std::partition_point(
                title.files.begin(), title.files.end(),
                [&](const ListedDownload& file) { return file.episodeOrder <= row.episodeOrder; });
            const int position = static_cast<int>(at - title.files.begin());
            beginInsertRows(index(title.row, 0), position, position);
            title.files.insert(at, std::move(row));
            endInsertRows();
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
        slot->second->files.push_back(std::move(row));
    }
    for (Title* title : grown) {
        title->Sum();
        emit dataChanged(index(title->row, 0), index(title->row, ColumnCount - 1));
    }
    if (added.empty())
        return;
    for (auto& title : added) {
        std::stable_sort(
            title->files.begin(), title->files.end(),
            [](const ListedDownload& a, const ListedDownload& b) { return a.episodeOrder < b.episodeOrder; });
        title->Sum();
    }
    const int at = static_cast<int>(titles_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    for (auto& title : added)
        titles_.push_back(std::move(title));
    RenumberTitles();
    endInsertRows();
}

void DownloadTreeModel::RenumberTitles() {
    for (std::size_t t = 0; t < titles_.size(); ++t)
        titles_[t]->row = static_cast<int>(t);
}

std::vector<std::string> DownloadTreeModel::DownloadIdsAt(const QModelIndexList& indexes) const {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    const auto take = [&](const ListedDownload& file) {
        if (seen.insert(file.id).second)
            ids.push_back(file.id);
    };
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || index.model() != this)
            continue;
        if (const Title* title = TitleOf(index)) {
            if (index.row() < static_cast<int>(title->files.size()))
                take(title->files[static_cast<std::size_t>(index.row())]);
        } else if (index.row() < static_cast<int>(titles_.size())) {
            for (const ListedDownload& file : titles_[static_cast<std::size_t>(index.row())]->files)
                take(file);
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
    sorter->setSortLocaleAware(true);
    sorter->setDynamicSortFilter(true);
    return sorter;
}

DownloadTreeSort ReadDownloadTreeSort(const QSettings& settings) {
    DownloadTreeSort sort;
    const QString column = settings.value(QStringLiteral("DownloadTree/SortColumn")).toString();
    for (int c = 0; c < DownloadTreeModel::ColumnCount; ++c)
        if (column == QLatin1String(kColumnKeys[c]))
            sort.column = c;
    if (settings.value(QStringLiteral("DownloadTree/SortOrder")).toString() == QLatin1String("descending"))
        sort.order = Qt::DescendingOrder;
    return sort;
}

void WriteDownloadTreeSort(QSettings& settings, const DownloadTreeSort& sort) {
    const bool sorted = sort.column >= 0 && sort.column < DownloadTreeModel::ColumnCount;
    settings.setValue(QStringLiteral("DownloadTree/SortColumn"),
                      sorted ? QLatin1String(kColumnKeys[sort.column]) : QLatin1String("none"));
    settings.setValue(QStringLiteral("DownloadTree/SortOrder"),
                      sort.order == Qt::DescendingOrder ? QLatin1String("descending") : QLatin1String("ascending"));
}

void KeepDownloadTreeSort(QTreeView& view, const QString& settingsPath) {
    DownloadTreeSort sort;
    {
        const QSettings settings(settingsPath, QSettings::IniFormat);
        sort = ReadDownloadTreeSort(settings);
    }
    QHeaderView* header = view.header();
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(sort.column, sort.order);
    view.setSortingEnabled(true);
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
    const auto follow = [&view, model, finished](int row, bool fresh) {
        const QModelIndex title = model->index(row, 0);
        const QString name = title.data(Qt::DisplayRole).toString();
        if (!title.data(DownloadTreeModel::FinishedRole).toBool()) {
            finished->remove(name);
            if (fresh)
                view.expand(title);
        } else if (!finished->contains(name)) {
            finished->insert(name);
            view.collapse(title);
        }
    };
    for (int row = 0; row < model->rowCount(); ++row)
        follow(row, true);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &view,
                     [model, follow](const QModelIndex& parent, int first, int last) {
                         if (parent.isValid())
                             return;
                         for (int row = first; row <= last && row < model->rowCount(); ++row)
                             follow(row, true);
                     });
    QObject::connect(model, &QAbstractItemModel::dataChanged, &view,
                     [model, follow](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         if (topLeft.parent().isValid())
                             return;
                         for (int row = topLeft.row(); row <= bottomRight.row() && row < model->rowCount(); ++row)
                             follow(row, false);
                     });
}
