#pragma once
// A lock that carries a condition number: a thread takes it only when it holds the condition it
// waits for, and gives it back with the condition the next thread waits for.

#include <condition_variable>
#include <mutex>

class PrlConditionLock {
public:
    explicit PrlConditionLock(int condition = 0) : m_condition(condition) {}

    void lockWhenCondition(int condition)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [&] { return !m_locked && m_condition == condition; });
        m_locked = true;
    }
    void unlockWithCondition(int condition)
    {
        {
            std::lock_guard<std::mutex> const guard(m_mutex);
            m_locked = false;
            m_condition = condition;
        }
        m_changed.notify_all();
    }
    // Takes the lock whatever its condition, and gives it back with the condition unchanged.
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [&] { return !m_locked; });
        m_locked = true;
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> const guard(m_mutex);
            m_locked = false;
        }
        m_changed.notify_all();
    }
    int condition() const
    {
        std::lock_guard<std::mutex> const guard(m_mutex);
        return m_condition;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_condition;
    bool m_locked = false;
};
