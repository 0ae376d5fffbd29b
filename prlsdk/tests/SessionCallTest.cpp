// Two per-call contexts, caller and callee, in one process with real audio streams on the engine's
// virtual devices over real media network services on loopback (coturn as STUN server); the test
// carries the offer and the answer between them. Each context gathers its candidates, knows when
// they are ready, connects, starts the media (a tone each way), holds and resumes, sends DTMF,
// plays the disconnect tone and stops with its statistics and state 11. Then the same two contexts
// each with its signalling session at Kamailio: relay tokens from the allocation answer, the offer
// and answer, a text message, hold, resume and a legacy peer's hold by re-offer.
#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

#include "flux/video/flux_video.h"
#include "testing/VirtualCameras.h"

#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/prlsdk/incoming_service.h"
#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/prlsdk/release_reason.h"
#include "prlsdk/prlsdk/video_stream.h"
#include "prlsdk/tests/KamailioFixture.h"
#include "prlsdk/tests/OutgoingCallReports.h"
#include "prlsdk/tests/SessionSystemSupport.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "prlsdk/tests/TonePairFixture.h"

namespace {

using namespace prlsdk_test;
using namespace std::chrono_literals;
using namespace sound_test;

// A host renderer that counts the frames handed to it.
struct FrameCounter {
    static void callback(prlsdk_video_render_cb_code code, void*, void* user)
    {
        if (code == PRLSDK_VIDEO_RENDER_NEW_FRAME)
            ++static_cast<FrameCounter*>(user)->frames;
    }
    media_device_info renderer()
    {
        tag_prlsdk_video_render record{};
        record.kind = 0;
        record.u.external.callback = &FrameCounter::callback;
        record.u.external.user = this;
        media_device_info entry(device_kind_renderer, "");
        entry.render = deep_pointer<video_render>(std::make_shared<video_render>(record));
        return entry;
    }
    std::atomic<int> frames = 0;
};

class SessionCall : public TonePairTest {
protected:
    SessionCall() { EXPECT_TRUE(flux_video_init()); }
    ~SessionCall() override { flux_video_free(); }

    void SetUp() override
    {
        TonePairTest::SetUp();
        if (IsSkipped())
            return;
        on_loopback(*caller_info, static_cast<uint16_t>(stun_.port));
        on_loopback(*callee_info, static_cast<uint16_t>(stun_.port));
    }

    // The side's audio: its microphone the tone given, its speaker its sink.
    static media_info_list sound(const std::string& tone, const std::string& sink)
    {
        auto media = std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_SENDRECV);
        media->capture.push_back({device_kind_named, tone + "\t1"});
        media->render.push_back({device_kind_named, "sink:" + sink + "\t1"});
        return list_of({media});
    }
    // Commits the media, gathers the candidates and drops the streams that found none.
    static void gather(Side& side, const media_info_list& media)
    {
        side.call->set_allocation_info({"token-" + std::to_string(side.create->direction)}, "Orvane Voice,2.0", false);
        side.call->set_new_media(media);
        side.call->commit_media();
        side.call->discover_connection_info();
        ASSERT_TRUE(side.run([&] { return side.call->is_connection_info_ready(); }));
        side.call->verify_stream_connection_info();
        ASSERT_EQ(side.call->streams.size(), 1u);
    }

    // Caller and callee, each with its streams connected to the other's.
    void connect()
    {
        caller.make(std::make_unique<test_system>(caller_info, caller.queue));
        gather(caller, sound("tone:440", caller_sink));
        const media_connection_list offer = caller.call->get_media_connection_list();
        callee.make(std::make_unique<test_system>(callee_info, callee.queue, offer, rmp::custom_params(), "Orvane Voice,2.0"));
        gather(callee, sound("tone:880", callee_sink));
        caller.call->peer_media = std::make_shared<session_update_info>(callee.call->get_media_connection_list(),
                                                                        rmp::custom_params());
        callee.call->connect_streams();
        caller.call->connect_streams();
        ASSERT_TRUE(caller.run([&] { return caller.all_connected(); }));
        ASSERT_TRUE(callee.run([&] { return callee.all_connected(); }));
    }

