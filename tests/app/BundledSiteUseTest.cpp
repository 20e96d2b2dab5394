#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/BundledSite.h"
#include "downloadengine/SiteUse.h"
#include "platform/PortOwner.h"
#include "platform/Processes.h"
#include "platform/UseMarks.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kSiteProgram = std::string(MOCHUAN_BIN_DIR) + "/mochuan-site";

class BundledSiteUseTest : public ::testing::Test {
protected:
    void SetUp() override { fs::permissions(runtime_.Folder(), fs::perms::owner_all); }

    // The site ends by itself; reaping it keeps no zombie holding its pid.
    static bool EndsWithin(pid_t site, std::chrono::milliseconds limit) {
        return WaitUntil([site] { return ::waitpid(site, nullptr, WNOHANG) == site; }, limit,
                         [] { std::this_thread::sleep_for(20ms); });
    }

    TempHomeVariable runtime_{"XDG_RUNTIME_DIR"};
};

// Two copies of the program and a download share one site: a copy ending
// leaves it to the others, and it ends once the last one lets go.
TEST_F(BundledSiteUseTest, OneSiteServesEveryCopyAndDownloadAndEndsAfterTheLast) {
    const int port = FindFreeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string folder = BundledSiteUseFolder(port);

    BundledSiteUse first = UseBundledSiteOn(port, kSiteProgram);
    ASSERT_EQ(first.state, BundledSiteState::Serving);
    const pid_t site = RecordedServingProcess(folder);
    ASSERT_GT(site, 0);
    EXPECT_TRUE(ProcessOwnsListeningPort(site, port));

    BundledSiteUse second = UseBundledSiteOn(port, kSiteProgram);
    EXPECT_EQ(second.state, BundledSiteState::Serving);
    EXPECT_EQ(RecordedServingProcess(folder), site) << "a second site was started";

    SiteUseMarks downloads;
    downloads.Follow({port, port + 1});
    EXPECT_EQ(downloads.HeldPorts(), std::set<int>{port}) << "a port with no site of ours got a mark";

    first.mark.Release();
    second.mark.Release();
    // Longer than the site waits once unused: the download still holds it.
    EXPECT_FALSE(EndsWithin(site, 3500ms));
    EXPECT_TRUE(IsLoopbackPortListening(port));

    downloads.Follow({});
    EXPECT_TRUE(EndsWithin(site, 10s));
    EXPECT_FALSE(IsLoopbackPortListening(port));
    EXPECT_EQ(RecordedServingProcess(folder), 0);
}

// A listener the kernel does not show to be the recorded site is someone
// else's: nothing is started beside it and no mark kept for it.
TEST_F(BundledSiteUseTest, AListenerNotShownToBeTheRecordedSiteIsAPortTaken) {
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    struct Case {
        const char* what;
        pid_t recorded;  // 0: no record
    };
    const Case cases[] = {
        {"no record", 0},
        {"a record naming a live process that holds no socket there", 1},
        {"a record naming a process that has ended", gone},
    };
    for (const Case& c : cases) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const int port = ntohs(address.sin_port);
        const std::string folder = BundledSiteUseFolder(port);
        if (c.recorded != 0) {
            ASSERT_TRUE(RecordServingProcess(folder, c.recorded));
        }

        BundledSiteUse use = UseBundledSiteOn(port, kSiteProgram);
        EXPECT_EQ(use.state, BundledSiteState::PortTaken) << c.what;
        EXPECT_FALSE(use.mark.Held()) << c.what;
        EXPECT_EQ(RecordedServingProcess(folder), c.recorded) << c.what << ": a site was started";
        ::close(listener);
    }

    // Nothing there and no site program to start: nothing pretends to serve.
    const int port = FindFreeLoopbackPort();
    BundledSiteUse none = UseBundledSiteOn(port, "");
    EXPECT_EQ(none.state, BundledSiteState::Unavailable);
    EXPECT_FALSE(none.mark.Held());
}

}  // namespace
