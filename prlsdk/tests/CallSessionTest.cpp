// The call session service over a fake signalling service: every transition of the call's
// machine as a table of (state, event) -> (state, actions), the timers on the manual clock, the
// session timer of either side, and the C interface.
#include "prlsdk/tests/CallSessionFixture.h"

#include <functional>
#include <future>

namespace {

using namespace call_session_test;
using Step = std::function<void(CallSession&)>;
using Strings = std::vector<std::string>;

// Drives one call through the C interface and through notifications handed straight to the
// protocol callback, then compares the name of the state reached with the ordered list of verbs
// and codes. The path helpers build on one another, so a longer path replays the shorter ones on a
// newly opened service. Requests and notifications are queued for the machine's thread, which is
// why the tests settle before they read the state or take the actions. A timer test also settles
// before it moves the manual clock, so that the timer it measures has been started. A test that
// runs several calls in turn closes one before it opens the next, as opening overwrites the
// session pointer.
class CallSessionMachine : public CallSession {
public:
    // Paths into the states, each from a fresh service.
    void to_init_out()
    {
        open(ST_SESSION_DIR_OUTGOING);
        start();
    }
    // The assertion covers the queuing of the request: the verb runs later on the call's thread.
    // When it fails it returns from this helper alone, and the calling test goes on.
    void to_inviting()
    {
        to_init_out();
        const auto media = no_media();
        ASSERT_TRUE(st_session_make_outgoing(session, &media));
    }
    // Settled: the acknowledgement that the answer posts comes before anything else.
    void to_connected()
    {
        to_inviting();
        notify_mid(ST_PROTOCOL_SESSION_CONNECTED);
        settle();
    }
    // The machine rests in state_in_presenting once started, because nothing here rings, accepts
    // or rejects for the client.
    void to_presenting() { open(ST_SESSION_DIR_INCOMING), start(); }
    // Stops short of the peer's ACK: the accept is queued and the call stays in
    // state_in_connecting until a test sends ST_PROTOCOL_SESSION_ACKNOWLEDGE, a cancel, a release
    // or lets the timer run out.
    void to_in_connecting()
    {
        to_presenting();
        const auto media = no_media();
        ASSERT_TRUE(st_session_accept_incoming(session, &media));
    }
    // Leaves our update unanswered, since the fake records "reinvite" and sends nothing back. The
    // caller must settle before it relies on the new state.
    void to_local_updating()
    {
        to_connected();
        const auto media = no_media();
        st_session_update_media(session, &media);
    }
    // The peer's update is left without the client's answer, so a test can accept it, reject it or
    // have the peer cancel it.
    void to_remote_updating()
    {
        to_connected();
        notify_mid(ST_PROTOCOL_SESSION_UPDATE);
    }
    // The fake never confirms a teardown by itself, so the call waits in state_release_cleanup
    // until the test sends ST_PROTOCOL_SESSION_TERMINATE_OK or the five-second timer expires.
    void to_release_cleanup()
    {
        to_connected();
        st_session_terminate(session);
    }
    // Holds the machine's thread inside an allocation request, so that what comes next queues
    // up behind it; true once it is held there.
    bool hold_machine()
    {
        // The hold has to be in place before the request is posted, or the request could pass
        // through the verb without stopping.
        fake.allocations().hold();
        // With no header the fake takes this for a real allocation request and holds it. A barrier
        // has exactly one header and skips the hold, but it still queues behind a held request, so
        // settle() can't finish until the machine is let go.
        const tag_orvane_custom_data none{};
        st_session_get_allocation_info(session, &none);
        return fake.allocations().wait_inside(1);
    }
};

// One transition: the path leads into the starting state, the trigger is the single event under
// test, and the last two fields are what must follow. The names of the starting state and the
// event are labels for the failure trace and aren't compared with anything.
struct Row {
    const char* from;
    std::function<void(CallSessionMachine&)> path;
    const char* event;
    std::function<void(CallSessionMachine&)> trigger;
    const char* to;
    // Compared whole and in order, with the barriers left out. An empty list therefore demands
    // that the event caused no verb and no code at all, which is how the ignored events are
    // checked.
    Strings actions;
};

// At namespace scope, so that the lambdas in the tables can use it without a capture. The helpers
// above declare a local of the same name instead.
const st_session_media_params media{};

// Runs each row on a service of its own, so a row depends on its path and on nothing that an
// earlier row did.
TEST_F(CallSessionMachine, TransitionsAndTheirActions)
{
    using M = CallSessionMachine;
    // The inner lambda copies the code and the value: it runs long after this one has returned,
    // when references to its parameters would dangle. The value stays 0 for notifications where it
    // doesn't matter, and carries the status for an allocation failure, such as 408.
    auto v = [](int code, int32_t value = 0) { return [=](M& m) { m.notify(code, value); }; };
    auto mid = [](int code) { return [code](M& m) { m.notify_mid(code); }; };
    // The reason and the status travel separately. A connect failure given as (4, 486) sets reason
    // 4 and status 486 in the record, and both come back in the release report of the next test.
    auto fail = [](int code, int32_t reason, int32_t status) {
        return [=](M& m) { m.notify_fail(code, reason, status); };
    };
    auto custom = [](int code) { return [code](M& m) { m.notify_custom(code); }; };
    auto terminate = [](M& m) { st_session_terminate(m.session); };
    // Posted straight to the queue at high priority, not through st_session_stop, which would wait
    // for the machine to end before the row could look at it.
    auto stop = [](M& m) { m.post_stop(); };
    // Turns a path helper into the callable a row holds, by binding the member pointer to
    // whichever fixture the row is run on.
    auto path = [](void (M::*to)()) { return [to](M& m) { (m.*to)(); }; };
    // Opened but not started. The barriers of settle() are still answered in this state, so the
    // idle rows can run through the same loop as the others.
    auto idle = [](M& m) { m.open(ST_SESSION_DIR_OUTGOING); };
    auto init = path(&M::to_init_out);
    auto inviting = path(&M::to_inviting);
    auto connected = path(&M::to_connected);
    auto presenting = path(&M::to_presenting);
    auto in_connecting = path(&M::to_in_connecting);
    // A hang-up before the ACK sends no teardown yet: the call moves to
    // state_in_connecting_release and waits. The ACK, or a second hang-up, then sends it, as the
    // rows for this state show.
    auto in_connecting_release = [](M& m) {
        m.to_in_connecting();
        st_session_terminate(m.session);
    };
    auto local_updating = path(&M::to_local_updating);
    auto remote_updating = path(&M::to_remote_updating);
    // Accepting doesn't change the name of the state, yet it changes what may follow: the peer's
    // ACK now ends the update with code 21, and a further update from the peer is refused with
    // 491. Hence a path of its own beside the unanswered update.
    auto remote_update_accepted = [](M& m) {
        m.to_remote_updating();
        st_session_accept_update(m.session, &media);
    };
    auto cleanup = path(&M::to_release_cleanup);
    // The stop doesn't end the cleanup here, but it silences it: the same confirmation that gives
    // "code 8 (2,0)" after a plain hang-up gives no report after a stop.
    auto stopped_cleanup = [](M& m) {
        m.to_release_cleanup();
        m.post_stop();
    };
    // Ends by a confirmed hang-up. The machine's thread still takes requests afterwards, which the
    // allocation row relies on, as do the barriers.
    auto final_state = [](M& m) {
        m.to_release_cleanup();
        m.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    };

    // The rows that enter state_release_cleanup list the teardown but no code 8, because the
    // release is reported when the teardown is confirmed and these rows stop before that. Client
    // reasons are mapped to statuses on the way out: rejecting with 5 sends 603, with 9 sends 480,
    // and refusing an update with 2 sends 415. An allocation failure is reported with a flag
    // before its status, so 408 gives "code 1 (0,408)" and 403 gives "code 1 (1,403)".
    const Row rows[] = {
        {"idle", idle, "stop", stop, "state_final", {}},
        {"idle", idle, "start", [](M& m) { st_session_start(m.session); }, "state_init", {}},
        {"init", init, "terminate", terminate, "state_release_cleanup", {"terminate"}},
        {"init", init, "make_outgoing", [](M& m) { st_session_make_outgoing(m.session, &media); }, "state_out_inviting",
         {"invite"}},
        {"out_inviting", inviting, "trying", v(ST_PROTOCOL_SESSION_TRYING), "state_out_inviting", {"code 2"}},
        {"out_inviting", inviting, "ringing", mid(ST_PROTOCOL_SESSION_RINGING), "state_out_inviting", {"code 3"}},
        {"out_inviting", inviting, "progress", mid(ST_PROTOCOL_SESSION_PROGRESS), "state_out_inviting", {"code 4"}},
        {"out_inviting", inviting, "challenge", custom(ST_PROTOCOL_SESSION_AUTHENTICATING), "state_out_inviting",
         {"code 5"}},
        {"out_inviting", inviting, "auth_response",
         [](M& m) { st_session_outgoing_auth_response(m.session, &media); }, "state_out_inviting", {"invite_auth"}},
        {"out_inviting", inviting, "connected", mid(ST_PROTOCOL_SESSION_CONNECTED), "state_connected",
         {"code 6", "ack"}},
        {"out_inviting", inviting, "connect_fail", fail(ST_PROTOCOL_SESSION_CONNECT_FAIL, 4, 486),
         "state_release_cleanup", {"terminate"}},
        {"out_inviting", inviting, "terminate", terminate, "state_release_cleanup", {"terminate"}},
        {"out_inviting", inviting, "stop", stop, "state_release_cleanup", {"terminate"}},
        {"out_inviting", inviting, "remote_update", mid(ST_PROTOCOL_SESSION_UPDATE), "state_out_inviting", {}},
        {"in_presenting", presenting, "ring", [](M& m) { st_session_ring_incoming(m.session, &media); },
         "state_in_presenting", {"alert 180"}},
        {"in_presenting", presenting, "progress", [](M& m) { st_session_incoming_progress(m.session, &media); },
         "state_in_presenting", {"alert 183"}},
        {"in_presenting", presenting, "accept", [](M& m) { st_session_accept_incoming(m.session, &media); },
         "state_in_connecting", {"accept"}},
        {"in_presenting", presenting, "reject 5", [](M& m) { st_session_reject_incoming(m.session, 5); },
         "state_release_cleanup", {"reject 603"}},
        {"in_presenting", presenting, "reject 9", [](M& m) { st_session_reject_incoming(m.session, 9); },
         "state_release_cleanup", {"reject 480"}},
        {"in_presenting", presenting, "cancel", v(ST_PROTOCOL_SESSION_CANCEL), "state_release_cleanup", {"terminate"}},
        {"in_presenting", presenting, "terminate", terminate, "state_release_cleanup", {"terminate"}},
        {"in_presenting", presenting, "remote_release", custom(ST_PROTOCOL_SESSION_TERMINATE), "state_release_cleanup",
         {"terminate"}},
        {"in_presenting", presenting, "update_ok", mid(ST_PROTOCOL_SESSION_UPDATE_OK), "state_in_presenting", {}},
        {"in_connecting", in_connecting, "ack", v(ST_PROTOCOL_SESSION_ACKNOWLEDGE), "state_connected", {"code 7"}},
        {"in_connecting", in_connecting, "terminate", terminate, "state_in_connecting_release", {}},
        {"in_connecting", in_connecting, "cancel", v(ST_PROTOCOL_SESSION_CANCEL), "state_release_cleanup",
         {"terminate"}},
        {"in_connecting", in_connecting, "remote_release", custom(ST_PROTOCOL_SESSION_TERMINATE),
         "state_release_cleanup", {"terminate"}},
        {"in_connecting_release", in_connecting_release, "ack", v(ST_PROTOCOL_SESSION_ACKNOWLEDGE),
         "state_release_cleanup", {"terminate"}},
        {"in_connecting_release", in_connecting_release, "terminate", terminate, "state_release_cleanup",
         {"terminate"}},
        {"connected", connected, "update_media", [](M& m) { st_session_update_media(m.session, &media); },
         "state_local_updating", {"reinvite"}},
        {"connected", connected, "remote_update", mid(ST_PROTOCOL_SESSION_UPDATE), "state_remote_updating",
         {"code 20"}},
        {"connected", connected, "remote_release", custom(ST_PROTOCOL_SESSION_TERMINATE), "state_release_cleanup",
         {"terminate"}},
        {"connected", connected, "terminate", terminate, "state_release_cleanup", {"terminate"}},
        {"connected", connected, "stop", stop, "state_release_cleanup", {"terminate"}},
        {"connected", connected, "connect_fail", fail(ST_PROTOCOL_SESSION_CONNECT_FAIL, 4, 500),
         "state_release_cleanup", {"terminate"}},
        {"connected", connected, "custom_msg", [](M& m) { st_session_send_custom_msg(m.session, nullptr, &m); },
         "state_connected", {"message"}},
        {"connected", connected, "custom_msg_ok", v(ST_PROTOCOL_SESSION_CUSTOM_MSG_OK), "state_connected",
         {"code 23"}},
        {"connected", connected, "custom_msg_fail", fail(ST_PROTOCOL_SESSION_CUSTOM_MSG_FAIL, 4, 500),
         "state_connected", {"code 24"}},
        {"connected", connected, "remote_custom_msg", custom(ST_PROTOCOL_SESSION_CUSTOM_MSG), "state_connected",
         {"code 25"}},
        {"connected", connected, "allocation_ok", custom(ST_PROTOCOL_ALLOCATION_OK), "state_connected", {"code 0"}},
        {"connected", connected, "allocation_fail 408", v(ST_PROTOCOL_ALLOCATION_FAIL, 408), "state_connected",
         {"code 1 (0,408)"}},
        {"connected", connected, "allocation_fail 403", v(ST_PROTOCOL_ALLOCATION_FAIL, 403), "state_connected",
         {"code 1 (1,403)"}},
        {"connected", connected, "timer_fail", fail(ST_PROTOCOL_SESSION_TIMER_FAIL, 3, 481), "state_release_cleanup",
         {"terminate"}},
        {"local_updating", local_updating, "trying", v(ST_PROTOCOL_SESSION_TRYING), "state_local_updating",
         {"code 15"}},
        {"local_updating", local_updating, "ringing", mid(ST_PROTOCOL_SESSION_RINGING), "state_local_updating",
         {"code 16"}},
        {"local_updating", local_updating, "progress", mid(ST_PROTOCOL_SESSION_PROGRESS), "state_local_updating",
         {"code 17"}},
        {"local_updating", local_updating, "challenge", custom(ST_PROTOCOL_SESSION_AUTHENTICATING),
         "state_local_updating", {"code 5"}},
        {"local_updating", local_updating, "auth_response",
         [](M& m) { st_session_outgoing_auth_response(m.session, &media); }, "state_local_updating", {"invite_auth"}},
        {"local_updating", local_updating, "remote_update", mid(ST_PROTOCOL_SESSION_UPDATE), "state_local_updating",
         {"reject_update 491"}},
        {"local_updating", local_updating, "update_ok", mid(ST_PROTOCOL_SESSION_UPDATE_OK), "state_connected",
         {"ack_update", "code 18"}},
        {"local_updating", local_updating, "update_fail", fail(ST_PROTOCOL_SESSION_UPDATE_FAIL, 5, 488),
         "state_connected", {"code 19 (9,488)"}},
        {"local_updating", local_updating, "terminate", terminate, "state_release_cleanup", {"terminate"}},
        {"remote_updating", remote_updating, "accept_update", [](M& m) { st_session_accept_update(m.session, &media); },
         "state_remote_updating", {"accept_update"}},
        {"remote_updating", remote_update_accepted, "ack", v(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE),
         "state_connected", {"code 21"}},
        {"remote_updating", remote_updating, "reject_update 2", [](M& m) { st_session_reject_update(m.session, 2); },
         "state_connected", {"reject_update 415", "code 22 (5,0)"}},
        {"remote_updating", remote_updating, "update_media", [](M& m) { st_session_update_media(m.session, &media); },
         "state_remote_updating", {"code 19 (8,0)"}},
        {"remote_updating", remote_updating, "cancel", v(ST_PROTOCOL_SESSION_CANCEL), "state_connected",
         {"code 22 (5,0)"}},
        {"remote_updating", remote_update_accepted, "cancel", v(ST_PROTOCOL_SESSION_CANCEL), "state_connected",
         {"code 22 (5,0)"}},
        {"remote_updating", remote_update_accepted, "remote_update", mid(ST_PROTOCOL_SESSION_UPDATE),
         "state_remote_updating", {"reject_update 491"}},
        {"remote_updating", remote_updating, "remote_release", custom(ST_PROTOCOL_SESSION_TERMINATE),
         "state_release_cleanup", {"terminate"}},
        {"release_cleanup", cleanup, "terminate_ok", v(ST_PROTOCOL_SESSION_TERMINATE_OK), "state_final",
         {"code 8 (2,0)"}},
        {"release_cleanup", cleanup, "remote_update", mid(ST_PROTOCOL_SESSION_UPDATE), "state_release_cleanup", {}},
        {"release_cleanup", stopped_cleanup, "terminate_ok", v(ST_PROTOCOL_SESSION_TERMINATE_OK), "state_final", {}},
        {"final", final_state, "allocate", [](M& m) { st_session_get_allocation_info(m.session, nullptr); },
         "state_final", {"allocate"}},
        {"final", final_state, "stop", stop, "state_final", {}},
        {"final", final_state, "terminate", terminate, "state_final", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " + " + row.event);
        row.path(*this);
        // Lets the queued events of the path finish, so that the take after it discards their
        // actions. Without this pair a row for the connected state would also see "invite", "code
        // 6" and "ack".
        settle();
        actions.take();
        row.trigger(*this);
        settle();
        EXPECT_EQ(state(), row.to);
        EXPECT_EQ(actions.take(), row.actions);
        // Releases this row's service and empties the action list, since the next path opens a new
        // one into the same fixture.
        close();
    }
}

// Each case brings the call to its teardown in a different way, then confirms it and reads the
// release record. The first number is the reason and the second the code.
TEST_F(CallSessionMachine, ReleasesReportTheirReasonAndCode)
{
    struct Case {
        const char* what;
        std::function<void(CallSessionMachine&)> release;
        const char* reported;
    };
    // The code isn't filled for every reason. An error answer keeps its status, giving (4,486),
    // and a rejection with reason 0 reports the 486 it sent, but a refresh refused with 481 is
    // reported as (6,0).
    const Case cases[] = {
        {"peer hangs up", [](CallSessionMachine& m) { m.to_connected(), m.notify_custom(ST_PROTOCOL_SESSION_TERMINATE); },
         "code 8 (1,0)"},
        {"caller cancels", [](CallSessionMachine& m) { m.to_presenting(), m.notify(ST_PROTOCOL_SESSION_CANCEL); },
         "code 8 (3,0)"},
        {"call is rejected",
         [](CallSessionMachine& m) { m.to_presenting(), st_session_reject_incoming(m.session, 0); }, "code 8 (2,486)"},
        {"error answer",
         [](CallSessionMachine& m) { m.to_inviting(), m.notify_fail(ST_PROTOCOL_SESSION_CONNECT_FAIL, 4, 486); },
         "code 8 (4,486)"},
        {"refresh refused",
         [](CallSessionMachine& m) { m.to_connected(), m.notify_fail(ST_PROTOCOL_SESSION_TIMER_FAIL, 3, 481); },
         "code 8 (6,0)"},
        {"hang-up before the ACK, then the ACK",
         [](CallSessionMachine& m) {
             // The hang-up has to come before the ACK to pass through state_in_connecting_release.
             // The ACK then triggers the teardown, and the release still counts as the client's
             // own, with reason 2.
             m.to_in_connecting();
             st_session_terminate(m.session);
             m.notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
         },
         "code 8 (2,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.release(*this);
        settle();
        // Stands for the peer's answer to the teardown. Without it the call would stay in cleanup,
        // as the manual clock isn't moved and the five-second timer can't expire.
        notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        settle();
        EXPECT_EQ(state(), "state_final");
        // The list still holds the actions of the path, so just its last entry is compared. The
        // check for an empty list comes first because back() on an empty vector is undefined.
        const Strings done = actions.take();
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.back(), c.reported);
        close();
    }
}

TEST_F(CallSessionMachine, RefusedRequestsEndTheCallWithoutThePeer)
{
    // The invite is refused: a connect failure with reason 0; the teardown, refused as well,
    // confirms the release at once.
    fake.refuse({"invite", "terminate"});
    // Making the call still succeeds here: the refusal comes later, when the machine's thread
    // calls the verb and gets false.
    to_inviting();
    settle();
    EXPECT_EQ(state(), "state_final");
    // No confirmation is sent in this section. The refused teardown is enough to take the call to
    // its end, and the report has no status because no answer from the peer was involved.
    EXPECT_EQ(actions.take(), (Strings{"invite refused", "terminate refused", "code 8 (0,0)"}));
    close();

    // A refused rejection still ends the call.
    fake.refuse({"reject"});
    // The close before this emptied the set of refused verbs, so each section names its own. The
    // fake matches the first word of the action, so "reject" covers "reject 486" too.
    to_presenting();
    st_session_reject_incoming(session, 0);
    settle();
    EXPECT_EQ(state(), "state_final");
    EXPECT_EQ(actions.take(), (Strings{"reject 486 refused", "code 8 (2,486)"}));
    close();

    // A refused custom message comes back as its failure, with its context.
    fake.refuse({"message"});
    to_connected();
    settle();
    actions.take();
    int context = 0;
    st_session_send_custom_msg(session, nullptr, &context);
    settle();
    EXPECT_EQ(actions.take(), (Strings{"message refused", "code 24"}));
    // The context is handed back as the same pointer. Its address is what identifies the message;
    // the integer behind it is never read.
    EXPECT_EQ(last_context, &context);
}

// Stopping before any INVITE leaves neither a verb nor a code behind. st_session_stop returns once
// the machine has ended, so the state can be read without settling.
TEST_F(CallSessionMachine, StopEndsTheMachineWithoutAReport)
{
    to_init_out();
    EXPECT_EQ(st_session_stop(session), 1);
    EXPECT_EQ(state(), "state_final");
    EXPECT_EQ(actions.take(), Strings{});
}

// A stop that overtakes the end of a confirmed release (the machine has taken the peer's answer
// and queued the release's end behind a request that holds it) turns that end into the stop's:
// the stop's wait ends, and nothing is reported.
TEST_F(CallSessionMachine, AStopOvertakingTheEndOfAConfirmedReleaseEndsItsWait)
{
    // Once the first request is held, the queue behind it is the hang-up, its confirmation and a
    // second request. Letting one request go makes the machine work through the first two and stop
    // inside the second request, with the release's own end event queued behind that one.
    to_connected();
    actions.take();
    ASSERT_TRUE(hold_machine());
    st_session_terminate(session);
    notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    FakeProtocol::Hold& hold = fake.allocations();
    const tag_orvane_custom_data none{};
    // Posted while the first request is still held, so it is ahead of the end event, which the
    // machine queues later while it handles the confirmation. That gives the test a fixed point
    // between the confirmation and the end.
    st_session_get_allocation_info(session, &none);
    hold.let_one_go();
    ASSERT_TRUE(hold.wait_inside(2)) << "the second request is taken once the release is confirmed";
    EXPECT_EQ(state(), "state_release_complete");

    orvcl::sys::event& ended = st_session::service::from(session)->get_system().final_event();
    // High priority puts the stop ahead of the end event already waiting in the queue, which is
    // the overtaking this test is about. It has to be posted before the hold is released, or the
    // end could be handled first.
    post_stop();
    hold.release();
    // The wait has no limit of its own, so it runs on another thread and the test bounds it to two
    // seconds. The future's destructor waits for that thread, so if the stop failed to end the
    // wait the test would hang; the extra stop below prevents that.
    auto waited = std::async(std::launch::async, [&ended] { return ended.wait(-1); });
    const bool stopped = waited.wait_for(2s) == std::future_status::ready;
    if (!stopped)
        post_stop(); // a stop in the final state ends the wait
    EXPECT_TRUE(stopped);
    EXPECT_EQ(state(), "state_final");
    // The two allocations frame the teardown, and no code 8 follows although the peer had
    // confirmed the release.
    EXPECT_EQ(actions.take(), (Strings{"allocate", "terminate", "allocate"}));
}

// The machine stays in state_out_inviting through both challenges. Settling inside the loop has
// the code reported before the client answers it, which fixes the order of the list.
TEST_F(CallSessionMachine, ChallengeTwiceIsAnsweredTwice)
{
    to_inviting();
    for (int round = 0; round < 2; ++round) {
        notify_custom(ST_PROTOCOL_SESSION_AUTHENTICATING);
        settle();
        st_session_outgoing_auth_response(session, &media);
    }
    settle();
    EXPECT_EQ(actions.take(), (Strings{"invite", "code 5", "invite_auth", "code 5", "invite_auth"}));
    EXPECT_EQ(state(), "state_out_inviting");
}

// ---- timers on the manual clock

TEST_F(CallSessionMachine, UnansweredCallTimesOutAfterAMinuteAndEachRingStartsItAgain)
{
    // The limit is 60 s from the last ringing. At 50 s the ringing starts it again, so 59 s later,
    // 109 s after the INVITE, the call is still waiting; 2 s more make 61 s and the teardown is
    // sent.
    to_inviting();
    settle();
    advance(50s);
    notify_mid(ST_PROTOCOL_SESSION_RINGING);
    settle();
    advance(59s); // 109 s after the INVITE, 59 after the ringing
    settle();
    EXPECT_EQ(state(), "state_out_inviting");
    advance(2s);
    // Waits for the action because a timer posts its event from outside the test's thread. The
    // release is then reported with reason 5.
    ASSERT_TRUE(actions.wait_for("terminate", 1));
    notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    ASSERT_TRUE(actions.wait_for("code 8 (5,0)", 1));
}

// The header marks the call as one to a telephone and doubles the limit: the call is still
// inviting at 119 s, well past the ordinary minute, and is torn down by 121 s.
TEST_F(CallSessionMachine, TelephoneCallWaitsTwoMinutesForTheAnswer)
{
    to_init_out();
    std::string name = "Orv-PSTN-Info", value = "pstn=yes";
    tag_orvane_extension_data header{{static_cast<uint32_t>(name.size()), name.data()},
                                     {static_cast<uint32_t>(value.size()), value.data()}};
    st_session_media_params params{};
    params.custom.headers = {1, &header};
    st_session_make_outgoing(session, &params);
    settle();
    advance(119s);
    settle();
    EXPECT_EQ(state(), "state_out_inviting");
    advance(2s);
    ASSERT_TRUE(actions.wait_for("terminate", 1));
}

// The minute runs from the accept. An expiry here is reported with reason 7, unlike the unanswered
// outgoing call, which gives 5.
TEST_F(CallSessionMachine, AnsweredCallWithoutAckIsReleasedAfterAMinute)
{
    to_in_connecting();
    settle();
    advance(61s);
    ASSERT_TRUE(actions.wait_for("terminate", 1));
    notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    ASSERT_TRUE(actions.wait_for("code 8 (7,0)", 1));
}

TEST_F(CallSessionMachine, UnconfirmedTeardownCompletesAfterFiveSeconds)
{
    to_release_cleanup();
    settle();
    // No confirmation is ever sent, so the timer alone finishes the release. The report is the
    // same (2,0) that a confirmed hang-up gives.
    advance(6s);
    ASSERT_TRUE(actions.wait_for("code 8 (2,0)", 1));
    settle();
    EXPECT_EQ(state(), "state_final");
}

// Losing the ACK costs the update but not the call: the client gets the update failure and the
// machine goes back to state_connected without a teardown.
TEST_F(CallSessionMachine, AcceptedPeerUpdateWithoutAckFailsAfterTwentySeconds)
{
    to_remote_updating();
    st_session_accept_update(session, &media);
    settle();
    advance(21s);
    ASSERT_TRUE(actions.wait_for("code 22 (5,0)", 1));
    settle();
    EXPECT_EQ(state(), "state_connected");
}

// The peer's next update queued right behind the ACK of the one accepted (both taken from one
// read while the machine is busy) starts once the first has ended, and is not lost.
TEST_F(CallSessionMachine, PeerUpdateQueuedBehindTheAckOfTheLastIsTaken)
{
    to_remote_updating();
    st_session_accept_update(session, &media);
    settle();
    actions.take();
    ASSERT_TRUE(hold_machine());
    notify(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE);
    // Queued while the machine is held, so it directly follows the ACK. If it were handled before
    // the first update had ended, it would be refused with "reject_update 491" instead of being
    // reported as code 20.
    notify_mid(ST_PROTOCOL_SESSION_UPDATE);
    fake.allocations().release();
    settle();
    EXPECT_EQ(actions.take(), (Strings{"allocate", "code 21", "code 20"}));
    EXPECT_EQ(state(), "state_remote_updating");
}

// Likewise behind the refusal of the last: the peer sends its next update once it has our answer.
TEST_F(CallSessionMachine, PeerUpdateQueuedBehindTheRefusalOfTheLastIsTaken)
{
    to_remote_updating();
    settle();
    actions.take();
    ASSERT_TRUE(hold_machine());
    // The refusal and the peer's next update are both waiting when the hold is released. The first
    // update must be closed completely, with 415 sent and code 22 reported, before code 20
    // announces the second.
    st_session_reject_update(session, 2);
    notify_mid(ST_PROTOCOL_SESSION_UPDATE);
    fake.allocations().release();
    settle();
    EXPECT_EQ(actions.take(), (Strings{"allocate", "reject_update 415", "code 22 (5,0)", "code 20"}));
    EXPECT_EQ(state(), "state_remote_updating");
}

// The client's answer queued behind the peer's cancel of its update comes too late: the update is
// over, and the answer goes nowhere.
TEST_F(CallSessionMachine, AnswerQueuedBehindThePeersCancelOfItsUpdateIsDropped)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        to_remote_updating();
        settle();
        actions.take();
        ASSERT_TRUE(hold_machine());
        notify(ST_PROTOCOL_SESSION_CANCEL);
        if (accept)
            st_session_accept_update(session, &media);
        else
            st_session_reject_update(session, 2);
        fake.allocations().release();
        settle();
        // One failure report and no "accept_update" or "reject_update": the late answer neither
        // reaches the peer nor reports the failure a second time.
        EXPECT_EQ(actions.take(), (Strings{"allocate", "code 22 (5,0)"}));
        EXPECT_EQ(state(), "state_connected");
        close();
    }
}

