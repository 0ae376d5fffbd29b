// Whole calls between alice, an SDK instance of this process, and carol, a SIP client written
// apart from this system (baresip), both signed in at kamailio on loopback, as the service-emulating
// script or in its standard record-routing configuration. The sign-in's cookie
// check would refuse a plain client, so a route of its own runs first for carol. Carol plays a
// 660 Hz file and keeps what she decodes as a file; alice plays 440 Hz. Carol is driven through
// her console's commands; every wait is bounded. Calls with the network impaired run in a network
// namespace of their own, whose loopback nft makes drop every packet or a share of them.
#include "testing/Slowdown.h"
#include "testing/prlsdk/SoundFixture.h"
#include "testing/prlsdk/WholeCallParty.h"
#include "testing/PipedProcess.h"
#include "prlsdk/tests/namespace_script.h"
#include "orvcl/sys/clock.h"

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace sdk_test;

// Carol's REGISTER, known by her user name, is saved before the cookie check. Her calls need no
// route: the relay allocation INVITE is alice's own, which the shared route answers, and carol
// passes over the service's headers that the proxy adds to her INVITE.
const std::string carol_routes = "    if (is_method(\"REGISTER\") && $fU == \"carol\") {\n"
                                 "        fix_nated_register(); save(\"location\"); exit;\n"
                                 "    }\n";

// Who calls and who hangs up, and the release reason that alice sees.
struct ForeignCall {
    const char* name;
    bool alice_calls;
    bool carol_hangs_up;
    int32_t reason;
};

using clock = std::chrono::steady_clock;

// The time that the last datagram to that port of 127.0.0.1 came before the deadline (the
// epoch's start when none came), or nothing when the port cannot be taken.
std::optional<clock::time_point> last_rtp_to(uint16_t port, clock::time_point until)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || port == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    clock::time_point last{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0ms || ::poll(&ready, 1, int(left.count())) <= 0)
            break;
        char packet[1500];
        if (::recv(fd, packet, sizeof packet, 0) >= 0)
            last = clock::now();
    }
    ::close(fd);
    return last;
}

// The pitch of the last second of the WAVE file, 0 when it holds less.
double last_second_pitch(const std::string& path)
{
    int rate = 0;
    std::vector<int16_t> samples = sound_test::read_samples(path, rate);
    if (rate <= 0 || samples.size() < size_t(rate))
        return 0;
    samples.erase(samples.begin(), samples.end() - rate);
    return parlane_test::voice_pitch(samples, rate);
}

// A call between alice and carol through the proxy given, placed by alice or by carol.
class ForeignClientCall : public Sdk {
public:
    virtual Proxy proxy() const = 0;
    virtual bool alice_calls() const = 0;
    // The proxy's routes before the whole call's.
    virtual std::string first_routes() const { return carol_routes; }

