// The outgoing call machine, pumped on the test's thread over the real call session service,
// whose signalling verbs a fake records and whose answers the test scripts. The call's media is
// one custom-data stream: it needs no engine and has its connection data at once. Timers run on
// the manual clock; every wait is bounded.
#include "CallSessionFixture.h"
#include "SessionSystemSupport.h"

#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/st_session/st_session_events.h"
#include "prlsdk/st_session/st_session_service.h"

#include <functional>

#include "prldm/callstat/callstat.h"

namespace {

using namespace prlsdk;
using namespace std::chrono_literals;
using call_session_test::Actions;
using call_session_test::FakeProtocol;
namespace ev = prlsdk::fsm::event;

// Replaces only how the call makes its media streams; the rest of out::system runs as it is.
// service_of below builds the call on this class, so the tests can script the media without
// touching the machine.
class scripted_system : public out::system {
public:
    using out::system::system;

protected:
    stream_ptr make_stream(const stream_allocation_info& info) override
    {
        // The stream gets the call's own queue and the allocation it was made for. The tests that
        // cast a stream to test_stream to read `destroyed`, and those that compare allocation
        // tokens, rely on this type.
        return std::make_shared<prlsdk_test::test_stream>(queue(), info);
    }
};

using scripted_service = out::service_of<scripted_system>;

// What the call reported to its manager.
struct Report {
    // Both lists keep the order of arrival. State 11 is not entered in `states`; it sets `stopped`
    // instead.
    std::vector<int> states, infos;
    // Kind and reason stay -1 until a state 10 report fills them.
    int release_kind = -1;
    int release_reason = -1;
    bool stopped = false;
    // One level event gives one pair. A single audio_signal_level event leads to two of them, as
    // the level test shows.
    std::vector<std::pair<int, int>> audio; // type, value
    std::vector<int> digits;
    std::vector<ev::notify_pstn_billing> billing;
    std::vector<std::string> forwards;
};

// Holds one call at a time, together with the fake signalling below it and the report above it. A
// test drives the host's side with post() and the peer's or server's side with the notify
// functions, then waits with sends() for a recorded verb or with reaches_state() for a report.
// These waiting helpers come from PumpedCall.
class OutgoingCall : public testing::Test, public call_session_test::PumpedCall<OutgoingCall> {
public: // driven by the tables of the tests too
    // Every test starts with a logged-in call to a user. A test that needs another kind closes
    // this one and opens its own.
    void SetUp() override { open(true, end_point::user); }
    void TearDown() override { close(); }

    // Builds the call from the bottom up: verb record, fake, signalling service, then the call
    // over it. With `logged_in` false the call waits for login_ok once placed. Priority 0 leaves
    // it to be pumped by the test; the test of calls on their own thread passes 1.
    void open(bool logged_in, int32_t callee, tag_pod_thread_priority priority = 0)
    {
        tag_st_session_create_info record{};
        record.thread_priority = 1;
        record.version_major = 1;
        record.protocol = protocol;
        record.direction = ST_SESSION_DIR_OUTGOING;
        // Names go in as a length and a pointer, so 5 must match "alice" and 3 must match "bob".
        record.local_user = {5, const_cast<char*>("alice")};
        record.remote_user = {3, const_cast<char*>("bob")};
        actions = std::make_unique<Actions>();
        // The fake writes into `actions`, so the record has to exist first.
        fake = std::make_unique<FakeProtocol>(*actions);
        tag_service_handle* signalling = st_session::create(&record, *fake);
        ASSERT_NE(signalling, nullptr);
        // The same handle goes to the call and stays here, because the notify functions must pass
        // it back as the callback's last argument.
        session = signalling;
        info = std::make_shared<out::service_create_info>(ST_SESSION_DIR_OUTGOING, priority, protocol, settings(),
                                                          "127.0.0.1", PNT_FullCone);
        info->to.point = end_point(callee, "bob");
        info->from.caller_id = caller_id;
        info->logged_in = logged_in;
        call = std::make_unique<scripted_service>(info, signalling);
        // Registered before anything is posted or started, so that the report holds the call's
        // states from the first one on.
        call->get_system().add_cb(&OutgoingCall::on_signal, this);
    }
    // Ends the call from whatever phase the test left it in. It does nothing without a call, so it
    // may follow a test that has already reset its own.
    void close()
    {
        if (!call)
            return;
        // No answer to a terminate will be scripted during stop(), so the fake is told to refuse
        // the verb beforehand.
        fake->refuse({"terminate"});
        // The signalling service may have ended with the call already; only one that is still
        // found through its handle gets the closing notification.
        if (st_session::service::from(session) != nullptr)
            notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        // A machine that reported its end by itself, as after a hang-up, is not stopped a second
        // time.
        if (!report.stopped)
            call->stop();
        EXPECT_TRUE(report.stopped);
        // The empty pointer is also what makes a second close() return at once.
        call.reset();
    }

