#pragma once
// The download window's table of aria2's tasks: one row per file.

#include <QAbstractTableModel>

#include <vector>

#include "downloadengine/TaskRows.h"

class TaskTableModel : public QAbstractTableModel {
public:
    enum Column { Name, Size, Progress, Speed, TimeLeft, State, ColumnCount };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The progress column also gives its per mille as Qt::UserRole, for the
    // bar that draws it.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows keep their place and the view its selection: gone tasks leave,
    // known ones change in place, new ones are added at the end.
    void SetRows(std::vector<TaskRow> rows);
    const std::vector<TaskRow>& Rows() const { return rows_; }
    // A task replaced by a new one (重试) keeps its row under the new id.
    void RenameTask(const std::string& from, const std::string& to);

private:
    std::vector<TaskRow> rows_;
};
