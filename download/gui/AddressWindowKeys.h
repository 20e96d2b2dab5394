#pragma once
// The address window's keyboard: Space ticks or unticks the current file,
// Ctrl+A does what a click on "全选" does, and Tab visits the controls in
// the order they are laid out.

class AddressWindow;

// Called once from the window's creation handler.
void ConnectAddressWindowKeys(AddressWindow& window);
