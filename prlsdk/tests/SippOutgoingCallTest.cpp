// The outgoing call's service with its audio stream (a 440 Hz tone for microphone, a WAVE sink for
// speaker), signed in at Kamailio on loopback, which answers the relay allocation and sends the
// call to a SIPp callee: one whose media is SIPp's RTP echo, held and resumed by the caller, and the
// same with a socket of the test's for media, which checks where the caller's packets come from; one
// that sends its early media's SDP and never answers; one whose early media is a tone; one that
// adds video and holds the call; one that rings 40 s before it answers, and one that rings until
// the call's set-up timer cancels it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <regex>
#include <set>
#include <thread>

#include "platform/flux_audio/Codecs.h"

#include "prlsdk/prlsdk/release_reason.h"
#include "prlsdk/tests/OutgoingCallReports.h"
#include "prlsdk/tests/SippPeerFixture.h"

namespace {

using namespace prlsdk_test;
using namespace std::chrono_literals;
namespace ev = prlsdk::fsm::event;

class SippCallee : public signalling_test::SippPeer {
protected:
    std::string routes() const override
    {
        // bob is SIPp: his calls and the requests within them go there.
        return to_sipp("$rU == \"bob\" && ($tt != $null || (is_method(\"INVITE\") && !is_present_hf(\"Orv-Need-Token\")))") +
               signalling_test::allocation_answer_route({"grant-a"});
    }

    void SetUp() override
    {
        SippPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sink = sounds.path("caller.wav");
        sounds.devices("tone:440;sink:" + sink);
        caller_info->from.number = "alice";
        caller_info->to.point = prlsdk::end_point(prlsdk::end_point::user, "bob", "");
        caller_info->protocol = alice.protocol;
        caller_info->logged_in = true;
        on_loopback(*caller_info, static_cast<uint16_t>(stun.port));
    }
    void TearDown() override
    {
        if (call)
            call->stop();
        call.reset();
        KamailioCall::TearDown();
    }

    // SIPp answers the call with the scenario, its RTP echo on.
    void start_sipp(const std::string& scenario)
    {
        ASSERT_NO_FATAL_FAILURE(SippPeer::start_sipp(scenario, {"-rtp_echo"}));
        ASSERT_TRUE(sipp_process.waitForPort(sipp_port)) << sipp_log();
    }

    void place()
    {
        call = place_call(caller_info, reported, sound("tone:440", sink));
        ASSERT_TRUE(call);
    }
    // The call to the scenario's callee, answered and acknowledged by the host (6).
    void call_answered(const std::string& scenario)
    {
        ASSERT_NO_FATAL_FAILURE(start_sipp(scenario));
        ASSERT_NO_FATAL_FAILURE(place());
        ASSERT_TRUE(reported.reaches(5)) << sipp_log();
        call->get_queue().post(ev::api::connect_ack(nullptr, 1));
        ASSERT_TRUE(reported.reaches(6)) << sipp_log();
    }

    // The call to the scenario's callee (SIPp with the arguments given), up to its ringing (4),
    // which `rung` notes.
    void ring(const std::string& scenario, std::vector<std::string> arguments)
    {
        ASSERT_NO_FATAL_FAILURE(SippPeer::start_sipp(scenario, std::move(arguments)));
        ASSERT_TRUE(sipp_process.waitForPort(sipp_port)) << sipp_log();
        ASSERT_NO_FATAL_FAILURE(place());
        ASSERT_TRUE(reported.reaches(4)) << sipp_log();
        rung = std::chrono::steady_clock::now();
    }

