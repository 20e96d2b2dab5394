#pragma once
// Who listens on a local TCP port. A port a process of ours once listened on
// can be taken by any other local user after that process ended; before a
// secret goes there, the listener must be shown to be the process itself.

#include <sys/types.h>

#include <optional>
#include <set>

// Whether the port has at least one listening socket a connection to
// 127.0.0.1 or ::1 can reach (bound to 127.0.0.1, ::1, 0.0.0.0 or ::) and
// every such socket (IPv4 and IPv6) is an open descriptor of process pid.
// Another user's socket on 127.0.0.2 at the same port is no one we talk to. False
// when that cannot be read (the process gone, another user's process).
bool ProcessOwnsListeningPort(pid_t pid, int port);

// Whether a socket bound to address (4 or 16 bytes, network order) of family
// AF_INET or AF_INET6 takes connections made to 127.0.0.1 or ::1.
bool IsReachableFromLoopback(int family, const unsigned char* address);

// How the listening sockets are found: the kernel's socket diagnostics
// (only listening sockets are looked at, however many connections the
// machine holds), or the /proc/net/tcp tables where those are refused.
enum class ListenerLookup { SocketDiagnostics, ProcTables };

// The inodes of every socket listening on port that loopback reaches, IPv4
// and IPv6; nothing when the lookup could not be made.
std::optional<std::set<unsigned long>> ListeningSocketInodes(int port, ListenerLookup how);
