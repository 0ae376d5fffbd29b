#include "nyx/Events/NyxApplication.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxRunLoop.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Threads/NyxRuntimeLog.h"
#include "nyx/Threads/NyxThread.h"

using Level = NyxRuntimeLogLevel;

// ---- the run-loop set ----

// One record per run loop.
struct NyxRLData {
    long long threadId = 0;  // the thread that pumps the loop; 0 until known
    std::optional<std::string> name;
    NyxSharedPtr<NyxRunLoop> loop;
    NyxSharedPtr<NyxThread> thread;  // the thread spun for the loop, if any

    char const* displayName() const { return name ? name->c_str() : "<anonymous>"; }
};

// The records in order of creation; index 0 is always the main run loop's.
class NyxRLSet {
public:
    // Queued events of the loops go with the set, even where a poster's route still holds a loop.
    ~NyxRLSet() {
        for (auto* record : m_records) {
            record->loop->close();
            delete record;
        }
    }

    NyxRLData* add(char const* name, NyxSharedPtr<NyxRunLoop> loop) {
        auto* record = new NyxRLData;
        if (name)
            record->name = name;
        record->loop = loop;
        m_records.push_back(record);
        return record;
    }
    NyxRLData* find(char const* name) const {
        if (!name)
            return nullptr;
        for (auto* record : m_records)
            if (record->name && *record->name == name)
                return record;
        return nullptr;
    }
    NyxRLData* find(long long threadId) const {
        for (auto* record : m_records)
            if (record->threadId == threadId)
                return record;
        return nullptr;
    }
    NyxRLData* get(unsigned int index) const { return m_records[index]; }
    // The main run loop's record: the first one, until the main run loop's thread has ended.
    NyxRLData* main() const { return m_mainPresent ? m_records.front() : nullptr; }
    unsigned int size() const { return static_cast<unsigned int>(m_records.size()); }
    bool contains(NyxRLData const* record) const {
        return std::find(m_records.begin(), m_records.end(), record) != m_records.end();
    }
    bool remove(NyxRLData* record) {
        auto found = std::find(m_records.begin(), m_records.end(), record);
        if (found == m_records.end())
            return false;
        if (found == m_records.begin())
            m_mainPresent = false;
        m_records.erase(found);
        delete record;
        return true;
    }

private:
    std::vector<NyxRLData*> m_records;
    bool m_mainPresent = true;
};

namespace {

enum State { Idle = 0, Running = 1, Stopped = 2 };
enum MainHow { Undecided = 0, SpinAtFirstPost = 1, Proxied = 2, ClientRuns = 3, RunByRun = 4 };

// The binding id of emitters and listeners made on this thread: set on a named run loop's thread.
[[gnu::tls_model("initial-exec")]] thread_local long long t_pumpThreadId = 0;

// Counts the changes to the event system (its state, the run loops and their threads); changed
// under the application monitor.
std::atomic<std::uint64_t> g_generation{1};
void changed() { g_generation.fetch_add(1, std::memory_order_release); }

// The run loop that this thread last posted to, for posts that target it again while nothing in
// the event system has changed: those need no application monitor. Like the binding id, read on
// every post: both sit in the static TLS block, found without a lookup.
struct PostRoute {
    std::uint64_t generation = 0;
    long long targetId = 0;
    NyxSharedPtr<NyxRunLoop> loop;
};
[[gnu::tls_model("initial-exec")]] thread_local PostRoute t_route;

char const* describe(NyxObject const* object, char const* none) { return object ? object->toString(0) : none; }
char const* codeText(NyxSharedPtr<NyxEvent> const& event) {
    return event->eventCode() ? event->eventCode() : "(null)";
}

// ---- run-on calls ----

// The caller's side of a synchronous call: the function, and how it ended.
class SyncRunOnClass : public virtual NyxEventListener {
public:
    SyncRunOnClass(NyxApplication::SyncFunction function, NyxSharedPtr<NyxObject> argument,
                   NyxSharedPtr<NyxObject>* result, long long pumpThreadId)
        : m_monitor(new NyxMutex), m_function(function), m_argument(argument), m_result(result) {
        setThreadId(pumpThreadId);
    }

    void processEvent(NyxSharedPtr<NyxEvent>) override {
        NyxSharedPtr<NyxObject> value;
        std::exception_ptr failure;
        try {
            value = m_function(m_argument);
        } catch (...) {
            failure = std::current_exception();
        }
        NyxMutex::Scope hold(*m_monitor);
        if (m_result && !failure)
            *m_result = value;
        m_failure = failure;
        m_ran = m_ended = true;
        m_monitor->notifyAll();
    }

