/*
 * Starts child processes with posix_spawn in three ways, and probes loopback TCP ports.
 * StartDetachedProcess and StartQuietProcess both go through SpawnQuiet, which points the standard
 * streams at /dev/null, closes every other inherited descriptor, clears the signal mask and adds a
 * new session or process group. StartProcess only redirects output into files and otherwise
 * inherits the starter's state. Each returns the child's pid, or 0, and waiting is left to the
 * caller. The port helpers each open one short-lived socket.
 */
#include "platform/Processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

// The process's own environment, handed on to detached and plain children.
extern char** environ;

namespace {

// args (or an environment) as posix_spawn takes them, ending in a null pointer; valid while args is.
std::vector<char*> ArgumentVector(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The closing null pointer is how posix_spawn finds the end of argv and envp.
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

namespace {

// Reading from /dev/null, writing to it, every signal unblocked and nothing
// of the starter's open beyond the standard streams; `flags` adds the
// session or process group, `workingFolder` (when given) is where it runs.
// The new process's id, or 0.
pid_t SpawnQuiet(const std::vector<std::string>& args, char* const* envp, short flags,
                 const std::string& workingFolder = {}) {
    // With no arguments there is no program path to start.
    if (args.empty())
        return 0;
    std::vector<char*> argv = ArgumentVector(args);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    // If the second init fails, the first structure is released before giving up.
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    // File actions run in the child in the order they are added. The three opens therefore come
    // before the close-from below, which starts at 3 and leaves them in place.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A socket or file the starter holds open must not live on in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // An empty mask applied through POSIX_SPAWN_SETSIGMASK makes the child start with nothing
    // blocked, whatever the starting thread blocks.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK));
    // Process group 0 makes the child's own pid its group id.
    if (flags & POSIX_SPAWN_SETPGROUP)
        posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so argv[0] must be a path.
    const int failed = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // A nonzero result from posix_spawn is an error number, and it collapses to 0 here.
    return failed == 0 ? child : 0;
}

}  // namespace

pid_t StartDetachedProcess(const std::vector<std::string>& args, const std::string& workingFolder) {
    // POSIX_SPAWN_SETSID puts the child in a new session, detached from the starter's terminal.
    return SpawnQuiet(args, environ, POSIX_SPAWN_SETSID, workingFolder);
}

pid_t StartQuietProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    // envp points into `environment`, which outlives the spawn, and the child receives exactly
    // these entries.
    std::vector<char*> envp = ArgumentVector(environment);
    return SpawnQuiet(args, envp.data(), POSIX_SPAWN_SETPGROUP);
}

std::string RunningProgramFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed read of /proc/self/exe gives "".
    return error ? std::string() : exe.parent_path().string();
}

pid_t StartProcess(const std::vector<std::string>& args, const std::string& outputPath, const std::string& errorPath) {
    if (args.empty())
        return 0;
    std::vector<char*> argv = ArgumentVector(args);

    posix_spawn_file_actions_t actions;
    // No attributes are set, so the child keeps the starter's signal mask and process group, and
    // every descriptor not marked close-on-exec.
    posix_spawn_file_actions_init(&actions);
    // Output files are created as 0600 and truncated when they already exist.
    if (!outputPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    if (!errorPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    pid_t child = 0;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : 0;
}

int FindFreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // The socket is closed at once, so the port is free again when returned. It is 0 if bind or
    // getsockname failed.
    return port;
}

bool IsLoopbackPortListening(int port) {
    if (port <= 0 || port > 65535)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}