    void SetUp() override
    {
        if (!peer_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        baresip = peer_test::findProgram("baresip");
        if (baresip.empty())
            GTEST_SKIP() << "baresip is not installed";
        secrets = s_whole_call_secrets;
        ASSERT_TRUE(kamailio.start(settings, first_routes(), proxy())) << kamailio.log();
        sounds.devices("tone:440;sink:" + sounds.path("alice.wav"));
        ASSERT_NO_FATAL_FAILURE(alice.start());
        ASSERT_TRUE(alice.next(PRLSDK_CB_STATUS, 2)) << kamailio.log();
        alice.play("tone:440", sounds.path("alice.wav"));
        ASSERT_NO_FATAL_FAILURE(start_carol());
    }
    void TearDown() override
    {
        carol.send("/quit");
        carol.stop();
        alice.stop();
        if (!IsSkipped() && every_bye_reaches()) {
            EXPECT_EQ(kamailio.dialog_faults(), "") << kamailio.log();
        }
    }
    // Whether every BYE can reach the other side, so that the proxy sees its 2xx.
    virtual bool every_bye_reaches() const { return true; }
    // Carol's configuration: no sound hardware (the sound library's null device), a WAVE file as
    // her source, what she decodes kept as files, PCMU only, registered over TCP; her console on
    // standard input, with the SIP messages she sends and receives traced on standard output. Her
    // TLS transport listens on the port after her SIP port.
    void start_carol()
    {
        std::filesystem::create_directories(home / "heard");
        sound_test::write_file((home / "tone.wav").string(), sound_test::tone_wav(660, 120, 8000));
        std::ofstream(home / "config") << "poll_method epoll\nnet_interface 127.0.0.1\n"
                                          "sip_listen 127.0.0.1:" << peer_test::freeLoopbackPorts(2) << "\n"
                                          "audio_player alsa,null\naudio_alert alsa,null\n"
                                          "audio_source aufile," << (home / "tone.wav").string() << "\n"
                                          "ausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n"
                                          "snd_path " << (home / "heard").string() << "\n"
                                          "module_path /usr/lib/baresip/modules\n"
                                          "module stdio.so\nmodule g711.so\nmodule aufile.so\nmodule alsa.so\n"
                                          "module sndfile.so\nmodule_app account.so\nmodule_app menu.so\n";
        std::ofstream(home / "accounts") << "<sip:carol@127.0.0.1:" << kamailio.port
                                         << ";transport=tcp>;regint=600;audio_codecs=PCMU\n";
        ASSERT_TRUE(carol.start({baresip, "-s", "-f", home.string()}, kamailio.dir.file("carol.errors")));
        ASSERT_TRUE(carol_says("[1 binding]")) << "carol registers";
    }
    // Whether carol prints a line holding the text (passing over others) within the bound.
    ::testing::AssertionResult carol_says(const std::string& text, std::chrono::milliseconds bound = 20s)
    {
        if (carol.line_where([&](const std::string& line) { return line.find(text) != std::string::npos; }, bound))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "carol never said \"" << text << "\"; she said:\n"
                                             << carol.seen() << "kamailio:\n" << kamailio.log();
    }
    // The call, connected on both sides.
    void* connected()
    {
        void* call = nullptr;
        if (alice_calls()) {
            call = alice.call("carol");
            EXPECT_TRUE(carol_says("Incoming call"));
            carol.send("/accept");
        } else {
            carol.send("/dial sip:alice@127.0.0.1:" + std::to_string(kamailio.port));
            call = alice.arrives();
            EXPECT_NE(call, nullptr) << carol.seen() << kamailio.log();
            if (call != nullptr) {
                prlsdk_process_incoming_call(alice.handle(), call);
                prlsdk_accept_in_call(alice.handle(), call);
            }
        }
        return call != nullptr && alice.connects(call) ? call : nullptr;
    }
    // The RTP port of carol's first description, 0 when she sent none.
    uint16_t carol_rtp_port() const
    {
        const std::string said = carol.seen();
        const size_t own = said.find("a=tool:baresip");
        const size_t line = own == std::string::npos ? own : said.find("m=audio ", own);
        return line == std::string::npos ? 0 : uint16_t(std::atoi(said.c_str() + line + 8));
    }
    // The file of what carol decoded up to a hold or the end (her file ends there), once she has
    // ended; empty when there is none.
    std::string carol_decoded() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(home / "heard"))
            if (entry.path().string().ends_with("-dec.wav"))
                return entry.path().string();
        return {};
    }
    // The pitch of all that carol decoded.
    double carol_heard() const
    {
        const std::string path = carol_decoded();
        int rate = 0;
        const std::vector<int16_t> samples = path.empty() ? std::vector<int16_t>() : sound_test::read_samples(path, rate);
        return rate > 0 ? parlane_test::voice_pitch(samples, rate) : 0;
    }
    // The pitch of alice's last second of the call.
    double alice_heard_last() const { return last_second_pitch(sounds.path("alice.wav")); }

    std::string baresip;
    sound_test::VirtualSounds sounds;
    WholeCallKamailio kamailio;
    std::filesystem::path home = kamailio.dir.path() / "carol";
    Party alice{"alice"};
    peer_test::PipedProcess carol;
};

