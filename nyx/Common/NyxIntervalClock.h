#pragma once
// The interval clock as the timers read it. Production code uses the real clock (NSPR's interval
// clock); a test installs a manual clock, whose time moves only when the test advances it, so that
// behaviour spread over seconds runs in milliseconds.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class NyxIntervalClock {
public:
    virtual ~NyxIntervalClock();
    // The clock now, in interval ticks (NyxTime).
    virtual unsigned int now() const = 0;
    // How long, in milliseconds, a waiter with the given ticks still to go sleeps before it looks
    // at the clock again; 4294967295 means until it is woken.
    virtual unsigned int waitMilliseconds(unsigned int remainingTicks) const = 0;

    static std::shared_ptr<NyxIntervalClock> real();
};

class NyxManualClock : public NyxIntervalClock {
public:
    explicit NyxManualClock(unsigned int start = 1);
    unsigned int now() const override { return m_now.load(); }
    // Waiters sleep until the clock is advanced.
    unsigned int waitMilliseconds(unsigned int) const override { return 4294967295u; }

    // Moves the clock on (wrapping like the real one) and tells the watcher.
    void advance(unsigned int ticks);
    void advanceMilliseconds(unsigned int milliseconds);
    // Called after every advance; the timer manager sets it when the clock is installed.
    void setWatcher(std::function<void()> watcher);

private:
    std::atomic<unsigned int> m_now;
    std::mutex m_mutex;  // guards the watcher
    std::function<void()> m_watcher;
};
