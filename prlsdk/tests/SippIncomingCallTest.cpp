// The incoming call's service with its audio stream, signed in at Kamailio on loopback as bob,
// called by a SIPp caller (carol) through the proxy: the call rings on two virtual sinks (a WAVE
// ring on a named one, an RTTTL tune on the default one) while SIPp sees the 180; SIPp cancels it;
// the host declines it as busy or as declined; the host answers it and SIPp checks the 200's SDP,
// then hangs up itself.
#include <gtest/gtest.h>

#include "prlsdk/prlsdk/release_reason.h"
#include "prlsdk/tests/OutgoingCallReports.h"
#include "prlsdk/tests/SippPeerFixture.h"

namespace {

using namespace prlsdk_test;
using namespace std::chrono_literals;
namespace ev = prlsdk::fsm::event;

class SippCaller : public signalling_test::SippPeer {
protected:
    // carol is SIPp: the requests to her go to its port.
    std::string routes() const override
    {
        return to_sipp("$rU == \"carol\"") + signalling_test::allocation_answer_route({"grant-a"});
    }

    void SetUp() override
    {
        SippPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        call_sink = sounds.path("call.wav");
        ring_sink = sounds.path("ring_sink.wav");
        tune_sink = sounds.path("tune_sink.wav");
        // The tune plays on the default output: the last device.
        sounds.devices("tone:440;sink:" + call_sink + ";sink:" + ring_sink + ";sink:" + tune_sink, 3);
        sound_test::write_file(sounds.path("ring.wav"), sound_test::tone_wav(440, 0.4));
        sound_test::write_file(sounds.path("tune.rtl"), "tune:d=8,o=5,b=120:a,a,a,a");
    }
    void TearDown() override
    {
        if (call)
            call->stop();
        call.reset();
        KamailioCall::TearDown();
    }

    // SIPp calls bob through the proxy.
    void start_sipp(const std::string& scenario)
    {
        SippPeer::start_sipp(scenario, {"127.0.0.1:" + std::to_string(port)});
    }

    // The SDK core's part: the call that the proxy announced to bob, started with its audio (a
    // tone for microphone, a sink for speaker) and the ringing, acknowledged by the host: it rings.
    void ring()
    {
        const auto announced = bob.codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
        ASSERT_TRUE(announced) << sipp_log();
        call = std::make_unique<prlsdk::in::service>(announced_call(*announced, bob));
        ASSERT_NE(prlsdk::register_session_callback(*call, &StateLog::on_signal, &reported), nullptr);
        call->start();
        host(ev::api::set_media(nullptr, 1, sound("tone:440", call_sink)));
        host(ev::api::update_media());
        prlsdk::ringing_info wave{device_kind_named, "sink:" + ring_sink + "\t1", {}, sounds.path("ring.wav"), true};
        prlsdk::ringing_info tune{device_kind_ring_tone, "", {}, sounds.path("tune.rtl"), true};
        host(ev::api::set_ringing_info({wave, tune}));
        host(ev::api::incoming_ack());
        ASSERT_TRUE(reported.reaches(3)) << sipp_log();
    }
    template <class E>
    void host(const E& request)
    {
        call->get_queue().post(request);
    }
    // The call ended by the peer's signalling: reported, released, its machine ended.
    void ends_released()
    {
        ASSERT_TRUE(reported.reaches(10)) << sipp_log();
        EXPECT_EQ(reported.released().release_kind, prlsdk::release_by_signalling);
        EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();
        call->stop();
        call.reset();
    }

    std::string call_sink, ring_sink, tune_sink;
    StateLog reported;
    std::unique_ptr<prlsdk::in::service> call;
};

// SIPp sees the 180 and cancels after a second of ringing: the call ends released by the caller
// before the answer, and both ring players were heard at their pitches until then.
TEST_F(SippCaller, RingsOnBothSinksUntilTheCallerCancels)
{
    ASSERT_NO_FATAL_FAILURE(start_sipp("incoming_cancelled.xml"));
    ASSERT_NO_FATAL_FAILURE(ring());
    ASSERT_NO_FATAL_FAILURE(ends_released());
    EXPECT_EQ(reported.states_to_release().back(), 10);
    EXPECT_EQ(reported.states_to_release()[reported.states_to_release().size() - 2], 3) << "released while ringing";
    EXPECT_EQ(sound_test::pitch(ring_sink), 440) << "the WAVE ring";
    EXPECT_EQ(sound_test::pitch(tune_sink), 880) << "the tune's a5";
    EXPECT_FALSE(std::filesystem::exists(call_sink)) << "the call's speaker never opened";
}

// The host's cause decides the refusal that SIPp receives.
TEST_F(SippCaller, ADeclineIsAnsweredAsTheHostsCauseSays)
{
    const struct {
        int32_t cause;
        const char* status;
    } cases[] = {{0, "SIP/2.0 486"}, {5, "SIP/2.0 603"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_NO_FATAL_FAILURE(start_sipp("incoming_declined.xml"));
        ASSERT_NO_FATAL_FAILURE(ring());
        host(ev::api::decline_incoming(c.cause));
        ASSERT_TRUE(reported.reaches(10)) << sipp_log();
        EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();
        EXPECT_NE(sipp_file("messages.log").find(c.status), std::string::npos) << sipp_file("messages.log");
        call->stop();
        call.reset();
        std::filesystem::remove(sipp_dir.file("messages.log"));
    }
}

// Answered, the call connects with the 200 whose SDP SIPp checks; SIPp's BYE ends it with the
// release reason of a peer that hung up.
TEST_F(SippCaller, AnsweredItConnectsAndTheCallersByeReleasesIt)
{
    ASSERT_NO_FATAL_FAILURE(start_sipp("incoming_caller.xml"));
    ASSERT_NO_FATAL_FAILURE(ring());
    host(ev::api::accept_incoming());
    ASSERT_TRUE(reported.reaches(5)) << sipp_log();
    host(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reported.reaches(6)) << sipp_log();
    ASSERT_NO_FATAL_FAILURE(ends_released());
    const auto released = reported.released();
    EXPECT_EQ(reported.states_to_release(), (std::vector<int>{3, 5, 6, 10}));
    EXPECT_EQ(prlsdk::map_release_reason(released, false), 4);
    EXPECT_EQ(released.peer_number, "carol");
}

} // namespace