    // The call's event was released without being delivered (its run loop ended first).
    void abandon() {
        NyxMutex::Scope hold(*m_monitor);
        m_ended = true;
        m_monitor->notifyAll();
    }

    // Waits until the call has run or was abandoned; true when it ran. Rethrows its failure.
    bool await() {
        NyxMutex::Scope hold(*m_monitor);
        while (!m_ended)
            m_monitor->wait();
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_ran;
    }

private:
    NyxSharedPtr<NyxMutex> m_monitor;
    NyxApplication::SyncFunction m_function;
    NyxSharedPtr<NyxObject> m_argument;
    NyxSharedPtr<NyxObject>* m_result;
    std::exception_ptr m_failure;
    bool m_ran = false;
    bool m_ended = false;
};

// The payload of a synchronous call's event. The queue holds it with the event; when it is
// released, delivered or not, a caller still waiting is woken.
class SyncRunOnTicket : public virtual NyxObject {
public:
    explicit SyncRunOnTicket(NyxSharedPtr<SyncRunOnClass> call) : m_call(call) {}
    ~SyncRunOnTicket() override { m_call->abandon(); }

private:
    NyxSharedPtr<SyncRunOnClass> m_call;
};

// An asynchronous call: its own emitter and listener, held by the queue until it is pumped.
class ASyncRunOnClass : public virtual NyxEventEmitter, public virtual NyxEventListener {
public:
    ASyncRunOnClass(NyxApplication::AsyncFunction function, NyxSharedPtr<NyxObject> argument, long long pumpThreadId)
        : m_function(function), m_argument(argument) {
        NyxEventListener::setThreadId(pumpThreadId);
        NyxEventEmitter::setThreadId(pumpThreadId);
        setListener(NyxWeakPtr<NyxEventListener>(this));
    }
    void processEvent(NyxSharedPtr<NyxEvent>) override { m_function(m_argument); }

private:
    NyxApplication::AsyncFunction m_function;
    NyxSharedPtr<NyxObject> m_argument;
};

// Stops the event system when the stop timer of runForInterval fires.
class AppShutdowner : public virtual NyxEventListener {
public:
    void processEvent(NyxSharedPtr<NyxEvent>) override { NyxApplication::stop(); }
};

}  // namespace

NyxSharedPtr<NyxMutex> NyxApplication::s_lock;
NyxRLSet* NyxApplication::s_rlset = nullptr;
int NyxApplication::s_state = Idle;
int NyxApplication::s_mainRunLoopHow = Undecided;
NyxSharedPtr<NyxTimer> NyxApplication::s_timer;

// ---- start-up ----

void NyxApplication::nyxInternalInit() {
    s_lock.reset(new NyxMutex);
    s_rlset = allocateRunLoopSet();
    changed();
}

void NyxApplication::nyxInternalDestroy(int) {
    changed();
    delete s_rlset;
    s_rlset = nullptr;
    s_timer.reset();
    s_lock.reset();
}

NyxRLSet* NyxApplication::allocateRunLoopSet() {
    auto* set = new NyxRLSet;
    auto* main = new NyxCFRunLoop("main");
    main->setHostsMainSockets();
    set->add("main", NyxSharedPtr<NyxRunLoop>(main));
    return set;
}

NyxRLData* NyxApplication::find(Target const& target) {
    return target.byName ? s_rlset->find(target.name) : s_rlset->find(target.threadId);
}

// ---- pumping the main run loop ----

void NyxApplication::proxyRun(void* hostLoop) {
    NyxSharedPtr<NyxRunLoop> loop;
    {
        NyxMutex::Scope hold(*s_lock);
        NyxRLData* main = s_rlset->main();
        if (!main)
            return;
        main->threadId = NyxThread::getCurrentThreadId();
        s_state = Running;
        s_mainRunLoopHow = Proxied;
        changed();
        loop = main->loop;
    }
    loop->proxyRun(hostLoop);
}

void NyxApplication::run() {
    NyxRLData* main;
    {
        NyxMutex::Scope hold(*s_lock);
        main = s_rlset->main();
        if (!main)
            return;
        main->threadId = NyxThread::getCurrentThreadId();
        s_state = Running;
        s_mainRunLoopHow = RunByRun;
        changed();
        NyxRuntimeLog::core(Level::Debug, "running main runloop on thread %lld", main->threadId);
    }
    runLoopFunc(main);
    shutdown();
}

