// Two per-call contexts, caller and callee, in one process with real audio streams on the engine's
// virtual devices over real media network services on loopback (coturn as STUN server); the test
// carries the offer and the answer between them. Each context gathers its candidates, knows when
// they are ready, connects, starts the media (a tone each way), holds and resumes, sends DTMF,
// plays the disconnect tone and stops with its statistics and state 11.
#include <gtest/gtest.h>

#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/tests/SessionSystemSupport.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "prlsdk/tests/TonePairFixture.h"

namespace {

using namespace prlsdk_test;
using namespace std::chrono_literals;
using namespace sound_test;
namespace rmnet = prlsdk::fsm::event::rmnet;
namespace fluxch = prlsdk::fsm::event::fluxch;

template <class E>
const E& as(const orvcl::smx::detail::event_holder_base& holder)
{
    return static_cast<const orvcl::smx::detail::event_holder<E>&>(holder).event();
}

// One end of the call: its queue, its context, and the machine's part that the test plays: the
// media network's reports go to the context, every other event is kept for the test.
struct Side {
    Side(std::shared_ptr<session_create_info> info) : create(std::move(info)) {}

    void signal(int code, void* data)
    {
        if (code == signal_session_info)
            infos.push_back(static_cast<fsm::event::notify_session_info*>(data)->code);
        if (code == signal_session_state)
            states.push_back(static_cast<fsm::event::notify_session_state*>(data)->state);
        if (code == signal_call_stats)
            states.push_back(-3);
    }
    static void on_signal(int code, void* data, void* user) { static_cast<Side*>(user)->signal(code, data); }

    void make(std::unique_ptr<test_system> made)
    {
        call = std::move(made);
        call->real_streams = true;
        call->add_cb(&Side::on_signal, this);
    }

    void dispatch(orvcl::smx::event_holder_ptr holder)
    {
        switch (holder->id()) {
        case rmnet::connection_info::id: {
            const auto& e = as<rmnet::connection_info>(*holder);
            call->set_stream_connection_info(e.component == 0, e.stream, e.info);
            break;
        }
        case rmnet::connection_status::id: {
            const auto& e = as<rmnet::connection_status>(*holder);
            call->process_connection_status(e.stream, e.status, e.component == 0);
            break;
        }
        case rmnet::comp_status::id: {
            const auto& e = as<rmnet::comp_status>(*holder);
            if (e.component == 0)
                call->process_comp_status(e.stream, e.channel);
            break;
        }
        default: kept.push_back(std::move(holder));
        }
    }
    // Handles the queue until the condition holds, at most `limit`.
    template <class Until>
    bool run(Until until, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (auto holder = queue.pop())
                dispatch(std::move(holder));
            if (until())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            queue.wake_up().wait(20);
        }
    }
    // Takes the first kept event of that kind that matches, handling the queue meanwhile.
    template <class E, class Match>
    std::optional<E> take(Match match, std::chrono::milliseconds limit = 10s)
    {
        std::optional<E> found;
        run([&] {
            for (auto it = kept.begin(); it != kept.end(); ++it)
                if ((*it)->id() == E::id && match(as<E>(**it))) {
                    found = as<E>(**it);
                    kept.erase(it);
                    return true;
                }
            return false;
        }, limit);
        return found;
    }
    // The far side's sound reaches this speaker `count` times.
    bool hears(int count)
    {
        for (int i = 0; i < count; ++i)
            if (!take<fluxch::audio_signal_level>([](const auto& e) { return e.side == 1 && e.level > 0; }))
                return false;
        return true;
    }
    bool all_connected()
    {
        return !call->streams.empty() &&
               std::all_of(call->streams.begin(), call->streams.end(), [](const stream_ptr& s) { return s->connected; });
    }

    std::shared_ptr<session_create_info> create;
    orvcl::smx::event_queue queue;
    std::unique_ptr<test_system> call;
    std::vector<orvcl::smx::event_holder_ptr> kept;
    std::vector<int> infos, states;
};

class SessionCall : public TonePairTest {
protected:
    void SetUp() override
    {
        TonePairTest::SetUp();
        if (IsSkipped())
            return;
        for (session_create_info* info : {static_cast<session_create_info*>(caller_info.get()),
                                          static_cast<session_create_info*>(callee_info.get())}) {
            settings& s = info->sdk_settings;
            s.relay_server = "relay.test";
            s.stun_server = "127.0.0.1";
            s.stun_port = static_cast<uint16_t>(stun_.port);
            s.sounds_folder = path("sounds");
            info->local_address = "127.0.0.1";
            info->nat_type = PNT_FullCone;
        }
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

    bool sent = false;
    EXPECT_TRUE(caller.run([&] { return (sent = caller.call->send_dtmf(5)); }, 5s));
    EXPECT_TRUE(callee.take<fluxch::dtmf>([](const fluxch::dtmf& e) { return e.key == 5; }));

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

} // namespace
