/*
 * Runs a NyxRunnable on an NSPR thread and tracks it through start, interruption and join. start()
 * hands a heap-allocated pair to walkThread and, once the thread is created, waits until it has
 * announced its id and wait state. On the new thread, walkThread leads through trotThread and
 * runThread to the runnable's run(). m_mutex guards the id, the wait state, the join state and the
 * interrupt state. An interrupt goes to two places, NSPR and the thread's NyxWaitState, and is
 * cleared from both. nyxInternalInit has to run first for getCurrentThread to find the calling
 * thread's object.
 */
#include "nyx/Threads/NyxThread.h"

#include <prerror.h>
#include <prinrval.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "nyx/Common/NyxTime.h"
#include "nyx/Errors/NyxErrorFunctions.h"
#include "nyx/Errors/NyxException.h"
#include "nyx/Errors/NyxStack.h"
#include "nyx/Threads/NyxRuntimeLog.h"
#include "nyx/Threads/NyxWaitState.h"

using Level = NyxRuntimeLogLevel;

namespace {

unsigned int g_threadPointerIndex = 0;
bool g_threadPointerIndexAllocated = false;
// Raised by the first thread that ends with a NyxException and never lowered.
std::atomic<int> g_shutdown{0};

// What travels from start() to the new thread, which frees it.
struct StartPair {
    NyxSharedPtr<NyxRunnable> runnable;
    NyxSharedPtr<NyxThread> thread;
};

NyxSharedPtr<NyxString> nameOrBlank(char const* name) { return NyxString::make(name ? name : " "); }

using NyxRuntimeLog::text;

// The guarded-error rule of the NSPR wrappers: nothing when the error holds a failure already,
// otherwise FND.0000 or FND.0001 after the call.
template <class Call>
void guarded(NyxError& error, Call call) {
    if (error != NyxError(NyxCommonErrors::FND_none))
        return;
    error = NyxError(call() ? NyxCommonErrors::FND_none : NyxCommonErrors::FND_commonUnknownError);
}

}  // namespace

NyxRunnable::~NyxRunnable() = default;

// ---- construction ----

NyxThread::NyxThread(int (*function)(void*), void* argument, char const* name)
    : m_function(function),
      m_argument(argument),
      m_name(nameOrBlank(name)),
      m_nameText(name ? name : " "),
      m_mutex(new NyxMutex) {}

NyxThread::NyxThread(int (*function)(void*), void* argument) : NyxThread(function, argument, nullptr) {}

NyxThread::NyxThread(char const* name) : NyxThread(nullptr, nullptr, name) {}

NyxThread::NyxThread() : NyxThread(nullptr, nullptr, nullptr) {}

NyxThread::~NyxThread() = default;

void NyxThread::failCheck(char const* condition) const {
    NyxRuntimeLog::threads(Level::Error, "%s", condition);
    throw NyxCheckException("%s", condition);
}

// ---- start and the started thread ----

void NyxThread::start(NyxSharedPtr<NyxRunnable> runnable, int joinable, NyxError& error) {
    NyxMutex::Scope hold(*m_mutex);
    // An object starts at most one thread: the handle is not reset after the thread ends, so a
    // second start throws here.
    if (m_thread)
        failCheck("m_thread == 0");
    // The pair's strong references keep both objects alive until walkThread has taken its own,
    // even if the caller lets go at once.
    auto* pair = new StartPair{runnable, NyxSharedPtr<NyxThread>(this)};
    PRThread* thread = createThread(PR_USER_THREAD, walkThread, pair, PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD,
                                    joinable ? PR_JOINABLE_THREAD : PR_UNJOINABLE_THREAD, 0);
    if (!thread) {
        // No thread exists to free the pair. m_thread is still null, so start() may be tried
        // again.
        delete pair;
        error = NyxError(NyxCommonErrors::FND_threadInsufficientResources);
        return;
    }
    m_thread = thread;
    // This makes join() return at once, without waiting for the thread to end.
    if (!joinable)
        m_joinState = Detached;
    // The new thread announces itself under the same mutex, so it cannot do so before this wait.
    // An interrupt of the calling thread does not end it (the thread runs, and start must say so
    // and know its id); the interrupt is kept for the caller's next wait.
    bool interrupted = false;
    // announce() sets m_waitState, so it serves as the condition and a wake-up without it just
    // waits again.
    while (!m_waitState) {
        try {
            m_mutex->wait();
        } catch (NyxThreadInterruptedException const&) {
            interrupted = true;
        }
    }
    if (interrupted) {
        PR_Interrupt(PR_GetCurrentThread());
        NyxWaitState::current()->interrupt();
    }
}

