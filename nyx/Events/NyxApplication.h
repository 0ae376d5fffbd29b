#pragma once
// The process-wide event system: the run loops, the choice of the run loop (and so the thread)
// that delivers a posted event, synchronous sending, calls run on another run loop, and the start,
// stop and shutdown of the whole.
//
// Run loop 0 is the main run loop "main". It is pumped from a host run loop
// (platform/hostrunloop): proxyRun attaches it to the program's main thread's loop, run() pumps
// it on the calling thread, and spinMainRunLoopThread() gives it a thread of its own. Named run
// loops each get a thread of their own.
//
// Lock order: the timer manager's monitor, then the application monitor, then a run loop's
// monitor. No lock of the event system is held while a listener's processEvent runs.

#include "nyx/Events/NyxEvent.h"
#include "nyx/Threads/NyxMutex.h"

class NyxEventEmitter;
class NyxEventListener;
class NyxTimer;
struct NyxRLData;
class NyxRLSet;

class NyxApplication {
public:
    NyxApplication() = delete;

    // Pumps the main run loop on the calling thread until stop(), then shutdown().
    static void run();
    // run(), stopping by itself after the given seconds.
    static void runForInterval(double seconds);
    // Attaches the main run loop to a host run loop (a HostRunLoop*, normally that of the calling
    // thread) and returns at once; the host loop's thread then pumps the main run loop.
    static void proxyRun(void* hostLoop);
    // Declares that the client will run the main run loop itself.
    static void beginMain();
    // Asks for a thread of the main run loop's own, spun at the first post. False when the main
    // run loop is pumped in another way already.
    static bool spinMainRunLoopThread();
    // Stops every run loop and refuses further posts.
    static void stop();
    // stop(), waits for the run-loop threads to end, then resets the event system to idle.
    static void shutdown();

    // A run loop on a new thread; its thread id, or -1 when the name is taken or no thread could
    // be started.
    static long long newRunLoop(char const* name);
    // Stops one run loop and, from another thread, waits until it has ended. False for an unknown
    // run loop and for the main run loop while no thread of the event system pumps it.
    static bool stopRunLoop(char const* name);
    static bool stopRunLoop(long long threadId);
    static int numberOfRunloops();
    // The run loop that emitters and listeners made on the calling thread belong to: the thread's
    // id on a named run loop's thread, else 0 (the main run loop).
    static long long getPumpThreadId();

    // Queue the event for the emitter's listener, or for the given listener. False when the event
    // system is stopped or the target run loop no longer exists.
    static bool postEvent(NyxSharedPtr<NyxEventEmitter> emitter, NyxSharedPtr<NyxEvent> event);
    static bool postEvent(NyxWeakPtr<NyxEventListener> listener, NyxSharedPtr<NyxEvent> event);
    // An emitter posting itself, held by a NyxSharedPtr elsewhere for the call: the queue takes a
    // reference of its own only when it needs one.
    static bool postFromEmitter(NyxEventEmitter& emitter, NyxSharedPtr<NyxEvent> event);
    // Deliver on the calling thread, whatever the state.
    static void sendEvent(NyxSharedPtr<NyxEventEmitter> emitter, NyxSharedPtr<NyxEvent> event);
    static void sendEvent(NyxWeakPtr<NyxEventListener> listener, NyxSharedPtr<NyxEvent> event);

    using SyncFunction = NyxSharedPtr<NyxObject> (*)(NyxSharedPtr<NyxObject>);
    using AsyncFunction = void (*)(NyxSharedPtr<NyxObject>);
    // Runs the function on the run loop's thread and waits for it; stores its result through the
    // last argument when that is not null. Called on the run loop's own thread it runs the
    // function directly. An exception from the function reaches the caller. False when the event
    // system is not running, the run loop is unknown, or the run loop ended before running it.
    static bool syncRunOnRunLoop(char const* name, SyncFunction function, NyxSharedPtr<NyxObject> argument,
                                 NyxSharedPtr<NyxObject>* result);
    static bool syncRunOnRunLoop(long long threadId, SyncFunction function, NyxSharedPtr<NyxObject> argument,
                                 NyxSharedPtr<NyxObject>* result);
    // Has the function run on the run loop's thread, without waiting.
    static bool asyncRunOnRunLoop(char const* name, AsyncFunction function, NyxSharedPtr<NyxObject> argument);
    static bool asyncRunOnRunLoop(long long threadId, AsyncFunction function, NyxSharedPtr<NyxObject> argument);

    static void nyxInternalInit();
    static void nyxInternalDestroy(int join);

private:
    // A run loop named by the caller, by its name (a null name names none) or by its thread id.
    struct Target {
        bool byName;
        char const* name;
        long long threadId;
    };
    static NyxRLData* find(Target const& target);  // with the monitor held
    static bool post(NyxEventEmitter& emitter, NyxSharedPtr<NyxEventEmitter> held, NyxSharedPtr<NyxEvent> event);
    static NyxRLSet* allocateRunLoopSet();
    static bool spinUpRunLoop(NyxRLData* record);
    static int runLoopFunc(void* record);
    static void spinMainRunLoopIfNeeded();
    static bool stopRunLoop(Target const& target);
    static bool syncRunOnRunLoop(Target const& target, SyncFunction function, NyxSharedPtr<NyxObject> argument,
                                 NyxSharedPtr<NyxObject>* result);
    static bool asyncRunOnRunLoop(Target const& target, AsyncFunction function, NyxSharedPtr<NyxObject> argument);

    static NyxSharedPtr<NyxMutex> s_lock;
    static NyxRLSet* s_rlset;
    static int s_state;
    static int s_mainRunLoopHow;
    static NyxSharedPtr<NyxTimer> s_timer;
};
