#include "platform/PortOwner.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr const char* listenState = "0A";

// The inodes of the sockets listening on port, from a /proc/net/tcp table.
void ReadListeners(const char* table, int port, std::set<unsigned long>& inodes) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const std::size_t colon = local.rfind(':');
        if (colon == std::string::npos || state != listenState)
            continue;
        if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
            inodes.insert(inode);
    }
}

std::set<unsigned long> SocketsOf(pid_t pid) {
    std::set<unsigned long> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    if (descriptors == nullptr)
        return inodes;
    while (const dirent* entry = ::readdir(descriptors)) {
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
            inodes.insert(inode);
    }
    ::closedir(descriptors);
    return inodes;
}

}  // namespace

bool ProcessOwnsListeningPort(pid_t pid, int port) {
    if (pid <= 0 || port <= 0 || port > 65535)
        return false;
    std::set<unsigned long> listeners;
    ReadListeners("/proc/net/tcp", port, listeners);
    ReadListeners("/proc/net/tcp6", port, listeners);
    if (listeners.empty())
        return false;
    const std::set<unsigned long> own = SocketsOf(pid);
    for (const unsigned long inode : listeners)
        if (own.count(inode) == 0)
            return false;
    return true;
}