// ---- session timer

class SessionTimer : public CallSessionMachine {
public:
    // An incoming call answered and acknowledged, with the session-timer values it came with.
    void connect_incoming(uint32_t interval, bool refresher)
    {
        // The interval is half of the Session-Expires value the tests name, so 45 stands for 90 s.
        // The flag says whether this side sends the refreshes or watches for the peer's.
        open(ST_SESSION_DIR_INCOMING, interval, refresher);
        start();
        st_session_accept_incoming(session, &media);
        notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
        settle();
        // Drops the accept and the connected report, so the timer tests start from an empty list.
        // Counts still include everything since the fixture was built, as take() doesn't erase.
        actions.take();
    }
};

TEST_F(SessionTimer, RefresherRefreshesEveryIntervalFromTheRefreshSent)
{
    connect_incoming(45, true); // Session-Expires 90
    // The wait counts refreshes from the start of the test, so round three looks for three in all.
    // Settling at the end of a round comes before the next step of 46 s, just past the 45 s
    // interval.
    for (int refresh = 1; refresh <= 3; ++refresh) {
        advance(46s);
        ASSERT_TRUE(actions.wait_for("refresh", static_cast<size_t>(refresh)));
        settle();
    }
    EXPECT_EQ(state(), "state_connected");
}

TEST_F(SessionTimer, ShortOrNoIntervalStartsNoTimer)
{
    for (uint32_t interval : {0u, 30u}) {
        SCOPED_TRACE(interval);
        connect_incoming(interval, true);
        // Moves the clock directly, because the fixture's own advance() first waits for timers to
        // read the clock, and none is expected to run here.
        clock.advance(3600s);
        settle();
        EXPECT_EQ(actions.take(), Strings{});
        close();
    }
}

