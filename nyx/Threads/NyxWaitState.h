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

// The inside of a NyxMutex. A short-lived guard protects the owner and entry count; holding the
// monitor means being its owner, so the guard is never held for long and an interrupter can
// always take it to wake a waiter.
struct NyxMutex::Monitor {
    std::mutex guard;
    std::condition_variable entry;     // threads waiting to enter
    std::condition_variable signal;    // threads inside wait()
    std::thread::id owner;
    unsigned int depth = 0;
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
