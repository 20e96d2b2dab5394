/*
 * Builds the two-root category tree from kRoots and CategoryTable, and finds its items by
 * pre-order number. FillCategoryTree makes each root from its own CategoryTable row and adds that
 * root's four groups from kRoots. Under each group it puts every in-tree row of the root's kind
 * whose group text matches. MakeItem stores each item's value and picture index in the roles that
 * the rest of the program reads. CategoryTreeItem counts in that same order, collapsed items
 * included, so an item's number stays the same as groups open and close.
 */
#include "catalogue/gui/CategoryTree.h"

#include <QHeaderView>
#include <QStyleFactory>

#include <array>

#include "catalogue/CategoryTable.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/TextEdge.h"

namespace {

struct GroupPictures {
    const char* group;
    int groupImage;
    int leafImage;
};

struct RootPictures {
    int id;
    int rootImage;
    std::array<GroupPictures, 4> groups;
};

// For each root this gives its category id and its own picture, then for each group the group's
// picture and the one picture its leaves share. The group texts must match CategoryRow::group
// exactly, or that group stays empty.
constexpr std::array<RootPictures, 2> kRoots{{
    {101, 12, {{{"类型", 13, 13}, {"年代", 14, 14}, {"地区", 15, 15}, {"语言", 16, 16}}}},
    {102, 4, {{{"类型", 0, 1}, {"年代", 3, 8}, {"地区", 7, 9}, {"语言", 10, 11}}}},
}};

QTreeWidgetItem* MakeItem(const Text& text, int value, int imageIndex, bool bold) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQString(text));
    item->setData(0, kItemValueRole, value);
    item->setData(0, kImageIndexRole, imageIndex);
    // The selected item shows the same picture, not one tinted by the style.
    QIcon icon;
    const QPixmap& picture = TreePictures().at(static_cast<size_t>(imageIndex));
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Selected);
    item->setIcon(0, icon);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (bold) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
    }
    return item;
}

// Visits the item and then its children depth first, decrementing remaining at each visit. The
// item visited while remaining is 0 is found, and the walk stops going deeper once found is set.
// For number 1: the first root takes remaining from 1 to 0, then its first group is visited at 0
// and returned.
int CountPreOrder(QTreeWidgetItem* item, int& remaining, QTreeWidgetItem*& found) {
    if (remaining-- == 0)
        found = item;
    for (int i = 0; i < item->childCount() && !found; ++i)
        CountPreOrder(item->child(i), remaining, found);
    return remaining;
}

}  // namespace

void FillCategoryTree(QTreeWidget* tree) {
    tree->clear();
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setIconSize(QSize(16, 16));
    tree->setIndentation(16);
    // Expand buttons and dotted lines belong to the levels below the roots.
    tree->setRootIsDecorated(false);
    // The style is parented to the tree so it is deleted along with it. If creation fails, the
    // tree keeps its current style.
    if (QStyle* lined = QStyleFactory::create(QStringLiteral("Windows"))) {
        lined->setParent(tree);
        tree->setStyle(lined);
    }
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    tree->setPalette(palette);

    for (const RootPictures& root : kRoots) {
        const CategoryRow* rootRow = FindCategory(root.id);
        QTreeWidgetItem* rootItem = MakeItem(Ansi(rootRow->label), root.id, root.rootImage, true);
        tree->addTopLevelItem(rootItem);
        for (const GroupPictures& group : root.groups) {
            // Groups carry the value 0, which marks them as not being a category.
            QTreeWidgetItem* groupItem = MakeItem(Ansi(group.group), 0, group.groupImage, true);
            rootItem->addChild(groupItem);
            for (const CategoryRow& row : CategoryTable()) {
                // The string_view comparison compares the texts, not the pointers.
                if (row.inTree && row.kind == rootRow->kind && std::string_view(row.group) == group.group) {
                    groupItem->addChild(MakeItem(Ansi(row.label), row.id, group.leafImage, false));
                }
            }
        }
        rootItem->setExpanded(true);
    }
}

// Walks the roots in order with one shared countdown, so numbering carries on from the end of the
// first root into the second. A number past the last item leaves found null.
QTreeWidgetItem* CategoryTreeItem(QTreeWidget* tree, int number) {
    if (number < 0)
        return nullptr;
    QTreeWidgetItem* found = nullptr;
    int remaining = number;
    for (int i = 0; i < tree->topLevelItemCount() && !found; ++i) {
        CountPreOrder(tree->topLevelItem(i), remaining, found);
    }
    return found;
}
