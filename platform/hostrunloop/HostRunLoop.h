#pragma once
// The host run loop: one event loop per thread that sleeps until one of its sources is signalled
// or a descriptor it watches is readable, and then performs the watches and the signalled sources
// on its own thread. Any thread may signal a source, wake a loop or stop it. The loop sleeps on an
// epoll descriptor (its wake-up eventfd, the watched descriptors and those of an event handler),
// which an outside loop may poll instead of calling run(): when the descriptor is readable it
// calls dispatch(). A wake-up of run() is one wait on that descriptor, whatever woke it.
//
// The program's main thread runs the loop of its thread; other libraries attach sources to it to
// have work done there.

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HostRunLoop;

// Work that a run loop performs on its thread each time the source has been signalled. Signals
// that arrive before the loop gets round to the source are merged into one perform.
class HostRunLoopSource : public std::enable_shared_from_this<HostRunLoopSource> {
public:
    // Sources of a lower order are performed first within one pass.
    explicit HostRunLoopSource(std::function<void()> perform, int order = 0);
    ~HostRunLoopSource();
    HostRunLoopSource(HostRunLoopSource const&) = delete;
    HostRunLoopSource& operator=(HostRunLoopSource const&) = delete;

    // Marks the source for performing and wakes the loop it is attached to, if any.
    void signal();
    // Detaches the source for good: it is not performed again. A perform already running on the
    // loop's thread finishes; invalidate does not wait for it, so it may be called from any thread
    // while holding locks that the perform takes.
    void invalidate();
    bool isValid() const;
    int order() const { return m_order; }

private:
    friend class HostRunLoop;
    // Runs the perform when the source is valid and signalled; clears the signal first.
    void performIfSignalled();
    void detach(HostRunLoop const* loop);

    std::function<void()> const m_perform;
    int const m_order;
    std::atomic<bool> m_signalled{false};
    mutable std::mutex m_mutex;  // guards the fields below
    bool m_valid = true;
    std::weak_ptr<HostRunLoop> m_loop;
};

class HostRunLoop : public std::enable_shared_from_this<HostRunLoop> {
public:
    // The calling thread's loop, made on first use; it lives while its thread runs and while any
    // reference to it is held.
    static std::shared_ptr<HostRunLoop> current();
    ~HostRunLoop();
    HostRunLoop(HostRunLoop const&) = delete;
    HostRunLoop& operator=(HostRunLoop const&) = delete;

    // Runs the loop on the calling thread, which must be the loop's own, until stop(). A stop that
    // comes before run() makes the next run() return at once.
    void run();
    // Performs the signalled sources once without waiting; for an outside loop that polls
    // fileDescriptor(). Must be called on the loop's own thread.
    void dispatch();
    // Asks run() to return after its current pass; any thread.
    void stop();
    // Makes a waiting run() look at its sources again; any thread.
    void wakeUp();
    // Readable while the loop has been woken and not yet dispatched, a watched descriptor is
    // readable, or the event handler's descriptors have events not yet handed over.
    int fileDescriptor() const { return m_pollFd; }
    bool isCurrent() const { return std::this_thread::get_id() == m_thread; }

    // A source belongs to at most one loop; adding it to a second one fails. A source added while
    // signalled is performed at the next pass.
    bool addSource(std::shared_ptr<HostRunLoopSource> const& source);
    void removeSource(std::shared_ptr<HostRunLoopSource> const& source);
    bool containsSource(std::shared_ptr<HostRunLoopSource> const& source) const;

    // Has `ready` performed on the loop's thread at each pass, ahead of the sources, so that a
    // source it signals is performed in the same pass; the loop is woken while the descriptor is
    // readable. One watch per descriptor: false when the descriptor is watched already or cannot
    // be. Any thread.
    bool watchDescriptor(int descriptor, std::function<void()> ready);
    // Ends the watch. Called on the loop's own thread, no perform of it follows; called on another,
    // one that the loop's thread has begun may still run. Any thread.
    void unwatchDescriptor(int descriptor);

    // A layer that waits for many descriptors of its own (the socket layer's) enters them itself in
    // the loop's set, fileDescriptor(), with epoll_ctl and epoll data below s_loopData; the events
    // the loop's wait finds on them are handed to `ready` on the loop's thread at each pass, ahead of
    // the watches and as a watch is performed, so no second wait is needed. One handler per loop:
    // false when one is set already. Any thread.
    static constexpr std::uint64_t s_loopData = ~std::uint64_t(0) - 1;  // and above: the loop's own
    using EventHandler = std::function<void(epoll_event const* events, int count)>;
    bool setEventHandler(EventHandler ready);
    // As unwatchDescriptor; the layer takes its descriptors out of the set itself.
    void clearEventHandler();

private:
    friend class HostRunLoopSource;
    HostRunLoop();
    // A signal's wake-up: on the loop's own thread while it performs sources, only a note that
    // another pass is due (run() makes it without waiting, dispatch() leaves the descriptor
    // readable once at its end); otherwise wakeUp().
    void passDue();
    // The events of the loop's set, waiting up to `milliseconds` (-1: without limit) for one; none
    // without a wait when no handler needs them.
    int collectEvents(int milliseconds);
    void performPass(int events);
    void performWatches(int events);
    void performSignalledSources();

    int const m_eventFd;
    int const m_pollFd;
    std::thread::id const m_thread;
    std::atomic<bool> m_stopRequested{false};
    bool m_performing = false;  // the fields of the loop's own thread
    bool m_watching = false;
    bool m_passDue = false;
    bool m_running = false;
    mutable std::mutex m_mutex;  // guards m_sources and m_watches
    std::vector<std::shared_ptr<HostRunLoopSource>> m_sources;  // in order of performing
    std::map<int, std::shared_ptr<std::function<void()>>> m_watches;
    std::shared_ptr<EventHandler> m_eventHandler;  // guarded by m_mutex
    std::atomic<bool> m_hasWatches{false};         // a watch or the event handler
    std::atomic<bool> m_hasEventHandler{false};
    std::vector<epoll_event> m_events;             // the loop's thread's: what its last wait found
    std::vector<std::shared_ptr<std::function<void()>>> m_watchesOfPass;  // the loop's thread's
    std::vector<std::shared_ptr<HostRunLoopSource>> m_sourcesOfPass;     // the loop's thread's
    std::atomic<bool> m_wokenUp{false};  // a wake-up was written and no wait has taken it since
};
