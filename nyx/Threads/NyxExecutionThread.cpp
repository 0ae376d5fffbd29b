/*
 * Passes one task at a time from blocked callers to a single worker through m_threadState, guarded
 * by m_mutex. A caller waits for Idle, stores its task and sets HandedOver; the worker runs the
 * task and sets Finished; the caller then sets Idle, which lets the next caller in.
 */
#include "nyx/Threads/NyxExecutionThread.h"

#include "nyx/Errors/NyxException.h"

NyxThreadTaskBase::~NyxThreadTaskBase() = default;

NyxExecutionThread::NyxExecutionThread(char const* name) : NyxThread(name), m_mutex(new NyxMutex) {}

NyxExecutionThread::NyxExecutionThread() : NyxExecutionThread(nullptr) {}

NyxExecutionThread::~NyxExecutionThread() {
    // interrupt() and join() throw when no thread was started, and join() aborts the process when
    // a thread joins itself.
    if (!hasStarted() || threadId() == getCurrentThreadId())
        return;
    interrupt();
    join();
}

void NyxExecutionThread::execute(NyxWeakPtr<NyxThreadTaskBase> task) {
    if (!hasStarted()) {
        NyxError ignored;
        start(1, ignored);
    }
    NyxMutex::Scope hold(*m_mutex);
    while (m_threadState != Idle)
        m_mutex->wait();
    m_threadState = HandedOver;
    m_task = task;
    ++m_handOver;
    m_mutex->notifyAll();
    try {
        while (m_threadState != Finished)
            m_mutex->wait();
    } catch (NyxThreadInterruptedException const&) {
        m_threadState = Idle;
        m_mutex->notifyAll();
        throw;
    }
    m_threadState = Idle;
    m_task.reset();
    m_mutex->notifyAll();
}

NyxWeakPtr<NyxThreadTaskBase> NyxExecutionThread::task() const {
    NyxMutex::Scope hold(*m_mutex);
    return m_task;
}

void NyxExecutionThread::run() {
    NyxMutex::Scope hold(*m_mutex);
    while (!isInterrupted()) {
        while (m_threadState != HandedOver)
            m_mutex->wait();
        // If caller 5 gives up while its task runs and caller 6 hands over, the worker still holds
        // 5 here, leaves the state at HandedOver and goes straight on to task 6.
        unsigned long handOver = m_handOver;
        auto task = m_task.makeStrong();
        if (task.get()) {
            // A caller interrupted while the task runs needs the mutex back before its wait can
            // throw.
            m_mutex->unlock();
            try {
                task->runTask();
            } catch (...) {
            }
            m_mutex->lock();
        }
        if (m_threadState == HandedOver && m_handOver == handOver) {
            m_threadState = Finished;
            m_mutex->notifyAll();
        }
    }
}
