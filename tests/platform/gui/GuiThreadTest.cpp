/*
 * Checks the rules for handing work to the GUI thread. IsGuiThread tells the GUI thread from other
 * threads, RunOnGui runs inline on the GUI thread and queues in order from any other thread, and
 * RunOnWindow drops jobs once their window token's opening is closed or destroyed. Background
 * tasks queued with QueueBackgroundTask run one after another, each waiting for its
 * RunOnGuiAndWait update. DrainEvents runs the queued GUI work once the threads are joined. A
 * death test breaks each thread or lock rule in turn and expects the program to stop with a
 * message naming that rule.
 */
#include "platform/GuiWaitGuard.h"
#include "platform/Tasks.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ModalDialog.h"
#include "tests/support/gui/GuiEvents.h"

#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(GuiThread, KnowsWhichThreadIsTheGuiThread) {
    EXPECT_TRUE(IsGuiThread());
    bool onTask = true;
    // The lambda runs on a new std::thread, so IsGuiThread must answer false there; the join comes
    // before onTask is read, so the write is complete.
    std::thread([&] { onTask = IsGuiThread(); }).join();
    EXPECT_FALSE(onTask);
}

TEST(GuiThread, RunsInlineOnTheGuiThreadAndInOrderFromATask) {
    std::vector<int> seen;
    // On the GUI thread the job runs before RunOnGui returns, so seen holds -1 without draining
    // any events.
    RunOnGui([&] { seen.push_back(-1); });
    EXPECT_EQ(seen, std::vector<int>{-1});

    seen.clear();
    std::thread([&] {
        for (int i = 0; i < 200; ++i)
            RunOnGui([&seen, i] { seen.push_back(i); });
    }).join();
    EXPECT_TRUE(seen.empty());  // nothing ran on the task's thread
    // Only now do the 200 queued jobs run, and checking every index shows they ran in the order
    // the task posted them, 0 to 199.
    DrainEvents();
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST(GuiThread, UpdatesForAClosedOpeningAreDropped) {
    std::vector<int> seen;
    auto first = std::make_unique<QDialog>();
    // This token belongs to the dialog's current opening; jobs posted against it run only while
    // that opening is still open.
    const WindowToken firstOpening = WindowToken::ForWindow(first.get());
    std::thread([&] {
        RunOnWindow(firstOpening, [&] { seen.push_back(1); });
        RunOnWindow(firstOpening, [&] { seen.push_back(2); });
    }).join();
    first->reject();  // closed before its updates arrive
    // Taken after reject, this token names a new opening of the same dialog, so job 3 runs while
    // jobs 1 and 2, posted against the closed opening, are dropped.
    const WindowToken secondOpening = WindowToken::ForWindow(first.get());
    std::thread([&] { RunOnWindow(secondOpening, [&] { seen.push_back(3); }); }).join();
    DrainEvents();
    EXPECT_EQ(seen, std::vector<int>{3});

    // A destroyed window drops its pending updates too.
    std::thread([&] { RunOnWindow(secondOpening, [&] { seen.push_back(4); }); }).join();
    // Destroying the dialog before draining drops job 4, and the token then reports closed, as a
    // default-constructed token does.
    first.reset();
    DrainEvents();
    EXPECT_EQ(seen, std::vector<int>{3});
    EXPECT_FALSE(secondOpening.IsOpen());
    EXPECT_FALSE(WindowToken().IsOpen());
}

TEST(GuiThread, ATaskWaitsForItsUpdateAndQueuedTasksKeepTheirOrder) {
    // Two queued jobs, each showing something on the GUI thread and then
    // going on: each goes on only once its update has run, and the second
    // starts only after the first has finished.
    std::atomic<int> shown{0};
    // Job 0 must read 1 and job 1 must read 2: each job went on only after its own update had run,
    // and job 1 only after job 0's.
    std::array<std::atomic<int>, 2> shownWhenGoingOn{};
    std::atomic<int> finished{0};
    std::vector<std::string> seen;
    for (const int job : {0, 1}) {
        QueueBackgroundTask([&, job] {
            RunOnGuiAndWait([&, job] {
                EXPECT_TRUE(IsGuiThread());
                seen.push_back(std::to_string(job) + " shown");
                ++shown;
            });
            shownWhenGoingOn[static_cast<size_t>(job)] = shown.load();
            RunOnGui([&, job] { seen.push_back(std::to_string(job) + " after"); });
            ++finished;
        });
    }
    // Events are processed while waiting so the RunOnGuiAndWait updates can run on this thread; a
    // plain blocking wait would leave the tasks stuck.
    while (finished.load() < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A task posts its last update just before it counts itself finished, so that update may still
    // be queued here.
    DrainEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"0 shown", "0 after", "1 shown", "1 after"}));
    EXPECT_EQ(shownWhenGoingOn[0].load(), 1);
    EXPECT_EQ(shownWhenGoingOn[1].load(), 2);
}

TEST(GuiThread, FinishingQueuedTasksWaitsForEachAndKeepsTheGuiThreadAnswering) {
    // As at the end of the program: hand-offs still queued, one of them
    // showing a box on the GUI thread before it goes on.
    std::vector<int> done;
    std::mutex doneMutex;
    for (const int job : {0, 1, 2})
        QueueBackgroundTask([&, job] {
            // The sleep keeps all three jobs queued when QueuedTasksPending is checked, so
            // FinishQueuedTasks still has work to wait for.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Job 1 needs the GUI thread while FinishQueuedTasks is running on it, so finishing
            // only ends if the GUI thread keeps handling events meanwhile.
            if (job == 1)
                RunOnGuiAndWait([] {});
            std::lock_guard lock(doneMutex);
            done.push_back(job);
        });
    EXPECT_TRUE(QueuedTasksPending());
    FinishQueuedTasks();
    EXPECT_FALSE(QueuedTasksPending());
    std::lock_guard lock(doneMutex);
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
}

TEST(GuiThreadDeathTest, BrokenThreadAndLockRulesStopTheProgramNamingTheRule) {
    // If broken rules do not abort, none of these cases can die, so the test is skipped.
    if (!BrokenRulesAbort())
        GTEST_SKIP() << "built with MOCHUAN_CHECKS off";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* rule;
        std::function<void()> breakIt;
    } cases[] = {
        {"no wait for the GUI thread under the session lock",
         [] {
             std::thread([] {
                 // The scope marks the session lock as held on this thread, and waiting for the
                 // GUI thread under it must stop the program.
                 const NoGuiWaitScope held;
                 RunOnGuiAndWait([] {});
             }).join();
         }},
        {"GUI-only code runs on the GUI thread", [] { std::thread([] { FinishQueuedTasks(); }).join(); }},
        {"no wait for tasks under the session lock",
         [] {
             const NoGuiWaitScope held;
             FinishQueuedTasks();
         }},
        {"no fetch under the session lock",
         [] {
             const NoGuiWaitScope held;
             ProcessGuiEventsOnGuiThread();
         }},
        {"no modal dialog under the session lock",
         [] {
             const NoGuiWaitScope held;
             QDialog dialog;
             ExecModalDialog(dialog);
         }},
        {"no message box under the session lock",
         [] {
             const NoGuiWaitScope held;
             ShowMessageBox(Ansi("作者没有发布新版本"), Ansi("检查更新"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case must stop the program with output containing "broken rule: " followed by that
        // case's rule text.
        EXPECT_DEATH(c.breakIt(), std::string("broken rule: ") + c.rule);
    }
}

}  // namespace
