// The conference and its mixer, each on a thread of its own, over the real call session service
// for every leg (the conference's outgoing call and the incoming calls that name it), whose
// signalling verbs fakes record and whose notifications the tests script. The legs' media is
// custom data: their streams need no engine. Every wait is bounded.
#include "CallSessionFixture.h"
#include "SessionSystemSupport.h"
#include "p2p_channel_test_support.h"

#include "prlsdk/prlsdk/conference_service.h"
#include "prlsdk/st_session/st_session_service.h"

#include "prldm/callstat/callstat.h"

namespace {

using namespace prlsdk;
using namespace std::chrono_literals;
using call_session_test::Actions;
using call_session_test::FakeProtocol;
namespace ev = prlsdk::fsm::event;

// An arbitrary non-null handle value that is never dereferenced in this file. The legs' session
// records, the joining calls and the conference all carry this same value.
tag_service_handle* const protocol = reinterpret_cast<tag_service_handle*>(0x50);

// One leg's signalling: its own session service over its own fake.
struct Leg {
    // The direction picks the call handle that the later notifications name, and the session is
    // created last, over a fake that already exists.
    explicit Leg(int32_t direction)
    {
        tag_st_session_create_info record{};
        record.thread_priority = 1;
        record.version_major = 1;
        record.protocol = protocol;
        record.direction = direction;
        // Length and text go in separately, so the two must agree: 3 for "bob", 5 for "alice". The
        // const_cast only satisfies a non-const field.
        record.local_user = {3, const_cast<char*>("bob")};
        record.remote_user = {5, const_cast<char*>("alice")};
        handle = direction == ST_SESSION_DIR_INCOMING ? call_session_test::incoming_call
                                                      : call_session_test::outgoing_call;
        // Only an incoming session starts with a call. An outgoing one starts with null here,
        // while handle still keeps the value that notify() and its siblings put in their records.
        record.call = direction == ST_SESSION_DIR_INCOMING ? handle : nullptr;
        session = st_session::create(&record, fake);
    }
    // Plays the signalling side on the test's own thread by entering the session's protocol
    // callback directly. The record type has to suit the code: the tests send SESSION_ACKNOWLEDGE
    // and SESSION_TERMINATE_OK this way, but SESSION_CONNECTED through notify_mid().
    void notify(int code)
    {
        tag_st_protocol_call_value_info info{handle, 0};
        st_session::st_sess_protocol_callback_fn(code, &info, session);
    }
    void notify_mid(int code)
    {
        tag_st_protocol_mid_session_info mid{};
        mid.call = handle;
        st_session::st_sess_protocol_callback_fn(code, &mid, session);
    }
    // Answers the "allocate" verb. The outgoing call sends its "invite" only after this, so a test
    // that holds the grant back keeps the conference in the middle of its set-up.
    void grant_relay()
    {
        rmp::custom_params custom;
        // The relay token travels as a custom header of the allocation's answer. The custom object
        // is a local of this function, so it outlives the callback that reads the record filled
        // from it.
        custom.headers.set(std::string("token-1"), "Orv-Token", "");
        tag_st_protocol_call_custom_info granted{handle, {}};
        custom.get(granted.custom);
        st_session::st_sess_protocol_callback_fn(ST_PROTOCOL_ALLOCATION_OK, &granted, session);
    }
    // Waits for the verb to be recorded, so it suits things that must happen. For things that must
    // not happen the tests read actions.count() at a moment when the verb would already be there.
    bool sends(const std::string& verb, size_t times = 1) { return actions.wait_for(verb, times); }

