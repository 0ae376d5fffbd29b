#pragma once
// Small helpers shared by the peer-connection tests.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prlsdk/p2p/P2PCETypes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace p2p_test {

inline constexpr auto s_bound = std::chrono::seconds(10);

// Fires once; waiting for two in a row shows that the poll thread went through a whole pass
// (poll, socket events, timers) after the call began.
class Probe : public P2PCETimer {
public:
    void on_timer_event() override
    {
        std::lock_guard guard(m_lock);
        m_fired = true;
        m_changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return m_fired; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_fired = false;
};

// Records the event kinds that reach it, and the thread they came on.
class Recorder : public IP2PCEGenericCB {
public:
    void processEvent(void* context, int kind) override
    {
        std::lock_guard guard(m_lock);
        m_kinds.push_back(kind);
        m_context = context;
        m_thread = std::this_thread::get_id();
        m_changed.notify_all();
    }
    // Waits until `count` events of the kind arrived; false when the bound passed.
    bool waitFor(int kind, std::size_t count = 1)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return countLocked(kind) >= count; });
    }
    // Waits until an event of one of the kinds arrived: the first such kind, or -1 after the bound.
    int waitForAny(std::initializer_list<int> wanted)
    {
        std::unique_lock lock(m_lock);
        int found = -1;
        m_changed.wait_for(lock, s_bound, [&] {
            for (int kind : m_kinds)
                if (std::find(wanted.begin(), wanted.end(), kind) != wanted.end())
                    return (found = kind), true;
            return false;
        });
        return found;
    }
    std::size_t count(int kind)
    {
        std::lock_guard guard(m_lock);
        return countLocked(kind);
    }
    std::vector<int> kinds()
    {
        std::lock_guard guard(m_lock);
        return m_kinds;
    }
    void* context()
    {
        std::lock_guard guard(m_lock);
        return m_context;
    }
    std::thread::id thread()
    {
        std::lock_guard guard(m_lock);
        return m_thread;
    }

private:
    std::size_t countLocked(int kind) const { return static_cast<std::size_t>(std::count(m_kinds.begin(), m_kinds.end(), kind)); }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_kinds;
    void* m_context = nullptr;
    std::thread::id m_thread;
};


// The bytes of the values, one byte each.
// Binds the descriptor to a free loopback port and returns the port.
inline std::uint16_t bindLoopback(int fd)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

inline std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

// A test name from a case's description: every character that is not a letter or digit becomes "_".
template <class Info>
std::string caseName(const Info& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace p2p_test