    // Registered with the fixture as `user`. The signal code alone decides which type `data` is
    // cast to, so each case must match the event sent under that code.
    static void on_signal(int code, void* data, void* user)
    {
        Report& r = static_cast<OutgoingCall*>(user)->report;
        switch (code) {
        case signal_session_state: {
            const auto& state = *static_cast<ev::notify_session_state*>(data);
            // Kept out of `states`, so the expected lists end with the release report, as in {1,
            // 10}, whether or not the machine has ended by then.
            if (state.state == 11) {
                r.stopped = true; // the context's stop, at the machine's end
                break;
            }
            r.states.push_back(state.state);
            // Kept so that a test can hand the presented media back in accept_update, as a host
            // would.
            if (state.state == 9)
                static_cast<OutgoingCall*>(user)->report_media = state.media;
            // Other states leave the release fields alone, so -1 still means that no release was
            // reported.
            if (state.state == 10) {
                r.release_kind = state.release_kind;
                r.release_reason = state.release_reason;
            }
            break;
        }
        case signal_audio_event: {
            const auto& level = *static_cast<ev::notify_session_audio_event*>(data);
            r.audio.push_back({level.operation, level.level});
            break;
        }
        case signal_incoming_dtmf: r.digits.push_back(static_cast<ev::notify_session_incoming_dtmf*>(data)->digit); break;
        case signal_session_info: r.infos.push_back(static_cast<ev::notify_session_info*>(data)->code); break;
        case signal_pstn_billing: r.billing.push_back(*static_cast<ev::notify_pstn_billing*>(data)); break;
        case signal_call_forward:
            r.forwards.push_back(static_cast<ev::notify_call_forward*>(data)->destination);
            break;
        default: break;
        }
    }

    // The signalling service's notifications of the call.
    void notify(int code, int32_t value = 0)
    {
        // The record is on the stack and valid only during the callback. `value` carries a status
        // where the notification has one, such as 503 for a failed allocation.
        tag_st_protocol_call_value_info value_info{call_session_test::outgoing_call, value};
        st_session::st_sess_protocol_callback_fn(code, &value_info, session);
    }
    // Without arguments this is a plain answer: no headers and no media lines. Headers turn an
    // update into a hold or a resume, and media lines turn it into an offer.
    void notify_mid(int code, rmp::custom_params custom = {}, const media_connection_list& media = {})
    {
        tag_st_protocol_mid_session_info mid{};
        mid.call = call_session_test::outgoing_call;
        custom.get(mid.custom);
        media.get_list(mid.media.media_list);
        st_session::st_sess_protocol_callback_fn(code, &mid, session);
    }
    // Reports a refused request: `status` is the answer's code, such as 488 for a rejected hold.
    void notify_fail(int code, int32_t reason, int32_t status)
    {
        tag_st_protocol_mid_session_fail_info fail{};
        fail.call = call_session_test::outgoing_call;
        fail.reason = reason;
        fail.status = status;
        st_session::st_sess_protocol_callback_fn(code, &fail, session);
    }
    // Answers the allocate verb. The token is always "token-1"; a relay is named only when one is
    // given, and otherwise the call keeps the relay from its settings.
    void grant_relay(const std::string& relay_server = "")
    {
        rmp::custom_params custom;
        custom.headers.set(std::string("token-1"), "Orv-Token", "");
        if (!relay_server.empty())
            custom.headers.set(relay_server, "Orv-Server-Info", "");
        tag_st_protocol_call_custom_info granted{call_session_test::outgoing_call, {}};
        custom.get(granted.custom);
        st_session::st_sess_protocol_callback_fn(ST_PROTOCOL_ALLOCATION_OK, &granted, session);
    }

