#pragma once
// NyxTimer posts an event with its code to its listener when its interval has passed, once or
// repeatedly. One NyxTimerManager with one alarm thread serves every timer; the events are posted
// like any other, so the listener runs on its own run loop, never on the alarm thread. Timers are
// measured on the interval clock (NyxTime::intervalNow), which a test may replace; the alarm
// thread reads it only with the manager's monitor held, which addTimer and removeTimer take, so
// once either has returned after a replacement the old clock is no longer read.

#include <atomic>
#include <map>
#include <vector>

#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Threads/NyxMutex.h"

class NyxEventListener;
class NyxThread;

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
    // Posts the events of the due timers; the ticks until the next deadline, 0 for none.
    unsigned int checkTimers();
    static int alarmThreadFunction(void* manager);
    void wakeUpAlarmThread();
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
    bool m_keepRunning = true;

    static NyxTimerManager* s_timerManager;
    static int s_timerManagerJoin;
};
