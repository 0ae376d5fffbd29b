// Calls of the call session service over the real signalling service, against SIPp on loopback:
// an outgoing call dialled, rung, answered, put on hold by re-INVITE, refreshed by UPDATE on the
// manual clock and hung up by the peer; an incoming call answered, refreshed by the peer and hung
// up here; an incoming call rejected; an incoming call cancelled by its caller; a hang-up
// released at once; outgoing calls refused with the status codes that matter, as the host is told
// of them.
#include "prlsdk/prlsdk/release_reason.h"
#include "prlsdk/st_session/st_session.h"
#include "prlsdk/tests/CallSessionFixture.h"
#include "prlsdk/tests/SignallingFixture.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Holds the call's machine inside the callback of one code until the test lets it go.
class Gate {
public:
    explicit Gate(int code) : code_(code) {}
    static void callback(int code, void*, void* user) { static_cast<Gate*>(user)->pass(code); }
    bool wait_inside()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return inside_; });
    }
    void let_go()
    {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    void pass(int code)
    {
        if (code != code_)
            return;
        std::unique_lock guard(lock_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return open_; });
    }
    const int code_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool inside_ = false, open_ = false;
};
using call_session_test::Actions;
using signalling_test::Codes;
using signalling_test::pod;

// One audio stream of PCMU at the address, in the given direction.
struct Audio {
    Audio(const std::string& at, tag_st_media_sendrecv_type direction) : address(at)
    {
        codec.payload_type = 0;
        codec.name = pod(name);
        codec.rate = 8000;
        codec.channels = 1;
        info.type = ST_MEDIA_TYPE_AUDIO;
        info.codecs = {1, sizeof codec, &codec};
        info.mode = direction;
        info.address = pod(address);
        info.port = 40010;
        params.media.address = pod(address);
        params.media.media_list = {1, sizeof info, &info};
    }
    Audio(const Audio&) = delete;

    std::string address, name = "PCMU";
    tag_st_audio_codec_info codec{};
    tag_st_media_info info{};
    st_session_media_params params{};
};

class SippCallSession : public signalling_test::SippRegistrar {
protected:
    void TearDown() override
    {
        if (session != nullptr) {
            st_session_stop(session);
            st_session_release(session);
        }
        SippRegistrar::TearDown();
    }

    void start(const char* scenario, int calls)
    {
        info.session_expires = 90;
        info.min_se = 90;
        startSipp(scenario, calls);
        ASSERT_TRUE(st_protocol_register_notification_callback(handle, &Codes::record, &codes));
        login(port);
        ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK)) << sippErrors();
    }

    // The call session over the signalling service; an incoming call with what was announced.
    void open(int32_t direction, const Codes::Seen* announced = nullptr)
    {
        local = "alice";
        remote = direction == ST_SESSION_DIR_OUTGOING ? "bob" : "carol";
        tag_st_session_create_info create{};
        create.thread_priority = 1;
        create.version_major = 1;
        create.protocol = handle;
        create.direction = direction;
        create.local_user = pod(local);
        create.remote_user = pod(remote);
        create.callstat = info.callstat_handle;
        if (announced != nullptr) {
            create.call = announced->call;
            create.session_timer_refresher = announced->refresher;
            create.session_timer_interval = announced->interval;
        }
        session = st_session_create(&create);
        ASSERT_NE(session, nullptr);
        ASSERT_NE(st_session_register_callback(session, &call_session_test::add_code, &calls), nullptr);
        st_session_start(session);
    }

    // An incoming call of SIPp's, announced and given its own call session.
    void answerable()
    {
        auto announced = codes.next_of(ST_PROTOCOL_INCOMING_SESSION);
        ASSERT_TRUE(announced) << sippErrors();
        EXPECT_EQ(announced->remote_user, "carol");
        EXPECT_EQ(announced->interval, 45u);
        EXPECT_FALSE(announced->refresher);
        open(ST_SESSION_DIR_INCOMING, &*announced);
        ASSERT_TRUE(st_session_ring_incoming(session, &audio.params));
    }

    bool reached(const std::string& code) { return calls.wait_for(code, 1, 10s); }

    Audio audio{"127.0.0.1", ST_MEDIA_SENDRECV};
    Actions calls;
    tag_service_handle* session = nullptr;
    std::string local, remote;
};