    // Start, placement with one custom medium, up to the relay request.
    void place(bool with_media = true)
    {
        // The media is staged by set_media, taken up by update_media and only then is the call
        // initiated. State 1 is the first report and comes before any relay data.
        call->start();
        if (with_media) {
            post(ev::api::set_media(nullptr, 1, prlsdk_test::custom()));
            post(ev::api::update_media());
        }
        post(ev::api::initiate_outgoing_session());
        ASSERT_TRUE(reaches_state(1));
    }
    void to_invitation()
    {
        // Leaves the call with its invitation sent and no answer from the peer. States 1 and 2
        // have been reported by then.
        place();
        ASSERT_TRUE(sends("allocate"));
        grant_relay();
        ASSERT_TRUE(sends("invite"));
    }
    void to_connected()
    {
        to_invitation();
        notify_mid(ST_PROTOCOL_SESSION_RINGING);
        ASSERT_TRUE(reaches_state(4));
        notify_mid(ST_PROTOCOL_SESSION_CONNECTED);
        ASSERT_TRUE(reaches_state(5));
        // State 5 means the peer has answered, and the call stays there until the host
        // acknowledges it; only then does it reach 6, from which the tests of a connected call
        // start.
        post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(reaches_state(6));
    }
    // Connected, and the peer's hold re-offer accepted (its ACK still to come).
    void to_held_by_peer()
    {
        to_connected();
        // The invite type header alone marks this update as a hold; it brings no media lines.
        rmp::custom_params hold;
        hold.headers.set(std::string("hold"), "Orv-Invite-Type", "");
        notify_mid(ST_PROTOCOL_SESSION_UPDATE, hold);
        ASSERT_TRUE(sends("accept_update"));
    }
    // For a call that has been connected: the release report comes only after the terminate verb
    // is answered. A hang-up before the relay data takes a shorter way, tested separately.
    void hang_up()
    {
        post(ev::api::hangup(nullptr));
        ASSERT_TRUE(sends("terminate"));
        notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        ASSERT_TRUE(reaches_state(10));
    }

    orvcl::sys::scoped_manual_clock clock; // before the call: its timers read this clock
    // New for every call: the verbs counted are that call's.
    std::unique_ptr<Actions> actions;
    std::unique_ptr<FakeProtocol> fake;
    // Points at no object. It may be passed on as a value but not dereferenced.
    tag_service_handle* protocol = reinterpret_cast<tag_service_handle*>(0x50);
    // Not owned here. It can outlast the signalling service it names, which is why close() looks
    // the service up before using it.
    tag_service_handle* session = nullptr;
    std::string caller_id;
    std::shared_ptr<out::service_create_info> info;
    // Members are destroyed in reverse order, so the call would go before the clock, the fake and
    // the info, but after the report it writes to. close() therefore resets it while all of them
    // still exist.
    std::unique_ptr<scripted_service> call;
    Report report;
    media_info_list report_media;
};

TEST_F(OutgoingCall, RunsFromPlacementThroughRingingAndAnswerToTheReleaseReport)
{
    to_connected();
    // 1 is the placement, 2 comes with the relay data, 4 with ringing, 5 with the answer and 6
    // with the host's acknowledgement. State 3 does not occur on this path.
    EXPECT_EQ(report.states, (std::vector<int>{1, 2, 4, 5, 6}));
    hang_up();
    // The release is put down to signalling because the answered terminate ended the call,
    // although the host asked for it.
    EXPECT_EQ(report.release_kind, release_by_signalling);
    // The disconnect tone ends at once without an audio stream; the machine ends by itself.
    EXPECT_TRUE(pump_until([&] { return report.stopped; }));
}

// Each direction takes a re-offer and the peer's answer; the flag held_locally is checked after
// each. Requests that do not fit the current state are answered with an info code and no re-offer.
TEST_F(OutgoingCall, HoldsAndResumesThroughReOffers)
{
    to_connected();
    post(ev::api::hold());
    ASSERT_TRUE(sends("reinvite"));
    notify_mid(ST_PROTOCOL_SESSION_UPDATE_OK);
    ASSERT_TRUE(reaches_state(7));
    EXPECT_TRUE(call->get_system().held_locally);

    post(ev::api::hold()); // already held
    post(ev::api::resume());
    ASSERT_TRUE(sends("reinvite", 2));
    // The 36 comes from the second hold. The verb count of 2 covers the first hold and the resume,
    // so the second hold sent nothing.
    EXPECT_EQ(report.infos, std::vector<int>{36});
    notify_mid(ST_PROTOCOL_SESSION_UPDATE_OK);
    // A resume goes through state 5 again, so the host has to acknowledge once more before the
    // call is back in 6.
    ASSERT_TRUE(reaches_state(5));
    post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reaches_state(6));
    EXPECT_FALSE(call->get_system().held_locally);

    post(ev::api::resume()); // not held
    ASSERT_TRUE(pump_until([&] { return report.infos.size() == 2; }));
    EXPECT_EQ(report.infos.back(), 46);
}

// The peer's refusal must leave nothing of the hold behind: the call reports 36, returns to 6
// without a new acknowledgement, and a second hold sends its own re-offer.
TEST_F(OutgoingCall, AFailedHoldReturnsToConnectedAndAllowsTheNextOne)
{
    to_connected();
    post(ev::api::hold());
    ASSERT_TRUE(sends("reinvite"));
    notify_fail(ST_PROTOCOL_SESSION_UPDATE_FAIL, 5, 488);
    ASSERT_TRUE(pump_until([&] { return !report.infos.empty(); }));
    EXPECT_EQ(report.infos, std::vector<int>{36});
    EXPECT_TRUE(reaches_state(6)); // the established state again
    post(ev::api::hold());
    EXPECT_TRUE(sends("reinvite", 2));
}

