#pragma once
// The list page loader of the title list (超级列表框1) and its paging buttons.

#include "text/Text.h"

// Loads the page PendingPageAddress names, or ListAddress when none is
// pending, on the calling thread (a task, after a category choice or a
// paging button). The page's thumbnails are fetched side by side; rows,
// images and cache entries still follow page order. It re-enables 树型框1,
// 按钮1 and 按钮2 when it ends. A page that cannot be fetched (no answer, an
// HTTP error, an empty reply) leaves the list empty with the busy picture
// stopped and ListPageFailureLabel in 透明标签1.
void LoadListPage();
const Text& ListPageUnreachableLabel();
// What that label says when someone else's program holds the port of the
// bundled site (nothing was asked of it).
Text SitePortTakenLabel(int port);
// The label for a list that could not be had, as things stand.
Text ListPageFailureLabel();

// "上一页" and "下一页" (GUI thread): move CurrentPage, set the page label,
// disable the tree and both buttons and start the load of the page asked for
// as a task. Beyond the last page NextPage loads nothing.
void PreviousPage();
void NextPage();
