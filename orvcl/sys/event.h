#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace orvcl::sys {

// A waitable event. A manual-reset event stays signalled until reset and releases every waiter;
// an auto-reset event releases one waiter and clears itself.
class event {
public:
    explicit event(bool manual_reset = false, const char* name = nullptr);
    event(const event&) = delete;
    event& operator=(const event&) = delete;

    void set();
    void reset();
    // Waits up to timeout_ms (-1: no limit) on the interval clock; true when signalled.
    bool wait(int timeout_ms = -1, bool alertable = false);
    // Waits until the interval clock reads `deadline`; true when signalled.
    bool wait_until(std::chrono::nanoseconds deadline);

    // While linked, every set() also sets `also`, under this event's lock: once the link is
    // changed, no set() reaches the event it named. Returns the link it replaces.
    event* forward_to(event* also);

private:
    std::mutex lock_;
    std::condition_variable signalled_cv_;
    bool signalled_ = false;
    const bool manual_reset_;
    std::string name_;
    event* also_ = nullptr;
};

// Forwards the sets of one event to another for one scope (scopes nest on one thread).
class scoped_forward {
public:
    scoped_forward(event& from, event& to) : from_(from), previous_(from.forward_to(&to)) {}
    ~scoped_forward() { from_.forward_to(previous_); }
    scoped_forward(const scoped_forward&) = delete;
    scoped_forward& operator=(const scoped_forward&) = delete;

private:
    event& from_;
    event* previous_;
};

} // namespace orvcl::sys