TEST_F(OutgoingCall, AnUpdateWithNothingStagedIsRefused)
{
    to_connected();
    // No set_media came before it, so there is no change to offer. The call answers with info 44
    // and sends no re-offer.
    post(ev::api::update_media(nullptr, ev::api::update_media_change));
    ASSERT_TRUE(pump_until([&] { return !report.infos.empty(); }));
    EXPECT_EQ(report.infos, std::vector<int>{44});
    EXPECT_EQ(actions->count("reinvite"), 0u);
}

// No event is posted for the host between the peer's update and the accept_update verb. The hold
// is reported, as info 1, after the peer's acknowledgement.
TEST_F(OutgoingCall, APeerHoldIsAcceptedWithoutTheHost)
{
    // A failed ASSERT inside the helper leaves only the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(to_held_by_peer());
    notify(ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE);
    ASSERT_TRUE(pump_until([&] { return !report.infos.empty(); }));
    EXPECT_EQ(report.infos, std::vector<int>{1});
    EXPECT_TRUE(call->get_system().held_by_remote);
}

// The peer resumes as soon as its hold has ended: the resume, queued right behind the end of the
// hold and before the call is back in its connected state, is accepted there, not refused.
TEST_F(OutgoingCall, APeerResumeQueuedBehindTheEndOfItsHoldIsAccepted)
{
    ASSERT_NO_FATAL_FAILURE(to_held_by_peer());
    // Posted straight to the queue rather than through the signalling service, with nothing pumped
    // in between, so the resume is sure to lie directly behind it.
    post(ev::sts::remote_update_ok());
    ev::sts::remote_update resume;
    resume.headers.set(std::string("resume"), "Orv-Invite-Type", "");
    post(resume);
    ASSERT_TRUE(sends("accept_update", 2));
    // The fake records a rejection together with its status, so the name to count includes the
    // 488.
    EXPECT_EQ(actions->count("reject_update 488"), 0u);
    EXPECT_TRUE(call->get_system().held_by_remote) << "until the resume ends";
}

// The peer proposes to receive only: the host is asked (state 9) and its answer reaches the peer.
media_connection_list receive_only_offer()
{
    media_connection_list offer;
    media_connection_info line;
    // The same type as the call's only stream, so the offer changes that stream's direction and
    // adds no other medium.
    line.media_type = ST_MEDIA_TYPE_CUSTOM;
    line.mode = ST_MEDIA_RECVONLY;
    offer.add(line);
    return offer;
}

TEST_F(OutgoingCall, APeerMediaChangeIsPresentedAndTheHostsAnswerSent)
{
    const media_connection_list offer = receive_only_offer();
    // Rejection comes first because it brings the call back to state 6, where the same call can
    // take the second offer. The accepted case is not followed any further.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "rejected");
        // True in the first round only; the second goes on with the call already connected.
        if (report.states.empty())
            to_connected();
        notify_mid(ST_PROTOCOL_SESSION_UPDATE, {}, offer);
        ASSERT_TRUE(reaches_state(9));
        if (accept) {
            // The host accepts exactly what state 9 presented to it, as saved by on_signal.
            post(ev::api::accept_update(report_media));
            EXPECT_TRUE(sends("accept_update"));
        } else {
            post(ev::api::reject_update());
            EXPECT_TRUE(sends("reject_update 488"));
            ASSERT_TRUE(reaches_state(6));
        }
    }
}

TEST_F(OutgoingCall, APeerUpdateOvertakesALocalOneWaitingForRelayData)
{
    to_connected();
    // The peer's update reaches the hold in wait_update_allocation, before its go_next.
    post(ev::api::update_media(nullptr, ev::api::update_hold));
    // Both events are queued before any pumping, so the hold has had no chance to send its
    // re-offer when the peer's change is handled.
    ev::sts::remote_update change;
    change.media = receive_only_offer();
    post(change);
    ASSERT_TRUE(reaches_state(9)); // presented next
    EXPECT_EQ(report.infos, std::vector<int>{36}); // the local hold gave way
    EXPECT_EQ(actions->count("reinvite"), 0u);
}

