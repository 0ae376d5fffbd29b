// The signalling service through its C interface: handle checks and verb results, the
// registration against SIPp and a scripted loopback peer, the link's framing and failures.
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include "orvcl/sys/clock.h"
#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "testing/LoopbackPeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }

// What the callbacks saw, copied on the service thread; waits are bounded and wake on arrival.
struct Codes {
    struct Seen {
        int code = 0;
        std::string text;   // code 2: the nonce; code 0: the local address
        int32_t reason = 0; // codes 1 and 3
        uint32_t retry_after = 0;
        std::string headers; // name=value; of the custom data of codes 0 and 1
    };

    static void record(int code, void* data, void* user)
    {
        auto* self = static_cast<Codes*>(user);
        Seen seen;
        seen.code = code;
        auto headers = [&](const tag_orvane_custom_data& custom) {
            for (int32_t i = 0; i < custom.headers.count; ++i)
                seen.headers += orvcl::pod::copy(custom.headers.items[i].name) + "=" +
                                orvcl::pod::copy(custom.headers.items[i].value) + ";";
        };
        if (code == ST_PROTOCOL_AUTH_REQUIRED)
            seen.text = orvcl::pod::copy(*static_cast<tag_pod_string*>(data));
        if (code == ST_PROTOCOL_REGISTER_OK) {
            auto* info = static_cast<tag_st_protocol_register_ok_info*>(data);
            seen.text = orvcl::pod::copy(info->local_address);
            headers(info->custom);
        }
        if (code == ST_PROTOCOL_REGISTER_FAIL) {
            auto* info = static_cast<tag_st_protocol_register_fail_info*>(data);
            seen.reason = info->reason;
            seen.retry_after = info->retry_after;
            headers(info->custom);
        }
        if (code == ST_PROTOCOL_CONNECTION_FAIL)
            seen.reason = *static_cast<tag_st_protocol_connection_fail_reason*>(data);
        std::lock_guard guard(self->lock);
        self->seen.push_back(seen);
        self->arrived.notify_all();
    }

    // The next code not yet taken, within the bound.
    std::optional<Seen> next(std::chrono::milliseconds bound = 10s)
    {
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, bound, [&] { return taken < seen.size(); }))
            return std::nullopt;
        return seen[taken++];
    }
    size_t count()
    {
        std::lock_guard guard(lock);
        return seen.size();
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Seen> seen;
    size_t taken = 0;
};

const std::string password = "Circle Of Life";

class Signalling : public testing::Test {
protected:
    void SetUp() override
    {
        orvlog_configure((logs.path().string() + "/").c_str(), "signalling", ".log", 1, 1, 8 << 20);
        subtype = "orv-custom-data";
        domain = "parlane.test";
        info.thread_priority = 1;
        info.version_major = 1;
        info.server_domain = pod(domain);
        info.custom_subtypes = {1, sizeof(tag_pod_string), &subtypes[0]};
        subtypes[0] = pod(subtype);
        info.session_expires = -1;
        callstat = callstat_create();
        info.callstat_handle = reinterpret_cast<tag_service_handle*>(callstat);
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            st_protocol_stop(handle);
            st_protocol_release(handle);
        }
        callstat_destroy(callstat);
        orvlog_cleanup();
        // No secret reaches the log: the password and the digest answer stay out of every line.
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(logs.path())) {
            std::ostringstream text;
            text << std::ifstream(entry.path()).rdbuf();
            all += text.str();
        }
        if (HasFailure())
            std::cerr << "service log (tail):\n" << all.substr(all.size() > 6000 ? all.size() - 6000 : 0) << '\n';
        EXPECT_EQ(all.find(password), std::string::npos);
        EXPECT_EQ(all.find("response=\""), std::string::npos);
    }

    void create()
    {
        handle = st_protocol_create(&info);
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(st_protocol_register_callback(handle, &Codes::record, &codes), nullptr);
        st_protocol_start(handle);
    }

    void login(int port, int expiry = 3600)
    {
        user = "alice";
        address = "127.0.0.1";
        login_record = {};
        login_record.user_name = pod(user);
        login_record.password = pod(password);
        login_record.server_address = pod(address);
        login_record.server_port = static_cast<uint16_t>(port);
        login_record.expiry = expiry;
        ASSERT_TRUE(st_protocol_register(handle, &login_record, nullptr));
    }

    peer_test::TempDir logs;
    std::string subtype, domain, user, address;
    tag_pod_string subtypes[1];
    tag_st_protocol_create_info info{};
    tag_st_login_info login_record{};
    tag_service_handle callstat = nullptr;
    tag_service_handle* handle = nullptr;
    Codes codes;
};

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

class SippRegistrar : public Signalling {
protected:
    void startSipp(const char* scenario)
    {
        const std::string sipp = peer_test::findProgram("sipp");
        if (sipp.empty())
            GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
        port = peer_test::freeLoopbackPort();
        ASSERT_TRUE(sipp_process.start({sipp, "-sf", std::string(PRLSDK_TEST_DATA) + "/sipp/" + scenario, "-t", "t1",
                                        "-i", "127.0.0.1", "-p", std::to_string(port), "-m", "1", "-timeout", "20s",
                                        "-nostdin", "-trace_err", "-error_file", sipp_dir.file("errors.log")},
                                       sipp_dir.file("sipp.log")));
        ASSERT_TRUE(sipp_process.waitForPort(port)) << sippErrors();
        create();
    }
    std::string sippErrors() const
    {
        std::ostringstream text;
        text << std::ifstream(sipp_dir.file("errors.log")).rdbuf() << std::ifstream(sipp_dir.file("sipp.log")).rdbuf();
        return text.str();
    }

    peer_test::TempDir sipp_dir;
    peer_test::PeerProcess sipp_process;
    int port = 0;
};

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
    auto gone = codes.next();
    ASSERT_TRUE(gone) << sippErrors();
    EXPECT_EQ(gone->code, ST_PROTOCOL_UNREGISTER_OK);
    EXPECT_EQ(sipp_process.wait(10s), 0) << sippErrors();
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
    auto failure = codes.next();
    ASSERT_TRUE(failure) << sippErrors();
    EXPECT_EQ(failure->code, ST_PROTOCOL_REGISTER_FAIL);
    EXPECT_EQ(failure->reason, GetParam().reason);
    EXPECT_EQ(failure->retry_after, GetParam().retry_after);
}

INSTANTIATE_TEST_SUITE_P(Answers, SippRefusal,
                         testing::Values(Refusal{"registrar_403.xml", ST_REGISTER_FAIL_FORBIDDEN, 0},
                                         Refusal{"registrar_503.xml", ST_REGISTER_FAIL_UNAVAILABLE, 30}));

} // namespace
