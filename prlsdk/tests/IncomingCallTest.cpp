// The incoming call machine, pumped on the test's thread over the real call session service,
// whose signalling verbs a fake records and whose notifications the test scripts. The call's
// media is custom data: its streams need no engine and have their connection data at once. The
// ring players are the test's: each one made and dropped is recorded.
#include "CallSessionFixture.h"
#include "SessionSystemSupport.h"

#include "prlsdk/prlsdk/incoming_service.h"
#include "prlsdk/st_session/st_session_service.h"

#include <functional>
#include <stdexcept>

#include "prldm/callstat/callstat.h"

namespace {

using namespace prlsdk;
using namespace std::chrono_literals;
using call_session_test::Actions;
using call_session_test::FakeProtocol;
namespace ev = prlsdk::fsm::event;

// The ring players that are sounding, by sound; a sound named "broken" cannot be played.
struct Ringer {
    std::vector<std::string> sounding;
    int made = 0;
};

class scripted_system : public in::system {
public:
    using in::system::system;
    Ringer* ringer = nullptr;

protected:
    std::shared_ptr<void> make_ring_player(const ringing_info& entry) override
    {
        if (entry.file == "broken")
            throw std::runtime_error("no device");
        ++ringer->made;
        ringer->sounding.push_back(entry.file);
        Ringer* r = ringer;
        return std::shared_ptr<void>(new int(0), [r, file = entry.file](void* p) {
            delete static_cast<int*>(p);
            r->sounding.erase(std::find(r->sounding.begin(), r->sounding.end(), file));
        });
    }
};

using scripted_service = in::service_of<scripted_system>;

struct Report {
    std::vector<int> states, infos;
    int releases = 0;
    ev::notify_session_state release;
    bool stopped = false;
};

void record_signal(Report& r, int code, void* data)
{
    if (code == signal_session_info)
        r.infos.push_back(static_cast<ev::notify_session_info*>(data)->code);
    if (code != signal_session_state)
        return;
    const auto& state = *static_cast<ev::notify_session_state*>(data);
    if (state.state == 11) {
        r.stopped = true; // the context's stop, at the machine's end
        return;
    }
    r.states.push_back(state.state);
    if (state.state == 10) {
        ++r.releases;
        r.release = state;
    }
}

media_connection_list custom_offer(int lines)
{
    media_connection_list offer;
    for (int i = 0; i < lines; ++i) {
        media_connection_info line;
        line.media_type = ST_MEDIA_TYPE_CUSTOM;
        line.mode = ST_MEDIA_SENDRECV;
        offer.add(line);
    }
    return offer;
}

ringing_info ring(const char* file, int32_t kind = device_kind_default)
{
    ringing_info entry;
    entry.kind = kind;
    entry.file = file;
    return entry;
}

class IncomingCall : public testing::Test, public call_session_test::PumpedCall<IncomingCall> {
public: // driven by the tables of the tests too
    void SetUp() override { open(); }
    void TearDown() override { close(); }

    void open(tag_pod_thread_priority priority = 0, bool pstn = false)
    {
        tag_st_session_create_info record{};
        record.thread_priority = 1;
        record.version_major = 1;
        record.protocol = protocol;
        record.direction = ST_SESSION_DIR_INCOMING;
        record.local_user = {3, const_cast<char*>("bob")};
        record.remote_user = {5, const_cast<char*>("alice")};
        record.call = call_session_test::incoming_call;
        actions = std::make_unique<Actions>();
        fake = std::make_unique<FakeProtocol>(*actions);
        session = st_session::create(&record, *fake);
        ASSERT_NE(session, nullptr);
        info = std::make_shared<in::service_create_info>(protocol);
        info->thread_priority = priority;
        info->from.point = end_point(pstn ? end_point::telephone : end_point::user, "alice");
        info->to.point = end_point(end_point::user, "bob");
        info->media_offer = custom_offer(2);
        info->token = "token-1";
        info->pstn = pstn;
        if (pstn) {
            info->custom_params.headers.set(std::string("acme"), "Orv-PSTN-Info", "carrier");
            info->custom_params.headers.set(std::string("zone-3"), "Orv-PSTN-Info", "callzone");
        }
        call = std::make_unique<scripted_service>(info, session);
        call->get_system().ringer = &ringer;
        call->get_system().add_cb(&IncomingCall::on_signal, this);
    }
    void close()
    {
        if (!call)
            return;
        fake->refuse({"terminate"});
        if (st_session::service::from(session) != nullptr)
            notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        pump_until([&] { return report.stopped; }, 300ms);
        if (!report.stopped) {
            post(ev::api::stop());
            EXPECT_TRUE(pump_until([&] { return report.stopped; }));
        }
        call.reset();
        ringer = {};
        report = {};
    }
    void reopen(tag_pod_thread_priority priority = 0, bool pstn = false)
    {
        close();
        open(priority, pstn);
    }