    std::string sink;
    std::chrono::steady_clock::time_point rung;
    std::shared_ptr<prlsdk::out::service_create_info> caller_info = std::make_shared<prlsdk::out::service_create_info>(
        ST_SESSION_DIR_OUTGOING, 1, nullptr, prlsdk::settings(), "", PNT_Blocked);
    StateLog reported;
    std::unique_ptr<prlsdk::out::service> call;
};

// The caller hears its own tone back from the echo; held (state 7: its line sendonly, which SIPp
// checks), it hears nothing; resumed, the echo returns.
TEST_F(SippCallee, TheEchoStopsOnHoldAndReturnsOnResume)
{
    ASSERT_NO_FATAL_FAILURE(call_answered("outgoing_echo.xml"));
    EXPECT_TRUE(reported.hears(3)) << "the echo of the caller's tone";

    call->get_queue().post(ev::api::hold());
    ASSERT_TRUE(reported.reaches(7)) << sipp_log();
    EXPECT_FALSE(reported.hears(1, 600ms)) << "held, the speaker reports no sound (it does every 150 ms)";
    call->get_queue().post(ev::api::resume());
    ASSERT_TRUE(reported.reaches(5)) << sipp_log();
    call->get_queue().post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reported.reaches(6)) << sipp_log();
    EXPECT_TRUE(reported.hears(3)) << "the echo after the resume";

    call->get_queue().post(ev::api::hangup(nullptr));
    ASSERT_TRUE(reported.reaches(10)) << sipp_log();
    EXPECT_EQ(reported.released().release_kind, prlsdk::release_by_signalling);
    EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();
    call->stop();
    call.reset();
    EXPECT_EQ(sound_test::pitch(sink), 440) << "the caller's own tone came back";
}

// A callee's media that answers each RTP packet to its source, as a peer behind a NAT or one that
// latches to the source does, and notes the source ports.
class LatchingMedia {
public:
    LatchingMedia()
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        reader_ = std::thread([this] { read(); });
    }
    ~LatchingMedia()
    {
        stop_ = true;
        reader_.join();
        ::close(socket_);
    }
    // Waits up to the bound until that many packets have come.
    bool wait_for(size_t count, std::chrono::seconds bound = 10s)
    {
        std::unique_lock hold(lock_);
        return arrived_.wait_for(hold, bound, [&] { return sources_.size() >= count; });
    }
    std::vector<uint16_t> sources()
    {
        std::lock_guard hold(lock_);
        return sources_;
    }

    uint16_t port = 0;

private:
    void read()
    {
        std::array<char, 2048> packet{};
        while (!stop_) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, 50) != 1)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(socket_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0)
                continue;
            ::sendto(socket_, packet.data(), size_t(got), 0, reinterpret_cast<sockaddr*>(&from), length);
            {
                std::lock_guard hold(lock_);
                sources_.push_back(ntohs(from.sin_port));
            }
            arrived_.notify_all();
        }
    }

    int socket_ = -1;
    std::atomic<bool> stop_ = false;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<uint16_t> sources_;
    std::thread reader_;
};

