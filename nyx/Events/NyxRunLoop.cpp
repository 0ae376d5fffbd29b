#include "nyx/Events/NyxRunLoop.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>

#include "nyx/Errors/NyxException.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Threads/NyxRuntimeLog.h"
#include "platform/hostrunloop/HostRunLoop.h"

using Level = NyxRuntimeLogLevel;

namespace {

char const* describe(NyxObject const* object) { return object ? object->toString(0) : "NULL"; }

}  // namespace

// ---- NyxRunLoop ----

NyxRunLoop::NyxRunLoop(char const* name) : m_monitor(new NyxMutex), m_name(name ? name : "anonymous") {}

NyxRunLoop::~NyxRunLoop() = default;

void NyxRunLoop::run() {
    for (;;) {
        {
            NyxMutex::Scope hold(*m_monitor);
            if (!m_running)
                break;
            while (m_running && m_queue.empty())
                m_monitor->wait();
        }
        processQueueEvents(0);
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

void NyxRunLoop::enqueue(NyxEventEmitter& emitter, NyxSharedPtr<NyxEventEmitter> held,
                         NyxSharedPtr<NyxEvent> event) {
    NyxMutex::Scope hold(*m_monitor);
    Entry entry{NyxSharedPtr<NyxEventEmitter>(), &emitter, std::move(event)};
    // A row's first entry holds the emitter for the row, which stays in the queue with it.
    if (m_queue.empty() || m_queue.back().poster != &emitter)
        entry.emitter = held ? std::move(held) : NyxSharedPtr<NyxEventEmitter>(&emitter);
    m_queue.push_back(std::move(entry));
    m_monitor->notify();
    announce();
}

void NyxRunLoop::announce() {}

void NyxRunLoop::processQueueEvents(int maximum) {
    // The queue is taken in batches, each under one hold of the monitor; events posted meanwhile
    // make the next batch.
    std::deque<Entry> batch;
    NyxSharedPtr<NyxEventListener> listener;
    size_t pumped = 0;
    for (;;) {
        {
            NyxMutex::Scope hold(*m_monitor);
            size_t wanted = maximum == 0 ? m_queue.size() : std::min(m_queue.size(), size_t(maximum) - pumped);
            if (wanted == 0)
                return;
            if (wanted == m_queue.size()) {
                batch.swap(m_queue);
            } else {
                std::move(m_queue.begin(), m_queue.begin() + long(wanted), std::back_inserter(batch));
                m_queue.erase(m_queue.begin(), m_queue.begin() + long(wanted));
                // A row split here: the rest takes a reference of its own while the batch still
                // holds the row's.
                if (!m_queue.front().emitter)
                    m_queue.front().emitter.reset(m_queue.front().poster);
            }
        }
        NyxSharedPtr<NyxEventEmitter> row;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (batch[i].emitter)
                row = std::move(batch[i].emitter);
            deliver(*batch[i].poster, std::move(batch[i].event), listener);
            // An emitter nobody else holds (a timer whose owner released it) dies right after its
            // last queued event.
            if (i + 1 == batch.size() || batch[i + 1].emitter)
                row.reset();
        }
        pumped += batch.size();
        batch.clear();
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

void NyxCFRunLoop::NyxCFRunLoopCallback(void* info) { static_cast<NyxRunLoop*>(info)->processQueueEvents(0); }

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
    if (running)
        own->run();
    processQueueEvents(0);
    std::shared_ptr<HostRunLoopSource> source;
    {
        NyxMutex::Scope hold(*m_monitor);
        source = std::move(m_source);
        m_ownLoop.reset();
    }
    if (source)
        source->invalidate();
}

void NyxCFRunLoop::proxyRun(void* hostLoop) {
    detach();
    if (!hostLoop) {
        NyxRuntimeLog::core(Level::Error, "proxyRun without a host run loop: the main runloop stays unattached");
        return;
    }
    auto host = static_cast<HostRunLoop*>(hostLoop)->shared_from_this();
    NyxMutex::Scope hold(*m_monitor);
    m_hostLoop = host;
    attachTo(host);
}

void NyxCFRunLoop::detach() {
    std::shared_ptr<HostRunLoopSource> source;
    {
        NyxMutex::Scope hold(*m_monitor);
        if (!m_hostLoop)
            return;
        source = std::move(m_source);
        m_hostLoop.reset();
    }
    source->invalidate();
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
    if (m_source)
        m_source->signal();
}
