#pragma once
// Helpers for the networking and stream tests: a started foundation whose main run loop the test
// thread pumps, bounded waits that pump it, and a listener that records every event.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Errors/NyxErrorEx.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/RunLoopPump.h"

namespace net_test {

using namespace std::chrono_literals;


// Pumps for a while and answers whether the condition stayed false all along.
template <class Condition>
bool staysFalse(Condition condition, std::chrono::milliseconds period = 200ms)
{
    return !pumpUntil(condition, period);
}

struct Recorded {
    char const* code;
    NyxSharedPtr<NyxObject> payload;
    unsigned int parameter;
};

// Records every event it gets, in order, and runs an optional reaction first.
class EventLog : public virtual NyxEventListener {
public:
    std::function<void(NyxSharedPtr<NyxEvent> const&)> react;

    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        m_events.push_back({event->eventCode(), event->eventData(), event->eventParameter()});
        if (react)
            react(event);
    }
    std::vector<Recorded> const& events() const { return m_events; }
    size_t count(char const* code) const
    {
        size_t n = 0;
        for (auto const& event : m_events)
            n += event.code == code;
        return n;
    }
    bool has(char const* code) const { return count(code) > 0; }
    bool waitFor(char const* code, size_t times = 1) { return pumpUntil([&] { return count(code) >= times; }); }
    std::vector<std::string> codes() const
    {
        std::vector<std::string> texts;
        for (auto const& event : m_events)
            texts.push_back(event.code);
        return texts;
    }
    void clear() { m_events.clear(); }
    NyxWeakPtr<NyxEventListener> weak() { return NyxWeakPtr<NyxEventListener>(this); }

private:
    std::vector<Recorded> m_events;
};

// Lets every timer that is due on the clock fire and its event reach its listener, however busy
// the machine: a sentinel armed now is due at the alarm thread's next check, which posts it
// together with every other timer due by then. False when that check did not come in time.
inline bool settleTimers()
{
    static constexpr char settled[] = "net_test::Settled";
    NyxSharedPtr<EventLog> const marker(new EventLog);
    NyxSharedPtr<NyxTimer> const sentinel(new NyxTimer(marker->weak(), settled, 0));
    sentinel->start();
    if (!marker->waitFor(settled, 1))
        return false;
    // Passes through the manager's monitor, which that check held while it posted: every event
    // it posted is queued now, and the next pass runs them all.
    NyxTimerManager::removeTimer(NyxWeakPtr<NyxTimer>());
    HostRunLoop::current()->dispatch();
    return true;
}

// The error code text carried by an error holder payload, or "" for another payload.
inline std::string errorIn(NyxSharedPtr<NyxObject> const& payload)
{
    if (auto holder = payload.dynamicCast<NyxEventDataHolder<NyxErrorEx>>())
        return holder->m_value.error();
    if (auto holder = payload.dynamicCast<NyxEventDataHolder<NyxError>>())
        return holder->m_value.error();
    return "";
}

// The foundation started once per process; the main run loop attached to the test thread's host
// loop for every test, and the event system left idle after it.
class NetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NyxFoundationLib::nyxInit(); }
    void SetUp() override { NyxApplication::proxyRun(HostRunLoop::current().get()); }
    void TearDown() override
    {
        pumpUntil([] { return false; }, 20ms);
        NyxApplication::shutdown();
    }
};

// A network test whose objects report to one event log.
class ListeningTest : public NetworkTest {
protected:
    NyxSharedPtr<EventLog> log{new EventLog};

    // Holds the object and makes the log its listener.
    template <class Emitter>
    NyxSharedPtr<Emitter> listened(Emitter* emitter)
    {
        NyxSharedPtr<Emitter> held(emitter);
        held->setListener(log->weak());
        return held;
    }
};

}  // namespace net_test
