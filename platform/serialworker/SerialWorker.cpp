#include "platform/serialworker/SerialWorker.h"

#include <pthread.h>
#include <unistd.h>

#include <new>
#include <set>
#include <utility>

namespace platform {

// The workers alive in the process, so that a fork finds them all; the lock is held across it.
struct SerialWorker::ForkHandlers {
    std::mutex lock;
    std::set<SerialWorker*> workers;

    static ForkHandlers& live()
    {
        static auto* live = [] {
            ::pthread_atfork(prepare, parent, child);
            return new ForkHandlers;  // never destroyed at exit: a worker may outlive it
        }();
        return *live;
    }

    static void prepare()
    {
        ForkHandlers& live = ForkHandlers::live();
        live.lock.lock();
        for (SerialWorker* worker : live.workers)
            worker->m_mutex.lock();
    }

    static void parent()
    {
        ForkHandlers& live = ForkHandlers::live();
        for (SerialWorker* worker : live.workers)
            worker->m_mutex.unlock();
        live.lock.unlock();
    }

    // The child's only thread is the one that forked, which holds the locks. The conditions may
    // count waiters of the parent's that are not in the child: they are made anew over the old
    // ones, which are not destroyed, since that waits for their waiters. The rest of a worker's
    // state is made the child's at its first task.
    static void child()
    {
        ForkHandlers& live = ForkHandlers::live();
        for (SerialWorker* worker : live.workers) {
            new (&worker->m_wake) std::condition_variable;
            new (&worker->m_idle) std::condition_variable;
            worker->m_mutex.unlock();
        }
        live.lock.unlock();
    }
};

SerialWorker::SerialWorker()
{
    ForkHandlers& live = ForkHandlers::live();
    std::lock_guard lock(live.lock);
    live.workers.insert(this);
}

SerialWorker::~SerialWorker()
{
    {
        ForkHandlers& live = ForkHandlers::live();
        std::lock_guard lock(live.lock);
        live.workers.erase(this);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_owner != ::getpid()) {
            // Nothing was given in this process: a thread a parent started is not in it.
            forgetParentsThread();
            return;
        }
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialWorker::post(Task task)
{
    enqueue({std::nullopt, std::move(task)});
}

void SerialWorker::postUnlessWaiting(std::string key, Task task)
{
    enqueue({std::move(key), std::move(task)});
}

void SerialWorker::enqueue(Item item)
{
    std::deque<Item> parents;  // let go of after the lock
    {
        std::lock_guard lock(m_mutex);
        bool const first = m_owner != ::getpid();
        if (first)
            parents = adoptThisProcess();
        if (item.key && !m_waitingKeys.insert(*item.key).second)
            return;
        m_waiting.push_back(std::move(item));
        // Started last: what was set above reaches the thread through its start.
        if (first)
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void SerialWorker::waitForIdle()
{
    std::unique_lock lock(m_mutex);
    if (m_owner != ::getpid())
        return;  // nothing was given in this process
    m_idle.wait(lock, [this] { return m_waiting.empty() && !m_busy; });
}

void SerialWorker::setHook(Task hook)
{
    std::lock_guard lock(m_mutex);
    std::swap(m_hook, hook);
}

// At the first task of the process, under the lock: the worker's state made this process's; the
// tasks that waited in the parent when this is a child after fork.
std::deque<SerialWorker::Item> SerialWorker::adoptThisProcess()
{
    forgetParentsThread();
    m_waitingKeys.clear();
    m_busy = false;
    m_ending = false;
    m_owner = ::getpid();
    return std::exchange(m_waiting, {});
}

// In a child, the handle of the parent's thread names none: it is let go of unjoined (destroying
// it would end the process), with nothing left to free.
void SerialWorker::forgetParentsThread()
{
    new (&m_thread) std::thread;
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_waiting.empty() || m_ending; });
        if (m_waiting.empty())
            return;  // ending, with every task run
        m_busy = true;
        if (Task const hook = m_hook) {
            lock.unlock();
            hook();
            lock.lock();
        }
        Item item = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (item.key)
            m_waitingKeys.erase(*item.key);
        lock.unlock();
        item.task();
        item = {};  // what it holds goes before a waiter hears of its end
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

}  // namespace platform
