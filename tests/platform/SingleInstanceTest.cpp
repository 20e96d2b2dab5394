/*
 * Exercises the single-instance machinery end to end inside a private runtime folder. InstanceName
 * derives a name per program and data folder, LockInstance claims it, and ListenAsInstance opens a
 * socket that later starts send one line to. On the owner's side, AcceptInstanceCaller and
 * ReadInstanceLine take that line. SetPeerUserForTesting swaps in a fake peer-user lookup so
 * either end can appear to belong to another user. The order matters: the lock is taken before
 * listening, and the name frees only after listening stops and the lock descriptor is closed.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // Narrows the runtime folder to owner-only access before each test, as a per-user runtime
    // folder would be.
    void SetUp() override { fs::permissions(runtime_.Folder(), fs::perms::owner_all); }
    // Restores the real peer-user lookup even when an assertion ends the test body early.
    void TearDown() override { SetPeerUserForTesting(nullptr); }

    TempHomeVariable runtime_{"XDG_RUNTIME_DIR"};
};

TEST_F(SingleInstanceTest, OneOwnerHearsOneLineFromCallersOfThisUserOnly) {
    const std::string name = InstanceName("mochuan-test", "/data/home");
    // A trailing slash on the folder gives the same name, while a different folder or program
    // gives a different one.
    EXPECT_EQ(name, InstanceName("mochuan-test", "/data/home/"));
    EXPECT_NE(name, InstanceName("mochuan-test", "/data/other"));
    EXPECT_NE(name, InstanceName("mochuan-other", "/data/home"));

    const InstanceClaim owner = LockInstance(name);
    ASSERT_EQ(owner.state, InstanceLock::Held);
    // While the first descriptor stays open, a second claim reports TakenByAnother.
    EXPECT_EQ(LockInstance(name).state, InstanceLock::TakenByAnother);
    const int listener = ListenAsInstance(name);
    ASSERT_GE(listener, 0);
    // The socket must grant no group or other access at all.
    EXPECT_EQ(fs::status(InstancePath(name, ".socket")).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // A user id one above our own stands for another user; all that matters is that it differs
    // from geteuid.
    const uid_t stranger = ::geteuid() + 1;
    struct Case {
        const char* what;
        std::string line;
        bool ownerIsStranger;   // as the caller sees it
        bool callerIsStranger;  // as the owner sees it
        bool sent;
        bool heard;
        LineState state;
    };
    const Case cases[] = {
        {"a line", "added\n", false, false, true, true, LineState::Complete},
        {"only the first line", "show\nmore\n", false, false, true, true, LineState::Complete},
        {"no line end before hanging up", "added", false, false, true, true, LineState::Refused},
        {"longer than a line may be", std::string(kLongestInstanceLine + 1, 'x') + "\n", false, false, true, true,
         LineState::Refused},
        {"an owner of another user", "added\n", true, false, false, true, LineState::Refused},
        {"a caller of another user", "added\n", false, true, true, false, LineState::Refused},
    };
    for (const Case& c : cases) {
        // An empty std::function restores the real lookup. Otherwise, during the send, the lookup
        // reports the stranger as the socket's owner, so the caller refuses to send.
        SetPeerUserForTesting(c.ownerIsStranger ? [stranger](int) { return stranger; } : std::function<uid_t(int)>());
        // The caller returns once it has sent (and hung up), so the owner
        // reads what is left in the socket.
        EXPECT_EQ(SendInstanceLine(name, c.line.c_str(), false), c.sent) << c.what;
        // The lookup is switched before accepting, so in the last case the owner sees its caller
        // as the stranger and returns no descriptor for it.
        SetPeerUserForTesting(c.callerIsStranger ? [stranger](int) { return stranger; } : std::function<uid_t(int)>());
        const int caller = AcceptInstanceCaller(listener);
        EXPECT_EQ(caller >= 0, c.heard) << c.what;
        // With nothing pending, accept returns -1, which also shows that no connection from this
        // case is still queued.
        EXPECT_EQ(AcceptInstanceCaller(listener), -1) << c.what << ": a caller left waiting";
        if (caller < 0)
            continue;
        std::string received;
        EXPECT_EQ(ReadInstanceLine(caller, received), c.state) << c.what;
        if (c.state == LineState::Complete) {
            // Only the first line and its line end count: for the two-line case, just "show" and
            // its newline are expected.
            EXPECT_EQ(received, c.line.substr(0, c.line.find('\n') + 1)) << c.what;
        }
        ::close(caller);
    }
    SetPeerUserForTesting(nullptr);

    // Once the owner stops listening no one takes a line; once it ends,
    // the next start owns the name.
    StopListeningAsInstance(name, listener);
    // Stopping removes the socket file, so later senders find no one and SendInstanceLine returns
    // false.
    EXPECT_FALSE(fs::exists(InstancePath(name, ".socket")));
    EXPECT_FALSE(SendInstanceLine(name, "added\n", false));
    ::close(owner.fd);
    // Closing the owner's lock descriptor freed the name, so a fresh claim is Held.
    const InstanceClaim next = LockInstance(name);
    EXPECT_EQ(next.state, InstanceLock::Held);
    ::close(next.fd);
}

}  // namespace
