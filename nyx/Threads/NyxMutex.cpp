#include "nyx/Threads/NyxMutex.h"

#include <prlock.h>

#include <new>

#include "nyx/Errors/NyxException.h"
#include "nyx/Threads/NyxWaitState.h"

namespace {

unsigned int const noTimeLimit = 4294967295u;

}  // namespace

// ---- NyxMutex ----

NyxMutex::NyxMutex() : m_monitor(std::make_shared<Monitor>()) {}

NyxMutex::~NyxMutex() = default;

void NyxMutex::lock() {
    auto self = std::this_thread::get_id();
    Monitor& monitor = *m_monitor;
    if (monitor.owner.load(std::memory_order_relaxed) == self) {
        ++monitor.depth;
        return;
    }
    monitor.enter(self);
    monitor.depth = 1;
}

void NyxMutex::unlock() {
    Monitor& monitor = *m_monitor;
    if (monitor.owner.load(std::memory_order_relaxed) != std::this_thread::get_id() || --monitor.depth > 0)
        return;
    monitor.leave();
}

void NyxMutex::wait(unsigned int milliseconds) {
    auto const& state = NyxWaitState::current();
    auto self = std::this_thread::get_id();
    Monitor& monitor = *m_monitor;
    if (monitor.owner.load(std::memory_order_relaxed) != self)
        throw NyxThreadInterruptedException();
    std::unique_lock held(monitor.guard);
    if (!state->beginWait(m_monitor))
        throw NyxThreadInterruptedException();

    unsigned int depth = monitor.depth;
    ++monitor.signalWaiting;
    monitor.depth = 0;
    monitor.leave();
    if (milliseconds == noTimeLimit) {
        monitor.signal.wait(held);
    } else {
        // steady_clock: the limit is measured on the monotonic clock.
        monitor.signal.wait_for(held, std::chrono::milliseconds(milliseconds));
    }
    --monitor.signalWaiting;
    // Entering may sleep; notifiers and interrupters take the guard while holding the monitor.
    held.unlock();
    monitor.enter(self);
    monitor.depth = depth;
    if (state->endWait())
        throw NyxThreadInterruptedException();
}

void NyxMutex::wait() { wait(noTimeLimit); }

// A waiter holds the guard from counting itself until its wait has begun, so taking the guard
// once lets the signal reach every waiter counted so far. The signal goes out after the guard is
// let go: a woken waiter then takes the guard at once instead of sleeping again until it is free.
void NyxMutex::notify() {
    if (m_monitor->signalWaiting.load() == 0)
        return;
    { std::lock_guard held(m_monitor->guard); }
    m_monitor->signal.notify_one();
}

void NyxMutex::notifyAll() {
    if (m_monitor->signalWaiting.load() == 0)
        return;
    { std::lock_guard held(m_monitor->guard); }
    m_monitor->signal.notify_all();
}

NyxMutex::NyxLock::NyxLock(NyxSharedPtr<NyxMutex> mutex) : m_mutex(mutex) { m_mutex->lock(); }

NyxMutex::NyxLock::~NyxLock() { m_mutex->unlock(); }

// ---- NyxNRMutex ----

NyxNRMutex::NyxNRMutex() : m_lock(PR_NewLock()) {
    if (!m_lock)
        throw std::bad_alloc();
}

NyxNRMutex::~NyxNRMutex() { PR_DestroyLock(m_lock); }

NyxNRMutex::NyxLock::NyxLock(NyxSharedPtr<NyxNRMutex> const& mutex) : m_lock(mutex->m_lock) { PR_Lock(m_lock); }

NyxNRMutex::NyxLock::~NyxLock() { PR_Unlock(m_lock); }

// ---- NyxSharedMutex ----

NyxSharedMutex::NyxSharedMutex() : m_monitor(new NyxMutex) {}

NyxSharedMutex::~NyxSharedMutex() = default;

void NyxSharedMutex::lock(int shared) {
    NyxMutex::Scope hold(*m_monitor);
    try {
        while (m_writer != 0 || (!shared && m_readers != 0))
            m_monitor->wait();
    } catch (NyxThreadInterruptedException const&) {
        // A wake-up meant for this waiter passes on to the next one.
        m_monitor->notify();
        throw;
    }
    if (shared)
        ++m_readers;
    else
        m_writer = 1;
}

void NyxSharedMutex::unlock(int shared) {
    NyxMutex::Scope hold(*m_monitor);
    if (shared) {
        // Only writers can be waiting while readers hold the lock; one of them may now enter.
        if (--m_readers == 0)
            m_monitor->notify();
    } else {
        --m_writer;
        m_monitor->notifyAll();
    }
}

NyxSharedMutex::NyxLock::NyxLock(NyxSharedPtr<NyxSharedMutex> mutex, int shared)
    : m_mutex(std::move(mutex)), m_shared(shared) {
    m_mutex->lock(m_shared);
}

NyxSharedMutex::NyxLock::~NyxLock() { m_mutex->unlock(m_shared); }