// The side that does not refresh waits until Session-Expires less min(32 s, a third of it)
// after the interval began: the peer's refresh at half of Session-Expires is well inside.
TEST_F(SessionTimer, NonRefresherChecksBeforeTheSessionExpiresNotAtHalf)
{
    // The margin is min(32, 600) = 32 s, giving 1800 - 32 = 1768. The peer's refresh at 900 s
    // doesn't restart the window; it is noted and satisfies the check at its end.
    connect_incoming(900, false); // Session-Expires 1800: the check is at 1768 s
    advance(900s);                // the refresher's moment
    settle();
    EXPECT_EQ(state(), "state_connected");
    notify(ST_PROTOCOL_SESSION_TIMER); // its refresh
    advance(867s);                     // 1767 s
    settle();
    EXPECT_EQ(actions.take(), Strings{});
    advance(2s); // 1769 s: the refresh was seen, the next window begins
    settle();
    // The second window begins at 1769 s, when the check was run, and lasts to 3537 s. This step
    // reaches 3536 s and must be silent; the next reaches 3538 s and ends the call, since the
    // earlier refresh doesn't count twice.
    advance(1767s);
    settle();
    EXPECT_EQ(actions.take(), Strings{});
    advance(2s); // no refresh in this window: the call ends
    ASSERT_TRUE(actions.wait_for("terminate", 1));
    notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    ASSERT_TRUE(actions.wait_for("code 8 (6,0)", 1));
}

