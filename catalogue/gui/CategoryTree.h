#pragma once
// The category tree 树型框1: its items and where each keeps its values.

#include <QTreeWidget>

// Where each tree item keeps its value (the CategoryId, 0 for a group) and
// its image index into TreePictures().
inline constexpr int kItemValueRole = Qt::UserRole;
inline constexpr int kImageIndexRole = Qt::UserRole + 1;
inline constexpr int kCategoryTreeItemCount = 80;

// The 80 items: the two roots (bold, expanded), their four groups each (bold,
// collapsed) and the categories under the groups; no editing, no check boxes,
// lines and expand buttons below the root level only.
void FillCategoryTree(QTreeWidget* tree);
// Item number (pre-order, collapsed children counted: "电影" is 0, "电视剧"
// 39), or nullptr when there is no such item.
QTreeWidgetItem* CategoryTreeItem(QTreeWidget* tree, int number);
