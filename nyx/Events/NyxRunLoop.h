#pragma once
// Run loops: a queue of (emitter, event) pairs pumped by one thread. NyxRunLoop is pumped by a
// thread of its own; NyxCFRunLoop, the main run loop, is pumped from a source in a host run loop
// (platform/hostrunloop): the host's loop it is attached to, or its own on the thread that runs it.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Threads/NyxMutex.h"

class HostRunLoop;
class HostRunLoopSource;

class NyxRunLoop : public virtual NyxObject {
public:
    // A null name gives the name "anonymous".
    explicit NyxRunLoop(char const* name);
    ~NyxRunLoop() override;

    // Pumps on the calling thread until stop(); after stop it pumps what is queued once more.
    virtual void run();
    // Only the main run loop can be attached to a host's loop; this one ends the process.
    virtual void proxyRun(void* hostLoop);
    virtual void stop();
    // Queues the pair and wakes the pumping thread.
    virtual void postEvent(NyxSharedPtr<NyxEventEmitter> emitter, NyxSharedPtr<NyxEvent> event);
    // The same for an emitter that the caller keeps alive for the call; `held`, when not empty, is
    // a strong reference to it that the queue may keep. Any thread, without a lock; the pumping
    // thread is woken only when it has gone idle. False once the run loop has been closed.
    bool enqueue(NyxEventEmitter& emitter, NyxSharedPtr<NyxEventEmitter> held, NyxSharedPtr<NyxEvent> event);
    // Refuses every later post and releases what is still queued: for a run loop whose pumping
    // has ended for good.
    void close();

    // Delivers queued events, at most the given number (0: until the queue is empty). Events
    // posted meanwhile are delivered in the same call. No lock is held while a listener runs; an
    // exception from a listener is logged and the pump goes on.
    void processQueueEvents(int maximum);
    // Pumps until the queue is empty and then marks the loop idle, so that the next post wakes it.
    void pumpUntilIdle();
    char const* name() const { return m_name.c_str(); }

protected:
    // Tells the pumping thread, which went idle with an empty queue, that an event has been queued.
    virtual void announce();
    bool isIdle() const { return m_posted.load(std::memory_order_acquire) == idle(); }

    NyxSharedPtr<NyxMutex> const m_monitor;  // guards the running flag; sleeping waits on it
    int m_running = 1;

private:
    // A queued event and the emitter that posted it, which the entry keeps alive until the event
    // is delivered.
    using Entry = NyxEventQueueLink;
    // The posted entries are a stack of their own, pushed by any thread with one compare-and-swap
    // and taken whole by the pump, which turns it into delivery order. The word also says when the
    // pump has gone idle (a post must wake it) or the loop is closed (a post is refused).
    static Entry* idle() { return reinterpret_cast<Entry*>(alignof(Entry)); }
    static Entry* closed() { return reinterpret_cast<Entry*>(2 * alignof(Entry)); }
    static bool isEntry(Entry* word) { return word && word != idle() && word != closed(); }
    // The entries taken and not yet delivered, in delivery order, refilled from the stack when
    // there are none: null when nothing is queued. The caller owns them.
    Entry* takeEntries();
    // Gives back entries taken and not delivered, ahead of any taken since.
    void giveBack(Entry* list);
    // Marks the pump idle; false when something was posted since it last looked.
    bool goIdle();
    // Lets go of an entry: its event and emitter, returned as they were held.
    static void unlink(Entry* entry, NyxSharedPtr<NyxEventEmitter>& emitter, NyxSharedPtr<NyxEvent>& event);
    static void release(Entry* list);

    // The emitter's listener now, reusing the last one delivered to when it is the same.
    static NyxSharedPtr<NyxEventListener> const& listenerOf(NyxEventEmitter const& emitter,
                                                          NyxSharedPtr<NyxEventListener>& last);
    static void deliver(NyxEventEmitter& emitter, NyxSharedPtr<NyxEvent> event, NyxSharedPtr<NyxEventListener>& last);

    std::atomic<Entry*> m_posted{idle()};
    std::mutex m_pumpMutex;              // guards the entries taken from the stack but not delivered
    Entry* m_taken = nullptr;
    std::string const m_name;
};

class NyxCFRunLoop : public virtual NyxRunLoop {
public:
    explicit NyxCFRunLoop(char const* name);
    ~NyxCFRunLoop() override;

    // Runs the calling thread's host run loop with this loop's source in it until stop().
    void run() override;
    // Attaches to the given HostRunLoop (passed as HostRunLoop*) and returns at once; from then on
    // the host loop's thread pumps the queue. Ends any earlier attachment first.
    void proxyRun(void* hostLoop) override;
    // Detaches from the host's loop, or makes run() return.
    void stop() override;
    // For the main run loop: the host loop that pumps it also waits for the sockets whose events
    // it delivers (see NyxFastSocketManager).
    void setHostsMainSockets() { m_hostsMainSockets = true; }

    // The source's perform: pumps the run loop given as argument until its queue is empty.
    static void NyxCFRunLoopCallback(void* info);

protected:
    // Signals the source, which wakes the host loop it is in.
    void announce() override;

private:
    // Makes the source, adds it to the loop and signals it, so that events queued earlier are
    // pumped at the loop's next pass. Called with the monitor held.
    void attachTo(std::shared_ptr<HostRunLoop> const& loop);
    // Ends an attachment to a host's loop; outside the monitor, since the host loop's thread may
    // be pumping and need it.
    void detach();
    // Tells the socket layer that the host loop pumps this loop now, or no longer.
    void hosted(std::shared_ptr<HostRunLoop> const& loop, bool attached);

    bool m_hostsMainSockets = false;
    std::shared_ptr<HostRunLoopSource> m_source;  // guarded by the monitor, like the two loops
    std::shared_ptr<HostRunLoop> m_ownLoop;
    std::shared_ptr<HostRunLoop> m_hostLoop;
};