class SdkForeignClient : public ForeignClientCall,
                         public ::testing::WithParamInterface<std::tuple<Proxy, ForeignCall>> {
public:
    Proxy proxy() const override { return std::get<Proxy>(GetParam()); }
    bool alice_calls() const override { return row().alice_calls; }
    const ForeignCall& row() const { return std::get<ForeignCall>(GetParam()); }
};

// PCMU both ways, each hearing the other; alice holds (carol answers the offer as receive-only)
// and resumes, carol holds, alice too, and each resumes; a key each way; one of them hangs up, and alice's RTP
// stops within a second.
TEST_P(SdkForeignClient, EachHearsTheOtherThroughHoldAndResumeUntilTheHangUp)
{
    void* call = connected();
    ASSERT_NE(call, nullptr) << carol.seen() << kamailio.log();
    alice.talk(2s);
    const size_t before_holds = carol.seen().size();
    prlsdk_hold_call(alice.handle(), call);
    EXPECT_TRUE(alice.reaches(call, 7));
    EXPECT_TRUE(carol_says("a=recvonly")) << "carol answers the hold";
    prlsdk_resume_call(alice.handle(), call);
    EXPECT_TRUE(alice.connects(call)) << carol.seen();
    alice.talk(2s);

    // Carol holds with a plain re-offer that sends only: alice answers it receive-only and her
    // stream (and with it her sink's file) closes within a second. Alice holds too (carol answers
    // inactive), carol resumes and alice, still holding, answers send-only; alice resumes: her new
    // stream hears carol again, which her file tells at the end.
    sound_test::ClosedFiles closed(sounds.path(""));
    const auto held = clock::now();
    carol.send("/hold");
    EXPECT_TRUE(carol_says("a=recvonly")) << "alice answers the hold";
    ASSERT_TRUE(alice.next_word(PRLSDK_CB_CALL_INFO, 1)) << carol.seen();
    EXPECT_TRUE(closed.closes("alice.wav", std::chrono::duration_cast<std::chrono::milliseconds>(held + parlane_test::scaled(1s) - clock::now())))
        << "alice still hears carol a second after her hold";
    prlsdk_hold_call(alice.handle(), call);
    EXPECT_TRUE(alice.reaches(call, 7));
    EXPECT_TRUE(carol_says("a=inactive")) << "carol answers alice's hold";
    carol.send("/resume");
    ASSERT_TRUE(alice.next_word(PRLSDK_CB_CALL_INFO, 2)) << carol.seen();
    EXPECT_TRUE(carol_says("a=sendonly")) << "alice answers carol's resume as still holding";
    prlsdk_resume_call(alice.handle(), call);
    EXPECT_TRUE(alice.connects(call)) << carol.seen();
    EXPECT_TRUE(carol_says("a=sendrecv")) << "carol answers alice's resume";
    alice.talk(2s);

    // Carol's own file of what she decoded ends at the hold, where her player restarts, so her
    // hearing after the resume is read from what she says from the first hold on: alice's stream
    // goes on as the one she had, neither a new source nor RTP time gone back that she would drop.
    // (Before the holds a loaded machine may make her drop a late frame; that is not the resume's.)
    const std::string said = carol.seen().substr(before_holds);
    EXPECT_EQ(said.find("SSRC changed"), std::string::npos) << said;
    EXPECT_EQ(said.find("discard"), std::string::npos) << said;

    // Keys by RFC 4733 each way.
    prlsdk_send_dtmf(alice.handle(), call, static_cast<prlsdk_dtmf_key>(1));
    EXPECT_TRUE(carol_says("received event: '1'"));
    carol.send("/sndcode 5");
    const std::optional<HostSeen> key =
        alice.next_where([](const HostSeen& seen) { return seen.code == PRLSDK_CB_AUDIO_EVENT && seen.words[0] == 4; });
    ASSERT_TRUE(key) << carol.seen();
    EXPECT_EQ(key->words, (std::vector<int32_t>{4, 5}));
    alice.talk(2s);

    const uint16_t carol_rtp = carol_rtp_port();
    const auto bye = clock::now();
    if (row().carol_hangs_up) {
        carol.send("/hangup");
        EXPECT_EQ(alice.ends(call), row().reason);
    } else {
        EXPECT_EQ(alice.hangs_up(call), row().reason);
    }
    EXPECT_TRUE(carol_says("terminated"));
    carol.send("/quit");
    EXPECT_EQ(carol.finish(10s), 0);
    // Alice's RTP stops within a second of the BYE: carol's port, free now, takes none after it
    // (alice would send one every 20 ms).
    const auto last = last_rtp_to(carol_rtp, std::max(bye + parlane_test::scaled(1s), clock::now()) + 200ms);
    ASSERT_TRUE(last) << "carol's RTP port " << carol_rtp << " could not be taken";
    EXPECT_LT(*last, bye + parlane_test::scaled(1s)) << "alice still sends RTP a second after the BYE";
    alice.stop();
    EXPECT_TRUE(closed.closes("alice.wav", 5s)) << "alice's stream after carol's resume";
    EXPECT_NEAR(carol_heard(), 440, 4.4) << "carol hears alice";
    EXPECT_NEAR(alice_heard_last(), 660, 6.6) << "alice hears carol after the resume";
}

