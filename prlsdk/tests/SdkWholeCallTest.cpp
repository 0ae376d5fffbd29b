// Whole calls between two SDK instances of this process, alice and bob, each with its own host,
// signed in at kamailio on loopback: the first REGISTER is challenged and the host's cookies are
// checked on the second, the relay allocation INVITE is answered with tokens and the calls are
// proxied to the connection each user registered from. Every wait is bounded.
#include "prlsdk/tests/KamailioRegistrar.h"
#include "prlsdk/tests/WholeCallParty.h"
#include "prlsdk/tests/SoundFixture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

namespace {

using namespace sdk_test;

class SdkWholeCall : public Sdk {
public:
    void SetUp() override
    {
        if (!peer_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        port = peer_test::freeLoopbackPort();
        // Pure tones over virtual devices with no echo path: the canceller would smear them.
        settings.set("RtpEchoCancellation", 0);
        settings.set("CsUserSipDomain", std::string("127.0.0.1"));
        settings.set("CsServerPortStr", std::to_string(port));
        settings.set("LoginPinholeDuration", 100);
        secrets = {s_cookie_o, s_cookie_t, s_crumb, "whole-token-1", "whole-token-2"};
        dir.write("kamailio.cfg", signalling_test::kamailio_script(port, "unused-password", whole_call_routes()));
        ASSERT_TRUE(kamailio.start({peer_test::findProgram("kamailio"), "-f", dir.file("kamailio.cfg"), "-DD", "-E",
                                    "-Y", dir.path().string(), "-P", dir.file("kamailio.pid")},
                                   dir.file("kamailio.log")));
        ASSERT_TRUE(kamailio.waitForPort(port)) << kamailio_log();
        sounds.devices("tone:440;tone:660;sink:" + sounds.path("alice.wav") + ";sink:" + sounds.path("bob.wav"));
        for (Party* party : {&alice, &bob}) {
            ASSERT_NO_FATAL_FAILURE(party->start());
            ASSERT_TRUE(party->next(PRLSDK_CB_STATUS, 2)) << kamailio_log();
        }
    }
    void TearDown() override
    {
        bob.stop();
        alice.stop();
    }
    std::string kamailio_log() const
    {
        std::ostringstream text;
        text << std::ifstream(dir.file("kamailio.log")).rdbuf();
        return text.str();
    }

    // Alice calls the user; the call handle.
    void* call(const std::string& callee)
    {
        tag_prlsdk_call_create_info info{};
        info.call_type = 1;
        info.callee = orvcl::pod::view(callee);
        void* made = prlsdk_create_call(alice.handle(), &info);
        EXPECT_NE(made, nullptr);
        prlsdk_make_call(alice.handle(), made);
        return made;
    }
    // Bob's handle of the call that reaches him.
    void* arrives()
    {
        const std::optional<HostSeen> told = bob.next(PRLSDK_CB_INCOMING_CALL);
        EXPECT_TRUE(told) << kamailio_log();
        return told ? told->call : nullptr;
    }
    // Each side acknowledges the connected call.
    void connect(void* from, void* to)
    {
        ASSERT_EQ(alice.states_until(from, 5).back(), 5);
        prlsdk_connect_ack(alice.handle(), from, 1);
        ASSERT_EQ(bob.states_until(to, 5).back(), 5);
        prlsdk_connect_ack(bob.handle(), to, 1);
        EXPECT_EQ(alice.states_until(from, 6).back(), 6);
        EXPECT_EQ(bob.states_until(to, 6).back(), 6);
    }

    // The call goes on for that long; the parties' events pass meanwhile.
    void talk(std::chrono::milliseconds length)
    {
        for (Party* party : {&alice, &bob})
            party->next_where([](const HostSeen&) { return false; }, length / 2);
    }
    // Each party talks with its tone into its own sink: the virtual devices of the process.
    void play(Party& party, const std::string& tone, const std::string& sink)
    {
        tag_prlsdk_media_device_info_list capture{}, render{};
        const std::string microphone = tone + "\t1", speaker = "sink:" + sounds.path(sink) + "\t1";
        capture.count = render.count = 1;
        capture.devices[0] = {3, orvcl::pod::view(microphone), {}};
        render.devices[0] = {3, orvcl::pod::view(speaker), {}};
        prlsdk_set_default_devices(party.handle(), PRLSDK_MEDIA_TYPE_AUDIO, &capture, &render);
    }
    // What the party's sink kept, once its call has ended.
    std::vector<int16_t> kept(const std::string& sink, int& rate) const
    {
        return sound_test::read_samples(sounds.path(sink), rate);
    }

    sound_test::VirtualSounds sounds;
    int port = 0;
    peer_test::TempDir dir;
    peer_test::PeerProcess kamailio;
    Party alice{"alice"}, bob{"bob"};
};

// Alice calls bob, who has it ring and answers; both connect. Alice holds and resumes, sends
// keys and a text, and hangs up.
TEST_F(SdkWholeCall, BobAnswersAliceHoldsResumesSendsKeysAndTextAndHangsUp)
{
    void* from = call("bob");
    void* to = arrives();
    ASSERT_NE(to, nullptr);
    prlsdk_process_incoming_call(bob.handle(), to);
    EXPECT_EQ(alice.states_until(from, 4).back(), 4) << "bob's phone rings";
    prlsdk_accept_in_call(bob.handle(), to);
    ASSERT_NO_FATAL_FAILURE(connect(from, to));

    prlsdk_hold_call(alice.handle(), from);
    EXPECT_EQ(alice.states_until(from, 7).back(), 7);
    EXPECT_TRUE(bob.next_word(PRLSDK_CB_CALL_INFO, 1)) << "the peer holds";
    prlsdk_resume_call(alice.handle(), from);
    EXPECT_TRUE(bob.next_word(PRLSDK_CB_CALL_INFO, 2)) << "the peer resumes";
    EXPECT_EQ(alice.states_until(from, 5).back(), 5);
    prlsdk_connect_ack(alice.handle(), from, 1);
    EXPECT_EQ(alice.states_until(from, 6).back(), 6);

    // The audio engine sends one key at a time, for about 190 ms, and refuses a key meanwhile:
    // a key that bob has not heard within 300 ms is pressed again, at most three times.
    for (const int32_t key : {1, 2, int32_t(PRLSDK_DTMF_POUND)}) {
        std::optional<HostSeen> heard;
        for (int press = 0; press < 3 && !heard; ++press) {
            prlsdk_send_dtmf(alice.handle(), from, static_cast<prlsdk_dtmf_key>(key));
            heard = bob.next_where([](const HostSeen& seen) { return seen.code == PRLSDK_CB_AUDIO_EVENT && seen.words[0] == 4; },
                                   300ms);
        }
        ASSERT_TRUE(heard) << "key " << key;
        EXPECT_EQ(heard->words, (std::vector<int32_t>{4, key}));
    }
    // Every number comes back with its result, 0 and the largest too.
    for (const uint32_t number : {7u, 0u, UINT32_MAX}) {
        SCOPED_TRACE(number);
        const std::string text = "hello bob " + std::to_string(number);
        tag_prlsdk_text_message message{orvcl::pod::view(text), number};
        prlsdk_send_text_message(alice.handle(), from, &message);
        const std::optional<HostSeen> received = bob.next(PRLSDK_CB_TEXT_MESSAGE);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->text, text);
        const std::optional<HostSeen> sent = alice.next(PRLSDK_CB_TEXT_RESULT);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->words, (std::vector<int32_t>{1, static_cast<int32_t>(number)}))
            << "delivered, with the host's number";
    }