void NyxThread::start(int joinable, NyxError& error) { start(NyxSharedPtr<NyxRunnable>(this), joinable, error); }

// Must run on the new thread itself, because both the id and the wait state are looked up for the
// calling thread.
void NyxThread::announce() {
    NyxMutex::Scope hold(*m_mutex);
    m_threadId = getCurrentThreadId();
    m_waitState = NyxWaitState::current();
    m_mutex->notifyAll();
}

// Taken under the mutex that interrupt() holds, so an interrupter either finishes with the handle
// before the thread goes away or sees m_ended and leaves the handle alone.
void NyxThread::ended() {
    NyxMutex::Scope hold(*m_mutex);
    m_ended = true;
}

void NyxThread::walkThread(void* start) {
    auto* pair = static_cast<StartPair*>(start);
    NyxSharedPtr<NyxRunnable> runnable = pair->runnable;
    NyxSharedPtr<NyxThread> thread = pair->thread;
    delete pair;
    // A private copy: the thread's own name object is read by other threads too.
    NyxSharedPtr<NyxString> name = NyxString::make(*thread->name());

    NyxError ignored;
    // Set before the runnable runs, so that getCurrentThread and isInterrupted work inside it. The
    // slot holds a weak reference; the local one above keeps the object alive until this function
    // returns.
    if (g_threadPointerIndexAllocated)
        setThreadPrivate(g_threadPointerIndex, new NyxWeakPtr<NyxThread>(thread.get()), ignored);
    NyxRuntimeLog::threads(Level::Debug, "Starting thread Name :%s thread id: %i", text(name),
                           static_cast<int>(getCurrentThreadId()));
    thread->announce();

    try {
        // runThread deals with interrupts and NyxException itself; whatever else is thrown ends in
        // the handler below.
        trotThread(runnable, name, name);
    } catch (...) {
        auto trace = NyxStack::getStackTrace();
        NyxRuntimeLog::threads(Level::Fatal, "Thread %s ended by an exception of another kind\n%s", text(name),
                               text(trace));
        std::string details = std::string("Thread Name:") + text(name) + "\nUnknown Exception.\n" + text(trace);
        NyxErrorFunctions::shutDown(NyxString::make(""), NyxString::make(details.c_str()));
    }

    thread->ended();
    if (g_threadPointerIndexAllocated) {
        // The index was made without a destructor, so NSPR would not free this reference when the
        // thread ends.
        delete static_cast<NyxWeakPtr<NyxThread>*>(getThreadPrivate(g_threadPointerIndex));
        setThreadPrivate(g_threadPointerIndex, nullptr, ignored);
    }
}

void NyxThread::trotThread(NyxSharedPtr<NyxRunnable> runnable, NyxSharedPtr<NyxString> name,
                           NyxSharedPtr<NyxString>) {
    runThread(runnable, name);
}

void NyxThread::runThread(NyxSharedPtr<NyxRunnable> runnable, NyxSharedPtr<NyxString> name) {
    // The logging framework's trace scope ("<name> Entry" / "Exit" with elapsed times) wraps this
    // body once that framework is in the library.
    NyxRuntimeLog::threads(Level::Info, "New thread %s starts", text(name));
    try {
        runnable->run();
    } catch (NyxThreadInterruptedException const&) {
        // An interrupt that escapes run() is a normal way to end a thread, so it is logged as
        // information and causes no shutdown.
        NyxRuntimeLog::threads(Level::Info, "Thread %s interrupted", text(name));
    } catch (NyxException const& exception) {
        NyxRuntimeLog::threads(Level::Fatal, "Thread %s ended by an exception: %s", text(name),
                               text(exception.formulateLogMessage()));
        // When several threads fail this way, only the first asks for the shutdown; the others
        // just log.
        if (g_shutdown.exchange(1) == 0)
            NyxErrorFunctions::shutDown(exception.userMessage());
    }
}

void NyxThread::run() {
    if (!m_function)
        return;
    // Weak, because the function may drop the last reference to this object; the result is then
    // discarded instead of being written to freed memory.
    NyxWeakPtr<NyxThread> self(this);
    int result = m_function(m_argument);
    if (auto thread = self.makeStrong(); thread.get())
        thread->setThreadResult(result);
}

// ---- join and interruption ----

