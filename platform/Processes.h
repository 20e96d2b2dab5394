#pragma once
// Starting other programs, finding the running one's folder, and finding a
// loopback port for one to listen on.

#include <string>
#include <vector>

#include <sys/types.h>

// A program that lives on by itself (the download engine, the download
// window): in a session of its own, so neither a terminal closing nor the
// starter ending takes it along; reading nothing and writing nowhere; with
// every signal unblocked and no descriptor of the starter's beyond the three
// standard ones. args[0] is the program's path. The new process's id, or 0
// when it could not be started. Nobody waits for it: its parent is the
// starter only until the starter ends. A non-empty workingFolder is the
// process's working folder; else it keeps the starter's.
pid_t StartDetachedProcess(const std::vector<std::string>& args, const std::string& workingFolder = {});

// A program the starter waits for with waitpid (a component call): in a
// process group of its own, reading nothing and writing nowhere, with every
// signal unblocked, no descriptor of the starter's beyond the three standard
// ones, and exactly `environment` ("NAME=value" entries). args[0] is the
// program's path. The process's id, or 0.
pid_t StartQuietProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// A program the starter waits for itself (waitpid), as tests and benchmarks
// start the bundled site: standard output into outputPath (made or emptied)
// and standard error into errorPath ("/dev/null" to drop it); an empty path
// leaves that stream the starter's. The process's id, or 0.
pid_t StartProcess(const std::vector<std::string>& args, const std::string& outputPath = {},
                   const std::string& errorPath = {});

// Whether something accepts TCP connections on 127.0.0.1 at the port.
bool IsLoopbackPortListening(int port);

// The folder the running executable sits in, or "" when it cannot be read.
std::string RunningProgramFolder();

// A loopback TCP port nobody listens on at this moment, or 0 when none could
// be had. Another process may still take it before the caller binds it.
int FindFreeLoopbackPort();
