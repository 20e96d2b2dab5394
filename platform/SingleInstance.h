#pragma once
// One running copy per user of a program (and per data home), and the line
// later starts and other processes send it. Both the main program and the
// download window use it; so do the components, which wake the window.
//
// A copy is the running one while it holds an exclusive lock (flock) on a
// file in the user's private runtime folder (PrivateRuntimeFolder,
// platform/DataHome.h), named for the program, the data home and the user.
// It listens on a Unix socket of the same name, which only this user can
// reach; each end checks with SO_PEERCRED that the other runs as the same
// user. The kernel drops the lock when the owner ends, however it ends, so a
// crashed copy never blocks the next start.

#include <sys/types.h>

#include <functional>
#include <string>

// The name of `program`'s lock and socket for dataHome and this user. The
// same folder reached by another spelling (a trailing "/", a symbolic link)
// gives the same name; another data home another one.
std::string InstanceName(const std::string& program, const std::string& dataHome);

// The files of an instance name in the private runtime folder: ".lock",
// ".socket" or any other ending. Empty when there is no private folder.
std::string InstancePath(const std::string& name, const char* ending);

enum class InstanceLock { Held, TakenByAnother, Unavailable };

struct InstanceClaim {
    InstanceLock state = InstanceLock::Unavailable;
    int fd = -1;  // kept open while held: closing it gives the lock up
};

// Takes the name's lock without waiting. Unavailable where there is no
// private folder or someone else's file is in the way: that never keeps
// this user's program from starting.
InstanceClaim LockInstance(const std::string& name);

// The owner's listening socket (non-blocking), or -1. Bound where only this
// user can reach it at any moment, and replacing a socket a crashed owner
// left (the caller holds the lock, so no live copy uses it).
int ListenAsInstance(const std::string& name);

// The next waiting caller of this user (non-blocking), or -1 when none waits.
// Callers of other users are hung up on.
int AcceptInstanceCaller(int listenFd);

// The longest line a caller may send.
inline constexpr size_t kLongestInstanceLine = 64;

enum class LineState { Waiting, Complete, Refused };

// Reads what the caller has sent into `received`: Complete once it holds one
// line ending in "\n", Refused when the caller hung up without one or sent
// more than kLongestInstanceLine.
LineState ReadInstanceLine(int fd, std::string& received);

// Says `line` (ending in "\n") to the running copy; whether one of this user
// took it. With awaitHangUp, waits (a second at most) until the owner has
// read it; otherwise returns once it is sent.
bool SendInstanceLine(const std::string& name, const char* line, bool awaitHangUp);

// Ends listening: the socket file goes, so later callers find no one.
void StopListeningAsInstance(const std::string& name, int listenFd);

// The user a local socket's peer runs as; a test may stand in for the
// kernel's answer to show another user's peer refused. Empty: the real one.
void SetPeerUserForTesting(std::function<uid_t(int fd)> peerUser);