// The caller's RTP leaves from the port its offers name, before the hold and after the resume, so
// that a callee answering to the packets' source reaches it. The echo callee's media is the
// test's socket.
TEST_F(SippCallee, TheRtpLeavesFromTheOfferedPortBeforeTheHoldAndAfterTheResume)
{
    LatchingMedia media;
    ASSERT_NE(media.port, 0);
    std::ostringstream scenario;
    scenario << std::ifstream(std::string(PRLSDK_TEST_DATA) + "/sipp/outgoing_echo.xml").rdbuf();
    std::string text = scenario.str();
    for (size_t at = text.find("[media_port]"); at != std::string::npos; at = text.find("[media_port]", at))
        text.replace(at, 12, std::to_string(media.port));
    sipp_dir.write("latching.xml", text);
    ASSERT_NO_FATAL_FAILURE(SippPeer::start_sipp(sipp_dir.file("latching.xml")));
    ASSERT_TRUE(sipp_process.waitForPort(sipp_port)) << sipp_log();
    ASSERT_NO_FATAL_FAILURE(place());
    ASSERT_TRUE(reported.reaches(5)) << sipp_log();
    call->get_queue().post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reported.reaches(6)) << sipp_log();
    ASSERT_TRUE(media.wait_for(10));

    call->get_queue().post(ev::api::hold());
    ASSERT_TRUE(reported.reaches(7)) << sipp_log();
    call->get_queue().post(ev::api::resume());
    ASSERT_TRUE(reported.reaches(5)) << sipp_log();
    call->get_queue().post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reported.reaches(6)) << sipp_log();
    const size_t before_resume = media.sources().size();
    ASSERT_TRUE(media.wait_for(before_resume + 10)) << "RTP after the resume";
    call->get_queue().post(ev::api::hangup(nullptr));
    ASSERT_TRUE(reported.reaches(10)) << sipp_log();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();

    // The caller's offers: the first and the two re-offers, every one naming the same port.
    std::set<std::string> offered;
    const std::string messages = sipp_file("messages.log");
    const std::regex line("m=audio ([0-9]+)");
    for (auto it = std::sregex_iterator(messages.begin(), messages.end(), line); it != std::sregex_iterator(); ++it)
        if ((*it)[1] != std::to_string(media.port))
            offered.insert((*it)[1]);
    ASSERT_EQ(offered.size(), 1u) << messages;
    const auto sources = media.sources();
    for (size_t i = 0; i < sources.size(); ++i)
        ASSERT_EQ(std::to_string(sources[i]), *offered.begin()) << "packet " << i << (i >= before_resume ? ", after the resume" : "");
}

// A callee that sends a 183 with the SDP of its early media and never answers: the call reports
// the peer's progress (4), and the 408 that ends an unanswered call gives release reason 1.
TEST_F(SippCallee, AnUnansweredCallInProgressEndsAsNotAnswered)
{
    ASSERT_NO_FATAL_FAILURE(start_sipp("outgoing_unanswered.xml"));
    ASSERT_NO_FATAL_FAILURE(place());
    ASSERT_TRUE(reported.reaches(4)) << sipp_log();
    ASSERT_TRUE(reported.reaches(10)) << sipp_log();
    EXPECT_EQ(reported.states_to_release(), (std::vector<int>{1, 2, 4, 10}));
    const auto released = reported.released();
    EXPECT_EQ(released.release_kind, prlsdk::release_by_signalling);
    EXPECT_EQ(released.protocol_code, 408);
    EXPECT_EQ(prlsdk::map_release_reason(released, false), 1);
    EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();
}

// A callee that rings (180), then sends early media (183 with SDP), an 880 Hz tone streamed by
// SIPp (PCMU, 50 packets a second): the caller leaves its own ring-back for the peer's media and
// its speaker plays the tone while the call is in progress (4, reported again on the switch), the
// only state in which the call ever had media before the 408 ended it.
TEST_F(SippCallee, TheEarlyMediaIsHeardWhileInProgress)
{
    std::string tone;
    for (int i = 0; i < 8000; ++i)
        tone += char(flux_audio::linear_to_ulaw(int16_t(12000 * std::sin(2 * std::numbers::pi * 880 * i / 8000))));
    sipp_dir.write("early.ulaw", tone);
    std::ostringstream scenario;
    scenario << std::ifstream(std::string(PRLSDK_TEST_DATA) + "/sipp/outgoing_early_media.xml").rdbuf();
    std::string text = scenario.str();
    sipp_dir.write("early.xml", text.replace(text.find("EARLY_MEDIA_FILE"), 16, sipp_dir.file("early.ulaw")));

    ASSERT_NO_FATAL_FAILURE(SippPeer::start_sipp(sipp_dir.file("early.xml")));
    ASSERT_TRUE(sipp_process.waitForPort(sipp_port)) << sipp_log();
    ASSERT_NO_FATAL_FAILURE(place());
    ASSERT_TRUE(reported.reaches(10)) << sipp_log();
    EXPECT_EQ(reported.states_to_release(), (std::vector<int>{1, 2, 4, 4, 10}));
    EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();
    call->stop();
    call.reset();
    // The speaker played the ring-back, then the early media, then the disconnect tone: however
    // long each lasted on a loaded machine, a stretch of at least a fifth of a second is the tone.
    int rate = 0;
    const auto samples = sound_test::read_samples(sink, rate);
    const auto runs = sound_test::loud_runs(samples, rate);
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const sound_test::run& run) {
        return run.samples.size() >= size_t(rate) / 5 && sound_test::strongest(run.samples, rate, {440, 880}) == 880;
    })) << "the callee's early media at the caller's speaker";
}

