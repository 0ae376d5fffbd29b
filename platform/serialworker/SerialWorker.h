#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

namespace platform {

// Runs tasks one after another on a thread of its own, in the order they were given, off the
// callers' threads. The thread starts with the first task given in a process, and again with the
// first given in a child after fork: the tasks that waited in the parent are the parent's, and the
// child neither runs nor waits for them. The worker's end runs what waits, then ends the thread; a
// worker that a thread may still use while the process exits is made once and never destroyed, its
// owner draining it at exit.
//
// The hand-over goes through standard locks, so what a task reads of its caller is ordered for the
// race checker as it is for the processor. No caller's code runs under the worker's lock: a task
// may take locks under which its callers give tasks.
class SerialWorker {
public:
    using Task = std::function<void()>;

    SerialWorker();
    SerialWorker(SerialWorker const&) = delete;
    SerialWorker& operator=(SerialWorker const&) = delete;
    ~SerialWorker();

    void post(Task task);
    // As post, unless a task of the same key waits (its hook may be running): then that one stands
    // for both, and the caller leaves what the task is to take where it will look. Once a task has
    // started, one of its key is queued anew.
    void postUnlessWaiting(std::string key, Task task);
    // Returns once nothing given in this process waits or runs.
    void waitForIdle();
    // Runs on the worker before each task, which still counts as waiting; for tests.
    void setHook(Task hook);

private:
    struct Item {
        std::optional<std::string> key;
        Task task;
    };

    // A fork holds every worker's lock, so that the child's copy of a worker is not caught in the
    // middle of a parent's call; the child's locks and conditions start anew.
    struct ForkHandlers;

    void enqueue(Item item);
    std::deque<Item> adoptThisProcess();
    void forgetParentsThread();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_waiting;
    std::unordered_set<std::string> m_waitingKeys;
    Task m_hook;
    bool m_busy = false;
    bool m_ending = false;
    pid_t m_owner = 0;  // the process whose thread runs the tasks
    std::thread m_thread;
};

}  // namespace platform
