#pragma once
// A signalling service made through its C interface for a test: its callback codes copied as
// they arrive, a log of its own that is checked for secrets at the end, and a login.
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/media_connection_list.h"
#include "testing/prlsdk/KamailioRegistrar.h"
#include "testing/LoopbackPeer.h"
#include "testing/ScriptedSipPeer.h"
#include "testing/Recorder.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

namespace signalling_test {

using peer_test::Kamailio;

using namespace std::chrono_literals;

inline tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }

// One callback code and what came with it.
struct CodeSeen {
    int code = 0;
    std::string text;   // code 2: the nonce; code 0: the local address
    int32_t reason = 0; // codes 1 and 3
    uint32_t retry_after = 0;
    std::string headers; // name=value; of the custom data of codes 0, 1 and the call codes
    // Call codes: the handle, the status or value, the refresher and interval, the context,
    // the media address (of the SDP) and the remote user (code 7).
    void* call = nullptr;
    int32_t status = 0;
    bool refresher = false;
    uint32_t interval = 0;
    void* context = nullptr;
    std::string media_address, remote_user;
    prlsdk::media_connection_list offer; // code 7: the offered media lines
};

// What the callbacks saw, copied on the service thread.
struct Codes : parlane_test::Recorder<CodeSeen> {
    using Seen = CodeSeen;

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
        switch (code) {
        case ST_PROTOCOL_SESSION_RINGING: case ST_PROTOCOL_SESSION_PROGRESS: case ST_PROTOCOL_SESSION_CONNECTED:
        case ST_PROTOCOL_SESSION_UPDATE: case ST_PROTOCOL_SESSION_UPDATE_OK: {
            auto* info = static_cast<tag_st_protocol_mid_session_info*>(data);
            seen.call = info->call;
            seen.refresher = info->is_refresher;
            seen.interval = info->refresh_interval;
            seen.media_address = orvcl::pod::copy(info->media.address);
            headers(info->custom);
            break;
        }
        case ST_PROTOCOL_SESSION_CONNECT_FAIL: case ST_PROTOCOL_SESSION_UPDATE_FAIL:
        case ST_PROTOCOL_SESSION_TIMER_FAIL: case ST_PROTOCOL_SESSION_CUSTOM_MSG_FAIL: {
            auto* info = static_cast<tag_st_protocol_mid_session_fail_info*>(data);
            seen.call = info->call;
            seen.reason = info->reason;
            seen.status = info->status;
            seen.context = info->context;
            headers(info->custom);
            break;
        }
        case ST_PROTOCOL_ALLOCATION_OK: case ST_PROTOCOL_SESSION_AUTHENTICATING: case ST_PROTOCOL_SESSION_TERMINATE:
        case ST_PROTOCOL_SESSION_CUSTOM_MSG: {
            auto* info = static_cast<tag_st_protocol_call_custom_info*>(data);
            seen.call = info->call;
            headers(info->custom);
            break;
        }
        case ST_PROTOCOL_SUBSCRIBE_OK: case ST_PROTOCOL_SUBSCRIBE_FAIL: case ST_PROTOCOL_UNSUBSCRIBE_OK:
            seen.call = static_cast<tag_st_protocol_subscription_info*>(data)->subscription;
            break;
        case ST_PROTOCOL_SUBSCRIBE_NOTIFICATION: {
            auto* info = static_cast<tag_st_protocol_notification_info*>(data);
            seen.call = info->subscription;
            headers(info->custom);
            break;
        }
        case ST_PROTOCOL_SESSION_CUSTOM_MSG_OK: {
            auto* info = static_cast<tag_st_protocol_call_context_info*>(data);
            seen.call = info->call;
            seen.context = info->context;
            break;
        }
        case ST_PROTOCOL_INCOMING_SESSION: {
            auto* info = static_cast<tag_st_protocol_incoming_session_info*>(data);
            seen.call = info->call;
            seen.interval = info->refresh_interval;
            seen.refresher = info->is_refresher;
            seen.remote_user = orvcl::pod::copy(info->params.remote_user);
            seen.media_address = orvcl::pod::copy(info->params.media.address);
            seen.offer.set(info->params.media.media_list);
            headers(info->params.custom);
            break;
        }
        default:
            if (code >= ST_PROTOCOL_ALLOCATION_FAIL) {
                auto* info = static_cast<tag_st_protocol_call_value_info*>(data);
                seen.call = info->call;
                seen.status = info->value;
            }
        }
        self->push(std::move(seen));
    }

    // The next code of that kind, passing over others.
    std::optional<Seen> next_of(int code, std::chrono::milliseconds bound = 10s)
    {
        for (auto seen = next(bound); seen; seen = next(bound))
            if (seen->code == code)
                return seen;
        return std::nullopt;
    }
};

inline const std::string password = "Circle Of Life";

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
        const std::string all = logs.all_text();
        if (HasFailure())
            std::cerr << "service log (tail):\n" << all.substr(all.size() > 6000 ? all.size() - 6000 : 0) << '\n';
        for (const std::string& secret : secrets)
            EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        EXPECT_EQ(all.find("response=\""), std::string::npos);
    }

    void create()
    {
        handle = st_protocol_create(&info);
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(st_protocol_register_callback(handle, &Codes::record, &codes), nullptr);
        st_protocol_start(handle);
    }

    void login(int port, const st_custom_params* custom = nullptr)
    {
        user = "alice";
        address = "127.0.0.1";
        login_record = {};
        login_record.user_name = pod(user);
        login_record.password = pod(password);
        login_record.server_address = pod(address);
        login_record.server_port = static_cast<uint16_t>(port);
        login_record.expiry = 3600;
        ASSERT_TRUE(st_protocol_register(handle, &login_record, custom));
    }

    peer_test::TempDir logs;
    std::vector<std::string> secrets{password}; // texts that no log line may hold
    std::string subtype, domain, user, address;
    tag_pod_string subtypes[1];
    tag_st_protocol_create_info info{};
    tag_st_login_info login_record{};
    tag_service_handle callstat = nullptr;
    tag_service_handle* handle = nullptr;
    Codes codes;
};

// A SIPp scenario of tests/data/sipp as the signalling server on loopback, and the service.
class SippRegistrar : public Signalling {
protected:
    void startSipp(const char* scenario, int calls = 1, std::vector<std::string> extra = {})
    {
        const std::string sipp = peer_test::findProgram("sipp");
        if (sipp.empty())
            GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
        port = peer_test::freeLoopbackPort();
        // A scenario of tests/data/sipp, or one the test wrote (a full path).
        const std::string file = scenario[0] == '/' ? scenario : std::string(PRLSDK_TEST_DATA) + "/sipp/" + scenario;
        std::vector<std::string> arguments{sipp, "-sf", file, "-t", "t1",
                                           "-i", "127.0.0.1", "-p", std::to_string(port), "-m", std::to_string(calls),
                                           "-timeout", "20s", "-nostdin", "-trace_err", "-error_file",
                                           sipp_dir.file("errors.log")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sipp_process.start(arguments, sipp_dir.file("sipp.log")));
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

} // namespace signalling_test
