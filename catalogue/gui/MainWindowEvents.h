#pragma once
// What the main window does: its creation handler, timer, tray icon and menu.
// All of it runs on the GUI thread.

#include <QPoint>
#include <QSize>

class MainWindow;

// Connects the window's controls, timer, tray icon and menu to the handlers
// below and starts the timer.
void ConnectMainWindowEvents(MainWindow& window);
// The start-up work: the window's kept size (before it is shown),
// PrepareDataDirectory as a task, CategoryId := 101,
// "电影" made current, then the choice as a task that posts ChooseCategory
// to the GUI thread (PostCategoryChoice).
void HandleMainWindowCreated(MainWindow& window);

// Every 100 ms: the busy picture shows exactly while the title list is empty
// and the last list page did not fail to come;
// a current root that is collapsed is opened again.
void TickMainWindowTimer(MainWindow& window);
// On a window state change: a minimised window hides, leaving the tray icon.
// Without a system tray, or without the icon in it, it stays minimised, where
// the desktop can restore it.
void HideWhenMinimised();
// Visible, normal size (also from minimised or maximised), in front.
void ShowMainWindow();
// The tray menu, its top-right corner 5 pixels up and left of the mouse.
void PopUpTrayMenu();
QPoint TrayMenuTopLeft(QPoint mouse, QSize menuSize);
// "退出" and the close box: the window and its tray icon go away and every
// running event loop ends; the caller of the outermost loop then destroys the
// window, which ends the program.
void ExitProgram();