// Levels, digits and the voice-activity watch in the connected state.
TEST_F(OutgoingCall, ConnectedReportsLevelsDigitsAndAMissingVoice)
{
    // `side` 0 is the microphone and 1 the speaker. Only the microphone counts as voice, and the
    // limit lies between its levels 2 and 3: a 3 prevents the report, while a speaker level of 9
    // does not.
    struct Case {
        const char* name;
        int side, level;
        bool voice_missing;
    };
    const std::vector<Case> cases = {
        {"microphone level 2", 0, 2, true},
        {"microphone level 3", 0, 3, false},
        {"speaker level 9", 1, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        // Emptied after close(), which still reads `stopped`, and before the new call reports. Old
        // entries would upset the count of two audio pairs below.
        report = {};
        open(true, end_point::user);
        to_connected();
        // The clock has to be read before it is advanced: a timer started after the jump would
        // count from the later time and not run out.
        ASSERT_TRUE(pump_until([&] { return clock.readings() > 0; }));
        post(ev::fluxch::audio_signal_level(c.side, c.level, 7));
        ASSERT_TRUE(pump_until([&] { return report.audio.size() == 2; }));
        // One event gives two pairs: the level under type 1 or 2, and the third argument under
        // that type plus 4. Microphone level 2 gives {1, 2} and {5, 7}; speaker level 9 gives {2,
        // 9} and {6, 7}.
        const int type = c.side == 0 ? 1 : 2;
        EXPECT_EQ(report.audio, (std::vector<std::pair<int, int>>{{type, c.level}, {type + 4, 7}}));
        clock.advance(std::chrono::milliseconds(info->sdk_settings.vad_timeout));
        // The wait ends as soon as a report comes, so the long bound costs nothing when one is
        // due. When none is due the whole bound passes, hence the short one.
        const bool reported = pump_until([&] { return !report.infos.empty(); }, c.voice_missing ? 5s : 200ms);
        EXPECT_EQ(reported, c.voice_missing);
        if (reported) {
            EXPECT_EQ(report.infos, std::vector<int>{6});
        }
    }
    // Keys 0 to 11 used here pass unchanged, while 12 and -1, on either side of the range, both
    // arrive as 17. They go to the call of the last case.
    for (int key : {0, 9, 10, 11, 12, -1})
        post(ev::fluxch::dtmf(key));
    ASSERT_TRUE(pump_until([&] { return report.digits.size() == 6; }));
    EXPECT_EQ(report.digits, (std::vector<int>{0, 9, 10, 11, 17, 17}));
}

// A stop in any phase ends a call that runs on its own thread: stop() returns once the machine has
// ended (its context reported state 11). Only the locked verb record is read while it runs.
TEST_F(OutgoingCall, AStopEndsACallOnItsOwnThreadInEveryPhase)
{
    // Each entry brings a freshly opened call, not logged in, to its phase. The first does
    // nothing, so stop() is also tried on a call that was not started.
    const std::vector<std::pair<const char*, std::function<void(OutgoingCall&)>>> phases = {
        {"built", [](OutgoingCall&) {}},
        {"waiting for the login", [](OutgoingCall& t) {
             t.call->start();
             t.post(ev::api::initiate_outgoing_session());
         }},
        {"waiting for relay data", [](OutgoingCall& t) {
             t.call->start();
             // No medium is staged here: the relay data is requested all the same, as media is
             // needed only for the invitation.
             t.post(ev::api::initiate_outgoing_session());
             t.post(ev::streg::login_ok());
             EXPECT_TRUE(t.sends("allocate"));
         }},
        {"inviting", [](OutgoingCall& t) {
             t.call->start();
             t.post(ev::api::set_media(nullptr, 1, prlsdk_test::custom()));
             t.post(ev::api::update_media());
             t.post(ev::api::initiate_outgoing_session());
             t.post(ev::streg::login_ok());
             EXPECT_TRUE(t.sends("allocate"));
             t.grant_relay();
             EXPECT_TRUE(t.sends("invite"));
         }},
    };
    for (const auto& [name, reach] : phases) {
        SCOPED_TRACE(name);
        close();
        report = {};
        // Priority 1 gives the call its own thread, and without a login the early phases can be
        // held for as long as needed.
        open(false, end_point::user, 1);
        reach(*this);
        // stop() blocks this thread until the machine has ended, so nobody could answer a
        // terminate meanwhile; it must be refused before the stop.
        fake->refuse({"terminate"});
        call->stop();
        // Read only after stop() has returned, when the call's thread no longer writes to the
        // report.
        EXPECT_TRUE(report.stopped);
        // With the call gone, close() in the next round and in TearDown returns at once.
        call.reset();
    }
}

// The host's audio commands and statistics requests in the connected state. The call has no
// audio stream: every audio operation succeeds on none, and the volume read is 0.
TEST_F(OutgoingCall, ConnectedAnswersAudioCommandsAndStatistics)
{
    to_connected();
    struct Case {
        int command, device, value;
        std::vector<int> infos;
        std::vector<std::pair<int, int>> audio;
    };
    // Commands 0 and 1 on devices 0 and 1 give infos 37 to 40. Command 2 takes its value silently,
    // command 3 reports the volume as audio type 3, and the unknown device 7 gets no signal at
    // all.
    const std::vector<Case> cases = {
        {0, 0, 0, {37}, {}}, {1, 0, 0, {38}, {}}, {0, 1, 0, {39}, {}}, {1, 1, 0, {40}, {}},
        {2, 1, 50, {}, {}},  {3, 1, 0, {}, {{3, 0}}}, {2, 0, 50, {}, {}}, {0, 7, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " device " << c.device);
        report.infos.clear();
        report.audio.clear();
        post(ev::api::audio_cmd(c.command, c.device, c.value));
        post(ev::api::resume()); // not held: info 46 marks the end of the command's signals
        ASSERT_TRUE(pump_until([&] { return !report.infos.empty() && report.infos.back() == 46; }));
        // Takes the marker off again, leaving only what the command itself reported.
        report.infos.pop_back();
        EXPECT_EQ(report.infos, c.infos);
        EXPECT_EQ(report.audio, c.audio);
    }

    callstat_addstats(call->get_system().stats, 54, "bob");
    // Filled with 'x' so that the comparison shows each byte was written, the terminator included.
    char buffer[3] = {'x', 'x', 'x'};
    int32_t length = -1;
    // The request writes through these pointers when the call handles it, so buffer and length
    // must live until the completion, and are read only after it.
    ev::api::get_call_stats request(54, buffer, sizeof buffer, &length);
    post(request);
    ASSERT_TRUE(pump_until([&] { return request.completion->completed(); }));
    EXPECT_TRUE(request.completion->result());
    EXPECT_EQ(length, 3);
    // Three bytes have room for two characters and the terminator, so "bob" is cut to "bo".
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("bo\0", 3));
}

