#pragma once
// A signalling service made through its C interface for a test: its callback codes copied as
// they arrive, a log of its own that is checked for secrets at the end, and a login.
#include "prlsdk/st_rsip_protocol/st_protocol.h"

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

namespace signalling_test {

using namespace std::chrono_literals;

inline tag_pod_string pod(const std::string& text) { return {static_cast<uint32_t>(text.size()), text.data()}; }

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
    // The next code of that kind, passing over others.
    std::optional<Seen> next_of(int code, std::chrono::milliseconds bound = 10s)
    {
        for (auto seen = next(bound); seen; seen = next(bound))
            if (seen->code == code)
                return seen;
        return std::nullopt;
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
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(logs.path())) {
            std::ostringstream text;
            text << std::ifstream(entry.path()).rdbuf();
            all += text.str();
        }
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

} // namespace signalling_test
