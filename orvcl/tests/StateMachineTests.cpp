/*
 * Runs a small machine of journal-writing states through the event queue and checks the exact
 * order of what they wrote. A test posts events, calls transit to run them on its own thread, and
 * compares the lines taken from the journal. A state's constructor is its entry action and its
 * destructor its exit action, so the journal also shows when states are built and destroyed. The
 * threaded variant runs the same start state from proc on another thread until the queue is told
 * to exit. Log text and completion objects show what happened to events that no state handled.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvcl/sf/complete_event.h"
#include "orvcl/smx/event_queue.h"
#include "orvcl/smx/state_machine.h"
#include "orvcl/sys/thread.h"
#include "orvcl/tests/TestSupport.h"

using namespace orvcl;
using ::testing::ElementsAre;

namespace {

// A machine with two states and a state whose entry action throws. Every action writes to
// the system's journal.
struct journal {
    std::vector<std::string> lines;
    // Set only by the threaded test. A promise accepts one value, so no more than one ping may
    // reach the start state while this is set.
    std::promise<void>* on_ping = nullptr;
};

namespace ev {
struct ping {
    // The number by which an event is known once its type is gone: the log's "unexpected event: 6"
    // and the catch-all's "sink takes 3" both show it.
    static constexpr int id = 2;
    static constexpr const char* name = "ping";
    int n = 0;
};
struct go {
    static constexpr int id = 3;
    static constexpr const char* name = "go";
};
struct both { // the start state reacts to it and transits on it
    static constexpr int id = 4;
    static constexpr const char* name = "both";
};
struct boom {
    static constexpr int id = 5;
    static constexpr const char* name = "boom";
};
struct request { // no state handles it
    static constexpr int id = 6;
    static constexpr const char* name = "request";
    // Shared with the test, which can still ask for the outcome after the queue has dropped the
    // event.
    std::shared_ptr<sf::complete_event> completion;
};
struct back {
    static constexpr int id = 7;
    static constexpr const char* name = "back";
};
struct fail {
    static constexpr int id = 8;
    static constexpr const char* name = "fail";
};
struct drain { // into the state that takes every event
    static constexpr int id = 9;
    static constexpr const char* name = "drain";
};
} // namespace ev

class journal_state : public smx::state {
protected:
    // Entry without an event, as for the start state. The journal's address goes to the base and
    // is what the log prints as system=[...].
    journal_state(journal& j, const char* name) : smx::state("test", "test", name, &j), journal_(j)
    {
        note(std::string("enter ") + name);
    }
    template <class E>
    journal_state(journal& j, const char* name, const E&) : smx::state("test", "test", name, &j, E::name), journal_(j)
    {
        note(std::string("enter ") + name + " on " + E::name);
    }
    // Also runs when a derived constructor throws, because this base is complete by then; that is
    // where "exit broken" comes from.
    ~journal_state() override { note(std::string("exit ") + name()); }

    void note(std::string line) { journal_.lines.push_back(std::move(line)); }

private:
    journal& journal_;
};

// Declared ahead because the start state names them as transition targets before they are defined.
class second;
class broken;
class sink;

class start : public journal_state {
public:
    using reactions = smx::reactions<ev::ping, ev::both, ev::boom>;
    using transitions = smx::transitions<smx::transition<ev::go, second>, smx::transition<ev::both, second>,
                                         smx::transition<ev::fail, broken>,
                                         smx::transition<ev::drain, sink>>;

    explicit start(journal& j) : journal_state(j, "start") {}
    // Entry by a transition back, which the journal tells apart from a plain start: "enter start
    // on back" against "enter start".
    start(journal& j, const ev::back& e) : journal_state(j, "start", e) {}

    void on_event(journal& j, const ev::ping& e)
    {
        note("start ping " + std::to_string(e.n));
        if (j.on_ping)
            j.on_ping->set_value();
    }
    void on_event(journal&, const ev::both&) { note("start reacts to both"); }
    void on_event(journal&, const ev::boom&) { throw std::runtime_error("boom"); }
};

class second : public journal_state {
public:
    using reactions = smx::reactions<ev::ping>;
    using transitions = smx::transitions<smx::transition<ev::back, start>>;

    // A template because two different events, go and both, lead here; the entry line names the
    // one that did.
    template <class E>
    second(journal& j, const E& e) : journal_state(j, "second", e) {}

    void on_event(journal&, const ev::ping& e) { note("second ping " + std::to_string(e.n)); }
};

class broken : public journal_state {
public:
    // The base has already written "enter broken on fail" when this throws, so the journal shows
    // an entry and an exit for a state that never came to life.
    broken(journal& j, const ev::fail& e) : journal_state(j, "broken", e) { throw std::runtime_error("entry failed"); }
};

// Takes every event it has no other reaction or transition for.
class sink : public journal_state {
public:
    using reactions = smx::reactions<smx::any_event, ev::ping>;
    using transitions = smx::transitions<smx::transition<ev::back, start>>;

    sink(journal& j, const ev::drain& e) : journal_state(j, "sink", e) {}

    void on_event(journal&, const ev::ping& e) { note("sink ping " + std::to_string(e.n)); }
    // Has only the event's id to work with. A ping does not come here, since it has a reaction of
    // its own above.
    void on_event(journal&, const smx::any_event& e) { note("sink takes " + std::to_string(e.id)); }
};

using machine = smx::state_machine<journal, start>;
using threaded_machine = smx::state_machine_th<journal, start>;

class StateMachine : public ::testing::Test {
protected:
    // Writes "enter start" to the journal, which is why most tests begin by calling take() and
    // dropping the result.
    StateMachine() { m.enter_start_state(); }

    std::vector<std::string> take()
    {
        auto lines = std::move(j.lines);
        // A moved-from vector is valid but its content is unspecified, so it is emptied before the
        // next lines are added.
        j.lines.clear();
        return lines;
    }

    orvcl_test::CapturedLog log;
    journal j;
    smx::event_queue queue;
    // Declared after the journal and the queue it is built from: members are destroyed in reverse
    // order, so the journal is still there for the exit line of the last state.
    machine m{j, queue};
};

std::string address_of(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

} // namespace

TEST_F(StateMachine, NormalPostsRunInOrderAndHighPriorityPostsJumpAhead)
{
    take();
    for (int n : {1, 2, 3})
        queue.post(ev::ping{n});
    queue.post(ev::ping{10}, smx::priority::high);
    queue.post(ev::ping{11}, smx::priority::high);
    EXPECT_TRUE(m.transit());
    // Each high-priority post goes ahead of earlier high ones, so 10 then 11 run as 11, 10; normal
    // posts keep their order behind them.
    EXPECT_THAT(take(), ElementsAre("start ping 11", "start ping 10", "start ping 1", "start ping 2", "start ping 3"));
    EXPECT_TRUE(queue.is_empty());
}

TEST_F(StateMachine, FirstPostsRunAheadOfAllInTheOrderPosted)
{
    take();
    queue.post(ev::ping{1});
    queue.post(ev::ping{10}, smx::priority::high);
    queue.post(ev::ping{20}, smx::priority::first);
    queue.post(ev::ping{11}, smx::priority::high);
    queue.post(ev::ping{21}, smx::priority::first);
    EXPECT_TRUE(m.transit());
    // The three priorities order differently: first keeps posting order (20, 21), high reverses it
    // (11, 10), and the normal ping 1 comes last.
    EXPECT_THAT(take(), ElementsAre("start ping 20", "start ping 21", "start ping 11", "start ping 10", "start ping 1"));
    queue.post(ev::ping{2});
    queue.post(ev::ping{12}, smx::priority::high);
    EXPECT_TRUE(m.transit());
    EXPECT_THAT(take(), ElementsAre("start ping 12", "start ping 2")) << "a drained first lane takes no place";
}

TEST_F(StateMachine, UnexpectedEventIsLoggedDroppedAndItsRequestFails)
{
    take();
    auto completion = std::make_shared<sf::complete_event>();
    queue.post(ev::request{completion});
    queue.post(ev::ping{1});
    EXPECT_TRUE(m.transit());
    EXPECT_THAT(take(), ElementsAre("start ping 1")) << "the machine stays in its state";
    EXPECT_TRUE(log.contains("unexpected event: 6"));
    EXPECT_TRUE(completion->completed());
    EXPECT_FALSE(completion->result());
}

TEST_F(StateMachine, TransitionTakesPrecedenceAndExitComesBeforeEntry)
{
    take();
    queue.post(ev::both{});
    queue.post(ev::ping{1});
    queue.post(ev::back{});
    EXPECT_TRUE(m.transit());
    // The start state also has a reaction to this event, yet "start reacts to both" is absent: the
    // transition ran in its place.
    EXPECT_THAT(take(), ElementsAre("exit start", "enter second on both", "second ping 1", "exit second",
                                    "enter start on back"));

    const std::string text = log.text();
    const auto exited = text.find("exited [state::start], system=[" + address_of(&j) + "]");
    const auto entered = text.find(">> transition [event::both] -> [state::second], system=[" + address_of(&j) + "]");
    ASSERT_NE(std::string::npos, exited);
    ASSERT_NE(std::string::npos, entered);
    EXPECT_LT(exited, entered);
    // The start state was entered without an event, so its line has no event part before the
    // state's name.
    EXPECT_TRUE(log.contains(">> transition [state::start], system=[" + address_of(&j) + "]"));
}

TEST_F(StateMachine, AfterExitQueuedEventsDoNotRunAndRequestsFail)
{
    take();
    queue.post(ev::ping{1});
    auto queued = std::make_shared<sf::complete_event>();
    queue.post(ev::request{queued});
    queue.exit();
    EXPECT_FALSE(m.transit());
    EXPECT_TRUE(take().empty());

    auto late = std::make_shared<sf::complete_event>();
    queue.post(ev::request{late});
    EXPECT_TRUE(late->completed()) << "a closed queue fails a request at once";
    EXPECT_FALSE(late->result());
    // Exit alone does not settle what was already queued; a waiter on such a request is released
    // only by clear() below.
    EXPECT_FALSE(queued->completed());
    queue.clear();
    EXPECT_TRUE(queued->completed());
    EXPECT_FALSE(queued->result());
}

TEST_F(StateMachine, ReactionThatThrowsIsLoggedAndPassedToThePump)
{
    queue.post(ev::boom{});
    queue.post(ev::ping{1});
    // The failed event is used up but the ping behind it stays queued, so the next transit runs
    // the ping alone.
    EXPECT_THROW(m.transit(), std::runtime_error);
    EXPECT_TRUE(log.contains("transition failed, system=[" + address_of(&j) + "]: boom"));
    take();
    EXPECT_TRUE(m.transit());
    EXPECT_THAT(take(), ElementsAre("start ping 1"));
}

TEST_F(StateMachine, EntryActionThatThrowsLeavesTheMachineInItsStartState)
{
    take();
    queue.post(ev::fail{});
    EXPECT_THROW(m.transit(), std::runtime_error);
    EXPECT_TRUE(m.has_state());
    queue.post(ev::ping{1});
    EXPECT_TRUE(m.transit());
    // The old state is gone before the new one is built, so there is nothing to return to when
    // entry fails; the machine builds a fresh start state, entered without an event.
    EXPECT_THAT(take(), ElementsAre("exit start", "enter broken on fail", "exit broken", "enter start", "start ping 1"));
}

TEST(ThreadedStateMachine, GoesOnAfterAFailedEventAndLeavesItsStateAtExit)
{
    orvcl_test::CapturedLog log;
    journal j;
    std::promise<void> pinged;
    // Set before the thread starts, because the start state reads this pointer there without a
    // lock.
    j.on_ping = &pinged;
    smx::event_queue queue;
    threaded_machine m(j, queue);
    auto ping_seen = pinged.get_future();
    {
        sys::thread_functor runner([&] { m.proc(); });
        queue.post(ev::boom{});
        queue.post(ev::ping{1});
        const bool pinged_in_time = orvcl_test::ready(ping_seen);
        queue.exit(); // before any assertion, so that a failure ends the machine's thread too
        ASSERT_TRUE(pinged_in_time);
    }
    EXPECT_TRUE(log.contains("transition failed"));
    // The lines are read without a lock only because the runner's destructor, at the end of the
    // block above, has waited for the thread. The last line shows that the state is left when proc
    // ends.
    EXPECT_THAT(j.lines, ElementsAre("enter start", "start ping 1", "exit start"));
}

TEST_F(StateMachine, CatchAllReactionTakesWhatNothingElseDoesWithoutAnUnexpectedLine)
{
    auto completion = std::make_shared<sf::complete_event>();
    queue.post(ev::drain{});
    queue.post(ev::ping{4});
    queue.post(ev::go{});
    queue.post(ev::boom{});
    queue.post(ev::request{completion});
    queue.post(ev::back{});
    // Nothing posted above has run yet, so this drops only the "enter start" line.
    take();
    EXPECT_TRUE(m.transit());
    const std::string request = "sink takes " + std::to_string(ev::request::id);
    EXPECT_THAT(take(), ElementsAre("exit start", "enter sink on drain", "sink ping 4", "sink takes 3", "sink takes 5",
                                    request, "exit sink", "enter start on back"));
    EXPECT_FALSE(log.contains("unexpected event"));
    EXPECT_TRUE(completion->completed()) << "its waiter returns";
    EXPECT_FALSE(completion->result());
}
