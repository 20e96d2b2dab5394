#pragma once
// One running copy of the program per data home. Two copies on one data home
// would write the same cache files and each show its own tray icon; a second
// start instead brings the running copy's window to the front and ends.
//
// A copy owns a data home while it holds an exclusive lock (flock) on a lock
// file named from a hash of the data home's path and the user, in the user's
// private runtime folder (PrivateRuntimeFolder, platform/DataHome.h). The
// owner listens on a local socket of the same name; a later start that finds
// the lock taken connects there and sends "raise". Each end checks that the
// other runs as the same user. The kernel drops the lock
// when the owner ends, however it ends, so a crashed copy never blocks the
// next start. A copy started with another XDG_DATA_HOME has another name and
// runs on its own.

#include <functional>
#include <string>

// The name (without folder or extension) the lock file and socket of
// dataHome carry, for the current user.
std::string InstanceName(const std::string& dataHome);

// True when this copy now owns dataHome: later starts' requests call `raise`
// on the GUI thread for as long as the program runs. False when another copy
// owns it: that copy has been asked to come to the front (if it could be
// reached within a few seconds), and this one should end. Where the runtime
// folder cannot hold the lock, the answer is true and nothing is shared.
// Needs the application object; GUI thread.
//
// A copy that is ending stops answering first and gives the lock up later;
// a start in between waits for the lock (up to about 15 s) and runs as the
// new owner, rather than raising a copy that is about to go.
bool ClaimSingleInstance(const std::string& dataHome, std::function<void()> raise);

// The ending copy: later starts are no longer answered (they wait for the lock).
void StopAnsweringLaterStarts();
// The ending copy: gives the data home up, so a later start owns it.
void ReleaseSingleInstance();
