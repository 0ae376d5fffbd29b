/*
 * Tests the service framework with two small machines that echo a code to their callbacks. A
 * request is an event posted to the service's queue; the current state handles it, signals the
 * callbacks and then completes the event, which releases the waiting sender. One machine's
 * callbacks may be signalled from any thread, the other's only from its own. Further tests use
 * callback lists and event timers directly, and a manual clock replaces real waiting where timing
 * matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvcl/exception.h"
#include "orvcl/sf/callback_list.h"
#include "orvcl/sf/event_timer.h"
#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"
#include "orvcl/sys/clock.h"
#include "orvcl/tests/TestSupport.h"

using namespace orvcl;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// A service whose machine signals callbacks on request, reacts to a timer tick and stops into
// a final state.
namespace ev {
struct emit {
    static constexpr int id = 2;
    static constexpr const char* name = "emit";
    int code = 0;
    // States complete this without a null check. fire_and_wait supplies it, so emit() can pass
    // null, but an event posted straight to the queue must bring its own.
    std::shared_ptr<sf::complete_event> completion;
};
struct tick {
    static constexpr int id = 3;
    static constexpr const char* name = "tick";
};
struct stop {
    static constexpr int id = 4;
    static constexpr const char* name = "stop";
    std::shared_ptr<sf::complete_event> completion;
};
// Keeps the machine busy until the future is ready.
struct hold {
    // Blocks the machine's thread itself, so whatever is posted meanwhile gathers in the queue.
    // The future is a shared one because that can be copied along with the event.
    static constexpr int id = 5;
    static constexpr const char* name = "hold";
    std::shared_future<void> until;
};
} // namespace ev

class echo_system : public sf::system {
public:
    explicit echo_system(smx::event_queue& queue) : sf::system(queue, "echo", "echo") {}
    // A promise can be set once, so a service can take a single tick; a second would throw inside
    // the machine.
    std::promise<void> ticked;
};

class stopped;

// The state that takes requests. It adds its events to the reactions of the base state and brings
// the base's on_event overloads back into view, which the ones declared here would otherwise hide.
// A stop event leads to the stopped state.
class running : public sf::state<echo_system> {
    using base = sf::state<echo_system>;

public:
    using reactions = base::reactions::add<ev::emit, ev::tick>;
    using transitions = smx::transitions<smx::transition<ev::stop, stopped>>;
    using base::on_event;

    explicit running(echo_system& s) : base(s, "running") {}

    void on_event(echo_system& s, const ev::emit& e)
    {
        // Signals first and completes second, so a sender that has waited for the completion finds
        // the calls already recorded.
        s.signal(e.code, nullptr);
        e.completion->complete(true);
    }
    void on_event(echo_system& s, const ev::tick&) { s.ticked.set_value(); }
};

// The end of the machine. It declares no reaction to a further stop, which is why a second one
// fails.
class stopped : public sf::state<echo_system> {
public:
    stopped(echo_system& s, const ev::stop& e) : state(s, "stopped", e)
    {
        // The final event is set before the sender is released, so a sender that goes on to wait
        // for the final state finds it reached.
        s.final_event().set();
        e.completion->complete(true);
    }
};

using echo_service = sf::basic_service<echo_system, running>;

// The same echo over callbacks that only the machine's thread signals.
class light_echo_system : public sf::light_system {
public:
    explicit light_echo_system(smx::event_queue& queue) : light_system(queue, "light echo", "light echo") {}
};

class light_running : public sf::state<light_echo_system> {
    using base = sf::state<light_echo_system>;

public:
    using reactions = base::reactions::add<ev::emit, ev::hold>;
    using base::on_event;

    explicit light_running(light_echo_system& s) : base(s, "running") {}
    void on_event(light_echo_system&, const ev::hold& e) { e.until.wait(); }
    void on_event(light_echo_system& s, const ev::emit& e)
    {
        s.signal(e.code, nullptr);
        e.completion->complete(true);
    }
};

using light_echo_service = sf::basic_service<light_echo_system, light_running>;

// What the callbacks saw: (code, user) in call order.
struct calls {
    // Needed because the callbacks may run on the machine's thread while the test reads on its
    // own.
    std::mutex lock;
    std::vector<std::pair<int, std::string>> seen;

    static void record(int code, void*, void* user)
    {
        // The user pointer carries both the record to write to and the tag that tells the
        // callbacks apart, so the pair must live as long as the registration.
        auto* tag = static_cast<std::pair<calls*, std::string>*>(user);
        std::lock_guard guard(tag->first->lock);
        tag->first->seen.emplace_back(code, tag->second);
    }
    std::vector<std::pair<int, std::string>> take()
    {
        std::lock_guard guard(lock);
        // Moving into the return value leaves the member empty, so each take() gives just the
        // calls since the one before. The lock is held until the return value is built.
        return std::move(seen);
    }
};

bool emit(sf::service& s, int code, smx::priority where = smx::priority::normal)
{
    return sf::fire_and_wait(s, ev::emit{code, nullptr}, where);
}

// Each case runs with the service on its own thread (priority 1) and pumped by the caller (0).
class Service : public ::testing::TestWithParam<int> {
protected:
    echo_service service{GetParam()};
    calls record;
    std::pair<calls*, std::string> first{&record, "first"};
    std::pair<calls*, std::string> second{&record, "second"};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(ThreadedAndPumped, Service, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "OwnThread" : "Pumped"; });

TEST_P(Service, CallbacksRegisterAheadOfLaterPostsAndAreCalledInOrder)
{
    EXPECT_EQ(GetParam() != 0, service.has_thread());
    auto* a = sf::register_callback(service, &calls::record, &first);
    auto* b = sf::register_callback(service, &calls::record, &second);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // Called directly on the test's thread, without the queue, so both registrations must already
    // be in effect when register_callback returns, even on a service that nobody has pumped yet.
    service.get_system().signal(6, nullptr); // as another thread of the service may, at once
    // High priority must not overtake the registrations either: both callbacks get the 7, in the
    // order in which they were added.
    ASSERT_TRUE(emit(service, 7, smx::priority::high));
    EXPECT_THAT(record.take(), ElementsAre(std::pair{6, std::string("first")}, std::pair{6, std::string("second")},
                                           std::pair{7, std::string("first")}, std::pair{7, std::string("second")}));

    ASSERT_TRUE(sf::unregister_callback(service, a));
    ASSERT_TRUE(emit(service, 8));
    EXPECT_THAT(record.take(), ElementsAre(std::pair{8, std::string("second")}));

    EXPECT_TRUE(sf::unregister_callback(service, a)) << "an unknown handle changes nothing and completes";

    auto* c = sf::register_callback(service, &calls::record, &first);
    ASSERT_TRUE(sf::unregister_callback(service, c)) << "removed before its registration ran, it stays removed";
    ASSERT_TRUE(emit(service, 9));
    EXPECT_THAT(record.take(), ElementsAre(std::pair{9, std::string("second")}));
}

TEST_P(Service, StopReachesTheFinalStateAndLaterRequestsFail)
{
    EXPECT_TRUE(sf::fire_and_wait(service, ev::stop{}));
    EXPECT_TRUE(service.wait_final(&service.get_system(), 50));
    // An event that the current state does not take gives false instead of leaving the sender
    // waiting.
    EXPECT_FALSE(sf::fire_and_wait(service, ev::stop{})) << "no state takes a second stop";

    // From here on the queue takes no more work, so a registration has to report failure through a
    // null handle.
    service.get_queue().exit();
    EXPECT_EQ(nullptr, sf::register_callback(service, &calls::record, &first)) << "an ended machine fails requests";
}

// Callbacks that only the machine signals are added by the machine, ahead of what is posted
// after the registration, high priority included.
TEST(ThreadedService, ARegistrationTheMachineMakesRunsAheadOfLaterPosts)
{
    // Needs its own thread: the machine has to be held in one event while the test goes on posting
    // others.
    light_echo_service service(1);
    calls record;
    std::pair<calls*, std::string> first{&record, "first"};
    // Declared after the service and so destroyed before it. If an assertion returns early, the
    // abandoned promise makes the future ready and the held machine can end.
    std::promise<void> release;
    service.get_queue().post(ev::hold{release.get_future().share()});
    // Returns a handle although the machine is still held, so the registration itself can only be
    // waiting in the queue.
    ASSERT_NE(nullptr, sf::register_callback(service, &calls::record, &first));
    const auto emitted = std::make_shared<sf::complete_event>();
    // Posted directly, because emit() would wait for a machine that is not released until the next
    // line. If this high priority event overtook the registration, the 7 would reach no callback
    // and the record would be empty.
    service.get_queue().post(ev::emit{7, emitted}, smx::priority::high);
    release.set_value();
    ASSERT_TRUE(emitted->wait(service, -1));
    EXPECT_THAT(record.take(), ElementsAre(std::pair{7, std::string("first")}));
}

TEST(PumpedService, WaitForTheFinalStateGivesUpAfterItsTime)
{
    echo_service service(0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(service.wait_final(&service.get_system(), 50));
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, 50ms);
    // A generous limit that only catches a wait that does not give up; a loaded machine may well
    // take longer than 50 ms.
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(emit(service, 1)) << "the wait pumped the machine, which is running";
}

// The wait runs the machine each time something is posted, not in slices of the interval
// clock: a manual clock that stands still does not hold up a stop posted from another thread
// once the wait has run what was queued.
TEST(PumpedService, WaitForTheFinalStateRunsWhatIsPostedMeanwhileUnderAStandingClock)
{
    sys::scoped_manual_clock clock;
    echo_service service(0);
    const auto first = std::make_shared<sf::complete_event>();
    service.get_queue().post(ev::emit{1, first});
    // Taken before the wait starts, so that only later readings count. If it is 3, the test goes
    // on once the count has passed 4, at the wait's second reading.
    const unsigned long seen = clock.readings();
    auto waited = std::async(std::launch::async, [&] { return service.wait_final(&service.get_system(), -1); });
    // Its second reading of the clock comes after the wait ran the queued request.
    ASSERT_TRUE(orvcl_test::read_since(clock, seen + 1));
    EXPECT_TRUE(first->completed());

    const auto stop = std::make_shared<sf::complete_event>();
    service.get_queue().post(ev::stop{stop});
    // Measured in real time, as the manual clock stands still. A wait that slept in slices of that
    // clock would still be asleep after these five seconds.
    const bool ended = waited.wait_for(5s) == std::future_status::ready;
    if (!ended)
        clock.advance(1h); // frees a wait that reads the clock
    EXPECT_TRUE(ended);
    EXPECT_TRUE(waited.get());
    EXPECT_TRUE(stop->completed());
}

TEST(LockedCallbackList, ACallbackMayNotChangeItsOwnList)
{
    // Holds the list and the results together, so that the single user pointer reaches both.
    struct probe {
        callback_list list;
        std::vector<std::string> refused;
    } p;
    p.list.add([](int, void*, void* user) {
        auto& self = *static_cast<probe*>(user);
        // Catches each refusal inside the callback, so one signal tries all three changes and the
        // refusals are recorded in the order of the attempts.
        const auto attempt = [&](auto&& change) {
            try {
                change();
            } catch (const orvcl::exception& e) {
                self.refused.push_back(e.what());
            }
        };
        attempt([&] { self.list.add(nullptr, nullptr); });
        attempt([&] { self.list.remove(nullptr); });
        attempt([&] { self.list.clear(); });
    }, &p);
    p.list.signal(0, nullptr);
    EXPECT_THAT(p.refused, ElementsAre("add() side effect", "remove() side effect", "clear() side effect"));
    // The null callback does no harm here, as no signal follows.
    EXPECT_NO_THROW(p.list.add(nullptr, nullptr)) << "outside a signal the list changes freely";
}

TEST(UnlockedCallbackList, ACallbackRemovedDuringASignalIsNotCalledAfterwards)
{
    struct probe {
        st_callback_list list;
        tag_service_callback_handle second = nullptr;
        std::vector<int> called;
    } p;
    // Reads the second handle only when the signal runs, by which time the registration below has
    // stored it.
    p.list.add([](int, void*, void* user) {
        auto& self = *static_cast<probe*>(user);
        self.called.push_back(1);
        self.list.remove(self.second); // its owner may free the user pointer from here on
    }, &p);
    p.second = p.list.add([](int, void*, void* user) { static_cast<probe*>(user)->called.push_back(2); }, &p);
    // Both callbacks are in the list when the signal starts; the first removes the second before
    // its turn, so only 1 is recorded.
    p.list.signal(0, nullptr);
    EXPECT_THAT(p.called, ElementsAre(1));
}

TEST(EventTimer, PostsItsEventOnceTheIntervalClockPassesTheDelay)
{
    echo_service service(1);
    auto ticked = service.get_system().ticked.get_future();
    {
        // Declared before the timer, so the timer is gone before the real clock returns.
        sys::scoped_manual_clock clock;
        sf::event_timer<ev::tick> timer(service.get_queue(), ev::tick{}, 60000);
        // The delay must count from a reading made before the clock moves. Were it taken after the
        // first advance, the timer would be due at 119999 ms, and the final step to 60000 would
        // not reach it.
        ASSERT_TRUE(orvcl_test::read_since(clock, 0));
        clock.advance(59999ms);
        // The clock stands 1 ms short of the delay, so no amount of real time may bring the tick;
        // 30 ms are given to show it.
        EXPECT_EQ(std::future_status::timeout, ticked.wait_for(30ms));
        // Brings the clock to exactly 60000 ms: a due time equal to the current time counts as
        // reached.
        clock.advance(1ms);
        ASSERT_TRUE(orvcl_test::ready(ticked));
    }
}

TEST(EventTimer, DestroyedBeforeItsDelayPostsNothing)
{
    // A bare queue without a machine: nothing takes events out, so one posted by the timer would
    // still be there at the check.
    smx::event_queue queue;
    {
        sf::event_timer<ev::tick> timer(queue, ev::tick{}, 60000);
    }
    EXPECT_TRUE(queue.is_empty());
}
