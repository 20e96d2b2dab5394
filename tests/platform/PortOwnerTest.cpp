/*
 * Tests finding the sockets that listen on a local TCP port and deciding whether one process alone
 * owns that port. Every check runs through both lookup methods. Helpers open loopback listeners
 * and read back their ports and socket inodes. Forked children add a second listener, report over
 * a pipe once they have tried to bind it, and then wait in pause until they are killed.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>

#include "platform/PortOwner.h"

namespace {

// Both methods must give the same answer in every check.
const ListenerLookup kLookups[] = {ListenerLookup::SocketDiagnostics, ListenerLookup::ProcTables};

// The lookups return socket inodes, so the test compares against the inode fstat gives for its own
// descriptor; 0 means fstat failed.
unsigned long InodeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// A loopback listener on port (0: any free one), optionally sharing it.
int Listen(int port = 0, bool shared = false, std::uint32_t host = INADDR_LOOPBACK) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // SO_REUSEPORT must be set on both sockets for a second process to bind the same port.
    if (shared)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST(PortOwner, OnlyTheListenerCountsNotTheConnectionsOnItsPort) {
    // The listener is shared so that the child can later bind the same port.
    const int listener = Listen(0, true);
    ASSERT_GE(listener, 0);
    const int port = PortOf(listener);
    // A connection in and its accepted end share the port without listening.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The accepted socket and the client sit on the same port without listening, and must not be
    // counted.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);

    for (const ListenerLookup how : kLookups) {
        const auto inodes = ListeningSocketInodes(port, how);
        ASSERT_TRUE(inodes.has_value()) << static_cast<int>(how);
        EXPECT_EQ(*inodes, std::set<unsigned long>{InodeOf(listener)}) << static_cast<int>(how);
    }
    EXPECT_TRUE(ProcessOwnsListeningPort(::getpid(), port));
    EXPECT_FALSE(ProcessOwnsListeningPort(::getppid(), port));

    // A second process listening on the same port makes it no longer ours
    // alone: neither process owns it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    // The child closes its inherited copies, so its only socket on the port is the listener it
    // opens itself.
    if (other == 0) {
        for (const int inherited : {accepted, client, listener})
            ::close(inherited);
        const int own = Listen(port, true);
        const char answer = own >= 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // Blocking on this read ensures the child has tried to bind before any lookup runs.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    for (const ListenerLookup how : kLookups)
        EXPECT_EQ(ListeningSocketInodes(port, how)->size(), 2U) << static_cast<int>(how);
    // With two listeners on the port, neither process owns it.
    EXPECT_FALSE(ProcessOwnsListeningPort(::getpid(), port));
    EXPECT_FALSE(ProcessOwnsListeningPort(other, port));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    // Once the child is killed and reaped, its listener is gone and ownership returns to this
    // process.
    EXPECT_TRUE(ProcessOwnsListeningPort(::getpid(), port));

    for (const int fd : {accepted, client, listener, ready[0], ready[1]})
        ::close(fd);
    // Nobody listens there any more.
    for (const ListenerLookup how : kLookups)
        EXPECT_TRUE(ListeningSocketInodes(port, how)->empty()) << static_cast<int>(how);
    // With every socket closed, nobody listens on the port, so no process owns it.
    EXPECT_FALSE(ProcessOwnsListeningPort(::getpid(), port));
}

TEST(PortOwner, OnlyListenersAConnectionToLoopbackReachesCount) {
    const struct {
        int family;
        const char* address;
        bool reachable;
    } cases[] = {
        {AF_INET, "127.0.0.1", true},
        {AF_INET, "0.0.0.0", true},
        {AF_INET, "127.0.0.2", false},
        {AF_INET, "192.168.1.5", false},
        {AF_INET6, "::1", true},
        {AF_INET6, "::", true},
        {AF_INET6, "::2", false},
        {AF_INET6, "::ffff:127.0.0.1", true},
        {AF_INET6, "::ffff:127.0.0.2", false},
        {AF_INET6, "fe80::1", false},
    };
    for (const auto& c : cases) {
        // Sixteen bytes are enough for an address of either family.
        unsigned char bytes[16] = {};
        ASSERT_EQ(::inet_pton(c.family, c.address, bytes), 1) << c.address;
        EXPECT_EQ(IsReachableFromLoopback(c.family, bytes), c.reachable) << c.address;
    }

    // Another user's socket on 127.0.0.2 at our port takes nothing of ours.
    const int listener = Listen();
    ASSERT_GE(listener, 0);
    const int port = PortOf(listener);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(listener);
        const char answer = Listen(port, false, 0x7F000002) >= 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    // Only this process's listener counts, so ownership holds despite the child's socket.
    for (const ListenerLookup how : kLookups)
        EXPECT_EQ(*ListeningSocketInodes(port, how), std::set<unsigned long>{InodeOf(listener)})
            << static_cast<int>(how);
    EXPECT_TRUE(ProcessOwnsListeningPort(::getpid(), port));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    for (const int fd : {listener, ready[0], ready[1]})
        ::close(fd);
}

}  // namespace
