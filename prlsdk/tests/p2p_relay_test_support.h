#pragma once
// What the relay media tests share: the owner that records a media's results and packets, a
// probe timer that shows the poll thread has swept its timers, and the result codes as the owner
// records them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "prlsdk/p2p/P2PCERelayMedia.h"
#include "prlsdk/tests/p2p_test_support.h"

namespace relay_media_test {

inline const std::string s_token = "relay-token-do-not-log";

// The relay channel's side of a media: its results and media packets.
class Owner : public IP2PCEGenericCB {
public:
    void processEvent(void*, int kind) override { record(std::to_string(kind)); }
    void processData(char* data, unsigned length) override { record("data " + std::string(data, length)); }
    bool waitFor(const std::string& what, std::size_t count = 1)
    {
        return waitUntil([&](const std::vector<std::string>&) { return countLocked(what) >= count; });
    }
    // Waits (bounded) until the events recorded so far satisfy the test.
    template <class Test>
    bool waitUntil(Test test, std::chrono::milliseconds bound = p2p_test::s_bound)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, bound, [&] { return test(m_events); });
    }
    std::string events()
    {
        std::lock_guard guard(m_lock);
        std::string all;
        for (const auto& e : m_events)
            all += e + ";";
        return all;
    }
    std::vector<std::string> recorded()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    std::size_t count(const std::string& what)
    {
        std::lock_guard guard(m_lock);
        return countLocked(what);
    }

private:
    void record(const std::string& what)
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(what);
        m_changed.notify_all();
    }
    std::size_t countLocked(const std::string& what) const
    {
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), what));
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

class Probe : public P2PCETimer {
public:
    void on_timer_event() override
    {
        std::lock_guard guard(m_lock);
        ++m_fired;
        m_changed.notify_all();
    }
    bool waitFired(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, p2p_test::s_bound, [&] { return m_fired >= count; });
    }
    int fired()
    {
        std::lock_guard guard(m_lock);
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_fired = 0;
};

inline const std::string success = std::to_string(P2PCERelayMedia::PRME_AllocateSuccess);
inline const std::string allocateFailure = std::to_string(P2PCERelayMedia::PRME_AllocateFailure);
inline const std::string connected = std::to_string(P2PCERelayMedia::PRME_ConnectSuccess);
inline const std::string connectFailure = std::to_string(P2PCERelayMedia::PRME_ConnectFailure);
inline const std::string addressFailure = std::to_string(P2PCERelayMedia::PRME_AddressFailure);


} // namespace relay_media_test
