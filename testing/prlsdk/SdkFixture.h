#pragma once
// An SDK instance for a test: settings in the test's scratch preference home (which the test's other
// fixtures share, so that these hold throughout), every line of the media log in a scratch state
// folder (searched for secrets at the end), a create info whose texts the fixture keeps, and the
// host callbacks copied as they arrive. A pumped SDK is run by the fixture's waits.
#include "prlsdk/prlsdk/service.h"
#include "prlsdk/st_reg/st_reg_service.h"
#include "testing/prlsdk/CallServiceSupport.h"
#include "testing/prlsdk/OnMachine.h"
#include "testing/LoopbackPeer.h"
#include "testing/Recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sdk_test {

using namespace std::chrono_literals;
namespace ev = prlsdk::fsm::event;

// The media list of a call-state or incoming-call record: -1 for an absent audio or video record.
struct MediaSeen {
    int32_t audio_mode = -1;
    int32_t video_mode = -1;
    std::vector<std::string> custom; // the custom entries' names
    std::string custom_data;
    bool custom_data_null = false;

    static MediaSeen of(const tag_prlsdk_media_info_list& list)
    {
        MediaSeen seen;
        if (list.audio != nullptr)
            seen.audio_mode = list.audio->mode;
        if (list.video != nullptr)
            seen.video_mode = list.video->mode;
        for (int32_t i = 0; i < list.custom_count && i < PRLSDK_MAX_CUSTOM_MEDIA; ++i)
            seen.custom.push_back(orvcl::pod::copy(list.custom[i].name));
        seen.custom_data = orvcl::pod::copy(list.custom_data);
        seen.custom_data_null = list.custom_data.data == nullptr;
        return seen;
    }
};

// One host callback and what came with it.
struct HostSeen {
    void* call = nullptr;
    int32_t code = 0;
    int32_t status = 0;       // codes 1, 3 and 16, 17; the byte of 13, 14 and 15; the state of 5
    std::string text;         // codes 2, 8, 10, 11, 20, 21; the release text of 5
    bool text_null = false;   // the text record had no characters pointer
    tag_prlsdk_bw_result bw{}; // code 18
    // Codes 4, 6, 12, 19, 22, 23 (without the pointer); the release of 5; for 7 one word, 1 when
    // the record names the call of the callback.
    std::vector<int32_t> words;
    std::optional<MediaSeen> media; // the connect record of 5, the offer of 7
    std::vector<std::string> parties; // code 7: caller, then its three further texts
    const void* pixels = nullptr;     // code 23
};

inline HostSeen copy_callback(void* call, int32_t code, const void* payload)
{
    HostSeen seen;
    seen.call = call;
    seen.code = code;
    if (payload == nullptr)
        return seen;
    const auto copy_text = [&](const tag_pod_string& text) {
        seen.text = orvcl::pod::copy(text);
        seen.text_null = text.data == nullptr;
    };
    const auto* words = static_cast<const int32_t*>(payload);
    switch (code) {
    case 1: case 3: case 16: case 17: seen.status = words[0]; break;
    case 13: case 14: case 15: seen.status = *static_cast<const uint8_t*>(payload); break;
    case 2: case 8: case 10: case 11: case 20: case 21: copy_text(*static_cast<const tag_pod_string*>(payload)); break;
    case 18: seen.bw = *static_cast<const tag_prlsdk_bw_result*>(payload); break;
    case 4: seen.words.assign(words, words + 2); break;
    case 6: seen.words.assign(words, words + 3); break;
    case 12: case 22: seen.words.assign(words, words + 4); break;
    case 19: {
        const auto& result = *static_cast<const tag_prlsdk_text_result*>(payload);
        seen.words = {result.ok, static_cast<int32_t>(result.number)};
        break;
    }
    case 23: {
        const auto& shot = *static_cast<const tag_prlsdk_video_snapshot*>(payload);
        seen.words = {shot.format, shot.size[0], shot.size[1], static_cast<int32_t>(shot.length)};
        seen.pixels = shot.pixels;
        break;
    }
    case 5: {
        const auto& state = *static_cast<const tag_prlsdk_call_state*>(payload);
        seen.status = state.state;
        if (state.connect != nullptr)
            seen.media = MediaSeen::of(*state.connect);
        if (state.release != nullptr) {
            const tag_prlsdk_release_info& release = *state.release;
            seen.words = {release.reason, release.hours, release.minutes, release.seconds};
            copy_text(release.text);
        }
        break;
    }
    case 7: {
        const auto& incoming = *static_cast<const tag_prlsdk_incoming_call*>(payload);
        seen.parties.push_back(orvcl::pod::copy(incoming.caller));
        for (const tag_pod_string& text : incoming.data)
            seen.parties.push_back(orvcl::pod::copy(text));
        seen.status = incoming.origin;
        seen.media = MediaSeen::of(incoming.media);
        seen.words = {incoming.call == call ? 1 : 0};
        break;
    }
    default: break;
    }
    return seen;
}

