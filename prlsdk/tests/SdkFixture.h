#pragma once
// An SDK instance for a test: scratch preferences, the media log in a scratch state folder
// (searched for secrets at the end), a create info whose texts the fixture keeps, and the host
// callbacks copied as they arrive. A pumped SDK is run by the fixture's waits.
#include "prlsdk/prlsdk/service.h"
#include "prlsdk/tests/CallServiceSupport.h"
#include "testing/LoopbackPeer.h"
#include "testing/Recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sdk_test {

using namespace std::chrono_literals;
namespace ev = prlsdk::fsm::event;

// One host callback and what came with it.
struct HostSeen {
    void* call = nullptr;
    int32_t code = 0;
    int32_t status = 0;       // codes 1 and 3
    std::string text;         // codes 2, 8, 10, 11
    bool text_null = false;   // the text record had no characters pointer
    tag_prlsdk_bw_result bw{}; // code 18
};

inline HostSeen copy_callback(void* call, int32_t code, const void* payload)
{
    HostSeen seen;
    seen.call = call;
    seen.code = code;
    if (payload == nullptr)
        return seen;
    if (code == 1 || code == 3)
        seen.status = *static_cast<const int32_t*>(payload);
    if (code == 2 || code == 8 || code == 10 || code == 11) {
        const auto& text = *static_cast<const tag_pod_string*>(payload);
        seen.text = orvcl::pod::copy(text);
        seen.text_null = text.data == nullptr;
    }
    if (code == 18)
        seen.bw = *static_cast<const tag_prlsdk_bw_result*>(payload);
    return seen;
}

struct HostEvents : parlane_test::Recorder<HostSeen> {
    static void record(void* call, int32_t code, void* payload, void* user)
    {
        static_cast<HostEvents*>(user)->push(copy_callback(call, code, payload));
    }
};

// The host's create info with texts that live as long as it.
class CreateInfo {
public:
    CreateInfo() { set_user("alice", "alice.login"); }
    void set_user(const std::string& user, const std::string& login)
    {
        text(info.user_id, user);
        text(info.login_id, login);
        text(info.app_id, "parlane-test");
        info.connection_type = PRLSDK_CONNECTION_LAN;
        info.required_version = 1;
    }
    void text(tag_pod_string& field, const std::string& value)
    {
        texts_.push_back(std::make_unique<std::string>(value));
        field = {static_cast<uint32_t>(texts_.back()->size()), texts_.back()->data()};
    }
    prlsdk_create_info info{};

private:
    std::vector<std::unique_ptr<std::string>> texts_;
};

class Sdk : public testing::Test {
public:
    Sdk()
    {
        ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
        // No sound server or camera is needed for the SDK's own paths.
        settings.set("CsStunServer", std::string("127.0.0.1:9"));
        orvcl::sys::settings().SetIntValue("EnableRMPLogging", 1);
    }
    ~Sdk() override
    {
        sdk.reset();
        for (const std::string& secret : secrets)
            EXPECT_EQ(logs().find(secret), std::string::npos) << "a log holds " << secret;
        ::unsetenv("XDG_STATE_HOME");
    }

    // Creates the SDK and registers the recording callback.
    void make(int priority)
    {
        create.info.thread_priority = priority;
        sdk = std::make_unique<prlsdk::service>(create.info);
        ev::api::register_callback request(&HostEvents::record, &host);
        sdk->get_queue().post(request, orvcl::smx::priority::high);
        ASSERT_TRUE(request.completion->wait(*sdk, 10000));
    }
    // A pumped SDK whose registration service hears nothing: the test plays its reports.
    void make_scripted()
    {
        make(0);
        st_reg_stop(sdk->get_system().registration()->c_handle());
    }

    template <class E>
    void post(const E& event)
    {
        sdk->get_queue().post(event);
    }
    // Runs a pumped SDK, or waits for a threaded one, until the predicate holds or the bound.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (!sdk->has_thread())
                sdk->pump_messages();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }
    // The next host callback of that code, passing over others.
    std::optional<HostSeen> next_of(int32_t code, std::chrono::milliseconds bound = 10s)
    {
        std::optional<HostSeen> found;
        run_until(
            [&] {
                while (auto seen = host.next(0ms))
                    if (seen->code == code) {
                        found = seen;
                        return true;
                    }
                return false;
            },
            bound);
        return found;
    }
    // Runs what is queued now.
    void settle()
    {
        if (!sdk->has_thread())
            sdk->pump_messages();
    }

    std::string logs() const
    {
        std::string all;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(state_.path(), ignored))
            if (entry.is_regular_file()) {
                std::ostringstream text;
                text << std::ifstream(entry.path()).rdbuf();
                all += text.str();
            }
        return all;
    }
    std::filesystem::path log_folder() const { return state_.path() / "Parlane/Logs"; }

    call_service_test::ScratchSettings settings;
    peer_test::TempDir state_;
    CreateInfo create;
    std::unique_ptr<prlsdk::service> sdk;
    HostEvents host;
    std::vector<std::string> secrets; // texts that no log line may hold
};

} // namespace sdk_test
