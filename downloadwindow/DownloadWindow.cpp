/*
 * Builds the download window's controls: a tree view over the store's rows, sorted through a
 * proxy, with the progress column painted as a bar, a fixed tool bar of row actions, the same
 * actions in the tree's context menu, and a status label. The window's members are set up in
 * declaration order, so the services are moved in before the token and the watcher that read them
 * are made. Nothing is connected here; ConnectDownloadWindowEvents wires the actions and the
 * watcher to their handlers after construction.
 */
#include "downloadwindow/DownloadWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>

namespace {

// The progress column as a bar with its percentage.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The bar runs from 0 to 1000 so the model's permille value fills it directly: 456 fills 45.6%
    // of the bar, with the cell's display text drawn centred on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        // Insets the bar 2 px left and right and 3 px top and bottom, so it does not fill the cell
        // edge to edge.
        bar.rect = option.rect.adjusted(2, 3, -2, -3);
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.progress = index.data(DownloadTreeModel::PermilleRole).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        // Without State_Horizontal a bar is drawn standing up.
        bar.state = option.state | QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.palette = option.palette;
        // Uses the view's own style when the option carries a widget, otherwise the application
        // style, so the bar looks like the view around it.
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
    resize(860, 440);

    // The tree shows the sorter, not the model, so any index taken from the view must be mapped to
    // the source before the model reads it.
    sorter = MakeDownloadTreeSorter(model, this);
    tree = new QTreeView(this);
    tree->setModel(sorter);
    // The delegate is parented to the tree and goes with it.
    tree->setItemDelegateForColumn(DownloadTreeModel::Progress, new ProgressDelegate(tree));
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->header()->setStretchLastSection(true);
    tree->setColumnWidth(DownloadTreeModel::Name, 220);
    tree->setColumnWidth(DownloadTreeModel::Size, 80);
    tree->setColumnWidth(DownloadTreeModel::Progress, 120);
    tree->setColumnWidth(DownloadTreeModel::Speed, 90);
    tree->setColumnWidth(DownloadTreeModel::TimeLeft, 70);
    // The longest state a file shows by itself, whole, at the window's
    // first size.
    tree->setColumnWidth(DownloadTreeModel::State,
                         tree->fontMetrics().horizontalAdvance(QStringLiteral("等待重试（第 10 次，600 秒后）")) + 16);
    // The right-click menu lists the actions added to the tree below, in that order.
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    setCentralWidget(tree);
    // With no settings path, the sort order is not kept.
    if (!this->services.treeSettingsPath.isEmpty())
        KeepDownloadTreeSort(*tree, this->services.treeSettingsPath);
    FoldFinishedTitles(*tree);

    QToolBar* tools = addToolBar(QStringLiteral("任务"));
    tools->setMovable(false);
    pauseAction = tools->addAction(QStringLiteral("暂停"));
    resumeAction = tools->addAction(QStringLiteral("继续"));
    retryAction = tools->addAction(QStringLiteral("重试"));
    removeAction = tools->addAction(QStringLiteral("删除任务"));
    removeWithFilesAction = tools->addAction(QStringLiteral("删除任务和文件"));
    // Open file is not in the tool bar; it is reached from the context menu and by double click.
    openFileAction = new QAction(QStringLiteral("打开文件"), this);
    openFolderAction = tools->addAction(QStringLiteral("打开文件夹"));
    copyAddressAction = tools->addAction(QStringLiteral("复制下载地址"));
    tools->addSeparator();
    retryAllAction = tools->addAction(QStringLiteral("重试全部出错"));
    clearFinishedAction = tools->addAction(QStringLiteral("清除已完成"));
    settingsAction = tools->addAction(QStringLiteral("设置"));
    // Retry all, clear finished and settings are in the tool bar only.
    tree->addActions({openFileAction, openFolderAction, copyAddressAction, retryAction, pauseAction, resumeAction,
                      removeAction, removeWithFilesAction});

    status = new QLabel(this);
    // A stretch of 1 lets the label take the status bar's free width.
    statusBar()->addWidget(status, 1);
}

// The window shares no record with other windows: closing its token needs no
// lock, only to come before any control goes.
DownloadWindow::~DownloadWindow() { token.Close(); }
