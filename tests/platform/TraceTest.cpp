/*
 * Checks the trace output. Each message becomes one prefixed line, with control bytes turned into
 * spaces and its length capped. Tracing counts as on once a sink is installed, and exceptions
 * escaping background tasks are traced. TraceLines installs a collecting sink for its lifetime and
 * removes it when destroyed, so each case sees only its own lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Tasks.h"
#include "platform/Trace.h"
#include "tests/support/Waiting.h"

namespace {

// Takes the trace's lines for the life of the test.
class TraceLines {
public:
    TraceLines() {
        SetTraceSinkForTesting([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            // The lock is needed because background tasks may call the sink from other threads.
            lines_.emplace_back(line);
        });
    }
    ~TraceLines() { SetTraceSinkForTesting({}); }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so a caller can inspect it while tasks keep appending.
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(Trace, OneBoundedLineWithoutControlBytes) {
    // The prefix is 16 characters, so the 5000-character message is cut to 1984 characters and the
    // whole line to 2000. Newline, carriage return, escape and delete each become one space, which
    // is why the third case has two spaces after the colon.
    const struct {
        std::string what;
        std::string line;
    } cases[] = {
        {"refused", "mochuan: fetch: refused"},
        {"two\nlines\r", "mochuan: fetch: two lines "},
        {"\x1b[2Jcleared\x7f", "mochuan: fetch:  [2Jcleared "},
        {std::string(5000, 'a'), "mochuan: fetch: " + std::string(2000 - 16, 'a')},
    };
    for (const auto& c : cases) {
        // A fresh sink per case keeps earlier lines out of the comparison.
        TraceLines trace;
        Trace("fetch", c.what);
        EXPECT_EQ(trace.Lines(), std::vector<std::string>{c.line});
    }
}

TEST(Trace, OffWithoutTheVariableOrASink) {
    // The suite runs without MOCHUAN_TRACE.
    EXPECT_FALSE(IsTraceOn());
    TraceLines trace;
    EXPECT_TRUE(IsTraceOn());
}

TEST(Trace, ATaskThatThrowsSaysWhat) {
    TraceLines trace;
    StartBackgroundTask([] { throw std::runtime_error("page too large"); });
    StartBackgroundTask([] { throw 7; });
    // The two tasks may finish in either order, hence the wait for both lines and the sort before
    // comparing.
    ASSERT_TRUE(WaitUntil([&] { return trace.Lines().size() == 2; }));
    std::vector<std::string> lines = trace.Lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"mochuan: task: exception that is not a std::exception",
                                               "mochuan: task: exception: page too large"}));
}

}  // namespace