    static void on_signal(int code, void* data, void* user) { record_signal(static_cast<IncomingCall*>(user)->report, code, data); }

    void notify(int code, int32_t value = 0)
    {
        tag_st_protocol_call_value_info value_info{call_session_test::incoming_call, value};
        st_session::st_sess_protocol_callback_fn(code, &value_info, session);
    }
    // The caller's cancel, confirmed by the signalling service.
    void cancel()
    {
        notify(ST_PROTOCOL_SESSION_CANCEL);
        ASSERT_TRUE(sends("terminate"));
        notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    }
    void grant_relay()
    {
        rmp::custom_params custom;
        custom.headers.set(std::string("token-2"), "Orv-Token", "");
        tag_st_protocol_call_custom_info granted{call_session_test::incoming_call, {}};
        custom.get(granted.custom);
        st_session::st_sess_protocol_callback_fn(ST_PROTOCOL_ALLOCATION_OK, &granted, session);
    }

    // The SDK core's set-up of a new call with that many custom media, then the host's
    // acknowledgement: the call rings.
    void to_alerting(int media = 1)
    {
        call->start();
        for (int i = 0; i < media; ++i)
            post(ev::api::set_media(nullptr, 1, prlsdk_test::custom("data" + std::to_string(i))));
        post(ev::api::update_media());
        post(ev::api::set_ringing_info({ring("ring.wav"), ring("tune.rtl", device_kind_ring_tone)}));
        post(ev::api::incoming_ack());
        ASSERT_TRUE(reaches_state(3));
    }
    void to_connected()
    {
        to_alerting();
        post(ev::api::accept_incoming());
        ASSERT_TRUE(sends("accept"));
        notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
        ASSERT_TRUE(reaches_state(5));
        post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(reaches_state(6));
    }

    orvcl::sys::scoped_manual_clock clock;
    std::unique_ptr<Actions> actions;
    std::unique_ptr<FakeProtocol> fake;
    tag_service_handle* protocol = reinterpret_cast<tag_service_handle*>(0x50);
    tag_service_handle* session = nullptr;
    std::shared_ptr<in::service_create_info> info;
    std::unique_ptr<scripted_service> call;
    Ringer ringer;
    Report report;
};

TEST_F(IncomingCall, RingsIsAnsweredConnectsAndReportsItsRelease)
{
    to_alerting();
    EXPECT_TRUE(sends("alert 180"));
    EXPECT_EQ(ringer.sounding, (std::vector<std::string>{"ring.wav", "tune.rtl"}));
    post(ev::api::accept_incoming());
    ASSERT_TRUE(sends("accept"));
    EXPECT_TRUE(ringer.sounding.empty()) << "the answer stops the ringing";
    EXPECT_EQ(actions->count("allocate"), 0u) << "the invitation's token is enough for one medium";
    notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
    ASSERT_TRUE(reaches_state(5));
    post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reaches_state(6));

    post(ev::api::hangup(nullptr));
    ASSERT_TRUE(sends("terminate"));
    notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    ASSERT_TRUE(pump_until([&] { return report.stopped; }));
    EXPECT_EQ(report.states, (std::vector<int>{3, 5, 6, 10}));
    EXPECT_EQ(report.releases, 1) << "from play_disconnect only";
    EXPECT_EQ(report.release.release_kind, release_by_signalling);
    EXPECT_EQ(report.release.release_reason, ST_SESSION_RELEASED_LOCAL);
    EXPECT_EQ(report.release.peer_number, "alice");
}