// A hang-up before the relay data ends the call at once, with release kind 6 and no signalling.
TEST_F(OutgoingCall, AnEarlyHangUpEndsTheCallAtOnce)
{
    // The first case is not even started: the hang-up waits in the queue and still leads to the
    // release report. In the last one the relay request is already out, but its answer is not
    // awaited.
    const std::vector<std::pair<const char*, std::function<void(OutgoingCall&)>>> cases = {
        {"start", [](OutgoingCall&) {}},
        {"startup", [](OutgoingCall& t) { t.call->start(); }},
        {"wait for allocation", [](OutgoingCall& t) { t.place(); EXPECT_TRUE(t.sends("allocate")); }},
    };
    for (const auto& [name, reach] : cases) {
        SCOPED_TRACE(name);
        close();
        report = {};
        open(true, end_point::user);
        reach(*this);
        post(ev::api::hangup(nullptr));
        ASSERT_TRUE(reaches_state(10));
        EXPECT_EQ(report.release_kind, release_local_hangup);
        EXPECT_EQ(actions->count("invite"), 0u);
    }
}

TEST_F(OutgoingCall, WaitsForTheLoginUpToTheTimeOut)
{
    close();
    open(false, end_point::user);
    place();
    post(ev::streg::login_ok());
    EXPECT_TRUE(sends("allocate"));

    close();
    report = {};
    open(false, end_point::user);
    place();
    // The login timer must have taken its start time before the clock moves, or the 59 and 1
    // seconds would not add up to its limit.
    ASSERT_TRUE(pump_until([&] { return clock.readings() > 0; }));
    clock.advance(59s);
    // Nothing should happen at 59 seconds, so there is no report to wait for; one pump gives an
    // early time-out the chance to show.
    call->pump_messages();
    EXPECT_EQ(report.states.back(), 1);
    clock.advance(1s);
    ASSERT_TRUE(reaches_state(10));
    EXPECT_EQ(report.release_kind, release_login_failed);
}

// The streams are built, and gather what needs no relay token, while the relay allocation data is
// on its way; the data then completes them, and the invitation waits for both.
TEST_F(OutgoingCall, BuildsTheStreamsWhileTheRelayAllocationIsOnItsWay)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},              // the relay named in the settings: the stream is kept
        {"relay-2.test", false}, // another relay: a stream on the new relay replaces it
    };
    for (const auto& [relay_server, kept] : cases) {
        SCOPED_TRACE(relay_server);
        close();
        report = {};
        open(true, end_point::user);
        place();
        ASSERT_TRUE(sends("allocate"));
        const out::system& context = call->get_system();
        // Until the token comes, the stream waits in prepared_streams and `streams` stays empty.
        // The grant moves it across or replaces it.
        ASSERT_EQ(context.prepared_streams.size(), 1u);
        EXPECT_TRUE(context.streams.empty());
        // A shared copy, so the stream can still be examined after the call has dropped it.
        const stream_ptr prepared = context.prepared_streams.front();
        EXPECT_EQ(prepared->allocation.token, "");
        // Its candidates need no relay token: they are gathered and kept before the data comes.
        EXPECT_TRUE(pump_until([&] { return prepared->local_rtp != nullptr; }));
        EXPECT_EQ(actions->count("invite"), 0u);

        grant_relay(relay_server);
        ASSERT_TRUE(sends("invite"));
        EXPECT_TRUE(context.prepared_streams.empty());
        ASSERT_EQ(context.streams.size(), 1u);
        const stream_ptr& used = context.streams.front();
        EXPECT_EQ(used == prepared, kept);
        EXPECT_EQ(used->allocation.token, "token-1");
        // With no relay named in the grant, the stream keeps the one it was prepared with;
        // otherwise it must carry the name granted, such as "relay-2.test".
        EXPECT_EQ(used->allocation.relay, relay_server.empty() ? prepared->allocation.relay : relay_server);
        EXPECT_EQ(static_cast<prlsdk_test::test_stream&>(*prepared).destroyed, !kept);
        EXPECT_EQ(report.states, (std::vector<int>{1, 2}));
    }
}