    // The video medium of a side: its camera and its renderer.
    static media_info_ptr picture(FrameCounter& renderer)
    {
        auto media = std::make_shared<video_media_info>(PRLSDK_MEDIA_MODE_SENDRECV);
        media->capture.push_back({device_kind_named, "pattern:320x240@15"});
        media->render.push_back(renderer.renderer());
        return media;
    }
    // Discovery for the update's new streams.
    static void gather_update(Side& side)
    {
        EXPECT_EQ(side.call->get_update_token_num(), 1) << "video is new";
        side.call->discover_connection_info();
        ASSERT_EQ(side.call->update->update_streams.size(), 1u);
        ASSERT_TRUE(side.run([&] { return side.call->is_connection_info_ready(); }));
    }

    parlane_test::VirtualCameras cameras{"pattern:320x240@15"};
    std::shared_ptr<out::service_create_info> caller_info = std::make_shared<out::service_create_info>(
        ST_SESSION_DIR_OUTGOING, 1, nullptr, settings(), "", PNT_Blocked);
    std::shared_ptr<in::service_create_info> callee_info = std::make_shared<in::service_create_info>(nullptr);
    Side caller{caller_info}, callee{callee_info};
};

TEST_F(SessionCall, TwoContextsConnectHearEachOtherHoldResumeAndStop)
{
    connect();
    EXPECT_EQ(caller.call->made.size(), 0u) << "the context's own streams";
    const auto* sound = dynamic_cast<audio_stream*>(caller.call->streams.front().get());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->allocation.token, "token-1");

    for (Side* side : {&caller, &callee})
        side->call->start_media();
    EXPECT_EQ(caller.infos, (std::vector<int>{49}));
    EXPECT_EQ(callee.infos, (std::vector<int>{49}));
    ASSERT_TRUE(callee.hears(8));
    ASSERT_TRUE(caller.hears(8));

    // The caller holds: its re-offer sends only, the callee takes it as a hold and answers inactive.
    rmp::custom_params hold;
    hold.headers.set("hold", "Orv-Invite-Type", "");
    caller.call->begin_local_update(hold);
    EXPECT_EQ(caller.call->send_allocation_info_request(), true) << "a hold needs no token";
    const media_connection_list reoffer = caller.call->reoffer_lines();
    caller.call->held_locally = true;
    caller.call->stop_media();
    callee.call->begin_remote_update(session_update_info(reoffer, hold));
    EXPECT_EQ(callee.call->get_media_update_type(), update_remote_hold);
    EXPECT_EQ(callee.call->answer_lines().entries.front()->mode, ST_MEDIA_INACTIVE);
    callee.call->held_by_remote = true;
    callee.call->stop_media();
    for (Side* side : {&caller, &callee}) {
        side->call->start_media();
        EXPECT_FALSE(side->call->streams.front()->media_started) << "held";
        side->call->end_update();
    }

    // Resumed, both hear again.
    caller.call->held_locally = false;
    callee.call->held_by_remote = false;
    for (Side* side : {&caller, &callee})
        side->call->start_media();
    EXPECT_EQ(caller.infos, (std::vector<int>{49, 49}));
    ASSERT_TRUE(callee.hears(8));
    ASSERT_TRUE(caller.hears(8));

    // DTMF both ways; the engine takes a key once the one before has ended.
    for (auto [from, to, key] : {std::tuple{&caller, &callee, 5}, std::tuple{&callee, &caller, 9}}) {
        EXPECT_TRUE(from->run([&] { return from->call->send_dtmf(key); }, 5s)) << key;
        EXPECT_TRUE(to->take<fluxch::dtmf>([key](const fluxch::dtmf& e) { return e.key == key; })) << key;
    }

    // The disconnect tone (its file is missing here) ends in its event; stop reports state 11.
    caller.call->play_disconnect();
    EXPECT_TRUE(caller.take<fsm::event::play_disconnect_done>([](const auto&) { return true; }));
    caller.call->stop_disconnect();
    for (Side* side : {&caller, &callee}) {
        side->call->stop();
        EXPECT_EQ(side->states, (std::vector<int>{-3, 11}));
        EXPECT_TRUE(side->call->streams.empty());
    }
    caller.call.reset();
    callee.call.reset();
    caller.kept.clear();
    callee.kept.clear();
    while (caller.queue.pop() || callee.queue.pop()) {
    }
    EXPECT_EQ(pitch(callee_sink), 440);
    EXPECT_EQ(pitch(caller_sink), 880);
}