void PrintTo(const ForeignCall& call, std::ostream* out)
{
    *out << call.name;
}

INSTANTIATE_TEST_SUITE_P(Calls, SdkForeignClient,
                         ::testing::Combine(::testing::Values(Proxy::service, Proxy::standard),
                                            ::testing::Values(ForeignCall{"AliceCallsCarolWhoHangsUp", true, true, 4},
                                                              ForeignCall{"CarolCallsAliceWhoHangsUp", false, false, 3})),
                         [](const auto& info) {
                             return std::string(proxy_name(std::get<Proxy>(info.param))) +
                                    std::get<ForeignCall>(info.param).name;
                         });

// ---- the program's quit

// Alice calls carol through the record-routing proxy and her program quits in the call: the
// quit stops the SDK, as the end of the desktop session's SIGTERM does.
class StoppedInACall : public ForeignClientCall {
public:
    Proxy proxy() const override { return Proxy::standard; }
    bool alice_calls() const override { return true; }
};

// The stop sends the BYE and returns once its answer is in, within the quit's bound, and carol's
// call ends.
TEST_F(StoppedInACall, TheByeGoesAndIsAnsweredBeforeTheStopReturns)
{
    void* call = connected();
    ASSERT_NE(call, nullptr) << carol.seen() << kamailio.log();
    alice.talk(2s);
    const auto stop = clock::now();
    alice.stop();
    // The answer comes in milliseconds on loopback; the bound only tells a stop that waited for a
    // timer from one that waited for the answer, with room for a loaded machine.
    EXPECT_LT(clock::now() - stop, parlane_test::scaled(10s)) << "the stop's bound";
    EXPECT_NE(logs().find("BYE answered 200"), std::string::npos) << "alice stopped before the BYE's answer";
    EXPECT_TRUE(carol_says("terminated")) << "carol's call ends";
    carol.send("/quit");
    EXPECT_EQ(carol.finish(10s), 0);
}

// ---- calls with the network impaired

// Set in this program started again in a network namespace of its own.
constexpr const char* s_impaired_inside = "PARLANE_IMPAIRED_INSIDE";

bool impaired_inside() { return std::getenv(s_impaired_inside) != nullptr; }

