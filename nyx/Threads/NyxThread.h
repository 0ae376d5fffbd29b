#pragma once
// NyxThread: the foundation's thread over NSPR threads. It runs a function or a runnable object,
// names the thread for the log, lets the thread find its own object, and offers join, cooperative
// interruption with critical sections that defer it, sleeps and thread ids.

#include <prthread.h>

#include <memory>
#include <string>

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Errors/NyxError.h"
#include "nyx/Threads/NyxMutex.h"

class NyxWaitState;

class NyxRunnable : public virtual NyxObject {
public:
    ~NyxRunnable() override;
    virtual void run() = 0;
};

class NyxThread : public virtual NyxRunnable {
public:
    NyxThread(int (*function)(void*), void* argument, char const* name);
    NyxThread(int (*function)(void*), void* argument);
    explicit NyxThread(char const* name);
    NyxThread();
    // Leaves the thread alone: neither joins, nor detaches, nor stops it.
    ~NyxThread() override;

    // Starts a thread running the runnable's run(), joinable when the flag is non-zero, and returns
    // once the thread runs, so threadId() is valid. Stores FND.3000 when the thread cannot be made
    // (start may then be tried again); throws NyxCheckException when already started.
    void start(NyxSharedPtr<NyxRunnable> runnable, int joinable, NyxError& error);
    // The same with this object as the runnable.
    void start(int joinable, NyxError& error);
    // Waits until the thread has ended; returns at once for a detached thread. Joining from the
    // thread itself ends the process.
    void join();
    // Makes the thread's current or next wait end with NyxThreadInterruptedException (a sleep with
    // FND.0001); inside a critical section the interrupt waits for the section's end.
    void interrupt();
    // Delivers the interrupt now; called with the thread's mutex held.
    void reallyInterrupt();

    // Calls the function with the argument, when one was given, and keeps its result.
    void run() override;

    long long threadId() const;
    int hasStarted() const;
    int threadCreated() const;
    void* threadArgument() const;
    int threadResult() const;
    void setThreadResult(int result);
    NyxSharedPtr<NyxString> name() const;

    // The calling thread's object; empty in a thread that NyxThread did not start.
    static NyxWeakPtr<NyxThread> getCurrentThread();
    static long long getCurrentThreadId();
    static PRThread* getCurrentThreadPrimitive();
    // 1 once after an interrupt has been delivered to the calling thread, then 0.
    static int isInterrupted();
    static void clearInterrupt();
    static void blockInterrupt();
    static void unblockInterrupt();

    // Sleeps on the monotonic clock; FND.0001 when interrupted. Do nothing when the error already
    // holds a failure.
    static void sleep(unsigned int ticks, NyxError& error);
    static void sleepSeconds(unsigned int seconds, NyxError& error);
    static void sleepMilliseconds(unsigned int milliseconds, NyxError& error);
    static void yield();
    static void setPriority(int priority);
    static void setThreadPriority(PRThread* thread, PRThreadPriority priority);

    static void newThreadPrivateIndex(unsigned int* index, void (*destructor)(void*), NyxError& error);
    static void* getThreadPrivate(unsigned int index);
    static void setThreadPrivate(unsigned int index, void* value, NyxError& error);
    static void joinThread(PRThread* thread, NyxError& error);
    static void interrupt(PRThread* thread, NyxError& error);
    static PRThread* createThread(PRThreadType type, void (*function)(void*), void* argument, PRThreadPriority priority,
                                  PRThreadScope scope, PRThreadState state, unsigned int stackSize);

    // The steps of a started thread.
    static void walkThread(void* start);
    static void trotThread(NyxSharedPtr<NyxRunnable> runnable, NyxSharedPtr<NyxString> name,
                           NyxSharedPtr<NyxString> unused);
    static void runThread(NyxSharedPtr<NyxRunnable> runnable, NyxSharedPtr<NyxString> name);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);

    // Defers interrupts of the calling thread while it exists; an interrupt asked for meanwhile is
    // delivered when the outermost section ends.
    class NyxCriticalSection : public virtual NyxObject {
    public:
        NyxCriticalSection();
        ~NyxCriticalSection() override;
        NyxCriticalSection(NyxCriticalSection const&) = delete;
        NyxCriticalSection& operator=(NyxCriticalSection const&) = delete;

    private:
        int m_owner = 0;
    };

private:
    enum JoinState { NotJoined = 0, Joining = 1, Joined = 2, Detached = 3 };
    enum InterruptState { NoInterrupt = 0, InterruptPending = 1, InterruptDelivered = 2 };

    void failCheck(char const* condition) const;
    void announce();  // on the new thread
    void ended();     // on the thread, as its last step

    PRThread* m_thread = nullptr;
    int (*m_function)(void*) = nullptr;
    void* m_argument = nullptr;
    int m_result = 0;
    NyxSharedPtr<NyxString> m_name;
    std::string const m_nameText;  // the name for log lines, read from any thread
    NyxSharedPtr<NyxMutex> m_mutex;  // guards the fields below and carries the waits of start and join
    int m_critical = 0;
    int m_interruptState = NoInterrupt;
    int m_joinState = NotJoined;
    long long m_threadId = 0;
    bool m_ended = false;  // the thread has left its body; its handle is no longer interrupted
    std::shared_ptr<NyxWaitState> m_waitState;
};
