#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvcl::sys {

// A recursive mutex: its owner may acquire it again and releases it as often as it acquired it.
class mutex {
public:
    explicit mutex(const char* name = nullptr);
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    // Blocks until held. The time-out is accepted for callers' sake and not applied.
    bool acquire(int timeout_ms = -1);
    // Gives up one hold; only the owner releases.
    void release();

    // BasicLockable, so std::lock_guard and std::unique_lock work.
    void lock() { acquire(); }
    void unlock() { release(); }

private:
    std::mutex inner_;
    std::condition_variable freed_;
    int holds_ = 0;
    std::thread::id owner_;
};

// Holds a mutex, without time limit, for the scope it lives in.
class scoped_guard {
public:
    explicit scoped_guard(mutex& held) : held_(held) { held_.acquire(); }
    ~scoped_guard() { held_.release(); }
    scoped_guard(const scoped_guard&) = delete;
    scoped_guard& operator=(const scoped_guard&) = delete;

private:
    mutex& held_;
};

} // namespace orvcl::sys