// While it lives, nft drops what the rule says of every packet leaving on the namespace's
// loopback, which carries everything of the call: the signalling both ways and the sound.
class Impairment {
public:
    explicit Impairment(const std::string& rule)
        : on_(nft("add table inet impair") &&
              nft("add chain inet impair out '{ type filter hook output priority 0 ; }'") &&
              nft("add rule inet impair out " + rule))
    {
    }
    ~Impairment() { lift(); }
    Impairment(const Impairment&) = delete;
    Impairment& operator=(const Impairment&) = delete;
    bool on() const { return on_; }
    void lift()
    {
        if (on_)
            nft("delete table inet impair");
        on_ = false;
    }

private:
    static bool nft(const std::string& arguments) { return std::system(("nft " + arguments).c_str()) == 0; }
    bool on_;
};

// The manual clock, which the SDK's timers read, following real time; a test moves it ahead to
// the moment a timer of the SDK's fires instead of waiting for it.
class RealPaceClock {
public:
    RealPaceClock()
        : thread_([this] {
              for (auto last = clock::now(); !done_;) {
                  std::this_thread::sleep_for(2ms);
                  const auto now = clock::now();
                  manual_.advance(now - last);
                  last = now;
              }
          })
    {
    }
    ~RealPaceClock()
    {
        done_ = true;
        thread_.join();
    }
    RealPaceClock(const RealPaceClock&) = delete;
    RealPaceClock& operator=(const RealPaceClock&) = delete;
    void leap(orvcl::sys::clock::duration step) { manual_.advance(step); }
    static orvcl::sys::clock::duration now() { return orvcl::sys::interval_clock().now(); }

private:
    orvcl::sys::scoped_manual_clock manual_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Alice's sign-in is refreshed every minute, by a request that, unanswered, fails the link.
constexpr auto s_refresh_period = 60s;

// A call that alice places to carol through the record-routing proxy: an impairment of the
// network for a while, carol hanging up within it or after it, or alice once it is over.
struct ImpairedRow {
    const char* name;
    const char* rule; // what nft drops
    std::chrono::seconds length;
    bool carol_hangs_up_within; // else after it: carol, or alice for the loss
    bool alice_hangs_up;
    std::chrono::seconds ends_within; // of the hang-up, or of the end of the outage within which it was
    bool refreshes_sign_in;           // alice's sign-in refresh falls due at the start
};

void PrintTo(const ImpairedRow& row, std::ostream* out) { *out << row.name; }

class ImpairedCall : public ForeignClientCall, public ::testing::WithParamInterface<ImpairedRow> {
public:
    Proxy proxy() const override { return Proxy::standard; }
    bool alice_calls() const override { return true; }
    // Alice's sign-in is refreshed every minute, and the proxy answers the refresh as the
    // service's does.
    std::string first_routes() const override
    {
        return "    if (is_method(\"REGISTER\") && $fU == \"alice\") { append_to_reply(\"Orv-Ping-Expires: " +
               std::to_string(s_refresh_period.count()) + "\\r\\n\"); }\n"
               "    if (is_method(\"INFO\") && $fU == \"alice\" && !has_totag()) { sl_send_reply(\"200\", \"OK\"); exit; }\n" +
               carol_routes;
    }
    // Carol's BYE within the outage is lost, and alice's after it reaches a carol who has
    // forgotten the call.
    bool every_bye_reaches() const override { return !GetParam().carol_hangs_up_within; }

    // Outside the namespace only the run in there goes, in the test's body.
    void SetUp() override
    {
        // A sign-in again that fails while the network is out is retried within seconds, not the
        // minute that users wait, so that the call's end after the outage is bounded in seconds.
        settings.set("CsReloginTimeCap", 5000);
        if (!impaired_inside())
            return;
        sdk_clock.emplace();
        ForeignClientCall::SetUp();
        signed_in = RealPaceClock::now();
    }
    void TearDown() override
    {
        if (impaired_inside())
            ForeignClientCall::TearDown();
    }