void NyxApplication::runForInterval(double seconds) {
    NyxSharedPtr<AppShutdowner> shutdowner(new AppShutdowner);
    NyxSharedPtr<NyxTimer> timer(new NyxTimer(NyxWeakPtr<NyxEventListener>(shutdowner.get()), nullptr, 0));
    timer->setIntervalSeconds(seconds);
    {
        NyxMutex::Scope hold(*s_lock);
        s_timer = timer;
    }
    timer->start();  // outside the application monitor: the timer manager's monitor comes first
    run();
}

void NyxApplication::beginMain() {
    NyxMutex::Scope hold(*s_lock);
    if (s_mainRunLoopHow == SpinAtFirstPost)
        NyxRuntimeLog::core(Level::Debug, "Canceled spinning of main runloop thread, client will run");
    else
        NyxRuntimeLog::core(Level::Debug, "Client will explicitly run runloop");
    s_mainRunLoopHow = ClientRuns;
    changed();
}

bool NyxApplication::spinMainRunLoopThread() {
    NyxMutex::Scope hold(*s_lock);
    long long mainId = s_rlset->main() ? s_rlset->main()->threadId : 0;
    switch (s_mainRunLoopHow) {
    case Undecided:
        s_mainRunLoopHow = SpinAtFirstPost;
        changed();
        NyxRuntimeLog::core(Level::Debug, "Thread will be spun for main runloop at first post");
        return true;
    case SpinAtFirstPost:
        if (mainId != 0) {
            NyxRuntimeLog::core(Level::Debug, "Main runloop already spun (id: %lld), spinMain ignored", mainId);
            return false;
        }
        NyxRuntimeLog::core(Level::Debug, "Thread will STILL be spun for main runloop at first post");
        return true;
    case Proxied:
        NyxRuntimeLog::core(Level::Debug, "main runloop proxied (id: %lld), ignoring spinmainrunloop", mainId);
        return false;
    case ClientRuns:
        NyxRuntimeLog::core(Level::Debug, "ignoring spinMainRunLoopThread call, beginMain has been called.");
        return false;
    default:
        NyxRuntimeLog::core(Level::Debug, "main runloop run on thread %lld, ignoring spinMainRunLoopThread", mainId);
        return false;
    }
}

void NyxApplication::spinMainRunLoopIfNeeded() {
    NyxRLData* main = s_rlset->main();
    if (s_mainRunLoopHow == SpinAtFirstPost && main && main->threadId == 0)
        spinUpRunLoop(main);
}

// ---- run-loop threads ----

bool NyxApplication::spinUpRunLoop(NyxRLData* record) {
    NyxSharedPtr<NyxThread> thread(new NyxThread(runLoopFunc, record, record->name ? record->name->c_str() : nullptr));
    record->thread = thread;
    changed();
    NyxError error;
    thread->start(0, error);
    if (error != NyxError(NyxCommonErrors::FND_none)) {
        // Without its thread the loop would hold its queue for ever.
        NyxRuntimeLog::core(Level::Error, "could not start a thread for runloop '%s': %s", record->displayName(),
                            error.error());
        record->thread.reset();
        return false;
    }
    record->threadId = thread->threadId();
    NyxRuntimeLog::core(Level::Debug, "spun '%s' runloop.  thread %lld.", record->displayName(), record->threadId);
    s_state = Running;
    return true;
}

int NyxApplication::runLoopFunc(void* argument) {
    auto* record = static_cast<NyxRLData*>(argument);
    NyxSharedPtr<NyxRunLoop> loop;
    {
        NyxMutex::Scope hold(*s_lock);
        loop = record->loop;
        if (record != s_rlset->main())
            t_pumpThreadId = NyxThread::getCurrentThreadId();
    }
    loop->run();
    loop->close();

    NyxMutex::Scope hold(*s_lock);
    if (record == s_rlset->main())
        while (s_rlset->size() > 1)
            s_lock->wait();
    NyxRuntimeLog::core(Level::Debug, "runloop thread '%s' exiting (%lld)", record->displayName(), record->threadId);
    s_rlset->remove(record);
    changed();
    t_pumpThreadId = 0;
    s_lock->notifyAll();
    return 0;
}

long long NyxApplication::newRunLoop(char const* name) {
    NyxMutex::Scope hold(*s_lock);
    if (s_rlset->find(name))
        return -1;
    NyxRLData* record = s_rlset->add(name, NyxSharedPtr<NyxRunLoop>(new NyxRunLoop(name)));
    if (!spinUpRunLoop(record)) {
        s_rlset->remove(record);
        return -1;
    }
    return record->threadId;
}

bool NyxApplication::stopRunLoop(char const* name) { return stopRunLoop(Target{true, name, 0}); }