// The caller adds video to the audio call: both contexts make the video stream for the update,
// commit it beside the audio stream, and each side's renderer gets the other's pictures.
TEST_F(SessionCall, AMediaChangeAddsVideoBesideTheAudio)
{
    connect();
    FrameCounter caller_view, callee_view;
    caller.call->begin_local_update({});
    caller.call->set_new_media(list_of({caller.call->current_media.entries[0], picture(caller_view)}));
    ASSERT_NO_FATAL_FAILURE(gather_update(caller));
    const media_connection_list reoffer = caller.call->reoffer_lines();
    ASSERT_EQ(reoffer.entries.size(), 2u);

    callee.call->begin_remote_update(session_update_info(reoffer, {}));
    EXPECT_EQ(callee.call->get_media_update_type(), update_remote_change);
    EXPECT_TRUE(callee.call->is_media_changed(session_update_info(reoffer, {})));
    callee.call->set_new_media(list_of({callee.call->current_media.entries[0], picture(callee_view)}));
    ASSERT_NO_FATAL_FAILURE(gather_update(callee));
    const media_connection_list answer = callee.call->answer_lines();
    ASSERT_EQ(answer.entries.size(), 2u);
    callee.call->commit_media();
    callee.call->end_update();
    caller.call->commit_media(session_update_info(answer, {}));
    caller.call->end_update();
    for (Side* side : {&caller, &callee}) {
        ASSERT_EQ(side->call->streams.size(), 2u);
        EXPECT_EQ(side->call->streams.back()->get_type(), PRLSDK_MEDIA_TYPE_VIDEO) << "after the audio stream";
        ASSERT_TRUE(side->run([&] { return side->all_connected(); }));
        side->call->start_media();
        EXPECT_EQ(side->infos, (std::vector<int>{49, 48}));
    }
    ASSERT_TRUE(callee.run([&] { return callee_view.frames >= 10; }, 20s));
    ASSERT_TRUE(caller.run([&] { return caller_view.frames >= 10; }, 20s));

    for (Side* side : {&caller, &callee}) {
        side->call->stop();
        EXPECT_EQ(side->states, (std::vector<int>{-3, 11}));
    }
}

namespace sts = prlsdk::fsm::event::sts;

// The same two contexts signed in to Kamailio, each with its signalling session: Kamailio answers
// the allocation INVITE with the relay tokens; the offer, the answer, a text message and the
// hold, resume and legacy hold re-offers travel through it.
class SessionSignalling : public signalling_test::KamailioCall {
protected:
    std::string routes() const override { return signalling_test::allocation_answer_route(tokens); }
    void SetUp() override
    {
        secrets.insert(secrets.end(), tokens.begin(), tokens.end());
        KamailioCall::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        P2PCEConfig::instance();
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        if (!stun_.start(dir_net_))
            GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
        ASSERT_TRUE(flux_audio_init());
        engine_ = true;
        caller_info->from.number = "alice";
        caller_info->to.point = prlsdk::end_point(prlsdk::end_point::user, "bob", "");
        caller_info->protocol = alice.protocol;
        callee_info->from.point = prlsdk::end_point(prlsdk::end_point::user, "alice", "");
        callee_info->to.point = prlsdk::end_point(prlsdk::end_point::user, "bob", "");
        callee_info->protocol = bob.protocol;
        on_loopback(*caller_info, static_cast<uint16_t>(stun_.port));
        on_loopback(*callee_info, static_cast<uint16_t>(stun_.port));
    }
    void TearDown() override
    {
        for (Side* side : {&caller, &callee})
            if (side->call)
                side->call->stop();
        caller.call.reset();
        callee.call.reset();
        if (engine_)
            flux_audio_free();
        KamailioCall::TearDown();
    }

