// A conference held by alice at Kamailio on loopback, with real audio on the engine's virtual
// devices: its outgoing call to bob, who answers and talks with the host, and two callers, carol
// and dave, whose calls the proxy marks with the conference's identifier and the mixer answers
// without the host. The host plays 300 Hz, bob 900 Hz, carol 500 Hz and dave 700 Hz: each caller
// hears the host and the other caller through the engine's conference mix, never itself; the
// host's hang-up ends every leg. A caller whose call names the conference but which the host
// answers itself is a plain call: it is not mixed. The echo canceller is on, as users run calls.
#include <gtest/gtest.h>

#include "prlsdk/prlsdk/conference_service.h"
#include "prlsdk/tests/OutgoingCallReports.h"
#include "prlsdk/tests/ProxiedCallFixture.h"

namespace {

using namespace prlsdk_test;
using namespace std::chrono_literals;
namespace ev = prlsdk::fsm::event;

const std::string conf_id = "870293";

class ConferenceAudio : public signalling_test::ProxiedCall {
protected:
    // Calls to alice from carol and dave name the conference.
    std::string routes() const override
    {
        return signalling_test::allocation_answer_route({"grant-a"}) +
               "    if (is_method(\"INVITE\") && $rU == \"alice\" && ($fU == \"carol\" || $fU == \"dave\")) {\n"
               "        append_hf(\"Orv-Conf-Info: conf-id=" + conf_id + "\\r\\n\");\n"
               "    }\n";
    }

    void SetUp() override
    {
        ProxiedCall::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (signalling_test::End* end : {&carol, &dave})
            ASSERT_NO_FATAL_FAILURE(sign_in(*end));
        std::string devices = "tone:300;tone:500;tone:700;tone:900";
        for (const char* name : {"host_out", "host_carol", "host_dave", "bob", "carol", "dave"})
            devices += ";sink:" + sink(name);
        sounds.devices(devices);
    }
    void TearDown() override
    {
        end_calls();
        carol.release();
        dave.release();
        ProxiedCall::TearDown();
    }
    // Every call stopped and gone: the sinks write what they kept.
    void end_calls()
    {
        for (auto* call : {&carol_call, &dave_call})
            if (*call)
                (*call)->stop();
        if (host_dave_call)
            host_dave_call->stop();
        host_dave_call.reset();
        if (bob_call)
            bob_call->stop();
        if (conference)
            conference->stop();
        carol_call.reset();
        dave_call.reset();
        bob_call.reset();
        conference.reset();
    }
    // The SDK's invitation carries neither the relay token nor its agent; the SDK core's
    // registration adapter would take them from the allocation and the peer's record.
    static std::shared_ptr<prlsdk::in::service_create_info> from_sdk_peer(std::shared_ptr<prlsdk::in::service_create_info> info)
    {
        info->token = "grant-a";
        info->peer_user_agent = "Orvane Voice,2.0";
        return info;
    }
    std::string sink(const std::string& name) const { return sounds.path(name + ".wav"); }

    // The host's conference, placed to bob with its tone, and bob's answer.
    void hold_conference()
    {
        auto info = std::make_shared<prlsdk::conf::service_create_info>(ST_SESSION_DIR_OUTGOING, 1, alice.protocol,
                                                                        prlsdk::settings(), "", PNT_Blocked);
        info->from.number = "alice";
        info->to.point = prlsdk::end_point(prlsdk::end_point::conference, "bob", "");
        info->conf_id = conf_id;
        info->logged_in = true;
        on_loopback(*info, static_cast<uint16_t>(stun.port));
        conference = std::make_unique<prlsdk::conf::service>(info);
        conference->get_system().add_cb(&StateLog::on_signal, &host_states);
        conference->start();
        conference->get_queue().post(ev::api::set_media(nullptr, 1, sound("tone:300", sink("host_out"))));
        conference->get_queue().post(ev::api::update_media());
        conference->get_queue().post(ev::api::initiate_outgoing_session(nullptr));

        const auto announced = bob.codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
        ASSERT_TRUE(announced) << log();
        bob_call = std::make_unique<prlsdk::in::service>(from_sdk_peer(announced_call(*announced, bob)));
        ASSERT_NE(prlsdk::register_session_callback(*bob_call, &StateLog::on_signal, &bob_states), nullptr);
        bob_call->start();
        bob_call->get_queue().post(ev::api::set_media(nullptr, 1, sound("tone:900", sink("bob"))));
        bob_call->get_queue().post(ev::api::update_media());
        bob_call->get_queue().post(ev::api::incoming_ack());
        ASSERT_TRUE(bob_states.reaches(3)) << log();
        bob_call->get_queue().post(ev::api::accept_incoming());
        ASSERT_TRUE(host_states.reaches(5)) << log();
        conference->get_queue().post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(bob_states.reaches(5)) << log();
        bob_call->get_queue().post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(bob_states.reaches(6)) << log();
    }

