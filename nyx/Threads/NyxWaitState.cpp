#include "nyx/Threads/NyxWaitState.h"

#include <prthread.h>

std::shared_ptr<NyxWaitState> const& NyxWaitState::current() {
    thread_local std::shared_ptr<NyxWaitState> const state = std::make_shared<NyxWaitState>();
    return state;
}

void NyxWaitState::interrupt() {
    std::shared_ptr<NyxMutex::Monitor> monitor;
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
        monitor = m_waitingOn;
        m_sleep.notify_all();
    }
    // The waiter holds the guard from its interrupt check until it sleeps on the signal, so
    // taking the guard here means the notification cannot fall between the two.
    if (monitor) {
        std::lock_guard guard(monitor->guard);
        monitor->signal.notify_all();
    }
}

void NyxWaitState::clear() {
    std::lock_guard lock(m_mutex);
    m_interrupted = false;
}

void NyxWaitState::setBlocked(bool blocked) {
    std::lock_guard lock(m_mutex);
    m_blocked = blocked;
}

bool NyxWaitState::takeInterrupt() {
    if (!m_interrupted || m_blocked)
        return false;
    m_interrupted = false;
    // NSPR's flag was raised with ours; the interrupt is consumed here, so clear it too.
    PR_ClearInterrupt();
    return true;
}

bool NyxWaitState::beginWait(std::shared_ptr<NyxMutex::Monitor> const& monitor) {
    std::lock_guard lock(m_mutex);
    if (takeInterrupt())
        return false;
    m_waitingOn = monitor;
    return true;
}

bool NyxWaitState::endWait() {
    std::lock_guard lock(m_mutex);
    m_waitingOn.reset();
    return takeInterrupt();
}

bool NyxWaitState::sleepUntil(Clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_sleep.wait_until(lock, deadline, [this] { return m_interrupted && !m_blocked; });
    return !takeInterrupt();
}
