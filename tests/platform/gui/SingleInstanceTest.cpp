/*
 * Checks that a data home is held by a single running copy. The test claims a data home itself
 * through ClaimSingleInstance and starts the real program beside it, using the same runtime
 * folder. A second start on a claimed data home reaches the owner over a local socket and exits
 * with code 0. A start on another data home claims that one and keeps running. The fixture gives
 * each test its own XDG_RUNTIME_DIR and restores the old value afterwards, and IsClaimed probes
 * the lock file with a non-blocking flock.
 */
#include "platform/gui/SingleInstance.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/support/gui/GuiEvents.h"

namespace fs = std::filesystem;

namespace {

bool WaitUntil(const std::function<bool()>& done) { return PumpUntil(done, std::chrono::seconds(30)); }

// Whether some process holds the instance lock of dataHome.
bool IsClaimed(const fs::path& runtime, const fs::path& dataHome) {
    // The lock file is the instance name for dataHome plus ".lock", inside the runtime folder; if
    // the file is missing, nobody has claimed the data home.
    const fs::path lock = runtime / (MainProgramInstanceName(dataHome.string()) + ".lock");
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock locks belong to each separate open of the file, so this fails even when the holder is
    // this same test process; if it succeeds, closing the descriptor releases the lock at once.
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return taken;
}

// The test plays the running copy on one data home; the real program is
// started beside it, as a user would start it a second time.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeTempFolder("single-instance");
        ASSERT_FALSE(root.empty());
        runtime = root / "runtime";
        shared = root / "shared";
        other = root / "other";
        for (const fs::path& folder : {runtime, shared, other})
            fs::create_directories(folder);
        // owner_all alone leaves the runtime folder closed to group and others.
        fs::permissions(runtime, fs::perms::owner_all);
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        if (previous)
            savedRuntime = previous;
        // Whether the variable existed is kept apart from its value, so TearDown can unset it
        // instead of setting it empty.
        hadRuntime = previous != nullptr;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void StartProgram(QProcess& program, const fs::path& dataHome) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        // The offscreen platform lets the program run without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(MOCHUAN_PROGRAM, {});
        ASSERT_TRUE(program.waitForStarted());
    }

    fs::path root, runtime, shared, other;
    std::string savedRuntime;
    bool hadRuntime = false;
};

TEST_F(SingleInstanceTest, ASecondStartOnTheSameDataHomeRaisesTheFirstAndEnds) {
    // The instance name ignores a trailing slash but differs between data homes.
    EXPECT_EQ(MainProgramInstanceName(shared.string()), MainProgramInstanceName(shared.string() + "/"));
    EXPECT_NE(MainProgramInstanceName(shared.string()), MainProgramInstanceName(other.string()));

    // The claim outlives the test (as it does the program's run): the count
    // is shared, not a local the handler could outlive.
    auto raised = std::make_shared<int>(0);
    ASSERT_TRUE(ClaimSingleInstance(shared.string(), [raised] { ++*raised; }));
    ASSERT_TRUE(IsClaimed(runtime, shared));

    QProcess second;
    StartProgram(second, shared);
    // The second copy must both end and have reached the owner's handler, which raises the shared
    // count to exactly 1.
    EXPECT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning && *raised == 1; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(fs::exists(shared / "墨川手机视频")) << "the second copy touched the data home";

    // A caller that connects and says nothing is not kept connected.
    QLocalSocket idle;
    idle.connectToServer(
        QString::fromStdString((runtime / (MainProgramInstanceName(shared.string()) + ".socket")).string()));
    ASSERT_TRUE(idle.waitForConnected(5000));
    // The owner closes a silent connection within ten seconds instead of holding it open.
    EXPECT_TRUE(PumpUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(10)));

    // Another data home: the program claims it for itself and keeps running.
    QProcess separate;
    StartProgram(separate, other);
    // The wait ends as soon as the program claims the lock or exits; the next check tells which
    // one happened.
    EXPECT_TRUE(WaitUntil([&] { return IsClaimed(runtime, other) || separate.state() == QProcess::NotRunning; }));
    EXPECT_EQ(separate.state(), QProcess::Running);
    // Starting on the other data home never reached this test's handler.
    EXPECT_EQ(*raised, 1);
    separate.kill();
    separate.waitForFinished();
}

TEST_F(SingleInstanceTest, AStartWhileTheOwnerEndsWaitsForTheDataHomeAndRuns) {
    const fs::path ending = root / "ending";
    fs::create_directories(ending);
    auto raised = std::make_shared<int>(0);
    ASSERT_TRUE(ClaimSingleInstance(ending.string(), [raised] { ++*raised; }));
    // The owner's loop has ended: it answers no more, and still holds the lock
    // while it finishes its work.
    StopAnsweringLaterStarts();
    QProcess next;
    StartProgram(next, ending);
    // Pumps for one second with a condition that never holds, giving the new start time to give up
    // if it were going to.
    PumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(next.state(), QProcess::Running) << "the start gave up while the owner was ending";
    // Once the lock is released, the waiting start claims the data home itself; nobody answered
    // it, so the handler count stays 0.
    ReleaseSingleInstance();
    EXPECT_TRUE(WaitUntil([&] { return IsClaimed(runtime, ending) || next.state() == QProcess::NotRunning; }));
    EXPECT_EQ(next.state(), QProcess::Running);
    EXPECT_EQ(*raised, 0);
    next.kill();
    next.waitForFinished();
}

TEST_F(SingleInstanceTest, OnlyTheOneRaiseLineOfTheUserReachesTheOwner) {
    auto raised = std::make_shared<int>(0);
    ASSERT_TRUE(ClaimSingleInstance(shared.string(), [raised] { ++*raised; }));
    const fs::path socket = runtime / (MainProgramInstanceName(shared.string()) + ".socket");
    // Masking the socket's permissions to the group and other bits must leave nothing set.
    EXPECT_EQ(fs::status(socket).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << "another user could ask this copy to come forward";

    struct Case {
        const char* what;
        std::string request;
        int raises;
    };
    const Case cases[] = {
        {"the request", "raise\n", 1},
        {"another line", "hello\n", 0},
        {"a line that never ends", "raise", 0},
    };
    for (const Case& c : cases) {
        *raised = 0;
        QLocalSocket caller;
        caller.connectToServer(QString::fromStdString(socket.string()));
        ASSERT_TRUE(caller.waitForConnected(5000)) << c.what;
        caller.write(c.request.data(), static_cast<qint64>(c.request.size()));
        caller.flush();
        // A request without a newline is followed by the caller hanging up; a request with one
        // waits for the owner to close the connection after reading the line.
        if (c.request.back() != '\n')
            caller.disconnectFromServer();
        EXPECT_TRUE(WaitUntil([&] { return caller.state() == QLocalSocket::UnconnectedState; })) << c.what;
        // A short pump lets a late raise arrive before the count is checked.
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(*raised, c.raises) << c.what;
    }
    ReleaseSingleInstance();
    EXPECT_FALSE(fs::exists(socket)) << "a later start would find a socket nobody answers";
}

}  // namespace
