#pragma once
// The Qt side of one running copy per user (platform/SingleInstance.h): the
// running copy hears later starts and other processes on its event loop,
// and the main program's claim on its data home.
//
// Two copies of the main program on one data home would write the same cache
// files and each show its own tray icon; a second start instead brings the
// running copy's window to the front and ends. A copy started with another
// XDG_DATA_HOME has another name and runs on its own.

#include <functional>
#include <string>

class QObject;

// Listens as the owner of the instance `name` (whose lock the caller holds)
// and hands each caller's line, "\n" included, to `heard` on the GUI thread.
// A caller that says nothing within a few seconds is hung up on. The listener
// is a child of `parent`; deleting it stops listening. Null when it cannot
// listen. GUI thread.
QObject* AnswerInstanceCalls(const std::string& name, std::function<void(const std::string& line)> heard,
                             QObject* parent);

// The main program's instance name for dataHome.
std::string MainProgramInstanceName(const std::string& dataHome);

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
