#pragma once
// The download window's table of the store's downloads: one row per file.

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

#include "downloadengine/DownloadRecord.h"

class TaskTableModel : public QAbstractTableModel {
public:
    enum Column { Name, Size, Progress, Speed, TimeLeft, State, ColumnCount };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The progress column also gives its per mille as Qt::UserRole, for the
    // bar that draws it.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rows keep their place (and the view its selection): gone downloads
    // leave, known ones change in place, new ones are added at the end. A
    // complete row handed over again since `handedAgainAfter` reads
    // "已下载"; `now` times the waits before a retry.
    void SetRows(std::vector<DownloadRecord> rows, std::int64_t now, std::int64_t handedAgainAfter);
    const std::vector<DownloadRecord>& Rows() const { return rows_; }

private:
    std::vector<DownloadRecord> rows_;
    std::int64_t now_ = 0;
    std::int64_t handedAgainAfter_ = 0;
};
