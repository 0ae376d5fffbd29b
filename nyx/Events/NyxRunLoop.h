#pragma once
// Run loops: a queue of (emitter, event) pairs pumped by one thread. NyxRunLoop is pumped by a
// thread of its own; NyxCFRunLoop, the main run loop, is pumped from a source in a host run loop
// (platform/hostrunloop): the host's loop it is attached to, or its own on the thread that runs it.

#include <deque>
#include <memory>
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
    // a strong reference to it that the queue may keep.
    void enqueue(NyxEventEmitter& emitter, NyxSharedPtr<NyxEventEmitter> held, NyxSharedPtr<NyxEvent> event);

    // Delivers queued events, at most the given number (0: until the queue is empty). Events
    // posted meanwhile are delivered in the same call. No lock is held while a listener runs; an
    // exception from a listener is logged and the pump goes on.
    void processQueueEvents(int maximum);
    char const* name() const { return m_name.c_str(); }

protected:
    // Tells the pumping thread that an event has been queued; called with the monitor held.
    virtual void announce();

    NyxSharedPtr<NyxMutex> const m_monitor;  // guards the queue and the running flag
    int m_running = 1;

private:
    // A queued event and its emitter. Consecutive entries of one emitter share one strong
    // reference to it, held by the first of them and let go of after the last is delivered: the
    // emitter lives exactly as long as with a reference per entry, but a steady stream of posts
    // from one emitter changes its count on the posting thread alone.
    struct Entry {
        NyxSharedPtr<NyxEventEmitter> emitter;  // empty when an earlier entry of the row holds it
        NyxEventEmitter* poster;
        NyxSharedPtr<NyxEvent> event;
    };
    // The emitter's listener now, reusing the last one delivered to when it is the same.
    static NyxSharedPtr<NyxEventListener> const& listenerOf(NyxEventEmitter const& emitter,
                                                          NyxSharedPtr<NyxEventListener>& last);
    static void deliver(NyxEventEmitter& emitter, NyxSharedPtr<NyxEvent> event, NyxSharedPtr<NyxEventListener>& last);

    std::deque<Entry> m_queue;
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

    std::shared_ptr<HostRunLoopSource> m_source;  // guarded by the monitor, like the two loops
    std::shared_ptr<HostRunLoop> m_ownLoop;
    std::shared_ptr<HostRunLoop> m_hostLoop;
};
