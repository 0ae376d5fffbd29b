#pragma once
// Internal to the threads: the per-thread record through which one thread interrupts another's
// waits. NSPR's own interrupt reaches only NSPR's waits, and NSPR's timed waits read the wall
// clock, so the monitors and sleeps of the foundation wait on monotonic condition variables and
// are interrupted through this record instead (NyxThread also raises NSPR's interrupt for the NSPR
// calls it makes, such as joins).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "nyx/Threads/NyxMutex.h"

// The inside of a NyxMutex. Entering and leaving work on one atomic word (0 free, 1 held, 2 held
// with threads sleeping to enter), whose sleeps and wake-ups go by its address: the thread that
// leaves touches nothing of the monitor once it is free, so whoever enters next may destroy it.
//
// The guard carries the sleeps of wait(). A waiter counts itself under the guard before it leaves
// the monitor; whoever notifies holds the monitor, reads that count, and takes the guard to wake
// it, so no notification falls between the waiter's leaving and its sleep. The guard is never
// held for long, so an interrupter can always take it too.
struct NyxMutex::Monitor {
    std::atomic<int> state{0};
    std::atomic<std::thread::id> owner{};  // written by the holder; each thread only compares it with itself
    unsigned int depth = 0;                // changed by the holder only
    std::mutex guard;
    std::condition_variable signal;        // threads inside wait()
    std::atomic<unsigned int> signalWaiting{0};

    void enter(std::thread::id self) {
        int seen = 0;
        // Holders keep the monitor briefly: a short spin saves most contended entries a sleep.
        for (int spin = 0; spin < 64; ++spin) {
            seen = 0;
            if (state.compare_exchange_weak(seen, 1))
                return setOwner(self);
            __builtin_ia32_pause();
        }
        if (seen != 2)
            seen = state.exchange(2);
        while (seen != 0) {
            state.wait(2);
            seen = state.exchange(2);
        }
        setOwner(self);
    }
    void leave() {
        owner.store(std::thread::id(), std::memory_order_relaxed);
        if (state.exchange(0) == 2)
            state.notify_one();
    }

private:
    void setOwner(std::thread::id self) { owner.store(self, std::memory_order_relaxed); }
};

class NyxWaitState {
public:
    using Clock = std::chrono::steady_clock;

    // The calling thread's record, made on first use.
    static std::shared_ptr<NyxWaitState> const& current();

    // Delivers an interrupt: the thread's wait in progress, or its next one, ends with an
    // interruption. Any thread.
    void interrupt();
    // Forgets an undelivered interrupt; the thread itself.
    void clear();
    // While blocked, waits are not interrupted; an interrupt stays pending. The thread itself.
    void setBlocked(bool blocked);

    // Called by the waiting thread with the monitor's guard held. beginWait answers false, and
    // consumes the interrupt, when one is pending; endWait answers true, consuming it, when one
    // arrived during the wait.
    bool beginWait(std::shared_ptr<NyxMutex::Monitor> const& monitor);
    bool endWait();

    // Sleeps until the deadline; answers false, consuming the interrupt, when interrupted.
    bool sleepUntil(Clock::time_point deadline);

private:
    bool takeInterrupt();  // with m_mutex held

    std::mutex m_mutex;  // guards the fields below; taken inside a monitor's guard, never around one
    std::condition_variable m_sleep;
    bool m_interrupted = false;
    bool m_blocked = false;
    std::shared_ptr<NyxMutex::Monitor> m_waitingOn;
};
