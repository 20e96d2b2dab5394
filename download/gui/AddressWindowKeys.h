#pragma once
// The address window's keyboard: Space ticks or unticks the current file,
// Ctrl+A does what a click on "全选" does, and Tab visits the controls in
// the order they are laid out. The window's events connect these.

class QEvent;
class QListWidget;

// A key press in the check list: Space alone ticks or unticks the current
// file and selects it. True when the key was Space (the list does not see it
// then, so it cannot tick a second time).
bool TickCurrentFileOnSpace(QListWidget& list, QEvent* event);