TEST_F(OutgoingCall, AFailedRelayAllocationEndsTheCall)
{
    place();
    ASSERT_TRUE(sends("allocate"));
    ASSERT_EQ(call->get_system().prepared_streams.size(), 1u);
    // Holding it here keeps the stream readable after the call lets go of it; `destroyed` then
    // shows that the call ended it.
    const stream_ptr prepared = call->get_system().prepared_streams.front();
    notify(ST_PROTOCOL_ALLOCATION_FAIL, 503);
    ASSERT_TRUE(reaches_state(10));
    EXPECT_EQ(report.release_kind, release_relay_failed);
    // No stream of the call played a disconnect tone: the machine ends by itself, and the
    // stream built for the call goes with it.
    ASSERT_TRUE(pump_until([&] { return report.stopped; }));
    // State 2 is absent because it needs the relay data, which did not come.
    EXPECT_EQ(report.states, (std::vector<int>{1, 10}));
    EXPECT_TRUE(static_cast<prlsdk_test::test_stream&>(*prepared).destroyed);
    EXPECT_TRUE(call->get_system().prepared_streams.empty());
    EXPECT_EQ(actions->count("invite"), 0u);
}

// The relay is requested and granted as usual; the lack of media shows only when the invitation is
// due. The call then terminates and reports info 23.
TEST_F(OutgoingCall, WithoutMediaTheInvitationIsNotSent)
{
    place(false);
    ASSERT_TRUE(sends("allocate"));
    grant_relay();
    ASSERT_TRUE(sends("terminate"));
    ASSERT_TRUE(pump_until([&] { return !report.infos.empty(); }));
    EXPECT_EQ(report.infos, std::vector<int>{23});
    EXPECT_EQ(actions->count("invite"), 0u);
    EXPECT_EQ(call->get_system().media_error_code, 21);
}

TEST_F(OutgoingCall, RingingAnswersCarryBillingAndForwarding)
{
    close();
    // Billing and forwarding concern calls to a telephone, so the callee is opened as one.
    open(true, end_point::telephone);
    to_invitation();
    rmp::custom_params answer;
    answer.headers.set(std::string("0.0195"), "Orv-PSTN-Info", "rate");
    answer.headers.set(600, "Orv-PSTN-Info", "duration");
    answer.headers.set(3600, "Orv-PSTN-Info", "session-expires");
    answer.headers.set(std::string("a=1;dest=5551234;b=2"), "Orv-Call-Forward", "");
    notify_mid(ST_PROTOCOL_SESSION_PROGRESS, answer);
    ASSERT_TRUE(pump_until([&] { return !report.forwards.empty(); }));
    ASSERT_EQ(report.billing.size(), 1u);
    // 600 seconds are 10 minutes. The rate of 0.0195 becomes 19 thousandths, the rest being cut
    // off, and a rate above zero sets `charged` to 1. The limit of 3600 stays in seconds.
    EXPECT_EQ(report.billing[0].minutes_remaining, 10);
    EXPECT_EQ(report.billing[0].charged, 1);
    EXPECT_EQ(report.billing[0].session_limit, 3600);
    EXPECT_EQ(report.billing[0].charge_rate, 19);
    // Only the value of `dest` is taken from the list separated by semicolons.
    EXPECT_EQ(report.forwards, std::vector<std::string>{"5551234"});
    // A second progress answer rings again without a new state.
    notify_mid(ST_PROTOCOL_SESSION_PROGRESS, answer);
    ASSERT_TRUE(pump_until([&] { return report.billing.size() == 2; }));
    // The billing is reported again with each progress answer, but state 4 only with the first.
    EXPECT_EQ(std::count(report.states.begin(), report.states.end(), 4), 1);
}

// A request that comes after the machine's end must still be completed, with false, or a host
// waiting for its completion would wait forever.
TEST_F(OutgoingCall, AStatisticsRequestAfterTheEndCompletesWithFailure)
{
    to_connected();
    hang_up();
    ASSERT_TRUE(pump_until([&] { return report.stopped; }));
    int32_t length = -1;
    ev::api::get_call_stats request(51, nullptr, 0, &length);
    post(request);
    call->pump_messages();
    EXPECT_TRUE(request.completion->completed());
    EXPECT_FALSE(request.completion->result());
}

} // namespace