    // Opens the side's signalling session, asks for the relay tokens and gathers the candidates.
    void open_and_gather(Side& side, const signalling_test::CodeSeen* announced)
    {
        tag_st_session_create_info create{};
        side.call->init_st_session_create_info(create);
        if (announced != nullptr) {
            create.call = announced->call;
            create.session_timer_refresher = announced->refresher;
            create.session_timer_interval = announced->interval;
        }
        side.call->signalling = std::make_unique<prlsdk::st_session>(create, side.queue);
        st_session_start(side.call->signalling->session());
        side.call->set_new_media(list_of({audio()}));
        side.call->commit_media();
        ASSERT_FALSE(side.call->send_allocation_info_request());
        const auto allocation = side.take<sts::allocation_info>([](const auto&) { return true; });
        ASSERT_TRUE(allocation) << log();
        EXPECT_EQ(allocation->tokens, tokens);
        side.call->set_allocation_info(allocation->tokens, allocation->peer_user_agent, allocation->pstn);
        side.call->discover_connection_info();
        ASSERT_TRUE(side.run([&] { return side.call->is_connection_info_ready(); }));
        side.call->verify_stream_connection_info();
        ASSERT_EQ(side.call->streams.size(), 1u);
    }

    // The callee's side of the call that the proxy announced to bob, its stream gathered.
    void take_announced_call()
    {
        auto announced = bob.codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
        ASSERT_TRUE(announced) << log();
        ASSERT_EQ(announced->offer.entries.size(), 1u);
        callee.make(std::make_unique<test_system>(callee_info, callee.queue, announced->offer, rmp::custom_params(),
                                                 "Orvane Voice,2.0"));
        ASSERT_NO_FATAL_FAILURE(open_and_gather(callee, &*announced));
    }

    // The lines that reached the side in the event of that kind.
    template <class E>
    std::optional<E> arrives(Side& side)
    {
        auto event = side.take<E>([](const auto&) { return true; });
        EXPECT_TRUE(event) << E::name << "\n" << log();
        return event;
    }

    const std::vector<std::string> tokens{"relay-grant-5f1c", "relay-grant-77a0"};
    peer_test::TempDir dir_net_;
    peer_test::CoturnServer stun_;
    rm_network_test::ScopedNetworkSettings network_{{"127.0.0.1"}};
    bool engine_ = false;
    std::shared_ptr<prlsdk::out::service_create_info> caller_info = std::make_shared<prlsdk::out::service_create_info>(
        ST_SESSION_DIR_OUTGOING, 1, nullptr, prlsdk::settings(), "", PNT_Blocked);
    std::shared_ptr<prlsdk::in::service_create_info> callee_info = std::make_shared<prlsdk::in::service_create_info>(nullptr);
    Side caller{caller_info}, callee{callee_info};
};

