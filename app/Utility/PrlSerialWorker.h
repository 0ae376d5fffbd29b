#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs tasks one after another on a thread of its own, in the order they were given. The thread
// starts with the first task; the worker's end waits for the tasks given and then ends it. The
// hand-over goes through standard locks, so what a task reads of its caller is ordered for the
// race checker as it is for the processor.
class PrlSerialWorker {
public:
    PrlSerialWorker() = default;
    PrlSerialWorker(PrlSerialWorker const&) = delete;
    PrlSerialWorker& operator=(PrlSerialWorker const&) = delete;
    ~PrlSerialWorker();

    void start(std::function<void()> task);
    // Returns once every task given before the call has run.
    void waitForDone();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_ending = false;
    std::thread m_thread;
};
