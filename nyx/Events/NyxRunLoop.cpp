#include "nyx/Events/NyxRunLoop.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "nyx/Errors/NyxException.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Network/NyxFastSocketManager.h"
#include "nyx/Threads/NyxRuntimeLog.h"
#include "platform/hostrunloop/HostRunLoop.h"

using Level = NyxRuntimeLogLevel;

namespace {

char const* describe(NyxObject const* object) { return object ? object->toString(0) : "NULL"; }

}  // namespace

// ---- NyxRunLoop ----

NyxRunLoop::NyxRunLoop(char const* name) : m_monitor(new NyxMutex), m_name(name ? name : "anonymous") {}

NyxRunLoop::~NyxRunLoop() { close(); }

void NyxRunLoop::run() {
    for (;;) {
        pumpUntilIdle();
        NyxMutex::Scope hold(*m_monitor);
        while (m_running && isIdle())
            m_monitor->wait();
        if (!m_running)
            break;
    }
    processQueueEvents(0);
}

void NyxRunLoop::proxyRun(void*) {
    std::fputs("proxyRun not supported on this platform\n", stderr);
    std::abort();
}

void NyxRunLoop::stop() {
    NyxMutex::Scope hold(*m_monitor);
    m_running = 0;
    m_monitor->notify();
}

void NyxRunLoop::postEvent(NyxSharedPtr<NyxEventEmitter> emitter, NyxSharedPtr<NyxEvent> event) {
    NyxEventEmitter& poster = *emitter;
    enqueue(poster, std::move(emitter), std::move(event));
}

bool NyxRunLoop::enqueue(NyxEventEmitter& emitter, NyxSharedPtr<NyxEventEmitter> held,
                         NyxSharedPtr<NyxEvent> event) {
    NyxEvent* posted = event.get();
    Entry* entry = &posted->m_link;
    if (entry->taken.exchange(true, std::memory_order_acquire)) {
        entry = new Entry;
        entry->separate = true;
    }
    // The entry takes over both strong units: the caller's, or one taken here.
    if (held) {
        entry->emitter = held.detach();
    } else {
        intrusive_ptr_add_ref(&emitter);
        entry->emitter = &emitter;
    }
    entry->event = event.detach();
    Entry* top = m_posted.load(std::memory_order_relaxed);
    do {
        if (top == closed()) {
            NyxSharedPtr<NyxEventEmitter> dropEmitter;
            NyxSharedPtr<NyxEvent> dropEvent;
            unlink(entry, dropEmitter, dropEvent);
            return false;
        }
        entry->next = top == idle() ? nullptr : top;
    } while (!m_posted.compare_exchange_weak(top, entry, std::memory_order_release, std::memory_order_relaxed));
    if (top == idle())
        announce();
    return true;
}

void NyxRunLoop::announce() {
    NyxMutex::Scope hold(*m_monitor);
    m_monitor->notify();
}

void NyxRunLoop::close() {
    Entry* list = m_posted.exchange(closed(), std::memory_order_acquire);
    Entry* taken;
    {
        std::lock_guard hold(m_pumpMutex);
        taken = std::exchange(m_taken, nullptr);
    }
    release(isEntry(list) ? list : nullptr);
    release(taken);
}

void NyxRunLoop::unlink(Entry* entry, NyxSharedPtr<NyxEventEmitter>& emitter, NyxSharedPtr<NyxEvent>& event) {
    emitter = NyxSharedPtr<NyxEventEmitter>::adopt(entry->emitter);
    event = NyxSharedPtr<NyxEvent>::adopt(entry->event);
    // Once the event's own entry is marked free, it may be posted again at once.
    if (entry->separate)
        delete entry;
    else
        entry->taken.store(false, std::memory_order_release);
}

void NyxRunLoop::release(Entry* list) {
    while (list) {
        NyxSharedPtr<NyxEventEmitter> emitter;
        NyxSharedPtr<NyxEvent> event;
        unlink(std::exchange(list, list->next), emitter, event);
    }
}