    // Declaration order matters: the fake is built from actions, and the constructor's body then
    // builds the session from the fake.
    Actions actions;
    FakeProtocol fake{actions};
    void* handle;
    tag_service_handle* session = nullptr;
};

// An incoming call that names the conference, on its own thread.
std::shared_ptr<in::service> joining_call(Leg& leg, const char* caller, const std::string& relay = {})
{
    // The call runs over the leg's session, so its verbs land in that leg's actions. An empty
    // relay means that the caller names none, which the mixer test tells apart from
    // "relay.caller".
    auto info = std::make_shared<in::service_create_info>(protocol);
    info->from.point = end_point(end_point::user, caller);
    // The caller offers one custom line in both directions. Whether the call is answered with
    // media still depends on the list handed over with add_incoming, not on this offer.
    info->media_offer.add([] {
        media_connection_info line;
        line.media_type = ST_MEDIA_TYPE_CUSTOM;
        line.mode = ST_MEDIA_SENDRECV;
        return line;
    }());
    info->token = "token-1";
    info->relay = relay;
    // The identifier and its flag are set together; the flag is a separate field and does not
    // follow from a non-empty conf_id.
    info->conf_id = "870293";
    info->has_conf_id = true;
    return std::make_shared<in::service>(info, leg.session);
}

// The codes a callback received, and the session states among them, from any thread.
class Signals {
public:
    // Runs on whichever thread reports, with the watching object passed as the user pointer. That
    // object must therefore stay at one address for as long as the service can still report.
    static void on_signal(int code, void* data, void* user)
    {
        auto& self = *static_cast<Signals*>(user);
        std::lock_guard guard(self.lock_);
        self.codes_.push_back(code);
        if (code == signal_session_state && data != nullptr) { // the mixer's end (0) has none
            const auto& state = *static_cast<ev::notify_session_state*>(data);
            // States and kinds grow in the same step under the lock, so the same index in both
            // vectors belongs to the same report; release_kind() depends on this.
            self.states_.push_back(state.state);
            self.kinds_.push_back(state.release_kind);
        }
        self.changed_.notify_all();
    }
    // Counts reports since the object was made, not the current state. With states 1, 5, 6 on
    // record, wait_state(5) returns true at once, and wait_state(5, 2) waits up to five seconds
    // for a second 5. A report that arrives before the wait is therefore not lost.
    bool wait_state(int state, size_t times = 1)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 5s, [&] {
            return static_cast<size_t>(std::count(states_.begin(), states_.end(), state)) >= times;
        });
    }
    // Returns a copy taken under the lock, which the caller can search while other threads go on
    // reporting. Reports that come later are not in it.
    std::vector<int> states()
    {
        std::lock_guard guard(lock_);
        return states_;
    }
    std::vector<int> codes()
    {
        std::lock_guard guard(lock_);
        return codes_;
    }
    // The release kind of the last state 10, or -1.
    int release_kind()
    {
        std::lock_guard guard(lock_);
        // Walks backwards with an unsigned index: for two states it looks at 1, then 0, and for
        // none the condition fails before any access, so the result is -1.
        for (size_t i = states_.size(); i-- > 0;)
            if (states_[i] == 10)
                return kinds_[i];
        return -1;
    }

private:
    // Guards all three vectors, since reports arrive on the services' threads while the test reads
    // on its own.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> codes_, states_, kinds_;
};

std::string stat_text(tag_service_handle stats, int id)
{
    // The text starts out empty, and the tests read an empty result as a statistic that nobody
    // wrote.
    std::string text;
    callstat_getstats_by_name(stats, id, text);
    return text;
}

class Mixer : public testing::Test {
protected:
    Mixer() : stats(callstat_create()) {}
    ~Mixer() override
    {
        // The mixer holds the statistics handle, so it has to go first. Left to the member
        // destructors it would outlive the handle, because those run after this body.
        mixer.reset();
        callstat_destroy(stats);
    }
    void make(bool start = true)
    {
        mixer = std::make_unique<mixer::service>(mixer::service_create_info{1, stats, nullptr});
        // The callback is registered before the start is posted, so no report of the mixer can
        // come too early to be seen.
        ASSERT_NE(orvcl::sf::register_callback(*mixer, &Signals::on_signal, &signals), nullptr);
        if (start)
            mixer->get_queue().post(ev::api::start{});
    }
    // The call's own reports are watched too: the watch is in place before the call starts.
    void add(Leg& leg, const char* caller, media_info_list media, const std::string& relay = {})
    {
        calls.push_back(joining_call(leg, caller, relay));
        // Each watcher is allocated on its own because its raw address goes to the call as the
        // user pointer. Held by value, the watchers would move when the vector grows.
        legs.emplace_back(std::make_unique<Signals>());
        calls.back()->get_system().add_cb(&Signals::on_signal, legs.back().get());
        // The mixer gets a shared pointer and the test keeps another in calls, which lets a test
        // look into a call's system after the mixer has stopped.
        mixer->get_queue().post(ev::conf::add_incoming(calls.back(), settings(), std::move(media)));
    }
    // The call is answered, and its connection acknowledged, without a host.
    void connect(Leg& leg)
    {
        // Nothing here posts an accept: both verbs have to come from the mixer. The
        // acknowledgement that follows stands in for the caller's side.
        ASSERT_TRUE(leg.sends("alert 180"));
        ASSERT_TRUE(leg.sends("accept"));
        leg.notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
        // Looks at the latest watcher, so connect() has to follow its own add() before another
        // call is added.
        ASSERT_TRUE(legs.back()->wait_state(6));
    }
    void stop_all()
    {
        // The test's thread is inside stop() while the calls end and could not report
        // SESSION_TERMINATE_OK. A refused "terminate" lets each call finish without that answer.
        for (Leg* leg : {&first, &second})
            leg->fake.refuse({"terminate"});
        mixer->stop();
    }