    prlsdk_release_call(alice.handle(), from);
    EXPECT_EQ(alice.states_until(from, 10).back(), 10);
    ASSERT_FALSE(alice.last_state.words.empty());
    EXPECT_EQ(alice.last_state.words[0], 3) << "alice hung up";
    EXPECT_EQ(bob.states_until(to, 10).back(), 10);
    ASSERT_FALSE(bob.last_state.words.empty());
    EXPECT_EQ(bob.last_state.words[0], 4) << "the peer hung up";
    EXPECT_EQ(alice.states_until(from, 11).back(), 11);
    EXPECT_EQ(bob.states_until(to, 11).back(), 11);
    prlsdk_destroy_call(alice.handle(), from);
    prlsdk_destroy_call(bob.handle(), to);
}

// The files of a folder that are written and closed, seen as they close: a sink keeps what it
// heard when its stream closes, on a thread of the engine.
class ClosedFiles {
public:
    explicit ClosedFiles(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), watch_(inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE))
    {
    }
    ~ClosedFiles() { ::close(fd_); }
    // Whether the file of that name closes, or has closed since the last call, within the bound.
    bool closes(const std::string& name, std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            alignas(inotify_event) char buffer[4096];
            for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    closed_ = closed_ || (event->len > 0 && name == event->name);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            if (std::exchange(closed_, false))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (watch_ < 0 || left <= 0ms || ::poll(&ready, 1, int(left.count())) <= 0)
                return false;
        }
    }

private:
    int fd_;
    int watch_;
    bool closed_ = false;
};

// The pitch heard in the samples, to 1 Hz: the strongest frequency of the voice band.
double pitch(const std::vector<int16_t>& samples, int rate)
{
    std::vector<double> band;
    for (double hz = 300; hz <= 1000; ++hz)
        band.push_back(hz);
    return sound_test::strongest(samples, rate, band);
}

// The start of the first 50 ms window in which the tone is louder than the other, in seconds;
// -1 when it is never heard.
double first_heard(const std::vector<int16_t>& samples, int rate, double hz, double other)
{
    const size_t window = size_t(rate) / 20;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        const std::vector<int16_t> part(samples.begin() + long(at), samples.begin() + long(at + window));
        const double power = sound_test::goertzel(part, hz, rate);
        if (power > 1e9 && power > 4 * sound_test::goertzel(part, other, rate))
            return double(at) / rate;
    }
    return -1;
}