NyxRunLoop::Entry* NyxRunLoop::takeEntries() {
    std::lock_guard hold(m_pumpMutex);
    if (!m_taken) {
        Entry* top = m_posted.load(std::memory_order_relaxed);
        while (isEntry(top) && !m_posted.compare_exchange_weak(top, nullptr, std::memory_order_acquire, std::memory_order_relaxed)) {
        }
        if (!isEntry(top))
            return nullptr;
        // The stack holds the newest entry first: reversed, it gives the order of posting.
        while (top) {
            Entry* older = top->next;
            top->next = std::exchange(m_taken, top);
            top = older;
        }
    }
    return std::exchange(m_taken, nullptr);
}

void NyxRunLoop::giveBack(Entry* list) {
    if (!list)
        return;
    std::lock_guard hold(m_pumpMutex);
    Entry* last = list;
    while (last->next)
        last = last->next;
    last->next = m_taken;
    m_taken = list;
}

bool NyxRunLoop::goIdle() {
    {
        std::lock_guard hold(m_pumpMutex);
        if (m_taken)
            return false;
    }
    Entry* empty = nullptr;
    return m_posted.compare_exchange_strong(empty, idle(), std::memory_order_acq_rel) || !isEntry(empty);
}

void NyxRunLoop::pumpUntilIdle() {
    do {
        processQueueEvents(0);
    } while (!goIdle());
}

void NyxRunLoop::processQueueEvents(int maximum) {
    NyxSharedPtr<NyxEventListener> listener;
    // The units of one emitter's consecutive entries are dropped together after the last of them
    // is delivered: an emitter nobody else holds (a timer whose owner released it) dies right after
    // its last queued event, and a stream of posts from one emitter changes its count on this
    // thread once per row.
    NyxSharedPtr<NyxEventEmitter> row;
    int rowUnits = 0;
    auto endRow = [&] {
        if (rowUnits > 1)
            NyxRefCounter::dropUnitsButOne(row.get(), rowUnits - 1);
        row.reset();
        rowUnits = 0;
    };
    int pumped = 0;
    while (Entry* list = takeEntries()) {
        while (list) {
            if (maximum != 0 && pumped == maximum) {
                giveBack(list);
                endRow();
                return;
            }
            NyxSharedPtr<NyxEventEmitter> emitter;
            NyxSharedPtr<NyxEvent> event;
            unlink(std::exchange(list, list->next), emitter, event);
            if (emitter != row)
                endRow();
            NyxEventEmitter& poster = *emitter;
            if (rowUnits++ == 0)
                row = std::move(emitter);
            else
                static_cast<void>(emitter.detach());  // its unit joins the row's
            try {
                deliver(poster, std::move(event), listener);
            } catch (...) {
                giveBack(list);  // the thread is being cancelled: the rest stays queued
                endRow();
                throw;
            }
            ++pumped;
            if (!list || list->emitter != &poster)
                endRow();
        }
    }
}

NyxSharedPtr<NyxEventListener> const& NyxRunLoop::listenerOf(NyxEventEmitter const& emitter,
                                                             NyxSharedPtr<NyxEventListener>& last) {
    // Events in a row for one listener reuse the strong reference taken for the first of them, as
    // long as somebody besides the pump still holds the listener: one its owner let go of receives
    // nothing more, as if the reference were taken anew for each event. The same address alone
    // proves nothing: a listener that died may have left its memory to the one held here.
    auto const& weak = emitter.listener();
    if (!last || last.get() != weak.unsafeGet() || !weak.isValid() || last->strongReferenceCount() <= 1)
        last = weak.makeStrong();
    return last;
}

void NyxRunLoop::deliver(NyxEventEmitter& emitter, NyxSharedPtr<NyxEvent> event,
                         NyxSharedPtr<NyxEventListener>& last) {
    auto const& listener = listenerOf(emitter, last);
    if (!listener.get()) {
        if (NyxRuntimeLog::coreEnabled(Level::Debug))
            NyxRuntimeLog::core(Level::Debug, "Dropping event %s posted by %s (no listener)",
                                event->eventCode() ? event->eventCode() : "(null)", describe(&emitter));
        return;
    }
    if (NyxRuntimeLog::coreEnabled(Level::Debug))
        NyxRuntimeLog::core(Level::Debug, "Pumping Posted Event: (%s, %s, %s, %s, %d)", describe(listener.get()),
                            "NyxWeakPtr", event->eventCode() ? event->eventCode() : "(null)",
                            describe(event->eventData().get()), static_cast<int>(event->eventParameter()));
    // A listener's failure must not end the run loop or reach the host's loop: it is logged and
    // the next event is delivered.
    char const* code = event->eventCode() ? event->eventCode() : "(null)";
    try {
        listener->receiveEvent(std::move(event));
    } catch (abi::__forced_unwind const&) {
        throw;
    } catch (NyxException const& exception) {
        NyxRuntimeLog::core(Level::Error, "Listener %s failed on event %s: %s", describe(listener.get()), code,
                            NyxRuntimeLog::text(exception.formulateLogMessage()));
    } catch (std::exception const& exception) {
        NyxRuntimeLog::core(Level::Error, "Listener %s failed on event %s: %s", describe(listener.get()), code,
                            exception.what());
    } catch (...) {
        NyxRuntimeLog::core(Level::Error, "Listener %s failed on event %s: unknown exception",
                            describe(listener.get()), code);
    }
}