namespace {

// The billing block as the server sends it, and what the host receives.
TEST(BillingInfo, ReadsTheRateAndLimitsAndRefusesValuesOutOfRange)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        bool found;
        prlsdk::pstn_billing_info expected;
    };
    // The rate decides whether there is billing at all: without it the block is not found. Text
    // that is no number counts as a rate of 0 and is found, but a number out of range refuses the
    // whole block. The last limit, 2147483648, is one more than a signed 32-bit integer holds.
    const std::vector<Case> cases = {
        {"all three", {{"rate", "0.0195"}, {"duration", "600"}, {"session-expires", "3600"}}, true, {10, 1, 3600, 19}},
        {"free call", {{"rate", "0"}}, true, {0, 0, 0, 0}},
        {"no rate", {{"duration", "600"}}, false, {}},
        {"rate not a number", {{"rate", "cheap"}}, true, {0, 0, 0, 0}},
        {"rate too large", {{"rate", "1e12"}}, false, {}},
        {"rate not finite", {{"rate", "inf"}}, false, {}},
        {"negative duration", {{"rate", "1"}, {"duration", "-60"}}, false, {}},
        {"duration too large", {{"rate", "1"}, {"duration", "99999999999"}}, false, {}},
        {"limit too large", {{"rate", "1"}, {"session-expires", "2147483648"}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rmp::custom_params params;
        for (const auto& [key, value] : c.keys)
            params.headers.set(std::string(value), "Orv-PSTN-Info", key);
        // Starts with sevens because a refused block is expected to read as zeros: the parser must
        // clear the result even when it returns false.
        prlsdk::pstn_billing_info read{7, 7, 7, 7};
        EXPECT_EQ(prlsdk::parse_billing_info(read, params), c.found);
        EXPECT_EQ(read.minutes_remaining, c.expected.minutes_remaining);
        EXPECT_EQ(read.charged, c.expected.charged);
        EXPECT_EQ(read.session_limit, c.expected.session_limit);
        EXPECT_EQ(read.charge_rate, c.expected.charge_rate);
    }
}

// The server's forwarding destination and PSTN statistics are kept to 256 bytes.
TEST(HeaderParameter, TakesAtMost256BytesOfAValue)
{
    rmp::custom_params params;
    // The value has 300 digits and is followed by another parameter, so the result shows both the
    // cut at 256 and the end at the semicolon.
    params.headers.set("dest=" + std::string(300, '5') + ";x=1", "Orv-Call-Forward", "");
    std::string destination;
    ASSERT_TRUE(prlsdk::header_parameter(params, "Orv-Call-Forward", "dest", destination));
    EXPECT_EQ(destination, std::string(256, '5'));
    // The header is there but has no such key, which counts as not found.
    EXPECT_FALSE(prlsdk::header_parameter(params, "Orv-Call-Forward", "carrier", destination));
}

TEST(MediaErrorInfo, MapsMediumAndKind)
{
    struct Case {
        prlsdk_media_type type;
        int32_t kind, info;
    };
    // Mostly each pair of medium and kind has its own code. 22 is the general one: it serves the
    // custom medium with kind 1 and also kinds outside the table, tried here with 0 and 9.
    const std::vector<Case> cases = {
        {PRLSDK_MEDIA_TYPE_AUDIO, 1, 27}, {PRLSDK_MEDIA_TYPE_VIDEO, 1, 28},  {PRLSDK_MEDIA_TYPE_CUSTOM, 1, 22},
        {PRLSDK_MEDIA_TYPE_AUDIO, 2, 29}, {PRLSDK_MEDIA_TYPE_VIDEO, 2, 30},  {PRLSDK_MEDIA_TYPE_AUDIO, 3, 23},
        {PRLSDK_MEDIA_TYPE_AUDIO, 4, 24}, {PRLSDK_MEDIA_TYPE_VIDEO, 4, 25},  {PRLSDK_MEDIA_TYPE_CUSTOM, 4, 26},
        {PRLSDK_MEDIA_TYPE_AUDIO, 5, 5},  {PRLSDK_MEDIA_TYPE_VIDEO, 5, 51},  {PRLSDK_MEDIA_TYPE_AUDIO, 6, 4},
        {PRLSDK_MEDIA_TYPE_VIDEO, 6, 50}, {PRLSDK_MEDIA_TYPE_AUDIO, 0, 22},  {PRLSDK_MEDIA_TYPE_VIDEO, 9, 22},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prlsdk::media_error_info(c.type, c.kind), c.info) << c.type << "/" << c.kind;
}

} // namespace
