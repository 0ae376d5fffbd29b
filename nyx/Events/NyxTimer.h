#pragma once
// NyxTimer posts an event with its code to its listener when its interval has passed, once or
// repeatedly. One NyxTimerManager with one alarm thread serves every timer; the events are posted
// like any other, so the listener runs on its own run loop, never on the alarm thread. Timers are
// measured on the interval clock (NyxTime::intervalNow), which a test may replace; the alarm
// thread reads it only with the manager's monitor held, which addTimer and removeTimer take, so
// once either has returned after a replacement the old clock is no longer read. The alarm thread
// sleeps until the earliest deadline and is woken only by a timer armed to fall due before it.

#include <atomic>
#include <map>
#include <vector>

#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Threads/NyxMutex.h"

class NyxEventListener;
class NyxThread;
namespace orvcl::sys {
class clock;
}

class NyxTimer : public virtual NyxEventEmitter {
public:
    NyxTimer(NyxWeakPtr<NyxEventListener> listener, char const* eventId, int repeats);
    NyxTimer();
    ~NyxTimer() override;

    virtual void setRepeats(int repeats);
    virtual int repeats() const;
    // Held in interval ticks, to the whole millisecond; a change reaches an armed timer at the
    // manager's next check, counted from its existing start.
    virtual void setIntervalSeconds(double seconds);
    virtual double intervalSeconds() const;
    virtual void setEventID(char const* eventId);
    virtual char const* eventID() const;
    // Posts the timer's event now, leaving its arming alone.
    virtual bool fireEvent();
    // Arms the timer from now; an armed timer restarts its countdown.
    virtual void start();
    virtual void stop();

private:
    std::atomic<char const*> m_eventId{nullptr};
    std::atomic<int> m_repeats{0};
    std::atomic<unsigned int> m_interval{0};
};

class NyxTimerManager {
public:
    virtual ~NyxTimerManager();

    static void addTimer(NyxWeakPtr<NyxTimer> timer);
    // False when the timer was not armed.
    static bool removeTimer(NyxWeakPtr<NyxTimer> timer);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);

private:
    NyxTimerManager();
    void _addTimer(NyxWeakPtr<NyxTimer> const& timer);
    bool _removeTimer(NyxWeakPtr<NyxTimer> const& timer);
    // Posts the events of the timers due at `now`; the ticks until the next deadline, 0 for none.
    unsigned int checkTimers(unsigned int now);
    // The ticks from a timer's start until it is due.
    static unsigned int dueInterval(NyxTimer const& timer);
    // Whether a timer due at `deadline` on `clock` falls due before the alarm thread next looks.
    bool fallsDueBeforeTheWakeUp(orvcl::sys::clock const& clock, unsigned int deadline) const;
    static int alarmThreadFunction(void* manager);
    // Starts an alarm thread in place of one that is not alive; with the monitor held.
    void startAlarmThread();
    // Joins the alarm threads that ended after a failure; called without the monitor held.
    void joinEndedAlarmThreads();
    // Ends the alarm thread, waiting for it when s_timerManagerJoin says so; true when a thread
    // that was not waited for may still be running on the manager.
    bool stopAlarmThread();

    struct Armed {
        NyxWeakPtr<NyxTimer> timer;
        unsigned int start;  // interval ticks when started or last fired
    };

    std::map<NyxTimer const*, Armed> m_timers;  // by timer identity
    NyxSharedPtr<NyxMutex> m_monitor;           // guards everything here; the alarm thread waits on it
    NyxSharedPtr<NyxThread> m_alarmThread;
    std::vector<NyxSharedPtr<NyxThread>> m_endedThreads;  // ended after a failure, not yet joined
    int m_threadAlive = 0;
    // The deadline the alarm thread sleeps towards, on the clock it was measured on; no clock
    // while the thread checks or has nothing armed. Both change only with the monitor held, in
    // the thread's last step before it waits.
    unsigned int m_wakeAt = 0;
    orvcl::sys::clock const* m_wakeClock = nullptr;
    // Counts armings, so that the alarm thread checks again instead of waiting when one was made
    // during its check (by a timer or listener running on that thread while it posts).
    unsigned int m_armings = 0;
    bool m_keepRunning = true;

    static NyxTimerManager* s_timerManager;
    static int s_timerManagerJoin;
};
