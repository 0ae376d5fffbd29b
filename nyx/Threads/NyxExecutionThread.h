#pragma once
// A thread that runs one task at a time for callers who block until their task has run.

#include "nyx/Threads/NyxThread.h"

class NyxThreadTaskBase : public virtual NyxObject {
public:
    ~NyxThreadTaskBase() override;
    virtual void runTask() = 0;
};

class NyxExecutionThread : public virtual NyxThread {
public:
    explicit NyxExecutionThread(char const* name);
    NyxExecutionThread();
    // Interrupts and joins the worker, unless it is the worker itself that lets the object go.
    ~NyxExecutionThread() override;

    // Runs the task on the worker (started by the first call) and returns once it has run; a task
    // that is already gone is skipped. Exceptions from the task are swallowed. Throws
    // NyxThreadInterruptedException when the caller is interrupted while it waits.
    void execute(NyxWeakPtr<NyxThreadTaskBase> task);
    NyxWeakPtr<NyxThreadTaskBase> task() const;
    void run() override;

private:
    enum State { Idle = 0, HandedOver = 1, Finished = 2 };

    int m_threadState = Idle;
    NyxSharedPtr<NyxMutex> m_mutex;  // guards the state, the task and the hand-over number
    NyxWeakPtr<NyxThreadTaskBase> m_task;
    // Counts hand-overs, so that the worker finishing a task whose caller gave up does not mark a
    // later caller's task finished.
    unsigned long m_handOver = 0;
};
