// Incoming calls and conferences of an SDK instance over their real machines: each call's
// signalling runs on the real call session service over a fake that records its verbs, and the
// test plays the signalling service's notifications. The media is custom data, so no engine is
// needed. Every wait is bounded.
#include "prlsdk/tests/CallSessionFixture.h"
#include "testing/prlsdk/SdkFixture.h"

#include "prlsdk/prlsdk/conference_service.h"
#include "prlsdk/prlsdk/incoming_service.h"
#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/st_session/st_session_service.h"

namespace {

using namespace sdk_test;
using call_session_test::Actions;
using call_session_test::FakeProtocol;
namespace api = ev::api;

tag_service_handle* const protocol = reinterpret_cast<tag_service_handle*>(0x50);

// One incoming call's signalling and its service, as the registration service would hand it over.
struct Caller {
    explicit Caller(const std::string& conf_id = {})
    {
        tag_st_session_create_info record{};
        record.thread_priority = 1;
        record.version_major = 1;
        record.protocol = protocol;
        record.direction = ST_SESSION_DIR_INCOMING;
        record.local_user = {5, const_cast<char*>("alice")};
        record.remote_user = {5, const_cast<char*>("carol")};
        record.call = call_session_test::incoming_call;
        auto info = std::make_shared<prlsdk::in::service_create_info>(protocol);
        info->from.point = prlsdk::end_point(prlsdk::end_point::user, "carol", "Carol");
        info->to.point = prlsdk::end_point(prlsdk::end_point::user, "alice", "Alice");
        prlsdk::media_connection_info line;
        line.media_type = ST_MEDIA_TYPE_CUSTOM;
        line.mode = ST_MEDIA_SENDRECV;
        info->media_offer.add(line);
        info->conf_id = conf_id;
        info->has_conf_id = !conf_id.empty();
        session = st_session::create(&record, fake);
        service = std::make_shared<prlsdk::in::service>(info, session);
    }
    void notify(int code)
    {
        tag_st_protocol_call_value_info info{call_session_test::incoming_call, 0};
        st_session::st_sess_protocol_callback_fn(code, &info, session);
    }

    Actions actions;
    FakeProtocol fake{actions};
    tag_service_handle* session = nullptr;
    std::shared_ptr<prlsdk::in::service> service;
};

class SdkMachineCalls : public Sdk {
public:
    // The SDK goes before the callers whose signalling its calls use.
    ~SdkMachineCalls() override { sdk.reset(); }
    void SetUp() override { open(); }
    Caller& caller(const std::string& conf_id = {})
    {
        callers_.push_back(std::make_unique<Caller>(conf_id));
        return *callers_.back();
    }
    // An SDK whose registration service hears nothing: the test plays its reports. Its calls
    // run on threads of their own, also when it has none (priority 0: the test's waits pump it).
    void open(int priority = 1)
    {
        make(priority);
        silence_registration();
        sdk->start();
    }
    void sign_in()
    {
        ev::streg::login_ok ok;
        ok.local_address = "127.0.0.1";
        post(ok);
        settle();
    }
    void arrive(Caller& caller) { post(ev::streg::new_incoming_session(caller.service)); }
    // Runs the SDK until the caller's signalling has been asked for that verb.
    bool sends(Caller& caller, const std::string& verb)
    {
        return run_until([&] { return caller.actions.count(verb) > 0; }, 5s);
    }
    template <class E>
    void request(void* call, const E& event)
    {
        post(ev::session_api_call_t(static_cast<prlsdk::session_base*>(call), event));
    }
    // The states reported for the call up to and including that one.
    std::vector<int32_t> states_until(void* call, int32_t last)
    {
        std::vector<int32_t> states;
        while (auto seen = next_of(5)) {
            if (seen->call != call)
                continue;
            states.push_back(seen->status);
            if (seen->status == last) {
                release = seen->words;
                break;
            }
        }
        return states;
    }

    std::vector<int32_t> release; // the release record of the last state 10 seen

private:
    std::vector<std::unique_ptr<Caller>> callers_;
};

// The host hears of the call (code 7), has it ring, answers it and hangs up.
TEST_F(SdkMachineCalls, AnIncomingCallReachesTheHostAndIsAnswered)
{
    sign_in();
    Caller& carol = caller();
    arrive(carol);
    const std::optional<HostSeen> told = next_of(7);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->words, (std::vector<int32_t>{1})) << "the record names the call";
    EXPECT_EQ(told->parties, (std::vector<std::string>{carol.service->create_info().get_from_number(), "Carol",
                                                       "alice", "Alice"}));
    EXPECT_EQ(told->status, 1) << "a user of the service";
    ASSERT_TRUE(told->media);
    EXPECT_EQ(told->media->custom.size(), 1u);
    void* call = told->call;