struct HostEvents : parlane_test::Recorder<HostSeen> {
    static void record(void* call, int32_t code, void* payload, void* user)
    {
        static_cast<HostEvents*>(user)->push(copy_callback(call, code, payload));
    }
};

// A reading of the SDK system that runs on the SDK's own thread. It travels as an event that no
// state takes: the machine drops it there and, as it does for every dropped request, completes it,
// which runs the reading.
struct SystemReading {
    static constexpr int id = 0x7fff0001;
    static constexpr const char* name = "test::system_reading";
    struct Result {
        std::function<bool(prlsdk::system&)> read;
        prlsdk::system* system;
        std::shared_ptr<const std::atomic<bool>> open; // false once the SDK is going away
        orvcl::sf::complete_event done;
        void complete(bool) { done.complete(*open && read(*system)); }
    };
    std::shared_ptr<Result> completion;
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
        end_sdk();
        for (const std::string& secret : secrets)
            EXPECT_EQ(logs().find(secret), std::string::npos) << "a log holds " << secret;
        ::unsetenv("XDG_STATE_HOME");
    }

    // Ends the SDK and its threads.
    void end_sdk()
    {
        *readable_ = false; // a reading left queued after its wait ran out is not run any more
        sdk.reset();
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
        silence_registration();
    }
    // Stops the registration service once it has taken the start that the SDK queued for it: the
    // stop goes to the front of the queue, and a start that it overtook would wake the service again.
    void silence_registration()
    {
        tag_service_handle* handle = sdk->get_system().registration()->c_handle();
        auto* reg = orvcl::sf::service::from_handle<st_reg::service>(reinterpret_cast<tag_service_handle>(handle));
        ASSERT_NE(reg, nullptr);
        const auto taken = std::make_shared<orvcl::sf::complete_event>();
        OnMachine::post(reg->get_queue(), [taken] { taken->complete(true); });
        ASSERT_TRUE(taken->wait(*reg, 10000));
        ASSERT_TRUE(st_reg_stop(handle));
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
    // The reading of the system, run where its tables change (the SDK thread, or this one for a
    // pumped SDK); false also when the SDK did not get to it within 10 s.
    bool on_sdk_thread(std::function<bool(prlsdk::system&)> read)
    {
        SystemReading reading{std::make_shared<SystemReading::Result>()};
        reading.completion->read = std::move(read);
        reading.completion->system = &sdk->get_system();
        reading.completion->open = readable_;
        sdk->get_queue().post(reading);
        return reading.completion->done.wait(*sdk, 10000) && reading.completion->done.result();
    }
    // Until the reading of the system holds, or the bound.
    bool system_until(const std::function<bool(prlsdk::system&)>& read, std::chrono::milliseconds bound = 10s)
    {
        return run_until([&] { return on_sdk_thread(read); }, bound);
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

private:
    std::shared_ptr<std::atomic<bool>> readable_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace sdk_test
