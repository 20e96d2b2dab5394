#include "platform/Tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/Waiting.h"

namespace {

// Jobs queued from several threads at once run one at a time, each thread's
// jobs in the order it queued them, and every job runs.
TEST(TaskQueue, RunsJobsOneAtATimeInTheOrderTheyWereQueued) {
    constexpr int kThreads = 4;
    constexpr int kJobs = 50;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::vector<std::vector<int>> order(kThreads);

    std::vector<std::thread> queuers;
    for (int t = 0; t < kThreads; ++t) {
        queuers.emplace_back([&, t] {
            for (int j = 0; j < kJobs; ++j) {
                QueueBackgroundTask([&, t, j] {
                    if (running.fetch_add(1) != 0)
                        ++overlaps;
                    {
                        std::lock_guard lock(mutex);
                        order[static_cast<size_t>(t)].push_back(j);
                    }
                    running.fetch_sub(1);
                    if (j % 10 == 0)
                        throw 1;  // a failing job does not stop the queue
                    ++done;
                });
            }
        });
    }
    for (std::thread& queuer : queuers)
        queuer.join();
    // Every thread's last job is one that does not throw.
    WaitUntil([&] { return done.load() >= kThreads * kJobs * 9 / 10; }, std::chrono::seconds(30),
              [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });

    std::lock_guard lock(mutex);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(order[static_cast<size_t>(t)].size(), static_cast<size_t>(kJobs)) << t;
        for (int j = 0; j < kJobs; ++j)
            EXPECT_EQ(order[static_cast<size_t>(t)][static_cast<size_t>(j)], j);
    }
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
