#include "downloadwindow/DownloadWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>

namespace {

// The progress column as a bar with its percentage.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 3, -2, -3);
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.progress = index.data(Qt::UserRole).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        // Without State_Horizontal a bar is drawn standing up.
        bar.state = option.state | QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.palette = option.palette;
        QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

}  // namespace

DownloadWindow::DownloadWindow(DownloadWindowServices services, QWidget* parent)
    : QMainWindow(parent),
      services(std::move(services)),
      token(WindowToken::ForWindow(nullptr)),
      watcher(this->services.watcher, this->services.openStore ? this->services.openStore() : nullptr, this),
      openedAt(this->services.watcher.now ? this->services.watcher.now() : 0) {
    setWindowTitle(QStringLiteral("下载任务"));
    resize(760, 420);

    table = new QTableView(this);
    table->setModel(&model);
    table->setItemDelegateForColumn(TaskTableModel::Progress, new ProgressDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(TaskTableModel::Name, 200);
    table->setColumnWidth(TaskTableModel::Progress, 130);
    table->setColumnWidth(TaskTableModel::State, 220);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    setCentralWidget(table);

    QToolBar* tools = addToolBar(QStringLiteral("任务"));
    tools->setMovable(false);
    pauseAction = tools->addAction(QStringLiteral("暂停"));
    resumeAction = tools->addAction(QStringLiteral("继续"));
    retryAction = tools->addAction(QStringLiteral("重试"));
    removeAction = tools->addAction(QStringLiteral("删除任务"));
    removeWithFilesAction = tools->addAction(QStringLiteral("删除任务和文件"));
    openFolderAction = tools->addAction(QStringLiteral("打开文件夹"));
    copyAddressAction = tools->addAction(QStringLiteral("复制地址"));
    tools->addSeparator();
    retryAllAction = tools->addAction(QStringLiteral("重试全部出错"));
    settingsAction = tools->addAction(QStringLiteral("设置"));
    table->addActions({pauseAction, resumeAction, retryAction, removeAction, removeWithFilesAction, openFolderAction,
                       copyAddressAction});

    status = new QLabel(this);
    statusBar()->addWidget(status, 1);
}

// The window shares no record with other windows: closing its token needs no
// lock, only to come before any control goes.
DownloadWindow::~DownloadWindow() { token.Close(); }
