#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace orvcl::sys {

// The interval clock that every timed wait and timer of the library reads. Production uses the
// monotonic clock; a test installs a manual_clock to run minutes of timers in milliseconds.
class clock {
public:
    using duration = std::chrono::nanoseconds;

    virtual ~clock() = default;
    // Time since an arbitrary start; never goes back.
    virtual duration now() const = 0;
    // How long a waiter with `remaining` time left may block before it reads now() again.
    virtual duration wait_slice(duration remaining) const = 0;
};

// The clock in use.
clock& interval_clock();
// Installs a clock (not owned; it must outlive its use); nullptr restores the monotonic clock.
void set_interval_clock(clock* replacement);

// The interval clock in milliseconds, wrapping at 2^32: compare two readings by their difference.
std::uint32_t interval_now();
// The unit of interval_now per second.
constexpr std::uint32_t ticks_per_second() { return 1000; }

// A clock that moves only when told to. Waiters re-read it every millisecond of real time.
class manual_clock final : public clock {
public:
    duration now() const override
    {
        ++readings_;
        return duration(now_.load());
    }
    duration wait_slice(duration) const override { return std::chrono::milliseconds(1); }
    void advance(duration step) { now_ += step.count(); }
    // How often the clock has been read: a test waits for a timer's first reading (its start)
    // before it moves the clock.
    unsigned long readings() const { return readings_.load(); }

private:
    std::atomic<duration::rep> now_{0};
    mutable std::atomic<unsigned long> readings_{0};
};

// Installs a manual clock for one scope.
class scoped_manual_clock {
public:
    scoped_manual_clock() { set_interval_clock(&clock_); }
    ~scoped_manual_clock() { set_interval_clock(nullptr); }
    scoped_manual_clock(const scoped_manual_clock&) = delete;
    scoped_manual_clock& operator=(const scoped_manual_clock&) = delete;

    void advance(clock::duration step) { clock_.advance(step); }
    unsigned long readings() const { return clock_.readings(); }

private:
    manual_clock clock_;
};

} // namespace orvcl::sys
