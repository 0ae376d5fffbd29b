// The signalling service through its C interface: handle checks and verb results, and the
// registration against SIPp as a registrar.
#include "prlsdk/tests/SignallingFixture.h"

namespace {

using namespace std::chrono_literals;
using signalling_test::Codes;
using signalling_test::Signalling;
using signalling_test::SippRegistrar;

TEST_F(Signalling, LifecycleAndServiceAccess)
{
    tag_st_protocol_version version{};
    EXPECT_TRUE(st_protocol_get_version(&version));
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 0);

    info.version_major = 2;
    EXPECT_EQ(st_protocol_create(&info), nullptr) << "a newer major version is refused";
    info.version_major = 1;
    info.version_minor = 7;
    create();

    EXPECT_NE(st_protocol_get_queue_handle(handle), 0);
    auto notify = [](int, void*, void*) {};
    EXPECT_TRUE(st_protocol_register_notification_callback(handle, notify, nullptr));
    EXPECT_FALSE(st_protocol_register_notification_callback(handle, notify, nullptr)) << "the first one stays";

    char buffer[16];
    st_protocol_retrieve_server_domains(handle, buffer, 14);
    EXPECT_STREQ(buffer, "parlane.test");
    std::memset(buffer, 'x', sizeof buffer);
    st_protocol_retrieve_server_domains(handle, buffer, 13);
    EXPECT_STREQ(buffer, "") << "no room beyond the terminator gives an empty text";

    EXPECT_TRUE(st_protocol_release(nullptr));
}

// Every verb refuses a null handle and a handle whose service was released, and posts nothing.
TEST_F(Signalling, NullAndStaleHandlesAreRefused)
{
    create();
    tag_service_handle* stale = handle;
    ASSERT_TRUE(st_protocol_stop(handle));
    ASSERT_TRUE(st_protocol_release(handle));
    handle = nullptr;

    for (tag_service_handle* bad : {static_cast<tag_service_handle*>(nullptr), stale}) {
        SCOPED_TRACE(bad == nullptr ? "null" : "stale");
        EXPECT_FALSE(st_protocol_register(bad, &login_record, nullptr));
        EXPECT_FALSE(st_protocol_register_auth_response(bad, nullptr));
        EXPECT_FALSE(st_protocol_register_refresh(bad));
        EXPECT_FALSE(st_protocol_register_keepalive(bad));
        EXPECT_FALSE(st_protocol_unregister(bad));
        EXPECT_FALSE(st_protocol_stop(bad));
        EXPECT_FALSE(st_protocol_pump_messages(bad));
        EXPECT_EQ(st_protocol_get_queue_handle(bad), 0);
        EXPECT_EQ(st_protocol_register_callback(bad, &Codes::record, &codes), nullptr);
        EXPECT_FALSE(st_protocol_unregister_callback(bad, nullptr));
        EXPECT_FALSE(st_protocol_register_notification_callback(bad, &Codes::record, nullptr));
        char buffer[4] = "abc";
        st_protocol_retrieve_server_domains(bad, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "abc");
        st_protocol_create_register(bad, &login_record, nullptr);
        st_protocol_destroy_register(bad);
        st_protocol_start(bad);
    }
    EXPECT_EQ(codes.count(), 0u);
}

// Without a thread nothing runs until the host pumps; a waiting verb pumps while it waits.
TEST_F(Signalling, PumpedServiceRunsOnTheHostsThread)
{
    info.thread_priority = 0;
    handle = st_protocol_create(&info);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(st_protocol_register_callback(handle, &Codes::record, &codes), nullptr);
    st_protocol_start(handle);
    EXPECT_TRUE(st_protocol_pump_messages(handle));
    st_protocol_destroy_register(handle); // completes only in the ready state
    EXPECT_TRUE(st_protocol_stop(handle));
}

// Verbs are queued and return at once even with no server; the failure arrives as code 3.
TEST_F(Signalling, RegisterWithoutServerReportsTheLinkFailure)
{
    create();
    login(peer_test::freeLoopbackPort());
    auto failure = codes.next();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ST_PROTOCOL_CONNECTION_FAIL);
    EXPECT_EQ(failure->reason, 0);
}

// Before a sign-in there is no server to send a call's requests to: its relay allocation and
// its invitation fail, each with its own code.
TEST_F(Signalling, CallRequestsBeforeTheSignInFail)
{
    create();
    void* call = st_protocol_create_session_handle(handle);
    ASSERT_NE(call, nullptr);
    const std::string remote = "bob";
    tag_st_session_params params{};
    params.remote_user = orvcl::pod::view(remote);
    const struct {
        const char* name;
        bool (*request)(tag_service_handle*, void*, const st_session_params*);
        int failure;
    } rows[] = {
        {"allocation", &st_protocol_get_allocation_info, ST_PROTOCOL_ALLOCATION_FAIL},
        {"invitation", &st_protocol_create_outgoing_session, ST_PROTOCOL_SESSION_CONNECT_FAIL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.request(handle, call, &params));
        const auto failed = codes.next_of(row.failure, 5s);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->call, call);
        EXPECT_EQ(failed->status, 503);
    }
}