TEST_F(SippCallSession, OutgoingCallIsHeldRefreshedAndHungUpByThePeer)
{
    orvcl::sys::scoped_manual_clock clock; // the session timer's; the link does not wait on it
    start("session_callee.xml", 2);
    open(ST_SESSION_DIR_OUTGOING);
    ASSERT_TRUE(st_session_make_outgoing(session, &audio.params));
    ASSERT_TRUE(reached("code 2")) << sippErrors();
    ASSERT_TRUE(reached("code 3")) << sippErrors();
    ASSERT_TRUE(reached("code 6")) << sippErrors();

    Audio hold("127.0.0.1", ST_MEDIA_SENDONLY);
    st_session_update_media(session, &hold.params);
    ASSERT_TRUE(reached("code 18")) << sippErrors();

    // Session-Expires 90 with this end as refresher: the refresh goes out after 45 s.
    const unsigned long seen = clock.readings();
    const auto bound = std::chrono::steady_clock::now() + 5s;
    while (clock.readings() < seen + 3 && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    clock.advance(46s);
    ASSERT_TRUE(reached("code 8 (1,0)")) << sippErrors(); // SIPp hangs up once refreshed
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
    EXPECT_EQ(st_session_stop(session), 1);
}

TEST_F(SippCallSession, IncomingCallIsRefreshedByThePeerAndHungUpHere)
{
    start("session_caller.xml", 1);
    answerable();
    ASSERT_TRUE(st_session_accept_incoming(session, &audio.params));
    ASSERT_TRUE(reached("code 7")) << sippErrors();
    // The peer's refresh is the signalling service's to answer; the client hears nothing of it.
    ASSERT_TRUE(codes.next_of(ST_PROTOCOL_SESSION_TIMER)) << sippErrors();
    st_session_terminate(session);
    EXPECT_TRUE(reached("code 8 (2,0)")) << sippErrors();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

TEST_F(SippCallSession, IncomingCallIsRejected)
{
    start("session_rejected.xml", 1);
    answerable();
    ASSERT_TRUE(st_session_reject_incoming(session, 5)); // declined: 603
    EXPECT_TRUE(reached("code 8 (2,603)")) << sippErrors();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

TEST_F(SippCallSession, IncomingCallIsCancelledByItsCaller)
{
    start("session_cancelled.xml", 1);
    answerable();
    EXPECT_TRUE(reached("code 8 (3,0)")) << sippErrors();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

// A hang-up released at once still reaches the peer: the release lets the machine handle what
// was asked before it, and only then takes the call away from the signalling service. The
// machine is held busy while the release begins, so that it cannot get there first by chance.
TEST_F(SippCallSession, AHangUpReleasedAtOnceStillSendsItsBye)
{
    start("session_hung_up.xml", 1);
    answerable();
    Gate gate(ST_SESSION_IN_ACKNOWLEDGED);
    ASSERT_NE(st_session_register_callback(session, &Gate::callback, &gate), nullptr);
    ASSERT_TRUE(st_session_accept_incoming(session, &audio.params));
    ASSERT_TRUE(gate.wait_inside()) << sippErrors();
    st_session_terminate(session);
    tag_service_handle* const released = std::exchange(session, nullptr);
    std::thread releaser([released] { st_session_release(released); });
    // A release that took the call away first would have done so by now.
    const auto bound = std::chrono::steady_clock::now() + 300ms;
    while (st_session::g_Sessions.get_entry(released) && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    gate.let_go();
    releaser.join();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

// The release of a refused outgoing call as the call's machine reports it.
struct Released {
    static void record(int code, void* data, void* user)
    {
        if (code != ST_SESSION_RELEASED)
            return;
        auto* self = static_cast<Released*>(user);
        const auto& released = *static_cast<const tag_st_session_event_released*>(data);
        std::lock_guard guard(self->lock);
        self->ended.release_kind = prlsdk::release_by_signalling;
        self->ended.release_reason = released.reason;
        self->ended.protocol_code = released.code;
        self->ended.custom_headers = orvane_extension_helper(released.custom.headers);
        self->seen = true;
        self->changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 10s, [&] { return seen; });
    }
    std::mutex lock;
    std::condition_variable changed;
    bool seen = false;
    prlsdk::fsm::event::notify_session_state ended;
};

struct Refusal {
    int status;
    const char* pstn_reason;
    bool pstn;
    int reason; // the host's release reason
};

class SippRefusedCall : public SippCallSession, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SippRefusedCall, IsToldAsItsReleaseReason)
{
    const Refusal& refusal = GetParam();
    info.session_expires = 90;
    info.min_se = 90;
    std::ostringstream scenario;
    scenario << std::ifstream(std::string(PRLSDK_TEST_DATA) + "/sipp/session_refused.xml").rdbuf();
    std::string text = scenario.str();
    text.replace(text.find("STATUS Refused"), 6, std::to_string(refusal.status));
    text.replace(text.find("reason=REASON") + 7, 6, refusal.pstn_reason);
    const std::string file = sipp_dir.file("refused.xml");
    std::ofstream(file) << text;
    startSipp(file.c_str(), 2);
    ASSERT_TRUE(st_protocol_register_notification_callback(handle, &Codes::record, &codes));
    login(port);
    ASSERT_TRUE(codes.next_of(ST_PROTOCOL_REGISTER_OK)) << sippErrors();
    open(ST_SESSION_DIR_OUTGOING);
    Released released;
    ASSERT_NE(st_session_register_callback(session, &Released::record, &released), nullptr);
    ASSERT_TRUE(st_session_make_outgoing(session, &audio.params));
    ASSERT_TRUE(released.wait()) << sippErrors();
    std::lock_guard guard(released.lock);
    EXPECT_EQ(released.ended.protocol_code, refusal.status);
    EXPECT_EQ(prlsdk::map_release_reason(released.ended, refusal.pstn), refusal.reason)
        << "status " << refusal.status << ", signalling reason " << released.ended.release_reason;
}

INSTANTIATE_TEST_SUITE_P(
    StatusCodes, SippRefusedCall,
    ::testing::Values(Refusal{404, "none", false, 6}, Refusal{404, "none", true, 16}, Refusal{408, "none", false, 1},
                      Refusal{480, "none", false, 25}, Refusal{486, "none", false, 17},
                      Refusal{603, "none", false, 5}, Refusal{403, "\"Payment Required\"", true, 12},
                      // Ended by the peer's side (a proxy's CANCEL) though this end cancelled nothing.
                      Refusal{487, "none", false, 4}),
    [](const auto& info) {
        return std::to_string(info.param.status) + (info.param.pstn ? "_telephone" : "_user") +
               (info.param.status == 403 ? "_payment" : "");
    });

} // namespace