TEST_F(SessionSignalling, OfferAnswerMessageHoldResumeAndLegacyHoldThroughTheProxy)
{
    caller.make(std::make_unique<test_system>(caller_info, caller.queue));
    ASSERT_NO_FATAL_FAILURE(open_and_gather(caller, nullptr));
    EXPECT_EQ(caller.call->streams.front()->allocation.token, tokens[0]);
    std::string address;
    const prlsdk::media_connection_list offer = caller.call->get_media_connection_list();
    const st_session_media_params offered = prlsdk::make_media_params(offer, address);
    ASSERT_TRUE(st_session_make_outgoing(caller.call->signalling->session(), &offered));

    ASSERT_NO_FATAL_FAILURE(take_announced_call());
    callee.call->connect_streams();
    std::string answer_address;
    const prlsdk::media_connection_list answer_lines = callee.call->get_media_connection_list();
    const st_session_media_params answer = prlsdk::make_media_params(answer_lines, answer_address);
    ASSERT_TRUE(st_session_accept_incoming(callee.call->signalling->session(), &answer));

    const auto connected = arrives<sts::connected>(caller);
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->media.entries.size(), 1u);
    caller.call->peer_media = std::make_shared<session_update_info>(connected->media, rmp::custom_params());
    caller.call->connect_streams();
    ASSERT_TRUE(arrives<sts::accept_ack>(callee));
    ASSERT_TRUE(caller.run([&] { return caller.all_connected(); }));
    ASSERT_TRUE(callee.run([&] { return callee.all_connected(); }));

    // A text message arrives as the custom body part; its number, 0 here, comes back with the
    // delivery.
    caller.call->send_text_message("hello bob", 0);
    const auto message = arrives<sts::remote_custom_msg>(callee);
    ASSERT_TRUE(message);
    std::string text;
    EXPECT_TRUE(message->body.get(text, "orv-custom-data", ""));
    EXPECT_EQ(text, "hello bob");
    const auto delivered = arrives<sts::custom_msg>(caller);
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(delivered->delivered);
    EXPECT_EQ(prlsdk::session_system::message_number(delivered->user), 0u);

    // Hold and resume by re-offer: the callee sees "sendonly", answers "inactive", then the same
    // modes as before.
    const struct {
        const char* kind;
        int remote_type;
        std::vector<int> offered, answered;
    } steps[] = {
        {"hold", update_remote_hold, {ST_MEDIA_SENDONLY}, {ST_MEDIA_INACTIVE}},
        {"resume", update_remote_resume, {ST_MEDIA_SENDRECV}, {ST_MEDIA_SENDRECV}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.kind);
        rmp::custom_params params;
        params.headers.set(step.kind, "Orv-Invite-Type", "");
        caller.call->begin_local_update(params);
        caller.call->send_session_update();
        const auto reoffer = arrives<sts::remote_update>(callee);
        ASSERT_TRUE(reoffer);
        EXPECT_EQ(modes_of(reoffer->media), step.offered);
        callee.call->begin_remote_update(session_update_info(reoffer->media, reoffer->params()));
        EXPECT_EQ(callee.call->get_media_update_type(), step.remote_type);
        callee.call->send_accept_update();
        const auto done = arrives<sts::update_ok>(caller);
        ASSERT_TRUE(done);
        EXPECT_EQ(modes_of(done->media), step.answered);
        EXPECT_TRUE(arrives<sts::remote_update_ok>(callee));
        caller.call->set_new_media(caller.call->current_media);
        caller.call->commit_media(session_update_info(done->media, {}));
        caller.call->end_update();
        callee.call->end_update();
    }

    // A peer of version 1.8 holds with a plain re-offer that only sends: taken as a hold.
    callee.call->peer_version = "Orvane Voice,1.8";
    caller.call->begin_local_update({});
    caller.call->set_new_media(list_of({audio(PRLSDK_MEDIA_MODE_RECVONLY)})); // sent inverted
    caller.call->send_session_update();
    const auto legacy = arrives<sts::remote_update>(callee);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(modes_of(legacy->media), (std::vector<int>{ST_MEDIA_SENDONLY}));
    std::string kind;
    EXPECT_FALSE(legacy->headers.get(kind, "Orv-Invite-Type", ""));
    callee.call->begin_remote_update(session_update_info(legacy->media, legacy->params()));
    EXPECT_EQ(callee.call->get_media_update_type(), update_remote_hold);
    callee.call->send_accept_update();
    EXPECT_TRUE(arrives<sts::update_ok>(caller));

    st_session_terminate(caller.call->signalling->session());
    EXPECT_TRUE(arrives<sts::released>(callee));
}