    tag_service_handle stats;
    Signals signals;
    Leg first{ST_SESSION_DIR_INCOMING}, second{ST_SESSION_DIR_INCOMING};
    std::vector<std::shared_ptr<in::service>> calls;
    // Filled by add() in step with calls: the same index is the same caller.
    std::vector<std::unique_ptr<Signals>> legs;
    std::unique_ptr<mixer::service> mixer;
};

TEST_F(Mixer, AnswersEveryCallWithoutTheHostAndStopsThemAtItsEnd)
{
    // Captures from before the first call, since the lines about who joined are written while the
    // calls are added.
    channel_test::LogCapture log;
    make();
    add(first, "alice", prlsdk_test::list_of({prlsdk_test::custom()}), "relay.caller");
    connect(first);
    add(second, "carol", prlsdk_test::list_of({prlsdk_test::custom()}));
    connect(second);
    stop_all();
    for (Leg* leg : {&first, &second})
        EXPECT_TRUE(leg->sends("terminate refused")) << "the caller's call is hung up, not left open";
    // Only the mixer reports to this object; the calls' session states go to their own watchers in
    // legs. A single code is therefore the mixer's whole output.
    EXPECT_EQ(signals.codes(), std::vector<int>{mixer::mixer_finished_code}) << "its end, once";
    EXPECT_EQ(stat_text(stats, 504), "TRUE");
    // The first caller's own relay wins over the settings passed to add_incoming; the second named
    // none and keeps the relay server of those settings.
    EXPECT_EQ(calls[0]->get_system().create_info->sdk_settings.relay_server, "relay.caller");
    EXPECT_EQ(calls[1]->get_system().create_info->sdk_settings.relay_server, settings().relay_server);
    for (auto& call : calls)
        EXPECT_TRUE(call->get_system().streams.empty()) << "the call has ended";

    mixer->stop(); // a repeated stop returns at once
    EXPECT_EQ(signals.codes().size(), 1u);
    const std::string text = log.text();
    EXPECT_NE(text.find("caller=[alice], conf_id=[870293]"), std::string::npos) << "who joined is on record";
    EXPECT_NE(text.find("caller=[carol], conf_id=[870293]"), std::string::npos);
}

TEST_F(Mixer, ACallWithoutMediaIsRefused)
{
    make();
    // The caller still offers a custom line; it is the empty list handed to the mixer that leads
    // to the refusal.
    add(first, "alice", {});
    EXPECT_TRUE(first.sends("reject 415")) << "no media requests: the answer has no media";
    // The refused call reaches state 10 once its signalling confirms the end.
    first.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    EXPECT_TRUE(legs.back()->wait_state(10));
    stop_all();
}

TEST_F(Mixer, ACallBeforeTheStartIsNotTaken)
{
    // The mixer exists and takes events, but the start event is never posted. Its stop still has
    // to report the end code once.
    make(false);
    add(first, "alice", prlsdk_test::list_of({prlsdk_test::custom()}));
    stop_all();
    EXPECT_EQ(first.actions.count("alert 180"), 0u);
    EXPECT_EQ(signals.codes(), std::vector<int>{mixer::mixer_finished_code});
}

TEST_F(Mixer, AStopWithoutCallsWritesNoStatistic)
{
    make();
    mixer->stop();
    EXPECT_EQ(signals.codes(), std::vector<int>{mixer::mixer_finished_code});
    // Statistic 504 reads "TRUE" after a mixer that had calls and stays unwritten after one that
    // had none.
    EXPECT_EQ(stat_text(stats, 504), "");
}

// A conference whose outgoing call runs over the test's signalling leg.
struct scripted_conf_info : conf::service_create_info {
    using conf::service_create_info::service_create_info;
    // Not owned. It must be set before the conference creates its outgoing call, because
    // make_out_service() dereferences it unchecked.
    Leg* out_leg = nullptr;
};

// Replaces one step of the real conference, the creation of its outgoing call, so that this call
// speaks through the test's leg while the rest runs as it is.
class scripted_conf : public conf::system {
public:
    using conf::system::system;

protected:
    std::shared_ptr<out::service> make_out_service(std::shared_ptr<out::service_create_info> info) override
    {
        // The cast is unchecked: this system must be built from a scripted_conf_info, as the
        // fixture's constructor does.
        return std::make_shared<out::service>(std::move(info), static_cast<scripted_conf_info&>(*conf_info).out_leg->session);
    }
};