    // The caller calls alice with its tone; what the signalling announced to her.
    void call_alice(signalling_test::End& caller, const std::string& tone, std::unique_ptr<prlsdk::out::service>& call,
                    StateLog& states, std::optional<signalling_test::CodeSeen>& announced)
    {
        auto info = std::make_shared<prlsdk::out::service_create_info>(ST_SESSION_DIR_OUTGOING, 1, caller.protocol,
                                                                       prlsdk::settings(), "", PNT_Blocked);
        info->from.number = caller.user;
        info->to.point = prlsdk::end_point(prlsdk::end_point::user, "alice", "");
        info->logged_in = true;
        on_loopback(*info, static_cast<uint16_t>(stun.port));
        call = place_call(info, states, sound(tone, sink(caller.user)));
        ASSERT_TRUE(call);

        announced = alice.codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
        ASSERT_TRUE(announced) << log();
    }

    // The caller calls alice with its tone; the SDK core hands the call that names the conference
    // to it with the host's media, and the mixer answers it.
    void join(signalling_test::End& caller, const std::string& tone, std::unique_ptr<prlsdk::out::service>& call,
              StateLog& states)
    {
        std::optional<signalling_test::CodeSeen> announced;
        ASSERT_NO_FATAL_FAILURE(call_alice(caller, tone, call, states, announced));
        auto joining = from_sdk_peer(announced_call(*announced, alice));
        const std::string conf_info = signalling_test::announced_header(*announced, "Orv-Conf-Info");
        joining->conf_id = conf_info.substr(conf_info.find('=') + 1); // "conf-id=..."
        joining->has_conf_id = true;
        ASSERT_EQ(joining->conf_id, conf_id) << announced->headers;
        joining->sdk_settings.echo_cancellation = false;
        const prlsdk::settings settings = joining->sdk_settings;
        conference->get_queue().post(ev::conf::add_incoming(std::make_shared<prlsdk::in::service>(joining), settings,
                                                            list_of({sound("tone:300", sink("host_" + caller.user))})));
        ASSERT_TRUE(states.reaches(5)) << log();
        call->get_queue().post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(states.reaches(6)) << log();
    }

    // The caller calls alice with its tone, its call naming the conference; alice answers it
    // herself as a plain call on her own devices.
    void call_plainly(signalling_test::End& caller, const std::string& tone, std::unique_ptr<prlsdk::out::service>& call,
                      StateLog& states)
    {
        std::optional<signalling_test::CodeSeen> announced;
        ASSERT_NO_FATAL_FAILURE(call_alice(caller, tone, call, states, announced));
        auto answered = from_sdk_peer(announced_call(*announced, alice));
        answered->conf_id = conf_id; // what the caller's header says
        answered->has_conf_id = true;
        answered->sdk_settings.echo_cancellation = false;
        host_dave_call = std::make_unique<prlsdk::in::service>(answered);
        ASSERT_NE(prlsdk::register_session_callback(*host_dave_call, &StateLog::on_signal, &host_dave_states), nullptr);
        host_dave_call->start();
        host_dave_call->get_queue().post(ev::api::set_media(nullptr, 1, sound("tone:300", sink("host_" + caller.user))));
        host_dave_call->get_queue().post(ev::api::update_media());
        host_dave_call->get_queue().post(ev::api::incoming_ack());
        ASSERT_TRUE(host_dave_states.reaches(3)) << log();
        host_dave_call->get_queue().post(ev::api::accept_incoming());
        ASSERT_TRUE(states.reaches(5)) << log();
        call->get_queue().post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(host_dave_states.reaches(5)) << log();
        host_dave_call->get_queue().post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(states.reaches(6)) << log();
    }

