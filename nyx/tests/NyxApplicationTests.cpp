/*
 * Drives the application's run loops from outside: it starts named loops, attaches the main loop
 * to a host loop, sends events and run-on calls from other threads, and checks what arrives, on
 * which thread and in what order. Recording listeners keep the deliveries with their thread ids,
 * which the tests compare with the ids that newRunLoop returned. Several tests build a run loop
 * directly and pump it by hand on their own thread, so that they know exactly what is queued.
 * Calls that might block run through std::async and are waited for with a time limit, so that a
 * deadlock shows as a failed check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

#include "nyx/Errors/NyxException.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxRunLoop.h"
#include "nyx/tests/RuntimeTestSupport.h"

using namespace runtime_test;

namespace {

// One event name serves the whole file; where a test must tell events apart it uses the numeric
// event parameter or the event's address.
char const Tick[] = "ApplicationTest::Tick";

class ApplicationTest : public RuntimeTest {};

// A listener bound to the named run loop: made on that loop's thread.
NyxSharedPtr<NyxObject> makeListener(NyxSharedPtr<NyxObject>) { return NyxSharedPtr<NyxObject>(new RecordingListener); }

// The loop must already exist. The synchronous call has finished when it returns, so the listener
// made on the loop's thread can be read from the local pointer without further locking.
NyxSharedPtr<RecordingListener> listenerOn(char const* runLoop) {
    NyxSharedPtr<NyxObject> made;
    EXPECT_TRUE(NyxApplication::syncRunOnRunLoop(runLoop, makeListener, NyxSharedPtr<NyxObject>(), &made));
    return made.dynamicCast<RecordingListener>();
}

// Run-on functions take and return NyxObject pointers, so the thread id travels in an event data
// holder; idOf takes it out again.
NyxSharedPtr<NyxObject> currentThreadId(NyxSharedPtr<NyxObject>) {
    return NyxSharedPtr<NyxObject>(new NyxEventDataHolder<long long>(NyxThread::getCurrentThreadId()));
}

// The result of the cast is used unchecked: pass only a holder made by currentThreadId, after
// checking that the run-on call succeeded.
long long idOf(NyxSharedPtr<NyxObject> const& holder) {
    return holder.dynamicCast<NyxEventDataHolder<long long>>()->m_value;
}

// The message goes through "%s" so that it is not itself read as a format. The waiting caller
// compares this exact text.
NyxSharedPtr<NyxObject> failing(NyxSharedPtr<NyxObject>) { throw NyxCheckException("%s", "run-on failure"); }

// Calls back into its own run loop synchronously, which must not wait for itself.
NyxSharedPtr<NyxObject> reentering(NyxSharedPtr<NyxObject>) {
    NyxSharedPtr<NyxObject> inner;
    // Has a meaning only when run on the loop named "worker": there the nested call targets the
    // thread it is already on.
    bool ran = NyxApplication::syncRunOnRunLoop("worker", currentThreadId, NyxSharedPtr<NyxObject>(), &inner);
    // An empty pointer tells the test that the nested call was refused, as distinct from the outer
    // call failing.
    return ran ? inner : NyxSharedPtr<NyxObject>();
}

// An asynchronous run-on gives no result back, so the function leaves its thread id here. It is
// atomic because the loop's thread writes it and the test's thread reads it.
std::atomic<long long> g_asyncRanOn{0};
void recordAsync(NyxSharedPtr<NyxObject>) { g_asyncRanOn = NyxThread::getCurrentThreadId(); }

// A host run loop on a thread of its own, to which the main run loop is attached.
class HostThread {
public:
    // The new thread asks for its own current loop and hands it over through the promise. Waiting
    // on the future keeps the constructor from returning before the loop is known, so loop() is
    // usable at once; it also keeps the local promise alive until the thread has filled it.
    HostThread() {
        std::promise<std::shared_ptr<HostRunLoop>> made;
        auto loop = made.get_future();
        m_thread = std::thread([&made] {
            auto own = HostRunLoop::current();
            made.set_value(own);
            own->run();
        });
        m_loop = loop.get();
    }
    // The stop has to come before the join: the thread sits in run(), and joining it first would
    // wait for a loop that nobody has told to end.
    ~HostThread() {
        m_loop->stop();
        m_thread.join();
    }
    // Lends the loop as an untyped pointer, the form proxyRun is given. Ownership stays here, so
    // the pointer must not be used after this object is gone.
    void* loop() { return m_loop.get(); }

private:
    std::shared_ptr<HostRunLoop> m_loop;
    std::thread m_thread;
};

}  // namespace

TEST_F(ApplicationTest, ManyProducersPostToOneRunLoopInOrderPerProducer) {
    long long workerId = NyxApplication::newRunLoop("worker");
    ASSERT_GT(workerId, 0);
    auto listener = listenerOn("worker");
    ASSERT_TRUE(listener.get());
    EXPECT_EQ(listener->threadId(), workerId);

    constexpr int producers = 4;
    // Must stay below 1000, because the event parameter packs the producer and its sequence number
    // as p * 1000 + i. Event 37 of producer 2 is sent as 2037 and splits again into 2037 / 1000 =
    // 2 and 2037 % 1000 = 37.
    constexpr int perProducer = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            // Each producer thread has an emitter of its own; the shared points are the listener
            // and the run loop's queue.
            NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
            emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
            for (int i = 0; i < perProducer; ++i)
                EXPECT_TRUE(emitter->postEvent(Tick, NyxSharedPtr<NyxObject>(), p * 1000 + i));
        });
    for (auto& thread : threads)
        thread.join();
    // Joining the producers proves that the posts were made, not that they were delivered, so the
    // deliveries are waited for separately.
    ASSERT_TRUE(listener->waitForCount(producers * perProducer));

    // Events of different producers may interleave freely. Order is promised per producer, so the
    // last sequence number is kept for each of them.
    std::map<int, int> lastSeen;
    for (auto const& delivery : listener->deliveries()) {
        EXPECT_EQ(delivery.threadId, workerId);
        int producer = static_cast<int>(delivery.event->eventParameter()) / 1000;
        int sequence = static_cast<int>(delivery.event->eventParameter()) % 1000;
        // try_emplace inserts only for a producer not met before, and then its flag is true: there
        // is no earlier number to compare with. For a known producer it changes nothing and gives
        // access to the stored number, which the new one must follow directly.
        auto [last, first] = lastSeen.try_emplace(producer, sequence);
        if (!first) {
            EXPECT_EQ(sequence, last->second + 1);
            last->second = sequence;
        }
    }
    EXPECT_EQ(lastSeen.size(), size_t(producers));
}

// Each post waits for the one before it to be delivered, so that it meets the run loop just as it
// goes idle, on the named loop's thread and on the main loop in a host loop alike: no wake-up may
// be lost there.
TEST_F(ApplicationTest, PostsThatMeetTheRunLoopGoingIdleAreNeverLost) {
    HostThread host;
    NyxApplication::proxyRun(host.loop());
    ASSERT_GT(NyxApplication::newRunLoop("idle"), 0);
    // The first listener is made on the named loop's thread and the second on the test's thread.
    // Events for the second go through the main run loop, which the host thread serves since
    // proxyRun.
    std::vector<NyxSharedPtr<RecordingListener>> listeners{listenerOn("idle"), new RecordingListener};
    for (auto const& listener : listeners) {
        NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
        emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
        // Counting starts at 1 because i is also the total that the listener must have reached
        // after this post.
        for (size_t i = 1; i <= 300; ++i) {
            ASSERT_TRUE(emitter->postEvent(Tick));
            ASSERT_TRUE(listener->waitForCount(i)) << "post " << i;
        }
    }
}

TEST_F(ApplicationTest, EventsPostedBeforeProxyRunArriveInOrderOnTheHostThread) {
    NyxSharedPtr<RecordingListener> listener(new RecordingListener);
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
    for (unsigned int i = 0; i < 3; ++i)
        ASSERT_TRUE(emitter->postEvent(Tick, NyxSharedPtr<NyxObject>(), i));

    HostThread host;
    // The three events are already queued when the host loop is attached. No later post follows to
    // wake the host, so attaching must itself get them delivered.
    NyxApplication::proxyRun(host.loop());
    ASSERT_TRUE(listener->waitForCount(3));
    auto deliveries = listener->deliveries();
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(deliveries[i].event->eventParameter(), i);
        // The listener was made on the test's thread but belongs to the main run loop, so its
        // events arrive on whichever thread serves that loop, here the host's.
        EXPECT_NE(deliveries[i].threadId, NyxThread::getCurrentThreadId());
    }
}

TEST_F(ApplicationTest, SyncRunOnRunsOnTheTargetAndStoresTheResult) {
    // No loop has this name yet, so the call is refused. A null result pointer is allowed and
    // means that the caller does not want the result.
    EXPECT_FALSE(NyxApplication::syncRunOnRunLoop("worker", currentThreadId, NyxSharedPtr<NyxObject>(), nullptr));
    long long workerId = NyxApplication::newRunLoop("worker");
    NyxSharedPtr<NyxObject> result;
    ASSERT_TRUE(NyxApplication::syncRunOnRunLoop("worker", currentThreadId, NyxSharedPtr<NyxObject>(), &result));
    EXPECT_EQ(idOf(result), workerId);
    // The same loop is reached by its id, the value newRunLoop returned, and must give the same
    // thread.
    ASSERT_TRUE(NyxApplication::syncRunOnRunLoop(workerId, currentThreadId, NyxSharedPtr<NyxObject>(), &result));
    EXPECT_EQ(idOf(result), workerId);
    EXPECT_FALSE(NyxApplication::syncRunOnRunLoop("nowhere", currentThreadId, NyxSharedPtr<NyxObject>(), &result));
}

TEST_F(ApplicationTest, SyncRunOnFromTheTargetsOwnThreadRunsDirectly) {
    long long workerId = NyxApplication::newRunLoop("worker");
    NyxSharedPtr<NyxObject> result;
    // The outer call comes from a third thread and waits for the worker. If the nested call were
    // queued as well, the worker would wait for itself, and the test's thread can notice that only
    // because it is not part of the chain.
    auto call = std::async(std::launch::async, [&] {
        return NyxApplication::syncRunOnRunLoop("worker", reentering, NyxSharedPtr<NyxObject>(), &result);
    });
    ASSERT_EQ(call.wait_for(bound), std::future_status::ready) << "the nested call deadlocked";
    EXPECT_TRUE(call.get());
    // The outer call succeeds even when the nested one is refused; a result that is not empty
    // shows that the nested one ran too.
    ASSERT_TRUE(result.get());
    EXPECT_EQ(idOf(result), workerId);
}

TEST_F(ApplicationTest, SyncRunOnFailureReachesTheCaller) {
    NyxApplication::newRunLoop("worker");
    // The exception is thrown on the worker's thread and has to come out of the call on this one.
    // The lambda turns it into text, and "no exception" tells a lost failure from one with the
    // wrong message.
    auto call = std::async(std::launch::async, [] {
        try {
            NyxApplication::syncRunOnRunLoop("worker", failing, NyxSharedPtr<NyxObject>(), nullptr);
        } catch (NyxCheckException const& failure) {
            return std::string(failure.userMessage()->toUTF8()->data());
        }
        return std::string("no exception");
    });
    ASSERT_EQ(call.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(call.get(), "run-on failure");
    // The run loop goes on serving.
    EXPECT_TRUE(NyxApplication::syncRunOnRunLoop("worker", currentThreadId, NyxSharedPtr<NyxObject>(), nullptr));
}

TEST_F(ApplicationTest, SyncRunOnWhoseRunLoopEndsFirstReturnsFalse) {
    HostThread host;
    std::promise<void> hostBusy;
    std::promise<void> releaseHost;
    // A shared future can be copied into the source's function, while the promise stays with the
    // test, which decides when the host goes on.
    auto release = releaseHost.get_future().share();
    // Keep the host loop busy so that the call stays queued on the main run loop.
    auto blocker = std::make_shared<HostRunLoopSource>([&hostBusy, release] {
        hostBusy.set_value();
        release.wait_for(bound);
    });
    static_cast<HostRunLoop*>(host.loop())->addSource(blocker);
    blocker->signal();
    // The host must be inside the blocker before the main run loop is attached; otherwise it could
    // serve the queued call at once and leave nothing for shutdown to drop.
    hostBusy.get_future().wait();
    NyxApplication::proxyRun(host.loop());

    auto call = std::async(std::launch::async, [] {
        return NyxApplication::syncRunOnRunLoop("main", currentThreadId, NyxSharedPtr<NyxObject>(), nullptr);
    });
    // Still waiting after 50 ms: the call is taken to be queued behind the blocker. Shutting down
    // before it was queued would test a plain refusal instead.
    EXPECT_EQ(call.wait_for(50ms), std::future_status::timeout);
    NyxApplication::shutdown();  // drops the main run loop's queue undelivered
    ASSERT_EQ(call.wait_for(bound), std::future_status::ready) << "the caller was never woken";
    EXPECT_FALSE(call.get());
    // The host is let go after the call has come back, so it cannot have been the host that ended
    // the wait. It also has to be free before HostThread's destructor can join it.
    releaseHost.set_value();
    blocker->invalidate();
}

TEST_F(ApplicationTest, AsyncRunOnRunsOnTheTargetLater) {
    EXPECT_FALSE(NyxApplication::asyncRunOnRunLoop("worker", recordAsync, NyxSharedPtr<NyxObject>()));
    long long workerId = NyxApplication::newRunLoop("worker");
    // The variable is shared by the whole program, so it is cleared to keep an id from an earlier
    // run from passing the check below.
    g_asyncRanOn = 0;
    ASSERT_TRUE(NyxApplication::asyncRunOnRunLoop(workerId, recordAsync, NyxSharedPtr<NyxObject>()));
    // A synchronous call queued behind it returns only after it ran.
    ASSERT_TRUE(NyxApplication::syncRunOnRunLoop(workerId, currentThreadId, NyxSharedPtr<NyxObject>(), nullptr));
    EXPECT_EQ(g_asyncRanOn.load(), workerId);
}

TEST_F(ApplicationTest, ExceptionFromAListenerIsLoggedAndThePumpGoesOn) {
    LogCapture log;
    proxyMainToThisThread();
    NyxSharedPtr<RecordingListener> listener(new RecordingListener);
    // Throws for the first of two events. The second must still be delivered by the same pump.
    listener->onEvent = [](NyxSharedPtr<NyxEvent> const& event) {
        if (event->eventParameter() == 1)
            throw NyxCheckException("%s", "listener failure");
    };
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
    emitter->postEvent(Tick, NyxSharedPtr<NyxObject>(), 1);
    emitter->postEvent(Tick, NyxSharedPtr<NyxObject>(), 2);
    pumpMain();
    // An event whose handler throws is not counted by the recorder, so the one delivery left is
    // that of event 2.
    ASSERT_EQ(listener->count(), 1u);
    EXPECT_EQ(listener->deliveries()[0].event->eventParameter(), 2u);
    EXPECT_TRUE(log.contains("listener failure"));
}

TEST_F(ApplicationTest, StopRefusesPostsAndANamedLoopDeliversWhatWasQueued) {
    NyxApplication::newRunLoop("worker");
    auto listener = listenerOn("worker");
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // exchange hands the old value to one delivery alone, so the first event blocks the loop and
    // the later ones pass straight through.
    std::atomic<bool> first{true};
    listener->onEvent = [&, released](NyxSharedPtr<NyxEvent> const&) {
        if (first.exchange(false)) {
            entered.set_value();
            released.wait_for(bound);
        }
    };
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
    for (int i = 0; i < 3; ++i)
        emitter->postEvent(Tick);
    // From here the loop is held inside the first delivery and two events are still queued, which
    // is the state that stop() has to meet.
    entered.get_future().wait();
    NyxApplication::stop();
    // The refused post must not add to the total: one delivery in progress and two queued make the
    // 3 expected below.
    EXPECT_FALSE(emitter->postEvent(Tick));
    release.set_value();
    ASSERT_TRUE(listener->waitForCount(3));
    NyxApplication::shutdown();
    EXPECT_EQ(listener->count(), 3u);
    // The main run loop is still counted after a shutdown, so an idle system reports 1, not 0.
    EXPECT_EQ(NyxApplication::numberOfRunloops(), 1);
}

TEST_F(ApplicationTest, StoppedProxiedMainDeliversNothingStillQueued) {
    proxyMainToThisThread();
    NyxSharedPtr<RecordingListener> listener(new RecordingListener);
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
    emitter->postEvent(Tick);
    // Stopping before the first pump leaves the event in the queue. Unlike a named loop, which
    // finishes its queue after stop, the proxied main loop drops it.
    NyxApplication::stop();
    pumpMain();
    EXPECT_EQ(listener->count(), 0u);
}

TEST_F(ApplicationTest, StoppingTheProxiedMainRunLoopIsRefusedAtOnce) {
    HostThread host;
    NyxApplication::proxyRun(host.loop());
    // Asked from another thread, so that a stop that waited for the host's thread would show as a
    // timeout rather than hang the test.
    auto stopping = std::async(std::launch::async, [] { return NyxApplication::stopRunLoop("main"); });
    ASSERT_EQ(stopping.wait_for(bound), std::future_status::ready);
    EXPECT_FALSE(stopping.get());
}

TEST_F(ApplicationTest, NamedRunLoopsAreUniqueAndStopFromAnotherThread) {
    LogCapture log;
    long long id = NyxApplication::newRunLoop("worker");
    ASSERT_GT(id, 0);
    // A name in use gives -1 and starts nothing: the count below stays at 2, the main loop and the
    // worker.
    EXPECT_EQ(NyxApplication::newRunLoop("worker"), -1);
    EXPECT_EQ(NyxApplication::numberOfRunloops(), 2);
    EXPECT_TRUE(NyxApplication::stopRunLoop("worker"));
    // The line is looked for right after stopRunLoop returns, without waiting, so that call must
    // not return before the thread has reached its end.
    EXPECT_TRUE(log.contains("runloop thread 'worker' exiting"));
    EXPECT_EQ(NyxApplication::numberOfRunloops(), 1);
    EXPECT_FALSE(NyxApplication::stopRunLoop("worker"));

    // A loop without a name can be reached only by its id, which is why the id is kept for
    // stopping it.
    long long anonymous = NyxApplication::newRunLoop(nullptr);
    ASSERT_GT(anonymous, 0);
    EXPECT_TRUE(log.contains("spun '<anonymous>' runloop."));
    EXPECT_EQ(NyxApplication::newRunLoop(nullptr) > 0, true);  // a null name is never taken
    EXPECT_TRUE(NyxApplication::stopRunLoop(anonymous));
}

TEST_F(ApplicationTest, RunForIntervalReturnsAfterItAndLeavesTheSystemIdle) {
    auto started = std::chrono::steady_clock::now();
    NyxApplication::runForInterval(0.2);
    auto took = std::chrono::steady_clock::now() - started;
    // The interval is in seconds, so 0.2 means 200 ms; the check allows 10 ms less for timer and
    // clock rounding.
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, bound);
    // Idle again: posts wait in the new main run loop; run-on calls are refused.
    EXPECT_FALSE(NyxApplication::syncRunOnRunLoop("main", currentThreadId, NyxSharedPtr<NyxObject>(), nullptr));
    EXPECT_EQ(NyxApplication::numberOfRunloops(), 1);
}

TEST_F(ApplicationTest, SpunMainRunLoopGetsItsThreadAtTheFirstPost) {
    EXPECT_TRUE(NyxApplication::spinMainRunLoopThread());
    NyxSharedPtr<RecordingListener> listener(new RecordingListener);
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
    ASSERT_TRUE(emitter->postEvent(Tick));
    // The post above has given the main loop its thread, so asking for one again is refused.
    // Before that post the same request succeeded.
    EXPECT_FALSE(NyxApplication::spinMainRunLoopThread());
    ASSERT_TRUE(listener->waitForCount(1));
    EXPECT_NE(listener->deliveries()[0].threadId, NyxThread::getCurrentThreadId());
    NyxApplication::shutdown();  // waits for that thread
    EXPECT_EQ(NyxApplication::numberOfRunloops(), 1);
}

TEST_F(ApplicationTest, ShutdownOfAProxiedMainRunLoopReturnsWithoutWaiting) {
    HostThread host;
    NyxApplication::proxyRun(host.loop());
    // The host's thread keeps running until HostThread is destroyed, so a shutdown that waited for
    // it would not end within the bound.
    auto shutdown = std::async(std::launch::async, [] { NyxApplication::shutdown(); });
    EXPECT_EQ(shutdown.wait_for(bound), std::future_status::ready);
}

TEST_F(ApplicationTest, PumpingInPartsKeepsEveryQueuedEmitterAlive) {
    // This loop is not registered with the application and no thread runs it: events move only
    // when processQueueEvents is called here.
    NyxSharedPtr<NyxRunLoop> loop(new NyxRunLoop("parts"));
    NyxSharedPtr<RecordingListener> listener(new RecordingListener);
    NyxWeakPtr<NyxEventEmitter> watch;
    {
        // The inner scope holds the test's only strong reference. After it the emitter lives by
        // the queue's references alone, which the weak pointer can observe without prolonging
        // them.
        NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
        emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
        watch = NyxWeakPtr<NyxEventEmitter>(emitter.get());
        for (unsigned int i = 0; i < 4; ++i)
            loop->postEvent(emitter, NyxSharedPtr<NyxEvent>(new NyxEvent(watch, Tick, NyxSharedPtr<NyxObject>(), i)));
    }
    // The argument limits how many events are handled, and 0 means all that are queued: 1 + 2 = 3
    // deliveries here, then the fourth in the last call.
    loop->processQueueEvents(1);
    loop->processQueueEvents(2);
    EXPECT_EQ(listener->count(), 3u);
    EXPECT_TRUE(watch.isValid());  // its last event is still queued
    loop->processQueueEvents(0);
    auto deliveries = listener->deliveries();
    ASSERT_EQ(deliveries.size(), 4u);
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(deliveries[i].event->eventParameter(), i);
    EXPECT_FALSE(watch.isValid());  // and let go of once that was delivered
}

TEST_F(ApplicationTest, AnEventPostedAgainWhileQueuedIsDeliveredEachTimeInOrder) {
    NyxSharedPtr<NyxRunLoop> loop(new NyxRunLoop("again"));
    NyxSharedPtr<RecordingListener> listener(new RecordingListener);
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
    NyxSharedPtr<NyxEvent> repeated(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(emitter.get()), Tick));
    NyxSharedPtr<NyxEvent> other(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(emitter.get()), Tick, NyxSharedPtr<NyxObject>(), 7));
    loop->postEvent(emitter, repeated);
    loop->postEvent(emitter, other);
    // The same event object is now queued twice with another between. The first pump must give
    // repeated, other, repeated, and the post after it adds index 3.
    loop->postEvent(emitter, repeated);
    loop->processQueueEvents(0);
    loop->postEvent(emitter, repeated);  // its own queue place is free again
    loop->processQueueEvents(0);
    auto deliveries = listener->deliveries();
    ASSERT_EQ(deliveries.size(), 4u);
    // Addresses are compared, not contents, to show that the posted object itself arrives each
    // time and not a copy.
    for (size_t i : {0u, 2u, 3u})
        EXPECT_EQ(deliveries[i].event.get(), repeated.get());
    EXPECT_EQ(deliveries[1].event.get(), other.get());
}

TEST_F(ApplicationTest, AClosedRunLoopRefusesPostsAndReleasesWhatWasQueued) {
    NyxSharedPtr<NyxRunLoop> loop(new NyxRunLoop("closing"));
    NyxSharedPtr<RecordingListener> listener(new RecordingListener);
    NyxWeakPtr<NyxEventEmitter> watch;
    {
        NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
        emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
        watch = NyxWeakPtr<NyxEventEmitter>(emitter.get());
        EXPECT_TRUE(loop->enqueue(*emitter, emitter, NyxSharedPtr<NyxEvent>(new NyxEvent(watch, Tick))));
        loop->close();
        // Refused, so this event leaves no reference behind. When the scope ends, the emitter can
        // survive only if close() kept the event queued before it.
        EXPECT_FALSE(loop->enqueue(*emitter, emitter, NyxSharedPtr<NyxEvent>(new NyxEvent(watch, Tick))));
    }
    EXPECT_FALSE(watch.isValid()) << "the queued event's emitter was let go of";
    loop->processQueueEvents(0);
    EXPECT_EQ(listener->count(), 0u);
}

TEST_F(ApplicationTest, MainRunLoopStoppedAsItStartsRunningReturns) {
    // The stop may come at any moment of run()'s start, from another thread; it must never be lost.
    for (int round = 0; round < 300; ++round) {
        NyxSharedPtr<NyxRunLoop> loop(new NyxCFRunLoop("racing"));
        // Holds the other thread in a short spin so that run() and stop() start as close together
        // as possible; the 300 rounds vary which comes first. A stop that comes before run() must
        // still make it return.
        std::atomic<bool> go{false};
        auto running = std::async(std::launch::async, [&] {
            while (!go.load()) {
            }
            loop->run();
        });
        go = true;
        loop->stop();
        // A future from std::async waits for its task when destroyed, so a failed assertion with
        // the thread still running would hang the test; hence the second stop below.
        bool returned = running.wait_for(bound) == std::future_status::ready;
        if (!returned)
            loop->stop();  // lets the stuck thread go, so that the failure is reported
        ASSERT_TRUE(returned) << "round " << round;
    }
}

namespace {

// A listener that always takes the same memory, as a freed object's successor of the same size
// often does: one alive at a time.
class ReusedListener : public RecordingListener {
public:
    // Both listeners of the test below get this one static block, so the second surely has the
    // address of the first. The size check guards against the class outgrowing the slot.
    static void* operator new(std::size_t size) {
        EXPECT_LE(size, sizeof(s_slot));
        return s_slot;
    }
    // Nothing to free, as the memory is static. The destructor is virtual, so deleting through a
    // base pointer still ends up here instead of handing the slot to the heap.
    static void operator delete(void*) {}

private:
    alignas(std::max_align_t) static inline unsigned char s_slot[1024];
};

}  // namespace

TEST_F(ApplicationTest, EventForAListenerThatDiedIsNotDeliveredToItsSuccessorAtTheSameAddress) {
    NyxSharedPtr<NyxRunLoop> loop(new NyxRunLoop("reuse"));
    NyxSharedPtr<NyxEventEmitter> orphan(new NyxEventEmitter);
    {
        NyxSharedPtr<RecordingListener> gone(new ReusedListener);
        // The emitter holds its listener weakly, so the listener dies at the end of this scope and
        // the emitter stays behind with a dead reference.
        orphan->setListener(NyxWeakPtr<NyxEventListener>(gone.get()));
    }
    // Must be made after the first listener has died, since both use the same slot.
    NyxSharedPtr<RecordingListener> successor(new ReusedListener);
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(successor.get()));

    loop->postEvent(emitter, NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(emitter.get()), Tick)));
    // Posted second, so that the loop has just delivered to a live listener at this very address
    // when it meets the dead reference.
    loop->postEvent(orphan, NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(orphan.get()), Tick)));
    loop->processQueueEvents(0);
    auto deliveries = successor->deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].event->eventSource().unsafeGet(), emitter.get());
}

namespace {

// A listener whose owner lets it go while a post describes it for the log, so that the post's
// reference is its last; it notes whether another thread could take the application monitor
// while it died (a listener's destructor may stop timers, whose monitor comes first).
class DroppedWhileDescribed : public RecordingListener {
public:
    // Points at the test's own reference. It is mutable because toString is const and yet has to
    // clear it.
    mutable NyxSharedPtr<RecordingListener>* owner = nullptr;
    static inline std::atomic<bool> s_monitorFreeAtDeath{false};

    char const* toString(int detail) const override {
        // The pointer is cleared before the reset, so that a second description does not drop the
        // reference again.
        if (auto* dropping = std::exchange(owner, nullptr))
            dropping->reset();
        return NyxObject::toString(detail);
    }
    ~DroppedWhileDescribed() override {
        // Shared with the detached thread, which may still be blocked on the monitor when the wait
        // below gives up and this destructor returns.
        auto probed = std::make_shared<std::promise<void>>();
        auto answer = probed->get_future();
        // The probe needs a thread of its own: the question is whether others can enter while this
        // one is destroying the listener, and counting the run loops has to take the monitor.
        std::thread([probed] {
            NyxApplication::numberOfRunloops();
            probed->set_value();
        }).detach();
        s_monitorFreeAtDeath = answer.wait_for(bound) == std::future_status::ready;
    }
};

}  // namespace

TEST_F(ApplicationTest, ListenerWhoseLastReferenceIsThePostsDiesOutsideTheApplicationMonitor) {
    LogCapture log;  // posts describe their listener in a line
    auto* listener = new DroppedWhileDescribed;
    NyxSharedPtr<RecordingListener> owner(listener);
    listener->owner = &owner;
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(listener));
    emitter->postEvent(Tick);
    // An empty owner proves that the post did describe the listener. The flag starts as false, so
    // a listener that had not died would fail the next check too.
    ASSERT_FALSE(owner.get());
    EXPECT_TRUE(DroppedWhileDescribed::s_monitorFreeAtDeath.load());
}

TEST_F(ApplicationTest, ANullNameFindsNoRunLoopNotEvenOneNamedEmpty) {
    // This loop is the bait: were a null name treated as an empty one, the three refused calls
    // below would find it. The last call shows that it was still there to be stopped.
    ASSERT_GT(NyxApplication::newRunLoop(""), 0);
    char const* const noName = nullptr;
    EXPECT_FALSE(NyxApplication::syncRunOnRunLoop(noName, currentThreadId, NyxSharedPtr<NyxObject>(), nullptr));
    EXPECT_FALSE(NyxApplication::asyncRunOnRunLoop(noName, recordAsync, NyxSharedPtr<NyxObject>()));
    EXPECT_FALSE(NyxApplication::stopRunLoop(noName));
    EXPECT_TRUE(NyxApplication::stopRunLoop(""));
}
