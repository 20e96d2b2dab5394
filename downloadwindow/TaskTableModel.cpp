#include "downloadwindow/TaskTableModel.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

int Permille(const TaskRow& row) {
    if (row.state == TaskState::Complete)
        return 1000;
    if (row.totalBytes <= 0)
        return 0;
    if (row.doneBytes >= row.totalBytes)
        return 1000;
    // Multiplying first could overflow on the numbers a hostile answer sends.
    return static_cast<int>(static_cast<long double>(std::max<std::int64_t>(row.doneBytes, 0)) * 1000 /
                            static_cast<long double>(row.totalBytes));
}

bool SameRow(const TaskRow& a, const TaskRow& b) {
    return a.gid == b.gid && a.name == b.name && a.totalBytes == b.totalBytes && a.doneBytes == b.doneBytes &&
           a.bytesPerSecond == b.bytesPerSecond && a.state == b.state && a.error == b.error && a.path == b.path;
}

}  // namespace

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const TaskRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::UserRole && index.column() == Progress)
        return Permille(row);
    if (role == Qt::ToolTipRole && index.column() == Name)
        return Q(row.path.empty() ? row.address : row.path);
    // aria2's own words behind a reason shown in Chinese.
    if (role == Qt::ToolTipRole && index.column() == State)
        return Q(row.state == TaskState::Error && !row.error.empty() ? row.error : TaskStateText(row));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
        case Name: return Q(row.name);
        case Size: return row.totalBytes > 0 ? Q(FormatByteCount(row.totalBytes)) : QString();
        case Progress:
            // Of a file whose size the server does not tell, what has come.
            if (row.totalBytes <= 0 && row.state != TaskState::Complete)
                return Q(FormatByteCount(row.doneBytes));
            return QStringLiteral("%1%").arg(Permille(row) / 10.0, 0, 'f', 1);
        case Speed: return row.state == TaskState::Active ? Q(FormatByteCount(row.bytesPerSecond) + "/s") : QString();
        case TimeLeft: return Q(FormatTimeLeft(row));
        case State: return Q(TaskStateText(row));
        default: return {};
    }
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"名称", "大小", "进度", "速度", "剩余时间", "状态"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

void TaskTableModel::SetRows(std::vector<TaskRow> rows) {
    // Rows keep their place (and so the view its selection and scroll
    // place): gone tasks leave, the others change in place, new ones come
    // at the end in aria2's order.
    std::unordered_map<std::string, std::size_t> incoming;
    incoming.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        incoming.emplace(rows[i].gid, i);
    for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
        if (incoming.count(rows_[static_cast<std::size_t>(last)].gid)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !incoming.count(rows_[static_cast<std::size_t>(first - 1)].gid))
            --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::size_t from = incoming.at(rows_[i].gid);
        placed[from] = true;
        if (SameRow(rows[from], rows_[i]))
            continue;
        rows_[i] = std::move(rows[from]);
        emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), ColumnCount - 1));
    }
    std::vector<TaskRow> added;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!placed[i] && incoming.at(rows[i].gid) == i)
            added.push_back(std::move(rows[i]));
    if (added.empty())
        return;
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    endInsertRows();
}

void TaskTableModel::RenameTask(const std::string& from, const std::string& to) {
    for (TaskRow& row : rows_)
        if (row.gid == from)
            row.gid = to;
}
