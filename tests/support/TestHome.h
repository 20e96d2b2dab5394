#pragma once
// Every test program runs with a data home of its own, so nothing it does can
// reach the user's real one, and with site and update addresses on a
// loopback port nobody listens on, so no test talks to a site that happens to
// run on the compiled-in address. Tests that need a site start their own.

// Has GoogleTest set the environment before the first test (before anything
// reads the addresses) and remove the folder after the last. Call after
// InitGoogleTest.
void UseTestHome();
