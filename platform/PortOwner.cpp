#include "platform/PortOwner.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The /proc/net tables print the state in hex, and TCP_LISTEN (10) appears as "0A".
constexpr const char* listenState = "0A";

// Hex digits of a /proc/net table into bytes, as the kernel prints them:
// each 32-bit word in the machine's order.
bool ReadProcAddress(const std::string& hex, unsigned char* bytes, std::size_t size) {
    // The address must be exactly 8 hex digits (IPv4) or 32 (IPv6); any other length is rejected
    // rather than read short.
    if (hex.size() != size * 2)
        return false;
    for (std::size_t word = 0; word < size / 4; ++word) {
        const std::uint32_t value = static_cast<std::uint32_t>(
            std::strtoul(hex.substr(word * 8, 8).c_str(), nullptr, 16));
        std::memcpy(bytes + word * 4, &value, 4);
    }
    return true;
}

// The inodes of the sockets listening on port, from a /proc/net/tcp table.
void ReadListeners(const char* table, int port, std::set<unsigned long>& inodes) {
    // A table that cannot be opened (tcp6 with IPv6 off, say) yields no lines, so it adds no
    // inodes and raises no error.
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // The fields are: slot, local address:port, remote address, state, tx:rx queues, timer,
        // retransmits, uid, timeout and inode. A line that lacks any of them is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const std::size_t colon = local.rfind(':');
        if (colon == std::string::npos || state != listenState)
            continue;
        // The address part has 32 hex digits for IPv6 and 8 for IPv4, so the colon's position
        // tells the family.
        const bool ipv6 = colon == 32;
        unsigned char address[16] = {};
        // The port is in hex ("1F90" is 8080). The address is only decoded once the port matches.
        if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port &&
            ReadProcAddress(local.substr(0, colon), address, ipv6 ? 16 : 4) &&
            IsReachableFromLoopback(ipv6 ? AF_INET6 : AF_INET, address))
            inodes.insert(inode);
    }
}

// One family's listening sockets on port, through NETLINK_SOCK_DIAG. Asking
// for listening sockets only, the kernel walks its table of listeners and
// never the connections (thousands of them after a burst of RPC calls).
bool DiagnoseListeners(int fd, unsigned char family, int port, std::set<unsigned long>& inodes) {
    // The netlink header is followed directly by the request, and both are zeroed so every field
    // not set below is 0.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // The family doubles as the sequence number, so replies on the shared socket that belong to
    // the other family's request are skipped.
    message.header.nlmsg_seq = family;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // idiag_states is a bitmask over TCP states; only the TCP_LISTEN bit is set here.
    message.request.idiag_states = 1U << TCP_LISTEN;
    // A sockaddr_nl whose nl_pid is 0 addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message))
        return false;
    // A dump can span several datagrams, so this loop reads until NLMSG_DONE. The buffer is
    // aligned so that the nlmsghdr casts below are valid.
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t length = ::recv(fd, buffer, sizeof buffer, 0);
        if (length < 0 && errno == EINTR)
            continue;
        // End of stream, or any error other than EINTR, fails the whole lookup.
        if (length <= 0)
            return false;
        int left = static_cast<int>(length);
        // NLMSG_OK and NLMSG_NEXT step through the messages packed in one datagram and stop at a
        // truncated one.
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != family)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            // A message too short to hold an inet_diag_msg is skipped rather than read past its
            // end.
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            // idiag_sport is in network order. idiag_src holds the bound address, with IPv4 in its
            // first 4 bytes.
            if (socket->idiag_state == TCP_LISTEN && ntohs(socket->id.idiag_sport) == port &&
                IsReachableFromLoopback(family, reinterpret_cast<const unsigned char*>(socket->id.idiag_src)))
                inodes.insert(socket->idiag_inode);
        }
    }
}

std::optional<std::set<unsigned long>> DiagnosedListeners(int port) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    std::set<unsigned long> inodes;
    // IPv4 is asked first, then IPv6. If either fails, both are discarded, so a partial list is
    // never taken as complete.
    const bool read = DiagnoseListeners(fd, AF_INET, port, inodes) && DiagnoseListeners(fd, AF_INET6, port, inodes);
    ::close(fd);
    if (!read)
        return std::nullopt;
    return inodes;
}

// Whether every one of inodes is a socket open in process pid.
bool HoldsAllSockets(pid_t pid, std::set<unsigned long> inodes) {
    // inodes arrives by value, so erasing found entries leaves the caller's set alone. The search
    // stops as soon as none are left.
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.c_str());
    // A process that has gone, or one whose fd folder cannot be opened, counts as not holding
    // them.
    if (descriptors == nullptr)
        return false;
    while (!inodes.empty()) {
        const dirent* entry = ::readdir(descriptors);
        if (entry == nullptr)
            break;
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        // readlink does not terminate its result, hence the room kept for the '\0' set below.
        // Entries "." and ".." are not links and are skipped.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        unsigned long inode = 0;
        // Links to files or pipes do not match "socket:[N]" and are ignored.
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
            inodes.erase(inode);
    }
    ::closedir(descriptors);
    return inodes.empty();
}

}  // namespace

bool IsReachableFromLoopback(int family, const unsigned char* address) {
    static const unsigned char kAny[16] = {};
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (family == AF_INET6) {
        if (std::memcmp(address, kAny, 16) == 0 || std::memcmp(address, kLoopback6, 16) == 0)
            return true;
        // An IPv4 address in IPv6 form answers as that IPv4 address.
        if (std::memcmp(address, kMapped, 12) != 0)
            return false;
        address += 12;
    } else if (family != AF_INET) {
        return false;
    }
    static const unsigned char kLoopback4[4] = {127, 0, 0, 1};
    // The first 4 bytes of kAny double as the IPv4 wildcard 0.0.0.0.
    return std::memcmp(address, kAny, 4) == 0 || std::memcmp(address, kLoopback4, 4) == 0;
}

std::optional<std::set<unsigned long>> ListeningSocketInodes(int port, ListenerLookup how) {
    if (how == ListenerLookup::SocketDiagnostics)
        return DiagnosedListeners(port);
    // The /proc path never fails as a whole: unreadable tables simply leave the set smaller.
    std::set<unsigned long> inodes;
    ReadListeners("/proc/net/tcp", port, inodes);
    ReadListeners("/proc/net/tcp6", port, inodes);
    return inodes;
}

bool ProcessOwnsListeningPort(pid_t pid, int port) {
    // The pid and port are checked first, so an invalid pid or a port outside 1 to 65535 is
    // refused before any lookup.
    if (pid <= 0 || port <= 0 || port > 65535)
        return false;
    std::optional<std::set<unsigned long>> listeners = ListeningSocketInodes(port, ListenerLookup::SocketDiagnostics);
    // The /proc tables are used only when the diagnostics lookup could not be made at all, not
    // when it found nothing.
    if (!listeners)
        listeners = ListeningSocketInodes(port, ListenerLookup::ProcTables);
    // A port with no listener is false, so an unused port is never reported as owned.
    return !listeners->empty() && HoldsAllSockets(pid, std::move(*listeners));
}
