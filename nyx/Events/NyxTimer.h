#pragma once
// NyxTimer posts an event with its code to its listener when its interval has passed, once or
// repeatedly. One NyxTimerManager with one alarm thread serves every timer; the events are posted
// like any other, so the listener runs on its own run loop, never on the alarm thread.

#include <atomic>
#include <map>
#include <memory>

#include "nyx/Common/NyxIntervalClock.h"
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
    // Installs the clock the timers are measured on; an empty one restores the real clock.
    static void setClock(std::shared_ptr<NyxIntervalClock> clock);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);

private:
    NyxTimerManager();
    void _addTimer(NyxWeakPtr<NyxTimer> const& timer);
    bool _removeTimer(NyxWeakPtr<NyxTimer> const& timer);
    void _setClock(std::shared_ptr<NyxIntervalClock> clock);
    // Posts the events of the due timers; the ticks until the next deadline, 0 for none.
    unsigned int checkTimers();
    static int alarmThreadFunction(void* manager);
    void wakeUpAlarmThread();
    void stopAlarmThread();

    struct Armed {
        NyxWeakPtr<NyxTimer> timer;
        unsigned int start;  // interval ticks when started or last fired
    };

    std::map<NyxTimer const*, Armed> m_timers;  // by timer identity
    NyxSharedPtr<NyxMutex> m_monitor;           // guards everything here; the alarm thread waits on it
    NyxSharedPtr<NyxThread> m_alarmThread;
    int m_threadAlive = 0;
    bool m_keepRunning = true;
    std::shared_ptr<NyxIntervalClock> m_clock;

    static NyxTimerManager* s_timerManager;
    static int s_timerManagerJoin;
};