class Conference : public testing::Test {
protected:
    Conference()
    {
        auto info = std::make_shared<scripted_conf_info>(ST_SESSION_DIR_OUTGOING, 1, protocol, settings(), "127.0.0.1",
                                                         PNT_FullCone);
        info->from.number = "host";
        info->to.point = end_point(end_point::conference, "bob");
        info->conf_id = "870293";
        info->logged_in = true;
        info->out_leg = &out_leg;
        conference = std::make_unique<conf::service_of<scripted_conf>>(info);
        // Watched from before the start, so that place() can wait for state 1. The constructor
        // starts nothing, which the test of a stop before the start needs.
        conference->get_system().add_cb(&Signals::on_signal, &host);
    }
    ~Conference() override
    {
        // Whatever a test left open can now end without a scripted answer, so stop() is not left
        // waiting. Some tests have already stopped the conference, so this may be a second stop.
        for (Leg* leg : {&out_leg, &in_leg, &late_leg})
            leg->fake.refuse({"terminate"});
        conference->stop();
    }
    conf::system& context() { return conference->get_system(); }
    template <class E>
    void post(const E& event)
    {
        conference->get_queue().post(event);
    }
    // The host's set-up of the conference: started, given media and placed.
    void place()
    {
        conference->start();
        // Media and the call itself are posted only once the conference has reported that it runs.
        ASSERT_TRUE(host.wait_state(1));
        post(ev::api::set_media(nullptr, 1, prlsdk_test::custom()));
        post(ev::api::update_media());
        post(ev::api::initiate_outgoing_session(nullptr));
        // place() ends with the relay asked for but not granted. Tests that need a conference that
        // is not yet connected begin here.
        ASSERT_TRUE(out_leg.sends("allocate"));
    }
    // The conference's outgoing call is answered and the host acknowledges it.
    void to_connected()
    {
        place();
        out_leg.grant_relay();
        ASSERT_TRUE(out_leg.sends("invite")) << "the outgoing call has the host's media";
        out_leg.notify_mid(ST_PROTOCOL_SESSION_CONNECTED);
        // State 5 is the answer of the far end; only the host's own acknowledgement below brings
        // the conference to state 6.
        ASSERT_TRUE(host.wait_state(5));
        post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(host.wait_state(6));
    }
    // An incoming call that names the conference.
    void join()
    {
        // The call goes to the conference and not straight to a mixer, so the conference decides
        // whether the caller is answered, waits or is refused.
        joined = joining_call(in_leg, "carol");
        joined->get_system().add_cb(&Signals::on_signal, &in_call);
        post(ev::conf::add_incoming(joined, settings(), prlsdk_test::list_of({prlsdk_test::custom()})));
    }
    std::string stat(int id) { return stat_text(context().stats, id); }

    // The watchers and legs are declared ahead of the conference and so are destroyed after it; it
    // holds their raw addresses.
    Signals host, in_call;
    Leg out_leg{ST_SESSION_DIR_OUTGOING}, in_leg{ST_SESSION_DIR_INCOMING}, late_leg{ST_SESSION_DIR_INCOMING};
    std::shared_ptr<in::service> joined;
    std::unique_ptr<conf::service_of<scripted_conf>> conference;
};

TEST_F(Conference, PlacesItsCallAnswersCallersWithoutTheHostAndHangsUp)
{
    to_connected();
    join();
    ASSERT_TRUE(in_leg.sends("accept"));
    in_leg.notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
    ASSERT_TRUE(in_call.wait_state(6)) << "connected without the host";

    // Only the caller's leg refuses "terminate", so that call ends without help. The outgoing leg
    // does not refuse, and its end has to wait for the notification below, which is where
    // release_by_signalling comes from.
    in_leg.fake.refuse({"terminate"});
    post(ev::api::hangup(nullptr));
    ASSERT_TRUE(in_call.wait_state(11)) << "the mixer stopped the caller";
    ASSERT_TRUE(out_leg.sends("terminate")) << "then the outgoing call is hung up";
    out_leg.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    ASSERT_TRUE(host.wait_state(10));
    EXPECT_EQ(host.release_kind(), release_by_signalling) << "the outgoing call's own report";
    // The count of state 10 below is read after the stop, so a second report caused by stopping
    // would show up in it.
    conference->stop();
    EXPECT_EQ(stat(51), "CONF");
    EXPECT_EQ(stat(53), "CALLER");
    EXPECT_EQ(stat(54), "host");
    EXPECT_EQ(stat_text(context().stats, 504), "TRUE") << "the mixer writes into the conference's statistics";
    const std::vector<int> states = host.states();
    EXPECT_EQ(std::count(states.begin(), states.end(), 10), 1);
}

