#include "nyx/Events/NyxTimer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxException.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Threads/NyxRuntimeLog.h"
#include "nyx/Threads/NyxThread.h"
#include "orvcl/sys/clock.h"

namespace {

unsigned int const noDeadline = 4294967295u;

// How long the alarm thread sleeps with the given ticks to go before it reads the clock again:
// the whole time on the real clock, a short slice on a manual one (whose time moves without a
// wake-up). At least a millisecond, so that a fraction of one to go does not spin the thread, and
// short of noDeadline, which would mean no limit at all.
unsigned int waitMilliseconds(orvcl::sys::clock const& clock, unsigned int remainingTicks) {
    using std::chrono::duration_cast, std::chrono::milliseconds;
    auto const remaining = milliseconds(NyxTime::intervalToMilliseconds(remainingTicks));
    auto const slice = duration_cast<milliseconds>(clock.wait_slice(remaining));
    return static_cast<unsigned int>(std::clamp<milliseconds::rep>(slice.count(), 1, noDeadline - 1));
}

}  // namespace

// ---- NyxTimer ----

NyxTimer::NyxTimer(NyxWeakPtr<NyxEventListener> listener, char const* eventId, int repeats)
    : m_eventId(eventId), m_repeats(repeats) {
    setListener(listener);
}

NyxTimer::NyxTimer() = default;

NyxTimer::~NyxTimer() = default;

void NyxTimer::setRepeats(int repeats) { m_repeats = repeats; }

int NyxTimer::repeats() const { return m_repeats; }

void NyxTimer::setIntervalSeconds(double seconds) { m_interval = NyxTime::secondsToInterval(seconds); }

double NyxTimer::intervalSeconds() const { return NyxTime::intervalToMilliseconds(m_interval) / 1000.0; }

void NyxTimer::setEventID(char const* eventId) { m_eventId = eventId; }

char const* NyxTimer::eventID() const { return m_eventId; }

bool NyxTimer::fireEvent() { return postEvent(eventID()); }

void NyxTimer::start() { NyxTimerManager::addTimer(NyxWeakPtr<NyxTimer>(this)); }

void NyxTimer::stop() { NyxTimerManager::removeTimer(NyxWeakPtr<NyxTimer>(this)); }

// ---- NyxTimerManager ----

NyxTimerManager* NyxTimerManager::s_timerManager = nullptr;
int NyxTimerManager::s_timerManagerJoin = 1;

NyxTimerManager::NyxTimerManager() : m_monitor(new NyxMutex) {}

NyxTimerManager::~NyxTimerManager() { stopAlarmThread(); }

void NyxTimerManager::nyxInternalInit() {
    if (!s_timerManager)
        s_timerManager = new NyxTimerManager;
}

void NyxTimerManager::nyxInternalDestroy(int join) {
    if (!s_timerManager)
        return;
    s_timerManagerJoin = join;
    if (s_timerManager->stopAlarmThread()) {
        // The alarm thread, not waited for, still runs on the manager while it ends: the manager
        // is left to it, kept reachable, instead of freed under it.
        static auto* abandoned = new std::vector<NyxTimerManager*>;
        abandoned->push_back(s_timerManager);
    } else {
        delete s_timerManager;
    }
    s_timerManagerJoin = 0;
    s_timerManager = nullptr;
}

void NyxTimerManager::addTimer(NyxWeakPtr<NyxTimer> timer) {
    if (s_timerManager)
        s_timerManager->_addTimer(timer);
}

bool NyxTimerManager::removeTimer(NyxWeakPtr<NyxTimer> timer) {
    return s_timerManager && s_timerManager->_removeTimer(timer);
}

// A sleeping alarm thread is woken once the monitor is free again: woken while the arming thread
// still held it, it would find it held, and the arming thread would have to wake it a second time
// on leaving.
void NyxTimerManager::_addTimer(NyxWeakPtr<NyxTimer> const& timer) {
    bool joinDue;
    bool wakeUpDue = false;
    {
        NyxMutex::Scope hold(*m_monitor);
        auto const& clock = orvcl::sys::interval_clock();
        unsigned int const now = NyxTime::intervalNow(clock);
        m_timers[timer.unsafeGet()] = Armed{timer, now};
        ++m_armings;
        auto const armed = timer.makeStrong();
        if (!m_threadAlive)
            startAlarmThread();
        else
            wakeUpDue = armed.get() && fallsDueBeforeTheWakeUp(clock, now + dueInterval(*armed));
        joinDue = !m_endedThreads.empty();
    }
    if (wakeUpDue)
        m_monitor->notify();
    if (joinDue)
        joinEndedAlarmThreads();
}

bool NyxTimerManager::_removeTimer(NyxWeakPtr<NyxTimer> const& timer) {
    bool armed;
    bool joinDue;
    {
        NyxMutex::Scope hold(*m_monitor);
        armed = m_timers.erase(timer.unsafeGet()) != 0;
        // A removed timer needs no wake-up: the alarm thread finds nothing due at its deadline and
        // sleeps towards the next. Only a thread that ended after a failure is replaced.
        if (armed && !m_threadAlive)
            startAlarmThread();
        joinDue = !m_endedThreads.empty();
    }
    if (joinDue)
        joinEndedAlarmThreads();
    return armed;
}