bool NyxApplication::stopRunLoop(long long threadId) { return stopRunLoop(Target{false, nullptr, threadId}); }

bool NyxApplication::stopRunLoop(Target const& target) {
    NyxMutex::Scope hold(*s_lock);
    NyxRLData* record = find(target);
    if (!record)
        return false;
    // Only a thread of the event system ever takes the main run loop's record out of the set; when
    // it is proxied or nobody pumps it, waiting for that would never end.
    if (record == s_rlset->main() && !record->thread.get() && s_mainRunLoopHow != RunByRun) {
        NyxRuntimeLog::core(Level::Warn, "refusing to stop the main runloop: it is not pumped by a runloop thread");
        return false;
    }
    record->loop->stop();
    long long threadId = record->threadId;
    if (threadId == NyxThread::getCurrentThreadId())
        return true;
    while (s_rlset->contains(record))
        s_lock->wait();
    return true;
}

int NyxApplication::numberOfRunloops() {
    NyxMutex::Scope hold(*s_lock);
    return static_cast<int>(s_rlset->size());
}

long long NyxApplication::getPumpThreadId() { return t_pumpThreadId; }

// ---- posting and sending ----

bool NyxApplication::postEvent(NyxSharedPtr<NyxEventEmitter> emitter, NyxSharedPtr<NyxEvent> event) {
    NyxEventEmitter& poster = *emitter;
    return post(poster, std::move(emitter), std::move(event));
}

bool NyxApplication::postFromEmitter(NyxEventEmitter& emitter, NyxSharedPtr<NyxEvent> event) {
    return post(emitter, NyxSharedPtr<NyxEventEmitter>(), std::move(event));
}

bool NyxApplication::post(NyxEventEmitter& emitter, NyxSharedPtr<NyxEventEmitter> held,
                          NyxSharedPtr<NyxEvent> event) {
    long long targetId = emitter.targetThreadId();
    // The listener is looked at only to describe it in a log line, and never under the monitor:
    // the reference taken for that may turn out to be its last, and a listener's destructor may
    // stop timers, whose monitor comes before the application monitor.
    auto described = [&emitter](char const* none) {
        auto listener = emitter.listener().makeStrong();
        return std::string(describe(listener.get(), none));
    };
    if (!s_lock.get())
        return false;
    bool const logging = NyxRuntimeLog::coreEnabled(Level::Debug);
    PostRoute& route = t_route;
    if (!logging && route.targetId == targetId && route.generation == g_generation.load(std::memory_order_acquire) &&
        route.loop)
        return route.loop->enqueue(emitter, std::move(held), std::move(event));
    std::string const listenerText = logging ? described("(unset)") : std::string();
    {
        NyxMutex::Scope hold(*s_lock);
        if (s_state == Stopped)
            return false;
        spinMainRunLoopIfNeeded();
        if (NyxRLData* record = targetId == 0 ? s_rlset->main() : s_rlset->find(targetId)) {
            if (logging)
                NyxRuntimeLog::core(Level::Debug, "Posting event from %s to %s on runloop \"%s\" (%lld): %s",
                                    describe(&emitter, "NULL"), listenerText.c_str(), record->displayName(),
                                    record->threadId, codeText(event));
            route = PostRoute{g_generation.load(std::memory_order_relaxed), targetId, record->loop};
            return record->loop->enqueue(emitter, std::move(held), std::move(event));
        }
    }
    if (logging)
        NyxRuntimeLog::core(Level::Debug,
                            "event (%s) posted to listener (%s) whose runloop (%lld) no longerexists, dropping",
                            codeText(event), described("unset").c_str(), targetId);
    return false;
}

bool NyxApplication::postEvent(NyxWeakPtr<NyxEventListener> listener, NyxSharedPtr<NyxEvent> event) {
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(listener);
    return postEvent(std::move(emitter), std::move(event));
}

void NyxApplication::sendEvent(NyxSharedPtr<NyxEventEmitter> emitter, NyxSharedPtr<NyxEvent> event) {
    auto listener = emitter->listener().makeStrong();
    if (!listener.get()) {
        NyxRuntimeLog::core(Level::Debug, "Not sending %s event, null event listener", codeText(event));
        return;
    }
    if (NyxRuntimeLog::coreEnabled(Level::Debug))
        NyxRuntimeLog::core(Level::Debug, "Sending event (%s) from %s to %s on thread %lld (listener allocated on %lld)",
                            codeText(event), describe(emitter.get(), "NULL"), describe(listener.get(), "NULL"),
                            NyxThread::getCurrentThreadId(), listener->threadId());
    listener->receiveEvent(std::move(event));
}