void NyxThread::join() {
    if (!m_thread)
        failCheck("m_thread != 0");
    if (getCurrentThreadId() == threadId()) {
        std::fputs("Fatal programmatic error:  attempting to join a thread from within that thread.  Process exiting.\n",
                   stderr);
        std::abort();
    }
    {
        NyxMutex::Scope hold(*m_mutex);
        // Another caller is already joining. Only one may pass the handle to PR_JoinThread, so the
        // rest wait here and return once the state is Joined.
        while (m_joinState == Joining)
            m_mutex->wait();
        if (m_joinState == Joined || m_joinState == Detached)
            return;
        // The state reserves the join, and the mutex is let go before PR_JoinThread: the ending
        // thread needs it in ended(), so holding it would deadlock both threads.
        m_joinState = Joining;
    }
    PR_JoinThread(m_thread);
    NyxMutex::Scope hold(*m_mutex);
    m_joinState = Joined;
    m_mutex->notifyAll();
}

void NyxThread::interrupt() {
    if (!m_thread)
        failCheck("m_thread != 0");
    // Logs the plain copy of the name, since text() on the shared name object would fill its cache
    // while other threads may read it.
    NyxRuntimeLog::threads(Level::Debug, "Interrupting %s", m_nameText.c_str());
    NyxMutex::Scope hold(*m_mutex);
    // After a join the handle is no longer valid. A further interrupt adds nothing while an
    // earlier one is pending or has not yet been taken by isInterrupted().
    if (m_joinState == Joined || m_interruptState != NoInterrupt)
        return;
    // Inside a critical section the interrupt is only noted; the section's destructor delivers it.
    if (m_critical)
        m_interruptState = InterruptPending;
    else
        reallyInterrupt();
}

// The caller holds m_mutex, which keeps m_ended and the handle from changing between the check and
// the call.
void NyxThread::reallyInterrupt() {
    m_interruptState = InterruptDelivered;
    // The handle of a thread that has ended may already be freed (detached threads).
    if (m_ended)
        return;
    // NSPR's interrupt reaches its own blocking calls; the wait state is for waits in NyxMutex and
    // for sleep().
    PR_Interrupt(m_thread);
    if (m_waitState)
        m_waitState->interrupt();
}

// Takes the calling thread's interrupt as it reports it: after one interrupt() the first call
// answers 1 and the next 0. A thread without a NyxThread object gets 0, and so does one whose
// interrupt is still pending in a critical section.
int NyxThread::isInterrupted() {
    auto thread = getCurrentThread().makeStrong();
    if (!thread.get())
        return 0;
    NyxMutex::Scope hold(*thread->m_mutex);
    if (thread->m_interruptState != InterruptDelivered)
        return 0;
    // Back to NoInterrupt, or interrupt() would ignore every later request.
    thread->m_interruptState = NoInterrupt;
    clearInterrupt();
    return 1;
}

void NyxThread::clearInterrupt() {
    PR_ClearInterrupt();
    NyxWaitState::current()->clear();
}

void NyxThread::blockInterrupt() {
    PR_BlockInterrupt();
    NyxWaitState::current()->setBlocked(true);
}

void NyxThread::unblockInterrupt() {
    PR_UnblockInterrupt();
    NyxWaitState::current()->setBlocked(false);
}

NyxThread::NyxCriticalSection::NyxCriticalSection() {
    auto thread = getCurrentThread().makeStrong();
    if (!thread.get())
        return;
    NyxMutex::Scope hold(*thread->m_mutex);
    // Only the outermost section becomes the owner. A nested one finds m_critical set, and its
    // destructor then leaves the flag alone, so interrupts stay deferred until the outer section
    // ends.
    if (!thread->m_critical) {
        thread->m_critical = 1;
        m_owner = 1;
    }
}

NyxThread::NyxCriticalSection::~NyxCriticalSection() {
    if (!m_owner)
        return;
    auto thread = getCurrentThread().makeStrong();
    if (!thread.get())
        return;
    NyxMutex::Scope hold(*thread->m_mutex);
    thread->m_critical = 0;
    // Delivers what interrupt() held back; the mutex it needs is already held here.
    if (thread->m_interruptState == InterruptPending)
        thread->reallyInterrupt();
}

// ---- accessors ----

long long NyxThread::threadId() const {
    // Locked because the new thread writes the id in announce().
    NyxMutex::Scope hold(*m_mutex);
    return m_threadId;
}

// Stays 1 after the thread has ended or been joined, so it does not tell whether the thread is
// still running.
int NyxThread::hasStarted() const { return m_thread ? 1 : 0; }

int NyxThread::threadCreated() const { return hasStarted(); }

void* NyxThread::threadArgument() const { return m_argument; }