// The connected phase is the shared one: a local hold and resume by re-offers, and a peer's media
// change presented to the host, whose refusal returns to the connected state.
TEST_F(IncomingCall, HoldsResumesAndPresentsThePeersChange)
{
    to_connected();
    const auto notify_mid = [&](int code, const media_connection_list& media = {}) {
        tag_st_protocol_mid_session_info mid{};
        mid.call = call_session_test::incoming_call;
        media.get_list(mid.media.media_list);
        st_session::st_sess_protocol_callback_fn(code, &mid, session);
    };
    post(ev::api::hold());
    ASSERT_TRUE(sends("reinvite"));
    notify_mid(ST_PROTOCOL_SESSION_UPDATE_OK);
    ASSERT_TRUE(reaches_state(7));
    post(ev::api::resume());
    ASSERT_TRUE(sends("reinvite", 2));
    notify_mid(ST_PROTOCOL_SESSION_UPDATE_OK);
    ASSERT_TRUE(reaches_state(5));
    post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reaches_state(6));

    media_connection_list receive_only = custom_offer(1);
    receive_only.entries.front()->mode = ST_MEDIA_RECVONLY;
    notify_mid(ST_PROTOCOL_SESSION_UPDATE, receive_only);
    ASSERT_TRUE(reaches_state(9));
    post(ev::api::reject_update());
    EXPECT_TRUE(sends("reject_update 488"));
    ASSERT_TRUE(reaches_state(6));
    EXPECT_EQ(report.states, (std::vector<int>{3, 5, 6, 7, 5, 6, 9, 6}));
}

// The host's ringer and new ringing data while the call rings; ringing data before it only
// replaces the list.
TEST_F(IncomingCall, RingingFollowsTheRingerAndTheRingingData)
{
    call->start();
    post(ev::api::set_ringing_info({ring("early.wav")}));
    post(ev::api::set_ringing_info({ring("ring.wav"), ring("broken"), ring("tune.rtl", device_kind_ring_tone)}));
    call->pump_messages();
    EXPECT_EQ(ringer.made, 0);
    post(ev::api::incoming_ack());
    ASSERT_TRUE(reaches_state(3));
    EXPECT_EQ(ringer.sounding, (std::vector<std::string>{"ring.wav", "tune.rtl"})) << "a broken entry leaves the others";

    post(ev::api::ringer_cmd(0));
    ASSERT_TRUE(pump_until([&] { return report.infos.size() == 1; }));
    EXPECT_TRUE(ringer.sounding.empty());
    post(ev::api::ringer_cmd(1));
    post(ev::api::ringer_cmd(1)); // a second ringer-on does not double the tones
    ASSERT_TRUE(pump_until([&] { return report.infos.size() == 3; }));
    EXPECT_EQ(report.infos, (std::vector<int>{41, 42, 42}));
    EXPECT_EQ(ringer.sounding, (std::vector<std::string>{"ring.wav", "tune.rtl"}));

    post(ev::api::set_ringing_info({ring("other.wav")}));
    ASSERT_TRUE(pump_until([&] { return ringer.sounding == std::vector<std::string>{"other.wav"}; }));
    EXPECT_EQ(report.states, std::vector<int>{3}) << "the state is unchanged";
}

