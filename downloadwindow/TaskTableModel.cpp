/*
 * A flat Qt table model over DownloadRecord rows with six columns. SetRows takes a whole fresh
 * snapshot and turns it into few model signals. It removes runs of rows that are gone, emits
 * dataChanged only for rows that differ, and appends new ids at the end, so rows keep their
 * first-seen order. The clock and the hand-off threshold given with each snapshot feed the state
 * text and the handed-again test in data().
 */
#include "downloadwindow/TaskTableModel.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "downloadengine/RecordText.h"
#include "downloadengine/TaskRows.h"

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Works like ReceivedPermille, but on a record; negative doneBytes count as 0.
int Permille(const DownloadRecord& row) {
    if (row.state == DownloadState::Complete)
        return 1000;
    if (row.totalBytes <= 0)
        return 0;
    if (row.doneBytes >= row.totalBytes)
        return 1000;
    // Multiplying first could overflow on the numbers a hostile answer sends.
    return static_cast<int>(static_cast<long double>(std::max<std::int64_t>(row.doneBytes, 0)) * 1000 /
                            static_cast<long double>(row.totalBytes));
}

}  // namespace

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const DownloadRecord& row = rows_[static_cast<std::size_t>(index.row())];
    // A record counts as handed again only when handedAgainAt is set (positive) and is not earlier
    // than the threshold passed with the last snapshot.
    const bool handedAgain = row.handedAgainAt > 0 && row.handedAgainAt >= handedAgainAfter_;
    // UserRole on Progress answers the bare per mille, so progress can be ordered by number rather
    // than by its text.
    if (role == Qt::UserRole && index.column() == Progress)
        return Permille(row);
    if (role == Qt::ToolTipRole && index.column() == Name)
        return Q(row.Path());
    // aria2's own words behind a reason shown in Chinese.
    if (role == Qt::ToolTipRole && index.column() == State)
        return Q(row.reason.empty() ? DownloadStateText(row, now_, handedAgain) : row.reason);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
        case Name: return Q(row.name);
        case Size: return row.totalBytes > 0 ? Q(FormatByteCount(row.totalBytes)) : QString();
        case Progress:
            // Of a file whose size the server does not tell, what has come.
            if (row.totalBytes <= 0 && row.state != DownloadState::Complete)
                return Q(FormatByteCount(row.doneBytes));
            // A per mille of 425 shows as "42.5%".
            return QStringLiteral("%1%").arg(Permille(row) / 10.0, 0, 'f', 1);
        case Speed:
            return row.state == DownloadState::Active ? Q(FormatByteCount(row.bytesPerSecond) + "/s") : QString();
        case TimeLeft: return Q(FormatRecordTimeLeft(row));
        case State: return Q(DownloadStateText(row, now_, handedAgain));
        default: return {};
    }
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"名称", "大小", "进度", "速度", "剩余时间", "状态"};
    // A section outside the six columns gets an empty QVariant.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

void TaskTableModel::SetRows(std::vector<DownloadRecord> rows, std::int64_t now, std::int64_t handedAgainAfter) {
    // When the clock or the threshold moved, rows waiting to retry must repaint even though their
    // records are unchanged.
    const bool timesMoved = now != now_ || handedAgainAfter != handedAgainAfter_;
    now_ = now;
    handedAgainAfter_ = handedAgainAfter;
    std::unordered_map<std::int64_t, std::size_t> incoming;
    incoming.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        incoming.emplace(rows[i].id, i);
    // Walks backward so that erasing a run does not shift rows not yet visited, and removes each
    // run of consecutive vanished rows with one signal. With ids 1 to 5 and a snapshot lacking 2
    // and 3, rows 1 to 2 go in a single removal.
    for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
        if (incoming.count(rows_[static_cast<std::size_t>(last)].id)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !incoming.count(rows_[static_cast<std::size_t>(first - 1)].id))
            --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // After the removals every remaining row's id is in incoming, so at() finds it.
        const std::size_t from = incoming.at(rows_[i].id);
        placed[from] = true;
        // A wait before a retry counts down while nothing else changes.
        if (rows[from] == rows_[i] && !(timesMoved && rows_[i].state == DownloadState::RetryWaiting))
            continue;
        rows_[i] = std::move(rows[from]);
        emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), ColumnCount - 1));
    }
    std::vector<DownloadRecord> added;
    // emplace kept only the first index of a duplicated id, so only that first copy is placed or
    // appended and later duplicates are dropped.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!placed[i] && incoming.at(rows[i].id) == i)
            added.push_back(std::move(rows[i]));
    if (added.empty())
        return;
    // New rows are appended after the existing ones, in snapshot order.
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    endInsertRows();
}