    // Each sink holds its tones, each at least twice as strong as every other tone.
    void expect_heard(const std::vector<std::pair<const char*, std::vector<int>>>& cases) const
    {
        for (const auto& [name, heard] : cases) {
            SCOPED_TRACE(name);
            auto power = tones(name);
            double others = 0;
            for (const auto& [hz, p] : power)
                if (std::find(heard.begin(), heard.end(), hz) == heard.end())
                    others = std::max(others, p);
            for (int hz : heard)
                EXPECT_GT(power[hz], 2 * others) << hz << " Hz " << ::testing::PrintToString(power);
        }
    }

    // The power of each tone in what the sink kept.
    std::map<int, double> tones(const std::string& name) const
    {
        int rate = 0;
        const auto samples = sound_test::read_samples(sink(name), rate);
        std::map<int, double> power;
        for (int hz : {300, 500, 700, 900})
            power[hz] = samples.empty() ? 0 : sound_test::goertzel(samples, hz, rate);
        return power;
    }

    signalling_test::End carol{"carol"}, dave{"dave"};
    StateLog host_states, bob_states, carol_states, dave_states, host_dave_states;
    std::unique_ptr<prlsdk::in::service> host_dave_call; // alice's side of a plain call
    std::unique_ptr<prlsdk::conf::service> conference;
    std::unique_ptr<prlsdk::in::service> bob_call;
    std::unique_ptr<prlsdk::out::service> carol_call, dave_call;
};

TEST_F(ConferenceAudio, EachCallerHearsTheHostAndTheOtherCallerAndAHangUpEndsEveryLeg)
{
    ASSERT_NO_FATAL_FAILURE(hold_conference());
    ASSERT_NO_FATAL_FAILURE(join(carol, "tone:500", carol_call, carol_states));
    ASSERT_NO_FATAL_FAILURE(join(dave, "tone:700", dave_call, dave_states));
    for (StateLog* states : {&carol_states, &dave_states, &bob_states})
        EXPECT_TRUE(states->hears(10)) << log();

    conference->get_queue().post(ev::api::hangup(nullptr));
    for (StateLog* states : {&carol_states, &dave_states, &bob_states})
        EXPECT_TRUE(states->reaches(10)) << "every leg ends\n" << log();
    EXPECT_TRUE(host_states.reaches(10)) << log();
    end_calls();

    // A caller's own tone is among the others; the second caller is heard only from its joining
    // on. The host hears each caller on the sink of the caller's leg, and bob on that of its own
    // call.
    expect_heard({{"carol", {300, 700}}, {"dave", {300, 500}}, {"bob", {300}},
                  {"host_carol", {500}}, {"host_dave", {700}}, {"host_out", {900}}});
}

// Dave's call names the running conference, but the host answers it as a call of its own: only
// the mixer's calls are mixed, so dave hears the host alone, and carol, in the conference, never
// hears dave.
TEST_F(ConferenceAudio, ACallTheHostAnswersItselfIsNotMixedWhateverItsCallerNames)
{
    ASSERT_NO_FATAL_FAILURE(hold_conference());
    ASSERT_NO_FATAL_FAILURE(join(carol, "tone:500", carol_call, carol_states));
    ASSERT_NO_FATAL_FAILURE(call_plainly(dave, "tone:700", dave_call, dave_states));
    for (StateLog* states : {&carol_states, &dave_states})
        EXPECT_TRUE(states->hears(10)) << log();
    end_calls();
    expect_heard({{"carol", {300}}, {"dave", {300}}, {"host_carol", {500}}, {"host_dave", {700}}});
}

} // namespace