// Every way out of the ringing stops it.
TEST_F(IncomingCall, EveryWayOutOfRingingStopsIt)
{
    const std::vector<std::pair<const char*, std::function<void(IncomingCall&)>>> ways = {
        {"accept", [](IncomingCall& t) { t.post(ev::api::accept_incoming()); }},
        {"decline", [](IncomingCall& t) { t.post(ev::api::decline_incoming(0)); }},
        {"caller cancels", [](IncomingCall& t) { t.cancel(); }},
        {"stop", [](IncomingCall& t) { t.post(ev::api::stop()); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        reopen();
        to_alerting();
        ASSERT_FALSE(ringer.sounding.empty());
        leave(*this);
        EXPECT_TRUE(pump_until([&] { return ringer.sounding.empty(); }));
    }
}

// Fewer tokens than media: the call asks for relay data before it answers.
TEST_F(IncomingCall, FetchesRelayDataWhenTheInvitationBroughtTooFew)
{
    to_alerting(2);
    post(ev::api::accept_incoming());
    ASSERT_TRUE(sends("allocate"));
    EXPECT_EQ(actions->count("accept"), 0u);
    grant_relay();
    ASSERT_TRUE(sends("accept"));

    reopen();
    to_alerting(2);
    post(ev::api::accept_incoming());
    ASSERT_TRUE(sends("allocate"));
    notify(ST_PROTOCOL_ALLOCATION_FAIL, 503);
    EXPECT_TRUE(sends("reject 480")) << "cause 6";
    EXPECT_EQ(actions->count("accept"), 0u);
}

// With the invitation's relay data enough for every medium, the answer's streams are built and
// gather while the call rings, and the answer takes them; a medium set anew while ringing gets a
// stream of its own, and with too few tokens nothing is built before the data comes.
TEST_F(IncomingCall, BuildsTheAnswersStreamsWhileItRings)
{
    const struct {
        int media;
        bool set_anew; // the host sets the medium again while the call rings
    } cases[] = {{1, false}, {1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.media << " media, set anew " << c.set_anew);
        reopen();
        to_alerting(c.media);
        const in::system& context = call->get_system();
        EXPECT_TRUE(context.streams.empty()) << "no stream is the call's before the answer";
        if (c.media > 1) {
            EXPECT_TRUE(context.prepared_streams.empty());
            continue;
        }
        ASSERT_EQ(context.prepared_streams.size(), 1u);
        const stream_ptr prepared = context.prepared_streams.front();
        EXPECT_EQ(prepared->allocation.token, "token-1");
        EXPECT_TRUE(pump_until([&] { return prepared->local_rtp != nullptr; })) << "it gathers while the call rings";
        EXPECT_EQ(report.states, (std::vector<int>{3}));
        if (c.set_anew) {
            post(ev::api::set_media(nullptr, 1, prlsdk_test::custom("data0")));
            post(ev::api::update_media());
        }
        post(ev::api::accept_incoming());
        ASSERT_TRUE(sends("accept"));
        EXPECT_TRUE(context.prepared_streams.empty());
        ASSERT_EQ(context.streams.size(), 1u);
        EXPECT_EQ(context.streams.front() == prepared, !c.set_anew);
    }
}

// The answer overtakes what was queued behind the acceptance: go_next goes to the front, and the
// hang-up queued behind it ends an answered call (released once the answer is acknowledged).
TEST_F(IncomingCall, AnswersBeforeEventsQueuedBehindTheAcceptance)
{
    to_alerting();
    post(ev::api::accept_incoming());
    post(ev::api::hangup(nullptr));
    ASSERT_TRUE(sends("accept"));
    notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
    EXPECT_TRUE(sends("terminate"));
    EXPECT_EQ(actions->count("reject 603"), 0u);
}

TEST_F(IncomingCall, WithoutMediaTheCallIsRefused)
{
    call->start();
    post(ev::api::incoming_ack());
    ASSERT_TRUE(reaches_state(3));
    post(ev::api::accept_incoming());
    ASSERT_TRUE(sends("reject 415"));
    ASSERT_TRUE(pump_until([&] { return !report.infos.empty(); }));
    EXPECT_EQ(report.infos, std::vector<int>{23});
    EXPECT_EQ(actions->count("accept"), 0u);
}

// The host declines or hangs up before the answer: the signalling layer hears its cause.
TEST_F(IncomingCall, DeclineAndEarlyHangUpRefuseWithTheirCause)
{
    struct Case {
        const char* name;
        bool ringing;
        std::function<void(IncomingCall&)> act;
        const char* verb;
    };
    const std::vector<Case> cases = {
        {"busy before the start", false, [](IncomingCall& t) { t.post(ev::api::decline_incoming(0)); }, "reject 486"},
        {"hang-up before the start", false, [](IncomingCall& t) { t.post(ev::api::hangup(nullptr)); }, "reject 603"},
        {"busy while ringing", true, [](IncomingCall& t) { t.post(ev::api::decline_incoming(0)); }, "reject 486"},
        {"declined while ringing", true, [](IncomingCall& t) { t.post(ev::api::decline_incoming(5)); }, "reject 603"},
        {"hang-up while ringing", true, [](IncomingCall& t) { t.post(ev::api::hangup(nullptr)); }, "reject 603"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        if (c.ringing)
            to_alerting();
        c.act(*this);
        ASSERT_TRUE(sends(c.verb));
        notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        ASSERT_TRUE(pump_until([&] { return report.stopped; }));
        EXPECT_EQ(report.releases, 1) << "from final, after the refusal";
        EXPECT_EQ(actions->count("accept"), 0u);
    }
}

// The caller cancels in each state before the answer: one report, from final, with no length.
TEST_F(IncomingCall, ACancelBeforeTheAnswerReportsOnceWithoutATone)
{
    const std::vector<std::pair<const char*, std::function<void(IncomingCall&)>>> phases = {
        {"startup", [](IncomingCall& t) { t.call->start(); }},
        {"alerting", [](IncomingCall& t) { t.to_alerting(); }},
        {"waiting for relay data", [](IncomingCall& t) {
             t.to_alerting(2);
             t.post(ev::api::accept_incoming());
             EXPECT_TRUE(t.sends("allocate"));
         }},
    };
    for (const auto& [name, reach] : phases) {
        SCOPED_TRACE(name);
        reopen();
        reach(*this);
        cancel();
        ASSERT_TRUE(pump_until([&] { return report.stopped; }));
        EXPECT_EQ(report.releases, 1);
        EXPECT_EQ(report.release.release_reason, ST_SESSION_RELEASED_CANCELLED);
        EXPECT_EQ(report.release.duration, 0);
    }
}

// A stop ends the call without a report in any state; in final it is only logged.
TEST_F(IncomingCall, AStopEndsTheCallWithoutAReport)
{
    const std::vector<std::pair<const char*, std::function<void(IncomingCall&)>>> phases = {
        {"start", [](IncomingCall&) {}},
        {"alerting", [](IncomingCall& t) { t.to_alerting(); }},
        {"connected", [](IncomingCall& t) { t.to_connected(); }},
    };
    for (const auto& [name, reach] : phases) {
        SCOPED_TRACE(name);
        reopen();
        reach(*this);
        post(ev::api::stop());
        ASSERT_TRUE(pump_until([&] { return report.stopped; }));
        EXPECT_EQ(report.releases, 0);
        post(ev::api::stop());
        call->pump_messages();
        EXPECT_EQ(report.releases, 0);
    }
}

// A call on its own thread: the service's stop returns once the machine has ended.
TEST_F(IncomingCall, StopReturnsForACallOnItsOwnThread)
{
    for (const bool ringing : {false, true}) {
        SCOPED_TRACE(ringing ? "ringing" : "offered");
        reopen(1);
        call->start();
        if (ringing) {
            post(ev::api::incoming_ack());
            ASSERT_TRUE(actions->wait_for("alert 180", 1));
        }
        fake->refuse({"terminate"}); // the signalling session ends at once when the call goes
        call->stop();
        EXPECT_TRUE(report.stopped);
        call.reset();
    }
}

TEST_F(IncomingCall, WritesItsStatisticsAtStartAndStop)
{
    for (const bool pstn : {false, true}) {
        SCOPED_TRACE(pstn ? "telephone" : "user");
        reopen(0, pstn);
        call->start();
        post(ev::api::stop());
        ASSERT_TRUE(pump_until([&] { return report.stopped; }));
        const auto stat = [&](int id) {
            std::string text;
            callstat_getstats_by_name(call->get_system().stats, id, text);
            return text;
        };
        EXPECT_EQ(stat(51), pstn ? "PSTN" : "PC2PC");
        EXPECT_EQ(stat(53), "CALLEE");
        EXPECT_EQ(stat(54), "alice");
        EXPECT_EQ(stat(55), pstn ? "acme" : "");
        EXPECT_EQ(stat(56), pstn ? "zone-3" : "");
    }
}

// The session object over an incoming call: registered before the start request, it receives
// the machine's reports as notifications naming itself.
TEST(IncomingSession, ReceivesTheCallsReportsOnItsManagersQueue)
{
    orvcl::sys::scoped_manual_clock clock;
    Actions actions;
    FakeProtocol fake(actions);
    tag_st_session_create_info record{};
    record.thread_priority = 1;
    record.version_major = 1;
    record.protocol = reinterpret_cast<tag_service_handle*>(0x50);
    record.direction = ST_SESSION_DIR_INCOMING;
    record.call = call_session_test::incoming_call;
    auto info = std::make_shared<in::service_create_info>(record.protocol);
    info->from.point = end_point(end_point::telephone, "5550100");
    info->relay = "relay.example";
    info->pstn = true;
    orvcl::smx::event_queue manager;
    {
        incoming_session call;
        call.manager_queue = &manager;
        call.service = std::make_shared<in::service>(info, st_session::create(&record, fake));
        EXPECT_EQ(call.get_type(), session_incoming);
        EXPECT_TRUE(call.is_pstn_session());
        EXPECT_EQ(call.get_relay_server(), "relay.example");
        call.start_session();
        ASSERT_NE(call.callback_handle, nullptr);
        ASSERT_TRUE(call.post(ev::api::incoming_ack()));
        ASSERT_TRUE(actions.wait_for("alert 180", 1));
        fake.refuse({"terminate"});
        call.stop_session();
    }
    std::vector<int> states;
    while (auto holder = manager.pop()) {
        if (holder->id() != ev::notify_session_state::id)
            continue;
        const auto& state = prlsdk_test::as<ev::notify_session_state>(*holder);
        EXPECT_NE(state.session, nullptr);
        states.push_back(state.state);
    }
    EXPECT_EQ(states, (std::vector<int>{3, 11}));
}

} // namespace
