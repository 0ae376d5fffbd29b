/*
 * One thread drains a queue, with m_mutex guarding the queue and both flags. start() appends a
 * task and wakes run(), which marks itself busy and runs the task unlocked. waitForDone() needs
 * both an empty queue and no busy flag, as the running task has already left the queue.
 */
#include "PrlSerialWorker.h"

PrlSerialWorker::~PrlSerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void PrlSerialWorker::start(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void PrlSerialWorker::waitForDone()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void PrlSerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_tasks.empty() || m_ending; });
        if (m_tasks.empty())
            return;  // ending, with every task run
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        // Unlocked, so that other threads, or the task itself, can call start() meanwhile.
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before a waiter hears of its end
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}
