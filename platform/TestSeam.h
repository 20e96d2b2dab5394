#pragma once
// A function a test may put in place of the program's own, as the seam
// behind a Set...ForTesting call. Setting and reading are safe from any
// thread; an empty function means the program's own.

#include <functional>
#include <mutex>
#include <utility>

template <class Signature>
class TestSeam {
public:
    void Set(std::function<Signature> replacement) {
        std::lock_guard lock(mutex_);
        replacement_ = std::move(replacement);
    }
    // A copy, so the caller runs it without the lock.
    std::function<Signature> Get() const {
        std::lock_guard lock(mutex_);
        return replacement_;
    }

private:
    mutable std::mutex mutex_;
    std::function<Signature> replacement_;
};