void NyxApplication::sendEvent(NyxWeakPtr<NyxEventListener> listener, NyxSharedPtr<NyxEvent> event) {
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(listener);
    sendEvent(std::move(emitter), std::move(event));
}

// ---- run-on calls ----

bool NyxApplication::syncRunOnRunLoop(char const* name, SyncFunction function, NyxSharedPtr<NyxObject> argument,
                                      NyxSharedPtr<NyxObject>* result) {
    return syncRunOnRunLoop(Target{true, name, 0}, function, argument, result);
}

bool NyxApplication::syncRunOnRunLoop(long long threadId, SyncFunction function, NyxSharedPtr<NyxObject> argument,
                                      NyxSharedPtr<NyxObject>* result) {
    return syncRunOnRunLoop(Target{false, nullptr, threadId}, function, argument, result);
}

bool NyxApplication::syncRunOnRunLoop(Target const& target, SyncFunction function, NyxSharedPtr<NyxObject> argument,
                                      NyxSharedPtr<NyxObject>* result) {
    NyxSharedPtr<SyncRunOnClass> call;
    {
        NyxMutex::Scope hold(*s_lock);
        NyxRLData* record = find(target);
        if (s_state != Running || !record)
            return false;
        // The run loop's own thread would wait for itself: it runs the function at once instead.
        if (record->threadId == NyxThread::getCurrentThreadId()) {
            call.reset();
        } else {
            call.reset(new SyncRunOnClass(function, argument, result, record->threadId));
            NyxSharedPtr<NyxObject> ticket(new SyncRunOnTicket(call));
            NyxSharedPtr<NyxEvent> event(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(), nullptr, ticket, 0));
            if (!postEvent(NyxWeakPtr<NyxEventListener>(call.get()), event))
                return false;
        }
    }
    if (!call.get()) {
        NyxSharedPtr<NyxObject> value = function(argument);
        if (result)
            *result = value;
        return true;
    }
    return call->await();
}

bool NyxApplication::asyncRunOnRunLoop(char const* name, AsyncFunction function, NyxSharedPtr<NyxObject> argument) {
    return asyncRunOnRunLoop(Target{true, name, 0}, function, argument);
}

bool NyxApplication::asyncRunOnRunLoop(long long threadId, AsyncFunction function, NyxSharedPtr<NyxObject> argument) {
    return asyncRunOnRunLoop(Target{false, nullptr, threadId}, function, argument);
}

bool NyxApplication::asyncRunOnRunLoop(Target const& target, AsyncFunction function, NyxSharedPtr<NyxObject> argument) {
    NyxMutex::Scope hold(*s_lock);
    NyxRLData* record = find(target);
    if (!record || s_state != Running)
        return false;
    NyxSharedPtr<ASyncRunOnClass> call(new ASyncRunOnClass(function, argument, record->threadId));
    call->postEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(call.get()), nullptr)));
    return true;
}

// ---- stop and shutdown ----

void NyxApplication::stop() {
    NyxSharedPtr<NyxTimer> timer;
    {
        NyxMutex::Scope hold(*s_lock);
        NyxRuntimeLog::core(Level::Debug, "NyxApplication::stop() called from thread %lld",
                            NyxThread::getCurrentThreadId());
        if (s_state != Running)
            return;
        s_state = Stopped;
        changed();
        if (s_timer.get()) {
            timer = s_timer;
            timer->setListener(NyxWeakPtr<NyxEventListener>());
            s_timer.reset();
        }
        for (unsigned int i = 0; i < s_rlset->size(); ++i)
            s_rlset->get(i)->loop->stop();
    }
    // The timer manager's monitor comes before the application monitor, so never inside it.
    if (timer.get())
        timer->stop();
}

void NyxApplication::shutdown() {
    stop();
    std::unique_ptr<NyxRLSet> old;
    {
        NyxMutex::Scope hold(*s_lock);
        // A main run loop that is proxied or was never pumped has no thread to take it out.
        for (;;) {
            NyxRLData* main = s_rlset->main();
            bool mainStays = main && (s_mainRunLoopHow == Proxied || main->threadId == 0);
            if (s_rlset->size() == (mainStays ? 1u : 0u))
                break;
            s_lock->wait();
        }
        old.reset(s_rlset);
        s_rlset = allocateRunLoopSet();
        s_state = Idle;
        s_mainRunLoopHow = Undecided;
        changed();
    }
    // The old main run loop and the events still queued on it go outside the monitor: their
    // destructors may wake callers or post.
}