    request(call, api::incoming_ack());
    ASSERT_TRUE(sends(carol, "alert 180"));
    EXPECT_EQ(states_until(call, 3), (std::vector<int32_t>{3}));
    request(call, api::accept_incoming());
    ASSERT_TRUE(sends(carol, "accept"));
    carol.notify(ST_PROTOCOL_SESSION_ACKNOWLEDGE);
    const std::vector<int32_t> connected = states_until(call, 5);
    ASSERT_FALSE(connected.empty());
    post(api::connect_ack(static_cast<prlsdk::session_base*>(call), 1));
    EXPECT_EQ(states_until(call, 6), (std::vector<int32_t>{6}));

    request(call, api::hangup(static_cast<prlsdk::session_base*>(call)));
    ASSERT_TRUE(sends(carol, "terminate"));
    carol.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    const std::vector<int32_t> ended = states_until(call, 10);
    ASSERT_FALSE(ended.empty());
    ASSERT_FALSE(release.empty());
    EXPECT_EQ(release[0], 3) << "this side hung up";
    EXPECT_EQ(states_until(call, 11), (std::vector<int32_t>{11}));
    post(api::destroy_session(static_cast<prlsdk::session_base*>(call)));
    sdk->stop();
    EXPECT_TRUE(sdk->get_system().get_sessions().empty());
}

// A call that the SDK cannot take is refused to its caller, who hears the rejection even though
// the SDK lets the call go at once.
TEST_F(SdkMachineCalls, ARefusedCallIsRejectedToItsCaller)
{
    const struct {
        const char* name;
        bool signed_in;
        int max_sessions;
    } rows[] = {
        {"not signed in", false, 10},
        {"no room", true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sdk.reset();
        settings.set("CsMaxSessions", row.max_sessions);
        open();
        if (row.signed_in)
            sign_in();
        Caller& carol = caller();
        arrive(carol);
        carol.service.reset(); // the SDK holds the call alone
        ASSERT_TRUE(sends(carol, "reject 415"));
        EXPECT_FALSE(next_of(7, 0ms)) << "the host never hears of it";
        carol.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
        sdk.reset();
    }
}

// A conference made through the SDK is matched by its id: a caller that names it goes to the
// conference and never reaches the host; a caller naming another conference hears 404 and
// reaches no one.
TEST_F(SdkMachineCalls, AConferenceTakesTheCallerThatNamesIt)
{
    sign_in();
    std::shared_ptr<prlsdk::session_base> conference = sdk->get_system().kinds().make_conference();
    ASSERT_NE(conference, nullptr);
    prlsdk::call_create_record record;
    record.call_type = 3;
    record.remote_id = "bob";
    post(api::create_conf_session(conference, record));

    Caller& joining = caller(prlsdk::configured_conference_id());
    arrive(joining);
    Caller& other = caller("123456");
    arrive(other);
    EXPECT_TRUE(sends(other, "reject 404"));
    EXPECT_FALSE(next_of(7, 0ms)) << "neither caller reaches the host";
    other.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);

    joining.fake.refuse({"terminate"});
    sdk->stop();
    EXPECT_EQ(sdk->get_system().kinds().conference_id(*conference), prlsdk::configured_conference_id());
    EXPECT_EQ(joining.actions.count("alert 180"), 0u) << "the host did not ring it";
    EXPECT_TRUE(joining.actions.wait_for("reject 480", 1)) << "the conference ended before it was connected";
    joining.notify(ST_PROTOCOL_SESSION_TERMINATE_OK);
    EXPECT_TRUE(sdk->get_system().get_sessions().empty());
}

// A placed call whose signalling has no server to go to (the sign-in was only played) ends
// with a release instead of bringing the process down; so do the calls of a pumped SDK, which
// run on threads of their own.
TEST_F(SdkMachineCalls, APlacedCallWithoutAServerEndsWithARelease)
{
    const struct {
        const char* name;
        int priority;
        uint32_t call_type;
    } rows[] = {
        {"conference", 1, 3},
        {"conference of a pumped SDK", 0, 3},
        {"call of a pumped SDK", 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sdk.reset();
        open(row.priority);
        sign_in();
        prlsdk::call_create_record record;
        record.call_type = row.call_type;
        record.remote_id = "bob";
        std::shared_ptr<prlsdk::session_base> call;
        if (row.call_type == 3) {
            call = sdk->get_system().kinds().make_conference();
            post(api::create_conf_session(call, record));
        } else {
            auto outgoing = std::make_shared<prlsdk::outgoing_session>();
            call = outgoing;
            post(api::create_outgoing_session(outgoing, record));
        }
        post(api::initiate_outgoing_session(call.get()));
        const std::vector<int32_t> states = states_until(call.get(), 10);
        ASSERT_FALSE(states.empty()) << "the call ran";
        EXPECT_EQ(states.back(), 10) << "released";
        EXPECT_FALSE(release.empty());
        EXPECT_EQ(states_until(call.get(), 11), (std::vector<int32_t>{11}));
        post(api::destroy_session(call.get()));
        sdk->stop();
        EXPECT_TRUE(sdk->get_system().get_sessions().empty());
    }
}

} // namespace

