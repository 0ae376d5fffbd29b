/*
 * Follows events from NyxEventEmitter to a listener by two routes. sendEvent delivers at once on
 * the calling thread, while postEvent queues the event until the main run loop is pumped. The
 * listener of a posted event is settled at pump time, so changes made after the post still count.
 * Tests that post first call proxyMainToThisThread, which lets pumpMain deliver on the test's own
 * thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nyx/Events/NyxEvent.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/tests/RuntimeTestSupport.h"

using namespace runtime_test;

namespace {

// The codes are arrays and not pointers, because a compiler may merge equal literals but must give
// each array its own address.
char const Ping[] = "EventTest::Ping";
char const PingCopy[] = "EventTest::Ping";  // the same text, another code
char const Pong[] = "EventTest::Pong";

class EventTest : public RuntimeTest {
protected:
    NyxSharedPtr<RecordingListener> listener{new RecordingListener};
    NyxSharedPtr<NyxEventEmitter> emitter{new NyxEventEmitter};

    // The emitter gets a weak pointer, so the fixture's own member is what keeps the listener
    // alive.
    void SetUp() override { emitter->setListener(NyxWeakPtr<NyxEventListener>(listener.get())); }
};

}  // namespace

TEST_F(EventTest, CodesMatchByIdentityNotByText) {
    // The casts make this compare addresses; without two distinct ones the checks below would mean
    // nothing.
    ASSERT_NE(static_cast<void const*>(Ping), static_cast<void const*>(PingCopy));
    NyxEvent event(NyxWeakPtr<NyxEventEmitter>(), Ping);
    EXPECT_EQ(event.eventCode(), Ping);
    EXPECT_NE(event.eventCode(), PingCopy);
}

TEST_F(EventTest, DescriptionNamesCodeParameterPayloadAndSource) {
    NyxSharedPtr<NyxEvent> event;
    {
        NyxSharedPtr<NyxEventEmitter> gone(new NyxEventEmitter);
        // The emitter ends with this scope, which leaves the event with the invalid source
        // expected below.
        event.reset(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(gone.get()), Ping, NyxSharedPtr<NyxObject>(), 7));
    }
    EXPECT_STREQ(event->toString(0), typeid(NyxEvent).name());
    std::string detailed = event->toString(1);
    EXPECT_NE(detailed.find("\n\teventCode: EventTest::Ping"), std::string::npos);
    EXPECT_NE(detailed.find("\n\teventParameter: 7"), std::string::npos);
    EXPECT_NE(detailed.find("\n\teventData: NULL"), std::string::npos);
    EXPECT_NE(detailed.find("\n\teventSource: invalid weak ptr"), std::string::npos);
    EXPECT_STREQ(event->stringRepresentation(), detailed.c_str());
}

TEST_F(EventTest, SendDeliversOnTheCallingThreadBeforeQueuedPosts) {
    proxyMainToThisThread();
    ASSERT_TRUE(emitter->postEvent(Ping));
    emitter->sendEvent(Pong, NyxSharedPtr<NyxObject>(new NyxEventDataHolder<int>(42)), 3);
    // The earlier post is still waiting in the queue, so the one delivery so far is the sent
    // event.
    ASSERT_EQ(listener->count(), 1u);
    auto sent = listener->deliveries()[0];
    EXPECT_EQ(sent.event->eventCode(), Pong);
    EXPECT_EQ(sent.event->eventParameter(), 3u);
    EXPECT_EQ(sent.event->eventData().dynamicCast<NyxEventDataHolder<int>>()->m_value, 42);
    EXPECT_EQ(sent.threadId, NyxThread::getCurrentThreadId());
    pumpMain();
    ASSERT_EQ(listener->count(), 2u);
    EXPECT_EQ(listener->deliveries()[1].event->eventCode(), Ping);
}

TEST_F(EventTest, SendingAnEventObjectReplacesItsSourcePostingKeepsIt) {
    proxyMainToThisThread();
    NyxSharedPtr<NyxEventEmitter> other(new NyxEventEmitter);
    NyxSharedPtr<NyxEvent> event(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(other.get()), Ping));
    // Sending delivers a new event object with this emitter as its source; the post below delivers
    // the very object it was given, whose source stays the other emitter.
    emitter->sendEvent(event);
    emitter->postEvent(event);
    pumpMain();
    auto deliveries = listener->deliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_NE(deliveries[0].event.get(), event.get());
    EXPECT_EQ(deliveries[0].event->eventSource().makeStrong().get(), emitter.get());
    EXPECT_EQ(deliveries[1].event.get(), event.get());
    EXPECT_EQ(deliveries[1].event->eventSource().makeStrong().get(), other.get());
}

TEST_F(EventTest, EmitterWithoutListenerSendsNothingAndPostsAreDroppedAtPumpTime) {
    LogCapture log;
    proxyMainToThisThread();
    NyxSharedPtr<NyxEventEmitter> lonely(new NyxEventEmitter);
    lonely->sendEvent(Ping);
    EXPECT_TRUE(log.contains("Not sending EventTest::Ping event, null event listener"));
    // Posting succeeds even without a listener; the event is dropped later, when it is pumped.
    EXPECT_TRUE(lonely->postEvent(Ping));
    pumpMain();
    EXPECT_TRUE(log.contains("Dropping event EventTest::Ping"));
}

TEST_F(EventTest, ListenerThatStopsListeningDiscardsQueuedEvents) {
    proxyMainToThisThread();
    emitter->postEvent(Ping);
    emitter->postEvent(Ping);
    listener->setIsListening(0);
    // Pumping now uses up both events, so listening again before the second pump does not bring
    // them back.
    pumpMain();
    listener->setIsListening(1);
    pumpMain();
    EXPECT_EQ(listener->count(), 0u);
}

TEST_F(EventTest, ListenerSetBetweenPostAndPumpReceivesTheEvent) {
    proxyMainToThisThread();
    NyxSharedPtr<RecordingListener> later(new RecordingListener);
    emitter->postEvent(Ping);
    // The event is already queued, yet it goes to the new listener and the old one gets nothing.
    emitter->setListener(NyxWeakPtr<NyxEventListener>(later.get()));
    pumpMain();
    EXPECT_EQ(listener->count(), 0u);
    EXPECT_EQ(later->count(), 1u);
}

TEST_F(EventTest, PostToAnotherListenerGoesThereWithThisEmitterAsSource) {
    proxyMainToThisThread();
    NyxSharedPtr<RecordingListener> other(new RecordingListener);
    // The listener named here takes precedence over the one set on the emitter.
    emitter->postEvent(NyxWeakPtr<NyxEventListener>(other.get()), Pong, NyxSharedPtr<NyxObject>(), 9);
    pumpMain();
    ASSERT_EQ(other->count(), 1u);
    EXPECT_EQ(listener->count(), 0u);
    EXPECT_EQ(other->deliveries()[0].event->eventSource().makeStrong().get(), emitter.get());
}

TEST_F(EventTest, ListenerMadeOnAThreadWithoutRunLoopBelongsToTheMainRunLoop) {
    NyxSharedPtr<RecordingListener> made;
    std::thread worker([&] { made.reset(new RecordingListener); });
    worker.join();
    // A thread id of 0 marks a listener bound to the main run loop, as the worker had none to
    // offer.
    EXPECT_EQ(made->threadId(), 0);
    proxyMainToThisThread();
    emitter->postEvent(NyxWeakPtr<NyxEventListener>(made.get()), Ping, NyxSharedPtr<NyxObject>(), 0);
    pumpMain();
    ASSERT_EQ(made->count(), 1u);
    EXPECT_EQ(made->deliveries()[0].threadId, NyxThread::getCurrentThreadId());
}