    // Runs this test again in a network namespace of its own, which it alone uses; its outcome is
    // this one's.
    void run_inside()
    {
        if (!namespace_test::namespacesAllowed())
            GTEST_SKIP() << "network namespaces cannot be made here (unshare -rn fails)";
        if (!namespace_test::available("nft"))
            GTEST_SKIP() << "nft (Debian nftables) is not installed";
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
        const namespace_test::ScriptRun run = namespace_test::runInNamespaces(
            scratch, std::string(s_impaired_inside) + "=1 \"$PROGRAM\" --gtest_filter='" + filter + "'\n");
        if (run.status == 0 && run.output.find("[  SKIPPED ]") != std::string::npos)
            GTEST_SKIP() << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    }

    // The SDK's clock goes ahead to a second after the refresh of the sign-in falls due, so that
    // the refresh goes out now (before the keep-alive of the link falls due).
    void refresh_sign_in_now()
    {
        const auto due = signed_in + s_refresh_period + 1s;
        if (due > RealPaceClock::now())
            sdk_clock->leap(due - RealPaceClock::now());
    }

    peer_test::TempDir scratch;
    std::optional<RealPaceClock> sdk_clock;
    orvcl::sys::clock::duration signed_in{};
};

// The call stays up through the impairment and a hang-up ends it at once on both sides, however
// long the link was lost: alice, signed in again over a new link meanwhile, tells carol where she
// is now. Once the network is back each hears the other again.
TEST_P(ImpairedCall, HangUpEndsTheCallOnBothSides)
{
    if (!impaired_inside())
        return run_inside();
    const ImpairedRow& row = GetParam();
    sound_test::ClosedFiles closed(sounds.path(""));
    void* call = connected();
    ASSERT_NE(call, nullptr) << carol.seen() << kamailio.log();
    alice.talk(2s);
    {
        Impairment impairment(row.rule);
        ASSERT_TRUE(impairment.on());
        if (row.refreshes_sign_in)
            refresh_sign_in_now();
        if (row.carol_hangs_up_within) {
            alice.talk(2s);
            carol.send("/hangup");
            alice.talk(row.length - 2s);
        } else {
            alice.talk(row.length);
        }
    }
    if (!row.carol_hangs_up_within) {
        alice.talk(5s); // sound both ways again
        if (!row.alice_hangs_up)
            carol.send("/hangup");
    }
    const auto hang_up = clock::now();
    const int32_t reason = row.alice_hangs_up ? alice.hangs_up(call) : alice.ends(call);
    EXPECT_EQ(reason, row.alice_hangs_up ? 3 : 4) << carol.seen() << kamailio.log();
    EXPECT_LT(clock::now() - hang_up, parlane_test::scaled(row.ends_within)) << "alice's call ends at once";
    EXPECT_TRUE(carol_says("terminated"));
    carol.send("/quit");
    EXPECT_EQ(carol.finish(10s), 0);
    alice.stop();
    if (!row.carol_hangs_up_within) {
        EXPECT_TRUE(closed.closes("alice.wav", 5s));
        EXPECT_NEAR(alice_heard_last(), 660, 6.6) << "alice hears carol after the impairment";
        EXPECT_NEAR(last_second_pitch(carol_decoded()), 440, 4.4) << "carol hears alice after the impairment";
    }
}

// The outages last as long in real time, on the proxy's and carol's timers, and start as alice's
// sign-in refresh goes out: after 10 s it is answered, and the link outlives the outage; after
// 40 s it timed out and alice signs in again over a new link. The loss lasts 25 s (not minutes,
// to keep the run short), long enough for every kind of message of the call to meet it.
INSTANTIATE_TEST_SUITE_P(Network, ImpairedCall,
                         ::testing::Values(ImpairedRow{"TenSecondOutage", "drop", 10s, false, false, 5s, true},
                                           ImpairedRow{"FortySecondOutage", "drop", 40s, false, false, 5s, true},
                                           ImpairedRow{"CarolHangsUpWithinAFortySecondOutage", "drop", 40s, true, false,
                                                       10s, true},
                                           ImpairedRow{"FivePercentLoss", "numgen random mod 100 lt 5 drop", 25s, false,
                                                       true, 5s, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