int NyxThread::threadResult() const { return m_result; }

void NyxThread::setThreadResult(int result) { m_result = result; }

NyxSharedPtr<NyxString> NyxThread::name() const { return m_name; }

// ---- the calling thread ----

NyxWeakPtr<NyxThread> NyxThread::getCurrentThread() {
    // Before nyxInternalInit has succeeded there is no slot to look in, and the answer is an empty
    // reference.
    if (!g_threadPointerIndexAllocated)
        return NyxWeakPtr<NyxThread>();
    auto* self = static_cast<NyxWeakPtr<NyxThread>*>(getThreadPrivate(g_threadPointerIndex));
    return self ? *self : NyxWeakPtr<NyxThread>();
}

long long NyxThread::getCurrentThreadId() {
    // The id is the address of NSPR's thread structure, so a later thread may get the id of one
    // that is gone.
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(PR_GetCurrentThread()));
}

PRThread* NyxThread::getCurrentThreadPrimitive() { return PR_GetCurrentThread(); }

void NyxThread::sleep(unsigned int ticks, NyxError& error) {
    guarded(error, [ticks] {
        // Zero ticks only gives up the processor. Longer sleeps go through the wait state, which
        // interrupt() also signals.
        if (ticks == 0)
            return PR_Sleep(PR_INTERVAL_NO_WAIT) == PR_SUCCESS;
        auto limit = std::chrono::milliseconds(NyxTime::intervalToMilliseconds(ticks));
        return NyxWaitState::current()->sleepUntil(NyxWaitState::Clock::now() + limit);
    });
}

void NyxThread::sleepSeconds(unsigned int seconds, NyxError& error) {
    sleep(NyxTime::secondsToInterval(seconds), error);
}

void NyxThread::sleepMilliseconds(unsigned int milliseconds, NyxError& error) {
    sleep(NyxTime::millisecondsToInterval(milliseconds), error);
}

void NyxThread::yield() {
    NyxError ignored;
    sleepMilliseconds(0, ignored);
}

void NyxThread::setPriority(int priority) {
    // Acts on the calling thread, not on m_thread.
    PR_SetThreadPriority(PR_GetCurrentThread(), static_cast<PRThreadPriority>(priority));
}

void NyxThread::setThreadPriority(PRThread* thread, PRThreadPriority priority) {
    PR_SetThreadPriority(thread, priority);
}

void NyxThread::newThreadPrivateIndex(unsigned int* index, void (*destructor)(void*), NyxError& error) {
    guarded(error, [&] { return PR_NewThreadPrivateIndex(index, destructor) == PR_SUCCESS; });
}

void* NyxThread::getThreadPrivate(unsigned int index) { return PR_GetThreadPrivate(index); }

void NyxThread::setThreadPrivate(unsigned int index, void* value, NyxError& error) {
    guarded(error, [&] { return PR_SetThreadPrivate(index, value) == PR_SUCCESS; });
}

void NyxThread::joinThread(PRThread* thread, NyxError& error) {
    // Works on the bare handle and leaves m_joinState untouched, so a thread joined this way must
    // not be joined again through its object.
    guarded(error, [thread] { return PR_JoinThread(thread) == PR_SUCCESS; });
}

void NyxThread::interrupt(PRThread* thread, NyxError& error) {
    guarded(error, [thread] { return PR_Interrupt(thread) == PR_SUCCESS; });
}

PRThread* NyxThread::createThread(PRThreadType type, void (*function)(void*), void* argument,
                                  PRThreadPriority priority, PRThreadScope scope, PRThreadState state,
                                  unsigned int stackSize) {
    PRThread* thread = PR_CreateThread(type, function, argument, priority, scope, state, stackSize);
    if (!thread)
        NyxRuntimeLog::threads(Level::Error, "NyxThread::createThread Failed (NSPR error %d, system error %d)",
                               static_cast<int>(PR_GetError()), static_cast<int>(PR_GetOSError()));
    return thread;
}

// ---- library start-up ----

void NyxThread::nyxInternalInit() {
    if (g_threadPointerIndexAllocated)
        return;
    NyxError error;
    // No destructor is registered; walkThread frees the slot's content itself.
    newThreadPrivateIndex(&g_threadPointerIndex, nullptr, error);
    // If no index could be had, the flag stays false: threads still run, but getCurrentThread
    // finds no object for them.
    g_threadPointerIndexAllocated = error == NyxError(NyxCommonErrors::FND_none);
}

void NyxThread::nyxInternalDestroy(int) {}