// The outgoing call on its own thread places the call through the proxy; the test answers as the
// callee: ringing, answer, hold and resume by the caller's host, and the caller's hang-up.
TEST_F(SessionSignalling, AnOutgoingCallRingsConnectsHoldsResumesAndHangsUp)
{
    namespace ev = prlsdk::fsm::event;
    caller_info->logged_in = true;
    StateLog reported;
    const auto call = place_call(caller_info, reported);
    ASSERT_TRUE(call);

    ASSERT_NO_FATAL_FAILURE(take_announced_call());
    const st_session_media_params no_media{};
    ASSERT_TRUE(st_session_ring_incoming(callee.call->signalling->session(), &no_media));
    ASSERT_TRUE(reported.reaches(4)) << log();
    callee.call->connect_streams();
    std::string address;
    const prlsdk::media_connection_list answer_lines = callee.call->get_media_connection_list();
    const st_session_media_params answer = prlsdk::make_media_params(answer_lines, address);
    ASSERT_TRUE(st_session_accept_incoming(callee.call->signalling->session(), &answer));
    ASSERT_TRUE(reported.reaches(5)) << log();
    call->get_queue().post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reported.reaches(6));
    EXPECT_EQ(reported.states(), (std::vector<int>{1, 2, 4, 5, 6}));
    ASSERT_TRUE(arrives<sts::accept_ack>(callee));

    // Hold: every line offered send-only, the call held (7); resume: state 5, then 6 again.
    const struct {
        const char* kind;
        std::vector<int> offered;
        int reached;
    } steps[] = {{"hold", {ST_MEDIA_SENDONLY}, 7}, {"resume", {ST_MEDIA_SENDRECV}, 5}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.kind);
        if (step.reached == 7)
            call->get_queue().post(ev::api::hold());
        else
            call->get_queue().post(ev::api::resume());
        const auto reoffer = arrives<sts::remote_update>(callee);
        ASSERT_TRUE(reoffer);
        EXPECT_EQ(modes_of(reoffer->media), step.offered);
        callee.call->begin_remote_update(session_update_info(reoffer->media, reoffer->params()));
        callee.call->send_accept_update();
        ASSERT_TRUE(reported.reaches(step.reached)) << log();
        // The next update waits for this one's acknowledgement at the callee.
        ASSERT_TRUE(arrives<sts::remote_update_ok>(callee));
        callee.call->end_update();
    }
    call->get_queue().post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reported.reaches(6));

    call->get_queue().post(ev::api::hangup(nullptr));
    EXPECT_TRUE(arrives<sts::released>(callee));
    ASSERT_TRUE(reported.reaches(10)) << log();
    EXPECT_EQ(reported.released().release_kind, prlsdk::release_by_signalling);
    call->stop();
}

