#pragma once
// Who listens on a local TCP port. A port a process of ours once listened on
// can be taken by any other local user after that process ended; before a
// secret goes there, the listener must be shown to be the process itself.

#include <sys/types.h>

// Whether the port has at least one listening socket and every listening
// socket on it (IPv4 and IPv6) is an open descriptor of process pid. False
// when that cannot be read (the process gone, another user's process).
bool ProcessOwnsListeningPort(pid_t pid, int port);