// Alice plays 440 Hz and bob 660 Hz: each hears the other. A sink keeps what it heard as a file
// when its stream closes, and the hold closes the streams: bob's file of the talk before the
// hold is there within a second of it, and the file of the talk after the resume hears alice
// within a second of the resume.
TEST_F(SdkWholeCall, EachHearsTheOthersToneAndTheHoldSilencesAlices)
{
    using clock = std::chrono::steady_clock;
    const auto seconds = [](clock::duration span) { return std::chrono::duration<double>(span).count(); };
    play(alice, "tone:440", "alice.wav");
    play(bob, "tone:660", "bob.wav");
    void* from = call("bob");
    void* to = arrives();
    ASSERT_NE(to, nullptr);
    prlsdk_process_incoming_call(bob.handle(), to);
    prlsdk_accept_in_call(bob.handle(), to);
    ASSERT_NO_FATAL_FAILURE(connect(from, to));
    talk(2s);

    ClosedFiles closed(sounds.path(""));
    const auto held = clock::now();
    prlsdk_hold_call(alice.handle(), from);
    ASSERT_EQ(alice.states_until(from, 7).back(), 7);
    ASSERT_TRUE(bob.next_word(PRLSDK_CB_CALL_INFO, 1));
    ASSERT_TRUE(closed.closes("bob.wav", std::chrono::duration_cast<std::chrono::milliseconds>(held + 1s - clock::now())))
        << "bob still hears alice a second after the hold";
    int rate = 0;
    const std::vector<int16_t> before_hold = kept("bob.wav", rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(pitch(before_hold, rate), 440, 4.4) << "bob heard alice before the hold";
    EXPECT_FALSE(bob.next_word(PRLSDK_CB_CALL_INFO, 2, 1s)) << "no resume while held";

    const auto resumed = clock::now();
    prlsdk_resume_call(alice.handle(), from);
    ASSERT_TRUE(bob.next_word(PRLSDK_CB_CALL_INFO, 2));
    ASSERT_EQ(alice.states_until(from, 5).back(), 5);
    prlsdk_connect_ack(alice.handle(), from, 1);
    ASSERT_EQ(alice.states_until(from, 6).back(), 6);
    talk(3s); // longer than the talk before the hold, whose file bob's sink must not have kept

    prlsdk_release_call(alice.handle(), from);
    EXPECT_EQ(alice.states_until(from, 11).back(), 11);
    EXPECT_EQ(bob.states_until(to, 11).back(), 11);
    prlsdk_destroy_call(alice.handle(), from);
    prlsdk_destroy_call(bob.handle(), to);
    alice.stop();
    bob.stop();
    ASSERT_TRUE(closed.closes("bob.wav", 5s)) << "bob's sink closes with the call";
    const auto ended = clock::now();

    // The file of bob's stream after the resume closed before `ended`: it opened at most its
    // length earlier, and alice's tone came that much later.
    const std::vector<int16_t> at_bob = kept("bob.wav", rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(pitch(at_bob, rate), 440, 4.4) << "bob hears alice after the resume";
    const double heard = first_heard(at_bob, rate, 440, 660);
    ASSERT_GE(heard, 0);
    const double opened = seconds(ended - resumed) - double(at_bob.size()) / rate;
    EXPECT_LT(opened + heard, 1.0) << "seconds from the resume to alice's tone, at most";
    const std::vector<int16_t> at_alice = kept("alice.wav", rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(pitch(at_alice, rate), 660, 6.6) << "alice hears bob";
}

// Calls that are never answered end on alice's side with the reason of their refusal.
TEST_F(SdkWholeCall, AnUnansweredCallEndsWithTheReasonOfItsRefusal)
{
    const struct {
        const char* name;
        const char* callee;
        std::function<void(Party&, void*)> refuse; // bob's answer to the call that reached him, if any
        int32_t reason;
    } rows[] = {
        {"declined", "bob", [](Party& bob, void* to) { prlsdk_decline_in_call(bob.handle(), to); }, 5},
        {"busy", "bob",
         [](Party& bob, void* to) {
             bob.sdk->get_queue().post(ev::session_api_call_t(static_cast<prlsdk::session_base*>(to),
                                                              ev::api::decline_incoming(0)));
         },
         17},
        {"unknown user", "nobody", nullptr, 6},
        {"no answer", "bob-away", [](Party&, void*) {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        void* from = call(row.callee);
        if (row.refuse) {
            void* to = arrives();
            ASSERT_NE(to, nullptr);
            prlsdk_process_incoming_call(bob.handle(), to);
            row.refuse(bob, to);
            EXPECT_EQ(bob.states_until(to, 11).back(), 11);
            prlsdk_destroy_call(bob.handle(), to);
        }
        EXPECT_EQ(alice.states_until(from, 10).back(), 10);
        ASSERT_FALSE(alice.last_state.words.empty());
        EXPECT_EQ(alice.last_state.words[0], row.reason);
        EXPECT_EQ(alice.states_until(from, 11).back(), 11);
        prlsdk_destroy_call(alice.handle(), from);
    }
}

} // namespace