unsigned int NyxTimerManager::dueInterval(NyxTimer const& timer) {
    unsigned int interval = NyxTime::secondsToInterval(timer.intervalSeconds());
    // A repeating timer is due at most once a millisecond, whatever its interval: a shorter
    // period would keep the alarm thread busy posting.
    if (timer.repeats() && interval == 0)
        interval = NyxTime::millisecondsToInterval(1);
    return interval;
}

bool NyxTimerManager::fallsDueBeforeTheWakeUp(orvcl::sys::clock const& clock, unsigned int deadline) const {
    // A deadline on another clock than the timer's says nothing about it, and no clock means the
    // thread sleeps without a deadline or is not asleep.
    if (m_wakeClock != &clock)
        return true;
    return static_cast<int>(deadline - m_wakeAt) < 0;  // by difference: the clock wraps
}

void NyxTimerManager::startAlarmThread() {
    // An alarm thread that ended after a failure may still be on its way out, and may need this
    // monitor there: it is joined once the monitor is let go of.
    if (m_alarmThread.get())
        m_endedThreads.push_back(m_alarmThread);
    m_alarmThread.reset(new NyxThread(alarmThreadFunction, this, "NyxTimerManager"));
    NyxError error;
    m_alarmThread->start(1, error);
    if (error != NyxError(NyxCommonErrors::FND_none)) {
        NyxRuntimeLog::threads(NyxRuntimeLogLevel::Error, "could not start the timer thread (%s); timers wait",
                               error.error());
        m_alarmThread.reset();
        return;
    }
    m_threadAlive = 1;
}

void NyxTimerManager::joinEndedAlarmThreads() {
    std::vector<NyxSharedPtr<NyxThread>> ended;
    {
        NyxMutex::Scope hold(*m_monitor);
        // An ended thread that starts a timer on its way out cannot wait for itself: the next
        // caller joins it.
        auto self = std::partition(m_endedThreads.begin(), m_endedThreads.end(), [](auto const& thread) {
            return thread->threadId() == NyxThread::getCurrentThreadId();
        });
        ended.assign(self, m_endedThreads.end());
        m_endedThreads.erase(self, m_endedThreads.end());
    }
    for (auto const& thread : ended)
        thread->join();
}

int NyxTimerManager::alarmThreadFunction(void* argument) {
    auto* manager = static_cast<NyxTimerManager*>(argument);
    NyxMutex::Scope hold(*manager->m_monitor);
    // However the loop ends, even by an exception that ends the thread, the next addTimer or
    // removeTimer must start a new alarm thread instead of notifying this one.
    struct Ended {
        NyxTimerManager& manager;
        ~Ended() { manager.m_threadAlive = 0; }
    } ended{*manager};
    try {
        while (manager->m_keepRunning) {
            manager->m_wakeClock = nullptr;
            if (manager->m_timers.empty()) {
                manager->m_monitor->wait();
                continue;
            }
            unsigned int const armings = manager->m_armings;
            // The deadline is noted with the clock its time was read from, whatever replaced it
            // since: an arming measured on the replacement then always wakes the thread.
            auto const& clock = orvcl::sys::interval_clock();
            unsigned int const now = NyxTime::intervalNow(clock);
            unsigned int const remaining = manager->checkTimers(now);
            if (remaining == 0 || manager->m_armings != armings)
                continue;
            manager->m_wakeAt = now + remaining;
            manager->m_wakeClock = &clock;
            manager->m_monitor->wait(waitMilliseconds(clock, remaining));
        }
    } catch (NyxException const& exception) {
        std::fprintf(stderr, "Timer manager caught exception: %s\n", exception.toString(0));
    }
    return 0;
}

unsigned int NyxTimerManager::checkTimers(unsigned int now) {
    unsigned int next = noDeadline;
    std::vector<NyxSharedPtr<NyxTimer>> due;
    for (auto entry = m_timers.begin(); entry != m_timers.end();) {
        auto& armed = entry->second;
        auto timer = armed.timer.makeStrong();
        if (!timer.get()) {
            entry = m_timers.erase(entry);
            continue;
        }
        unsigned int interval = dueInterval(*timer);
        unsigned int elapsed = now - armed.start;  // unsigned: the clock's wrap is harmless
        if (elapsed < interval) {
            next = std::min(next, interval - elapsed);
            ++entry;
            continue;
        }
        due.push_back(timer);
        if (timer->repeats()) {
            armed.start = now;
            next = std::min(next, interval);
            ++entry;
        } else {
            entry = m_timers.erase(entry);
        }
    }
    // Posting takes the application monitor and a run loop's, which come after this monitor.
    for (auto const& timer : due)
        timer->postEvent(timer->eventID());
    return next == noDeadline ? 0 : next;
}

bool NyxTimerManager::stopAlarmThread() {
    NyxSharedPtr<NyxThread> thread;
    {
        NyxMutex::Scope hold(*m_monitor);
        m_keepRunning = false;
        if (m_threadAlive)
            m_monitor->notify();
        // Not waited for, the thread stays the manager's, which is then kept for it.
        if (!s_timerManagerJoin)
            return m_alarmThread.get() != nullptr;
        thread = m_alarmThread;
        m_alarmThread.reset();
    }
    if (thread.get())
        thread->join();
    joinEndedAlarmThreads();
    return false;
}
