#pragma once
// Helpers for the tests of the threads and the event system: a started foundation, a listener that
// records what reaches it, and bounded waits.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Threads/NyxRuntimeLog.h"
#include "nyx/Threads/NyxThread.h"
#include "platform/hostrunloop/HostRunLoop.h"

namespace runtime_test {

using namespace std::chrono_literals;
inline constexpr auto bound = 5s;

// Waits, with the bound, until the condition holds; guarded by the given mutex.
template <class Condition>
bool waitFor(std::mutex& mutex, std::condition_variable& changed, Condition condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, bound, condition);
}

// What reached a listener: the event and the thread it ran on.
struct Delivery {
    NyxSharedPtr<NyxEvent> event;
    long long threadId;
};

class RecordingListener : public virtual NyxEventListener {
public:
    std::function<void(NyxSharedPtr<NyxEvent> const&)> onEvent;

    void processEvent(NyxSharedPtr<NyxEvent> event) override {
        if (onEvent)
            onEvent(event);
        std::lock_guard lock(m_mutex);
        m_deliveries.push_back({event, NyxThread::getCurrentThreadId()});
        m_changed.notify_all();
    }
    bool waitForCount(size_t count) {
        return waitFor(m_mutex, m_changed, [&] { return m_deliveries.size() >= count; });
    }
    std::vector<Delivery> deliveries() {
        std::lock_guard lock(m_mutex);
        return m_deliveries;
    }
    size_t count() {
        std::lock_guard lock(m_mutex);
        return m_deliveries.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
};

// Collects the log lines of the threads and the event system while it exists.
class LogCapture {
public:
    LogCapture() {
        {
            std::lock_guard lock(mutex());
            lines().clear();
        }
        NyxRuntimeLog::setSink(&LogCapture::receive);
    }
    ~LogCapture() { NyxRuntimeLog::setSink(nullptr); }
    bool contains(std::string const& part) {
        std::lock_guard lock(mutex());
        for (auto const& line : lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    bool waitForLine(std::string const& part) {
        std::unique_lock lock(mutex());
        return changed().wait_for(lock, bound, [&] {
            for (auto const& line : lines())
                if (line.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }

private:
    static void receive(char const*, NyxRuntimeLogLevel, char const* line) {
        std::lock_guard lock(mutex());
        lines().push_back(line);
        changed().notify_all();
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& changed() {
        static std::condition_variable c;
        return c;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
};

// Attaches the main run loop to the test thread's host loop, which the test pumps by hand.
inline void proxyMainToThisThread() { NyxApplication::proxyRun(HostRunLoop::current().get()); }
inline void pumpMain() { HostRunLoop::current()->dispatch(); }

// Starts the foundation once per process and leaves the event system idle after every test.
class RuntimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NyxFoundationLib::nyxInit(); }
    void TearDown() override { NyxApplication::shutdown(); }
};

}  // namespace runtime_test