TEST_F(SessionTimer, NonRefresherWithAShortSessionKeepsAThirdAsMargin)
{
    // A third of 90 is 30 s, less than 32, so the margin is 30 and the check falls at 60 s. The
    // call is untouched at 59 s and is torn down at 61 s.
    connect_incoming(45, false); // Session-Expires 90: the check is at 60 s
    advance(59s);
    settle();
    EXPECT_EQ(state(), "state_connected");
    advance(2s);
    ASSERT_TRUE(actions.wait_for("terminate", 1));
}

// An expiry while an update runs is run when the call is back in the connected state, so the
// refresher goes on refreshing.
TEST_F(SessionTimer, ExpiryDuringAnUpdateIsHeldUntilTheUpdateEnds)
{
    // The two halves of an update, with the timer's expiry placed between them. The cases cover an
    // update that succeeds, one the peer refuses and one of the peer's that the client refuses,
    // and all three must lead back to state_connected.
    struct Case {
        const char* what;
        std::function<void(SessionTimer&)> begin, end;
    };
    const Case cases[] = {
        {"our update", [](SessionTimer& t) { st_session_update_media(t.session, &media); },
         [](SessionTimer& t) { t.notify_mid(ST_PROTOCOL_SESSION_UPDATE_OK); }},
        {"our update refused", [](SessionTimer& t) { st_session_update_media(t.session, &media); },
         [](SessionTimer& t) { t.notify_fail(ST_PROTOCOL_SESSION_UPDATE_FAIL, 5, 488); }},
        {"the peer's update", [](SessionTimer& t) { t.notify_mid(ST_PROTOCOL_SESSION_UPDATE); },
         [](SessionTimer& t) { st_session_reject_update(t.session, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect_incoming(45, true);
        // Taken afresh in each case, because the count covers the refreshes of the earlier cases
        // as well.
        const size_t before = actions.count("refresh");
        advance(40s);
        c.begin(*this);
        // The machine must have left state_connected before the clock passes 45 s, or the refresh
        // would be sent at once and nothing would be held.
        settle();
        advance(6s); // expires during the update
        settle();
        EXPECT_EQ(actions.count("refresh"), before);
        c.end(*this);
        // The held expiry is run without a further step of the clock: ending the update is enough
        // to send the refresh. The 46 s step that follows then shows that a new interval was
        // started.
        ASSERT_TRUE(actions.wait_for("refresh", before + 1));
        settle();
        EXPECT_EQ(state(), "state_connected");
        advance(46s); // and the next interval runs
        ASSERT_TRUE(actions.wait_for("refresh", before + 2));
        close();
    }
}

// The peer's refresh arrives while our own update is running and must still be noted. The check
// falls due at 60 s, is passed at 61 s during the update, and runs once the update ends; had the
// refresh been missed, a teardown would appear.
TEST_F(SessionTimer, PeerRefreshDuringAnUpdateCounts)
{
    connect_incoming(45, false);
    advance(30s);
    st_session_update_media(session, &media);
    notify(ST_PROTOCOL_SESSION_TIMER);
    settle();
    advance(31s); // the check, during the update, is held
    settle();
    notify_mid(ST_PROTOCOL_SESSION_UPDATE_OK);
    settle();
    EXPECT_EQ(state(), "state_connected");
    EXPECT_EQ(actions.count("terminate"), 0u);
}

// ---- the C interface

TEST_F(CallSession, VersionsAndDirectionsAreChecked)
{
    int32_t version[2] = {};
    EXPECT_EQ(st_session_get_version(version), 1);
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 0);

    tag_st_session_create_info info{};
    info.thread_priority = 1;
    // A different major version is refused and no service is created. The next attempt has the
    // right version, but the fake has no call handle to give.
    info.version_major = 2;
    info.direction = ST_SESSION_DIR_OUTGOING;
    EXPECT_EQ(st_session::create(&info, fake), nullptr);
    info.version_major = 1;
    fake.next_call = nullptr; // no call handle for an outgoing call
    EXPECT_EQ(st_session::create(&info, fake), nullptr);
    EXPECT_FALSE(st_session::g_Sessions.get_entry(nullptr));
    // Restored before the calls below, since open() takes the outgoing call's handle from the
    // fake.
    fake.next_call = outgoing_call;
    EXPECT_EQ(st_session_release(nullptr), 1);

    open(ST_SESSION_DIR_INCOMING);
    start();
    const auto media = no_media();
    // Requests that belong to the other direction are turned down by the return value itself,
    // without waiting for the machine. The state and the empty list at the end show that the four
    // refused on the outgoing call had no later effect either.
    EXPECT_FALSE(st_session_make_outgoing(session, &media));
    EXPECT_FALSE(st_session_outgoing_auth_response(session, &media));
    close();
    open(ST_SESSION_DIR_OUTGOING);
    start();
    EXPECT_FALSE(st_session_ring_incoming(session, &media));
    EXPECT_FALSE(st_session_incoming_progress(session, &media));
    EXPECT_FALSE(st_session_accept_incoming(session, &media));
    EXPECT_FALSE(st_session_reject_incoming(session, 0));
    settle();
    EXPECT_EQ(actions.take(), Strings{});
    EXPECT_EQ(state(), "state_init");
}

TEST_F(CallSession, NotificationsReachOnlyTheirOwnCall)
{
    open(ST_SESSION_DIR_OUTGOING);
    start();
    tag_service_handle* first = session;
    // Changed before the second open, so that the two services own different call handles while
    // sharing one fake and one action list.
    fake.next_call = reinterpret_cast<void*>(0x3333);
    session = nullptr;
    open(ST_SESSION_DIR_OUTGOING);
    start();
    tag_service_handle* second = session;
    for (tag_service_handle* each : {first, second}) {
        // settle() and the other helpers work on the fixture's current session, so it is switched
        // to the service being driven.
        session = each;
        const auto media = no_media();
        st_session_make_outgoing(session, &media);
        settle();
    }
    actions.take();
    // The ringing of the second call goes to every callback; the first drops it.
    tag_st_protocol_mid_session_info ringing{};
    // The handle in the record decides which service the notification belongs to; the session
    // passed as user data decides just whose callback is run.
    ringing.call = reinterpret_cast<void*>(0x3333);
    for (tag_service_handle* each : {first, second})
        st_session::st_sess_protocol_callback_fn(ST_PROTOCOL_SESSION_RINGING, &ringing, each);
    // Codes outside the call range change nothing.
    for (int code : {7, 34, -1})
        st_session::st_sess_protocol_callback_fn(code, &ringing, first);
    // Each service has its own queue, so both are settled before the shared list is read. One
    // "code 3" means that one of the two reported the ringing.
    session = first;
    settle();
    session = second;
    settle();
    EXPECT_EQ(actions.take(), Strings{"code 3"});
    EXPECT_EQ(st_session::service::from(first)->get_system().current_state.load(), std::string("state_out_inviting"));
    session = first;
    // The fixture still holds the second call's handle, so the confirmation sent by close()
    // doesn't match this service. The refused teardown is what ends the first call here.
    close();
    // Once released, its notifications are dropped.
    st_session::st_sess_protocol_callback_fn(ST_PROTOCOL_SESSION_RINGING, &ringing, first);
    // Hands the second service back to the fixture, whose TearDown then closes it.
    session = second;
}

TEST_F(CallSession, MediaAndCustomDataReachTheProtocolAndTheClient)
{
    open(ST_SESSION_DIR_OUTGOING);
    start();
    const auto media = no_media();
    st_session_make_outgoing(session, &media);
    settle();
    // Read after settling, because the fake stores the name on the call's thread when the invite
    // verb runs.
    EXPECT_EQ(fake.last_remote_user, "bob");
    // The answer's media address is handed to the client.
    std::string address = "127.0.0.9";
    struct Seen {
        std::string address;
    };
    // Static because the callback is a plain function pointer, so the lambda can't capture
    // anything and needs storage it can name directly.
    static Seen seen;
    // The type behind the data pointer depends on the code, so the cast is made for the connected
    // code alone. The address is copied out inside the callback and doesn't rely on the record
    // afterwards.
    auto keep = [](int code, void* data, void*) {
        if (code == ST_SESSION_OUT_CONNECTED)
            seen.address = orvcl::pod::copy(static_cast<tag_st_session_event_mid_session*>(data)->media.address);
    };
    ASSERT_NE(st_session_register_callback(session, keep, nullptr), nullptr);
    // Built by hand because notify_mid() leaves the media empty. The call handle must be this
    // session's, or the notification would be dropped and the address would stay empty.
    tag_st_protocol_mid_session_info connected{};
    connected.call = call;
    connected.media.address = {static_cast<uint32_t>(address.size()), address.data()};
    st_session::st_sess_protocol_callback_fn(ST_PROTOCOL_SESSION_CONNECTED, &connected, session);
    settle();
    EXPECT_EQ(seen.address, address);
}

} // namespace
