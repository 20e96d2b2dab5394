#pragma once
// Locks under which a thread must not wait for the GUI thread. The GUI thread
// takes the session lock itself, so a task that held it while waiting for
// the GUI thread (RunOnGuiAndWait) would wait for ever. Such a lock is
// counted per thread while held, and every such wait checks the count is
// zero (platform/Check.h).

// Counts one such lock as held by this thread for its lifetime.
class NoGuiWaitScope {
public:
    NoGuiWaitScope() { ++Depth(); }
    ~NoGuiWaitScope() { --Depth(); }
    NoGuiWaitScope(const NoGuiWaitScope&) = delete;
    NoGuiWaitScope& operator=(const NoGuiWaitScope&) = delete;

    // How many such locks this thread holds now.
    static int& Depth() {
        static thread_local int depth = 0;
        return depth;
    }
};

// Whether this thread holds none of them, so it may wait for the GUI thread.
inline bool HoldsNoGuiWaitLock() { return NoGuiWaitScope::Depth() == 0; }