// A hang-up before the conference is connected ends it at once, with release kind 6. The
// caller who waited for the connection is refused, and so is a caller after the end.
TEST_F(Conference, AnEarlyHangUpEndsTheConferenceAtOnceAndRefusesItsCallers)
{
    place();
    join();
    post(ev::api::hangup(nullptr));
    // No notification is scripted for the outgoing leg: the conference has to report its end
    // without waiting for signalling.
    ASSERT_TRUE(host.wait_state(10));
    EXPECT_EQ(host.release_kind(), release_local_hangup);
    EXPECT_EQ(stat(51), "CONF");
    // The conference is not stopped yet, only ended, and so still has to handle a caller who
    // arrives now.
    auto late = joining_call(late_leg, "dave");
    post(ev::conf::add_incoming(late, settings(), prlsdk_test::list_of({prlsdk_test::custom()})));
    joined.reset();
    late.reset(); // the conference holds the calls alone
    for (Leg* leg : {&in_leg, &late_leg}) {
        EXPECT_TRUE(leg->sends("reject 480")) << "the caller hears that the conference is not available";
        leg->notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        EXPECT_EQ(leg->actions.count("alert 180"), 0u);
    }
}

TEST_F(Conference, AStopBeforeTheStartTellsTheHostNothing)
{
    conference->stop();
    // Not even the first state is reported, nor an end.
    EXPECT_TRUE(host.states().empty());
}

// The outgoing call ends by itself: the host hears of it once, from the conference.
TEST_F(Conference, TheEndOfItsOutgoingCallEndsTheConference)
{
    to_connected();
    // Goes to the outgoing call directly and past the conference's own hang-up handling, so the
    // conference learns of the end only from that call's report.
    context().post_out(ev::api::hangup(nullptr));
    ASSERT_TRUE(out_leg.sends("terminate"));
    out_leg.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    ASSERT_TRUE(host.wait_state(10));
    EXPECT_EQ(host.release_kind(), release_by_signalling);
    conference->stop();
    const std::vector<int> states = host.states();
    EXPECT_EQ(std::count(states.begin(), states.end(), 10), 1);
}

// Stopped while connected, the conference ends with its outgoing call: stop() returns.
TEST_F(Conference, AStopWhileConnectedReturnsOnceItsCallsHaveEnded)
{
    to_connected();
    join();
    // The caller is taken up but its connection is never acknowledged, so the stop meets a call
    // that is still being set up.
    ASSERT_TRUE(in_call.wait_state(3));
    for (Leg* leg : {&out_leg, &in_leg})
        leg->fake.refuse({"terminate"});
    conference->stop();
    EXPECT_TRUE(in_call.wait_state(11));
    const std::vector<int> states = host.states();
    EXPECT_EQ(std::count(states.begin(), states.end(), 10), 0) << "no report of the conference's own";
}

// Only the conference's own outgoing call reports through it. A caller who comes before the
// conference is connected waits and is answered once it is.
TEST_F(Conference, IgnoresOtherSessionsAndAnswersEarlyCallersOnceConnected)
{
    place();
    join(); // while its outgoing call connects
    out_leg.grant_relay();
    ASSERT_TRUE(out_leg.sends("invite"));
    out_leg.notify_mid(ST_PROTOCOL_SESSION_CONNECTED);
    ASSERT_TRUE(host.wait_state(5));
    // Checked after state 5, when the far end has answered but the host has not acknowledged: that
    // alone must not let the caller in.
    EXPECT_EQ(in_leg.actions.count("alert 180"), 0u) << "not before the conference is connected";
    post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(host.wait_state(6));
    ASSERT_TRUE(in_leg.sends("accept")) << "answered once it is";
    ev::notify_session_state stranger;
    stranger.state = 7;
    // The pointer serves only as an address that differs from the conference's own outgoing call;
    // it does not point to a session.
    stranger.session = reinterpret_cast<session_base*>(&host);
    post(stranger);
    in_leg.fake.refuse({"terminate"});
    post(ev::api::hangup(nullptr));
    ASSERT_TRUE(in_call.wait_state(11));
    ASSERT_TRUE(out_leg.sends("terminate"));
    out_leg.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    ASSERT_TRUE(host.wait_state(10));
    // Read after state 10, since the stray report was posted ahead of the hang-up that led there.
    const std::vector<int> states = host.states();
    EXPECT_EQ(std::count(states.begin(), states.end(), 7), 0);
}

} // namespace
