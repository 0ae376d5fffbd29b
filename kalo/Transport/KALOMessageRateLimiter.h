#pragma once
// Lets at most one message leave a route per interval: a message that arrives after the
// interval with nothing waiting leaves at once; every other one waits in a queue that a one-shot
// timer releases one per interval, oldest first. Time is read from the monotonic interval clock.

#include "kalo/Transport/INetworkControllerNotifier.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Log/NyxLogLogger.h"
#include "nyx/Threads/NyxMutex.h"

#include <chrono>
#include <deque>
#include <optional>

class KALOMessageRateLimiter : public virtual NyxEventListener {
public:
    static char const* const TimerEvent;

    KALOMessageRateLimiter(NyxWeakPtr<INetworkControllerNotifier> route, double intervalSeconds);
    explicit KALOMessageRateLimiter(double intervalSeconds);
    ~KALOMessageRateLimiter() override;

    // A non-zero atHead puts the message at the head of the queue (a message given back for a retry).
    void queueMessage(NyxSharedPtr<KALOMessage> message, int atHead);
    // Moves every waiting message, front first, to the end of the caller's queue and stops the timer.
    void flushQueuedMessages(std::deque<NyxSharedPtr<KALOMessage>>& out);
    void initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<NyxString> suffix);
    NyxSharedPtr<NyxLogLogger> logger() const { return m_logger; }
    std::size_t queuedCount() const;

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    using Clock = std::chrono::nanoseconds;

    void setTimer(Clock wait);
    void stopTimer();
    void release(NyxSharedPtr<KALOMessage> const& message, char const* format);
    void logf(char const* format, KALOMessage const& message) const;

    Clock m_interval;
    std::optional<Clock> m_lastRelease;  // none until the first message left
    NyxSharedPtr<NyxTimer> m_timer;
    NyxSharedPtr<NyxMutex> m_mutex;
    std::deque<NyxSharedPtr<KALOMessage>> m_queue;
    NyxWeakPtr<INetworkControllerNotifier> m_route;
    NyxSharedPtr<NyxString> m_loggerName;
    NyxSharedPtr<NyxLogLogger> m_logger;
};