// The callee changes the call itself: the video it adds is presented to the host (9), which
// rejects it (SIPp checks the 488); its hold is taken without the host (SIPp checks the answer's
// line inactive), and so is its plain hold in the older form (the address 0.0.0.0, answered
// receive-only); its BYE ends the call.
TEST_F(SippCallee, ThePeersVideoIsPresentedAndRejectedAndItsHoldIsTaken)
{
    ASSERT_NO_FATAL_FAILURE(call_answered("outgoing_peer_updates.xml"));
    ASSERT_TRUE(reported.reaches(9)) << sipp_log();
    EXPECT_EQ(reported.presented().entries.size(), 2u) << "the audio and the video offered";
    call->get_queue().post(ev::api::reject_update());

    ASSERT_TRUE(reported.reaches(10)) << sipp_log();
    EXPECT_EQ(reported.released().release_kind, prlsdk::release_by_signalling);
    EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();
    EXPECT_EQ(reported.states_to_release(), (std::vector<int>{1, 2, 5, 6, 9, 6, 10})) << "the hold reports nothing";
}

// A callee that rings for 40 s before it answers, longer than the transaction time-out: the call
// waits for the answer, connects, and carries the caller's tone to the callee and back (SIPp's
// echo).
TEST_F(SippCallee, ACallThatRingsFortySecondsConnectsAndCarriesTheTone)
{
    ASSERT_NO_FATAL_FAILURE(ring("outgoing_long_ring.xml", {"-rtp_echo", "-timeout", "90s"}));
    ASSERT_TRUE(reported.reaches(5, 70s)) << sipp_log();
    EXPECT_GE(std::chrono::steady_clock::now() - rung, 35s) << "answered only after the ring";
    call->get_queue().post(ev::api::connect_ack(nullptr, 1));
    ASSERT_TRUE(reported.reaches(6)) << sipp_log();
    EXPECT_TRUE(reported.hears(3)) << "the echo of the caller's tone";
    call->get_queue().post(ev::api::hangup(nullptr));
    ASSERT_TRUE(reported.reaches(10)) << sipp_log();
    EXPECT_EQ(reported.states_to_release(), (std::vector<int>{1, 2, 4, 5, 6, 10}));
    EXPECT_EQ(sipp_process.wait(10s), 0) << sipp_log();
    call->stop();
    call.reset();
    EXPECT_EQ(sound_test::pitch(sink), 440) << "the caller's own tone came back";
}

// A callee that rings and never answers: the call's set-up timer (60 s from the ringing) ends it
// with a CANCEL that the callee sees (SIPp waits for it), as not answered.
TEST_F(SippCallee, ACallRungUnansweredIsCancelledAtTheSetUpTimer)
{
    ASSERT_NO_FATAL_FAILURE(ring("outgoing_ring_cancelled.xml", {"-timeout", "100s"}));
    ASSERT_TRUE(reported.reaches(10, 90s)) << sipp_log();
    EXPECT_GE(std::chrono::steady_clock::now() - rung, 55s) << "ended by the set-up timer, not before";
    EXPECT_EQ(reported.states_to_release(), (std::vector<int>{1, 2, 4, 10}));
    EXPECT_EQ(prlsdk::map_release_reason(reported.released(), false), 1) << "not answered";
    EXPECT_EQ(sipp_process.wait(10s), 0) << "the callee saw the CANCEL: " << sipp_log();
}

} // namespace