// A callee that refuses, or a callee the proxy does not know: the release report gives the
// host's reason.
TEST_F(SessionSignalling, ARefusedOutgoingCallReportsWhy)
{
    namespace ev = prlsdk::fsm::event;
    const struct {
        const char* name;
        const char* callee;
        int32_t kind;
        int cause; // the callee's refusal; -1: none (not registered)
        int status, reason;
        const char* pstn_header; // what the invitation's "Orv-PSTN-Info" holds; none: absent
    } cases[] = {
        {"busy", "bob", prlsdk::end_point::user, 0, 486, 17, nullptr},
        {"declined", "bob", prlsdk::end_point::user, 5, 603, 5, nullptr},
        {"unknown", "nobody", prlsdk::end_point::user, -1, 404, 6, nullptr},
        {"telephone, busy", "bob", prlsdk::end_point::telephone, 0, 486, 17, "pstn-handling=yes; did=5550100; pstn=yes;"},
    };
    caller_info->logged_in = true;
    caller_info->from.caller_id = "5550100";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        caller_info->to.point = prlsdk::end_point(c.kind, c.callee, "");
        StateLog reported;
        const auto call = place_call(caller_info, reported);
        ASSERT_TRUE(call);
        if (c.cause >= 0) {
            auto announced = bob.codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
            ASSERT_TRUE(announced) << log();
            if (c.pstn_header != nullptr)
                EXPECT_NE(announced->headers.find(std::string("Orv-PSTN-Info=") + c.pstn_header), std::string::npos)
                    << announced->headers;
            else
                EXPECT_EQ(announced->headers.find("Orv-PSTN-Info"), std::string::npos) << announced->headers;
            callee.make(std::make_unique<test_system>(callee_info, callee.queue, announced->offer, rmp::custom_params(),
                                                     "Orvane Voice,2.0"));
            ASSERT_NO_FATAL_FAILURE(open_and_gather(callee, &*announced));
            ASSERT_TRUE(st_session_reject_incoming(callee.call->signalling->session(), c.cause));
        }
        ASSERT_TRUE(reported.reaches(10)) << log();
        const auto released = reported.released();
        EXPECT_EQ(released.release_kind, prlsdk::release_by_signalling);
        EXPECT_EQ(released.protocol_code, c.status);
        EXPECT_EQ(prlsdk::map_release_reason(released, c.kind == prlsdk::end_point::telephone), c.reason);
        call->stop();
        if (callee.call)
            callee.call->stop();
        callee.call.reset();
    }
}

// The outgoing call places the call through the proxy and the incoming call machine answers it:
// ringing, the host's answer, hold and resume by the callee's host, and the callee's hang-up.
TEST_F(SessionSignalling, AnIncomingCallRingsIsAnsweredHoldsResumesAndHangsUp)
{
    namespace ev = prlsdk::fsm::event;
    caller_info->logged_in = true;
    StateLog caller_states, callee_states;
    const auto call = place_call(caller_info, caller_states);
    ASSERT_TRUE(call);

    auto announced = bob.codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
    ASSERT_TRUE(announced) << log();
    callee_info->protocol_session = announced->call;
    callee_info->session_flag = announced->refresher;
    callee_info->session_param = static_cast<int32_t>(announced->interval);
    callee_info->media_offer = announced->offer;
    callee_info->token = tokens.front();
    callee_info->peer_user_agent = "Orvane Voice,2.0";
    auto answering = std::make_unique<prlsdk::in::service>(callee_info);
    ASSERT_NE(prlsdk::register_session_callback(*answering, &StateLog::on_signal, &callee_states), nullptr);
    answering->start();
    const auto host = [&](const auto& request) { answering->get_queue().post(request); };
    host(ev::api::set_media(nullptr, 1, audio()));
    host(ev::api::update_media());
    host(ev::api::incoming_ack());
    ASSERT_TRUE(callee_states.reaches(3)) << log();
    ASSERT_TRUE(caller_states.reaches(4)) << "the caller hears it ring\n" << log();

    host(ev::api::accept_incoming());
    ASSERT_TRUE(caller_states.reaches(5)) << log();
    call->get_queue().post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(callee_states.reaches(5)) << log();
    host(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(callee_states.reaches(6));
    ASSERT_TRUE(caller_states.reaches(6));

    host(ev::api::hold());
    ASSERT_TRUE(callee_states.reaches(7)) << log();
    host(ev::api::resume());
    ASSERT_TRUE(callee_states.reaches(5)) << log();
    host(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(callee_states.reaches(6));

    host(ev::api::hangup(nullptr));
    ASSERT_TRUE(callee_states.reaches(10)) << log();
    ASSERT_TRUE(caller_states.reaches(10)) << log();
    EXPECT_EQ(callee_states.released().release_kind, prlsdk::release_by_signalling);
    EXPECT_EQ(callee_states.released().peer_number, "alice");
    EXPECT_EQ(caller_states.released().release_reason, ST_SESSION_RELEASED_REMOTE);
    answering->stop();
    call->stop();
}

} // namespace