TEST_F(SippRegistrar, ChallengeAnswerRegistersAndUnregisters)
{
    startSipp("registrar_orv.xml");
    login(port);
    auto challenge = codes.next();
    ASSERT_TRUE(challenge) << sippErrors();
    ASSERT_EQ(challenge->code, ST_PROTOCOL_AUTH_REQUIRED);
    EXPECT_EQ(challenge->text, "\"5b4d1c2e\"");

    ASSERT_TRUE(st_protocol_register_auth_response(handle, nullptr));
    auto ok = codes.next();
    ASSERT_TRUE(ok) << sippErrors();
    ASSERT_EQ(ok->code, ST_PROTOCOL_REGISTER_OK) << sippErrors();
    EXPECT_EQ(ok->text, "127.0.0.1") << "the link's local address";
    EXPECT_EQ(ok->headers, "Orv-Session-Info=sid=42;");

    ASSERT_TRUE(st_protocol_unregister(handle));
    // SIPp closes the link once its scenario is over, which may be reported before the answer.
    EXPECT_TRUE(codes.next_of(ST_PROTOCOL_UNREGISTER_OK)) << sippErrors();
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
}

// Kamailio as a real registrar: a digest challenge over TCP, the answer checked against the
// account's password, the binding saved and removed again.
class KamailioRegistrar : public Signalling {
protected:
    void SetUp() override
    {
        Signalling::SetUp();
        if (!signalling_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        port = peer_test::freeLoopbackPort();
        ASSERT_TRUE(kamailio.start(
            {port}, "    if (!is_method(\"REGISTER\")) { sl_send_reply(\"405\", \"Not Allowed\"); exit; }\n"
                    "    if (!pv_www_authenticate(\"$td\", \"" + signalling_test::password + "\", \"0\")) {\n"
                    "        www_challenge(\"$td\", \"0\"); exit;\n"
                    "    }\n"
                    "    if ($au != \"alice\") { sl_send_reply(\"403\", \"Forbidden\"); exit; }\n"
                    "    if (!save(\"location\")) { sl_reply_error(); }\n"
                    "    exit;\n"))
            << kamailio.log();
        create();
    }
    std::string log() const { return kamailio.log(); }

    signalling_test::Kamailio kamailio;
    int port = 0;
};

TEST_F(KamailioRegistrar, DigestRegistrationAndUnregistration)
{
    login(port);
    auto challenge = codes.next();
    ASSERT_TRUE(challenge) << log();
    ASSERT_EQ(challenge->code, ST_PROTOCOL_AUTH_REQUIRED) << log();
    EXPECT_GT(challenge->text.size(), 2u);
    ASSERT_TRUE(st_protocol_register_auth_response(handle, nullptr));
    auto ok = codes.next();
    ASSERT_TRUE(ok) << log();
    EXPECT_EQ(ok->code, ST_PROTOCOL_REGISTER_OK) << log();
    // Kamailio challenges the un-registration too; the answer goes with the Expires 0 form.
    ASSERT_TRUE(st_protocol_unregister(handle));
    challenge = codes.next();
    ASSERT_TRUE(challenge) << log();
    ASSERT_EQ(challenge->code, ST_PROTOCOL_AUTH_REQUIRED) << log();
    ASSERT_TRUE(st_protocol_register_auth_response(handle, nullptr));
    auto gone = codes.next();
    ASSERT_TRUE(gone) << log();
    EXPECT_EQ(gone->code, ST_PROTOCOL_UNREGISTER_OK) << log();
}

struct Refusal {
    const char* scenario;
    int32_t reason;
    uint32_t retry_after;
};

class SippRefusal : public SippRegistrar, public testing::WithParamInterface<Refusal> {};

TEST_P(SippRefusal, FinalAnswerBecomesTheFailureReason)
{
    startSipp(GetParam().scenario);
    login(port);
    // SIPp closes the link right after its answer: the answer comes first, then the close.
    auto failure = codes.next();
    ASSERT_TRUE(failure) << sippErrors();
    EXPECT_EQ(failure->code, ST_PROTOCOL_REGISTER_FAIL);
    EXPECT_EQ(failure->reason, GetParam().reason);
    EXPECT_EQ(failure->retry_after, GetParam().retry_after);
    auto closed = codes.next();
    ASSERT_TRUE(closed) << sippErrors();
    EXPECT_EQ(closed->code, ST_PROTOCOL_CONNECTION_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Answers, SippRefusal,
                         testing::Values(Refusal{"registrar_403.xml", ST_REGISTER_FAIL_FORBIDDEN, 0},
                                         Refusal{"registrar_503.xml", ST_REGISTER_FAIL_UNAVAILABLE, 30}));

} // namespace
