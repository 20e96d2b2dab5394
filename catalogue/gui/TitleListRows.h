#pragma once
// The rows of the title list (超级列表框1): what each row keeps, and adding
// one for the load that owns the list. GUI thread.

#include <Qt>

#include <memory>

#include "text/Text.h"

class ImageList;
class QListWidgetItem;

// Each row keeps its title's exact GBK bytes (the key of its cache entry,
// whatever the widget makes of them for display) and the index of its
// picture in ThumbnailList.
inline constexpr int kRowTitleRole = Qt::UserRole;
inline constexpr int kRowImageRole = Qt::UserRole + 1;

// The title a row stands for: the bytes the loader recorded, or the shown
// text for a row made elsewhere.
Text RowTitle(const QListWidgetItem& row);

// Whether the load that made `thumbnails` still owns the rows: a newer load
// replaces ThumbnailList, and an older one's late rows are then dropped.
bool OwnsTitleList(const std::shared_ptr<ImageList>& thumbnails);

// Adds a row for title with picture imageIndex of thumbnails, if that load
// still owns the list and the main window exists.
void AppendRow(const std::shared_ptr<ImageList>& thumbnails, int imageIndex, const Text& title);
