#include "TestHome.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A port the kernel just handed out and nobody listens on now.
int RefusingPort() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return 9;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 9;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(sock);
    return port;
}

class TestHomeEnvironment : public ::testing::Environment {
public:
    // Before the first test, not at start: listing the tests makes no folder.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mochuan-test-home-XXXXXX").string();
        if (::mkdtemp(pattern.data())) home_ = pattern;
        if (home_.empty()) {
            // Better no test at all than one writing into the real home.
            std::perror("mochuan tests: no temporary data home");
            std::exit(1);
        }
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        const std::string base = "http://127.0.0.1:" + std::to_string(RefusingPort());
        ::setenv("MOCHUAN_SITE_BASE", base.c_str(), 1);
        const std::string update = base + "/mk青石/blog/item/5f3c2a9e8b7d4c1a0e6f9b2d.html?timeStamp=1323248765432";
        ::setenv("MOCHUAN_UPDATE_PAGE_ADDRESS", update.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    std::string home_;
};

}  // namespace

void UseTestHome() { ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment); }