// ---- NyxCFRunLoop ----

NyxCFRunLoop::NyxCFRunLoop(char const* name) : NyxRunLoop(name) {}

NyxCFRunLoop::~NyxCFRunLoop() { stop(); }

void NyxCFRunLoop::NyxCFRunLoopCallback(void* info) { static_cast<NyxRunLoop*>(info)->pumpUntilIdle(); }

void NyxCFRunLoop::attachTo(std::shared_ptr<HostRunLoop> const& loop) {
    // The source holds the run loop weakly: a perform that is under way when the loop goes away
    // finds nothing to pump.
    NyxWeakPtr<NyxRunLoop> self(this);
    m_source = std::make_shared<HostRunLoopSource>([self] {
        if (auto loop = self.makeStrong(); loop.get())
            NyxCFRunLoopCallback(loop.get());
    });
    loop->addSource(m_source);
    m_source->signal();
}

void NyxCFRunLoop::run() {
    auto own = HostRunLoop::current();
    bool running;
    {
        NyxMutex::Scope hold(*m_monitor);
        running = m_running;
        if (running) {
            m_ownLoop = own;
            attachTo(own);
        }
    }
    // A stop() from here on reaches the host loop, whose stop is kept until it runs.
    if (running) {
        hosted(own, true);
        own->run();
    }
    processQueueEvents(0);
    std::shared_ptr<HostRunLoopSource> source;
    {
        NyxMutex::Scope hold(*m_monitor);
        source = std::move(m_source);
        m_ownLoop.reset();
    }
    if (source)
        source->invalidate();
    if (running)
        hosted(own, false);
}

void NyxCFRunLoop::hosted(std::shared_ptr<HostRunLoop> const& loop, bool attached) {
    if (m_hostsMainSockets)
        NyxFastSocketManager::mainRunLoopHosted(loop, attached);
}

void NyxCFRunLoop::proxyRun(void* hostLoop) {
    detach();
    if (!hostLoop) {
        NyxRuntimeLog::core(Level::Error, "proxyRun without a host run loop: the main runloop stays unattached");
        return;
    }
    auto host = static_cast<HostRunLoop*>(hostLoop)->shared_from_this();
    {
        NyxMutex::Scope hold(*m_monitor);
        m_hostLoop = host;
        attachTo(host);
    }
    hosted(host, true);
}

void NyxCFRunLoop::detach() {
    std::shared_ptr<HostRunLoopSource> source;
    std::shared_ptr<HostRunLoop> host;
    {
        NyxMutex::Scope hold(*m_monitor);
        if (!m_hostLoop)
            return;
        source = std::move(m_source);
        host = std::move(m_hostLoop);
    }
    source->invalidate();
    hosted(host, false);
}

void NyxCFRunLoop::stop() {
    detach();
    // The flag and the own loop are read in one hold: run() looks at the flag and sets the loop in
    // one hold too, so either it sees the stop and does not run, or the stop sees its loop.
    std::shared_ptr<HostRunLoop> own;
    {
        NyxMutex::Scope hold(*m_monitor);
        m_running = 0;
        m_monitor->notify();
        own = m_ownLoop;
    }
    if (own)
        own->stop();
}

void NyxCFRunLoop::announce() {
    std::shared_ptr<HostRunLoopSource> source;
    {
        NyxMutex::Scope hold(*m_monitor);
        source = m_source;
    }
    if (source)
        source->signal();
}
