#pragma once
// The category choice made in the tree 树型框1 of the main window.

// The double-click in 树型框1 (and the start-up choice): records the current
// item's category and, for a category, starts loading its list. GUI thread
// only: it reads the tree.
void ChooseCategory();
// From any thread (the start-up task): ChooseCategory, posted to the GUI
// thread for the main window's current opening.
void PostCategoryChoice();
// The second half of a choice of a category: sets ListAddress and
// CategoryLabel and starts LoadListPage as a task.
void EnterCategory();
