// The SDK's C interface through prlsdk.h: every request export posts its request with its fields
// (wrapped for the call's queue where it names a call), unusable records are refused, handles that
// name no live SDK are refused, the exports that wait always return, the polled loop's copies of
// every callback code outlive their sources and are freed once, and a strict C99 host signs in at
// kamailio through the polled loop.
#include "prlsdk/prlsdk/prlsdk.h"

#include "prlsdk/prlsdk/generic_event.h"
#include "prlsdk/prlsdk/public_records.h"
#include "testing/prlsdk/KamailioRegistrar.h"
#include "testing/prlsdk/SdkFixture.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace sdk_test;
using orvcl::smx::detail::event_holder;
using orvcl::smx::detail::event_holder_base;
namespace api = prlsdk::fsm::event::api;

tag_pod_string pod(const char* text)
{
    return {static_cast<uint32_t>(std::strlen(text)), text};
}

using Check = std::function<void(const event_holder_base&, void* call)>;

// The holder holds a request of class E; check sees its fields.
template <class E>
Check request(std::function<void(const E&)> check = [](const E&) {})
{
    return [check](const event_holder_base& holder, void*) {
        const auto* typed = dynamic_cast<const event_holder<E>*>(&holder);
        ASSERT_NE(typed, nullptr) << "posted " << holder.name() << ", wanted " << E::name;
        check(typed->event());
    };
}

// The holder holds the wrapper over a request of class E for the call; check sees the request as
// the call's queue receives it.
template <class E>
Check wrapped(std::function<void(const E&)> check = [](const E&) {})
{
    return [check](const event_holder_base& holder, void* call) {
        const auto* typed = dynamic_cast<const event_holder<ev::session_api_call>*>(&holder);
        ASSERT_NE(typed, nullptr) << "posted " << holder.name() << ", wanted a wrapped " << E::name;
        EXPECT_EQ(typed->event().request_id(), E::id);
        EXPECT_EQ(typed->event().session, call);
        orvcl::smx::event_queue call_queue;
        typed->event().post_to_session(call_queue);
        const orvcl::smx::event_holder_ptr inner = call_queue.pop();
        ASSERT_TRUE(inner);
        request<E>(check)(*inner, call);
    };
}

// An SDK made through the interface without a thread, so that the test reads its queue.
class SdkC : public Sdk {
public:
    ~SdkC() override { prlsdk_destroy(handle); }
    void open(int priority = 0)
    {
        create.info.thread_priority = priority;
        handle = prlsdk_create(&create.info);
        ASSERT_NE(handle, nullptr);
        service = orvcl::sf::service::from_handle<prlsdk::service>(reinterpret_cast<tag_service_handle>(handle));
    }
    // The one event that the export posted.
    orvcl::smx::event_holder_ptr posted()
    {
        orvcl::smx::event_holder_ptr first = service->get_queue().pop();
        EXPECT_TRUE(service->get_queue().is_empty()) << "one export, one request";
        return first;
    }

    // The next host callback of that code on the SDK's own thread, passing over others; bounded.
    bool called(int32_t code)
    {
        while (const auto seen = host.next(10s))
            if (seen->code == code)
                return true;
        return false;
    }

    tag_service_handle* handle = nullptr;
    prlsdk::service* service = nullptr;
    int call_object = 0;
    void* call = &call_object;
};

tag_prlsdk_media_device_info_list devices(int count, const char* name)
{
    tag_prlsdk_media_device_info_list list{};
    list.count = count;
    for (auto& device : list.devices)
        device = {3, pod(name), {}};
    return list;
}

TEST_F(SdkC, EveryRequestExportPostsItsRequest)
{
    open();
    tag_prlsdk_audio_media_info audio{};
    audio.mode = PRLSDK_MEDIA_MODE_SENDRECV;
    audio.flag = 1;
    audio.capture = devices(1, "mic");
    tag_prlsdk_media_info_list media{};
    media.audio = &audio;
    media.custom_count = 2;
    media.custom[0] = {PRLSDK_MEDIA_MODE_SENDRECV, 0, pod("Board"), 101};
    media.custom[1] = {PRLSDK_MEDIA_MODE_RECVONLY, 0, pod("board"), 102};
    const tag_prlsdk_custom_media_info custom{PRLSDK_MEDIA_MODE_SENDONLY, 1, pod("board"), 96};
    const tag_prlsdk_text_message message{pod("see you"), 7};
    const tag_pod_string tone = pod("/sounds/ring.wav");
    const tag_prlsdk_media_device_info speaker{3, pod("speaker"), {}};
    std::vector<tag_prlsdk_ringing_info> many(100, tag_prlsdk_ringing_info{&speaker, tone, 1});
    const tag_prlsdk_ringing_info_list ringing{100, many.data()};
    const tag_prlsdk_media_device_info camera{3, pod("cam"), {}};
    tag_prlsdk_video_render file{};
    file.kind = 2;
    file.u.file.path = pod("/tmp/frames");
    const tag_prlsdk_media_device_info_list twelve = devices(12, "camera");
    int pixels = 0;
    const tag_prlsdk_video_snapshot snapshot{2, {4, 4}, &pixels, 64};
    const tag_pod_string first = pod("c-first"), second = pod("c-second"), crumb = pod("c-crumb"),
                         cookie = pod("O=c-first; T=c-second");

    struct Row {
        const char* name;
        std::function<void()> run;
        Check check;
    };
    const auto audio_cmd = [](int32_t command, int32_t device, int32_t value) {
        return wrapped<api::audio_cmd>([=](const api::audio_cmd& e) {
            EXPECT_EQ(e.command, command);
            EXPECT_EQ(e.device, device);
            EXPECT_EQ(e.value, value);
        });
    };
    const auto render = [](int32_t type, int32_t value) {
        return [=](const api::video_render& e) {
            EXPECT_EQ(e.type, type);
            EXPECT_EQ(e.value, value);
        };
    };
    const auto session_is = [this](prlsdk::session_base* session) { EXPECT_EQ(session, call); };
    const Row rows[] = {
        {"log level", [&] { prlsdk_set_log_level(handle, 3); },
         request<api::log_level>([](const auto& e) { EXPECT_EQ(e.value, 3); })},
        {"authenticate", [&] { prlsdk_authenticate(handle, &first, &second, &crumb, &cookie, 2); },
         request<api::challenge_reply>([](const auto& e) {
             EXPECT_EQ(e.first_cookie + e.second_cookie + e.crumb, "c-firstc-secondc-crumb");
             EXPECT_EQ(e.cookie_text, "O=c-first; T=c-second");
             EXPECT_EQ(e.auth_type, 2);
         })},
        {"make", [&] { prlsdk_make_call(handle, call); },
         request<api::initiate_outgoing_session>([&](const auto& e) { session_is(e.value); })},
        {"connect ack", [&] { prlsdk_connect_ack(handle, call, 1); }, request<api::connect_ack>([&](const auto& e) {
             session_is(e.session);
             EXPECT_EQ(e.value, 1);
         })},
        {"process incoming", [&] { prlsdk_process_incoming_call(handle, call); }, wrapped<api::incoming_ack>()},
        {"accept", [&] { prlsdk_accept_in_call(handle, call); }, wrapped<api::accept_incoming>()},
        {"decline", [&] { prlsdk_decline_in_call(handle, call); },
         wrapped<api::decline_incoming>([](const auto& e) { EXPECT_EQ(e.value, 5); })},
        {"hold", [&] { prlsdk_hold_call(handle, call); }, wrapped<api::hold>()},
        {"resume", [&] { prlsdk_resume_call(handle, call); }, wrapped<api::resume>()},
        {"update", [&] { prlsdk_update_media(handle, call); }, request<api::update_media>([&](const auto& e) {
             session_is(e.session);
             EXPECT_EQ(e.kind, 2);
         })},
        {"accept update", [&] { prlsdk_accept_media_update(handle, call, &media); },
         wrapped<api::accept_update>([](const auto& e) {
             ASSERT_EQ(e.value.entries.size(), 2u) << "the audio and one custom medium of either case";
             EXPECT_EQ(dynamic_cast<const prlsdk::custom_media_info&>(*e.value.entries[1]).value, 102);
         })},
        {"reject update", [&] { prlsdk_reject_media_update(handle, call); }, wrapped<api::reject_update>()},
        {"release", [&] { prlsdk_release_call(handle, call); }, request<api::hangup>([&](const auto& e) {
             session_is(e.session);
             EXPECT_EQ(e.reason, 0);
         })},
        {"destroy", [&] { prlsdk_destroy_call(handle, call); },
         request<api::destroy_session>([&](const auto& e) { session_is(e.value); })},
        {"dtmf", [&] { prlsdk_send_dtmf(handle, call, PRLSDK_DTMF_POUND); },
         wrapped<api::send_dtmf>([](const auto& e) { EXPECT_EQ(e.value, 11); })},
        {"text", [&] { prlsdk_send_text_message(handle, call, &message); },
         wrapped<api::send_text_message>([](const auto& e) {
             EXPECT_EQ(e.text, "see you");
             EXPECT_EQ(e.context, 7);
         })},
        {"audio media", [&] { prlsdk_set_audio_media(handle, call, 1, &audio); },
         request<api::set_media>([&](const auto& e) {
             session_is(e.session);
             EXPECT_EQ(e.enable, 1);
             const auto& info = dynamic_cast<const prlsdk::audio_media_info&>(*e.media);
             EXPECT_EQ(info.mode, PRLSDK_MEDIA_MODE_SENDRECV);
             ASSERT_EQ(info.capture.size(), 1u);
             EXPECT_EQ(info.capture[0].name, "mic");
         })},
        {"video media off", [&] { prlsdk_set_video_media(handle, call, 0, nullptr); },
         request<api::set_media>([](const auto& e) {
             EXPECT_EQ(e.enable, 0);
             EXPECT_EQ(e.media->type, PRLSDK_MEDIA_TYPE_VIDEO);
             EXPECT_EQ(e.media->mode, PRLSDK_MEDIA_MODE_NONE);
         })},
        {"custom media", [&] { prlsdk_set_custom_media(handle, call, 1, &custom); },
         request<api::set_media>([](const auto& e) {
             const auto& info = dynamic_cast<const prlsdk::custom_media_info&>(*e.media);
             EXPECT_EQ(info.name, "board");
             EXPECT_EQ(info.value, 96);
         })},
        {"default devices", [&] { prlsdk_set_default_devices(handle, PRLSDK_MEDIA_TYPE_VIDEO, &twelve, nullptr); },
         request<api::set_default_devices>([](const auto& e) {
             EXPECT_EQ(e.media, 2);
             EXPECT_EQ(e.inputs.size(), 10u) << "at most ten entries are read";
             EXPECT_TRUE(e.outputs.empty());
         })},
        {"bandwidth", [&] { prlsdk_detect_bandwidth(handle); }, request<api::detect_bw>()},
        {"default ringtone", [&] { prlsdk_set_default_ringtone(handle, &tone); },
         request<api::set_default_ringtone>([](const auto& e) { EXPECT_EQ(e.value, "/sounds/ring.wav"); })},
        {"call ringtone", [&] { prlsdk_set_session_ringtone(handle, call, &tone); },
         wrapped<api::set_session_ringtone>([](const auto& e) { EXPECT_EQ(e.value, "/sounds/ring.wav"); })},
        {"no ringing list", [&] { prlsdk_set_default_ringing_params(handle, nullptr); },
         request<api::set_default_ringing_info>([](const auto& e) { EXPECT_TRUE(e.value.empty()); })},
        {"long ringing list", [&] { prlsdk_set_session_ringing_params(handle, call, &ringing); },
         wrapped<api::set_ringing_info>([](const auto& e) {
             ASSERT_EQ(e.value.size(), 64u);
             EXPECT_EQ(e.value[63].device, "speaker");
             EXPECT_TRUE(e.value[63].loop);
         })},
        {"mute ringer", [&] { prlsdk_mute_ringer(handle, call); },
         wrapped<api::ringer_cmd>([](const auto& e) { EXPECT_EQ(e.value, 0); })},
        {"unmute ringer", [&] { prlsdk_unmute_ringer(handle, call); },
         wrapped<api::ringer_cmd>([](const auto& e) { EXPECT_EQ(e.value, 1); })},
        {"speaker volume", [&] { prlsdk_set_spk_vol(handle, call, 70); }, audio_cmd(2, 1, 70)},
        {"read volume", [&] { prlsdk_get_spk_vol(handle, call); }, audio_cmd(3, 1, 0)},
        {"mute speaker", [&] { prlsdk_mute_spk(handle, call); }, audio_cmd(0, 1, 0)},
        {"unmute speaker", [&] { prlsdk_unmute_spk(handle, call); }, audio_cmd(1, 1, 0)},
        {"mute mic", [&] { prlsdk_mute_mic(handle, call); }, audio_cmd(0, 0, 0)},
        {"unmute mic", [&] { prlsdk_unmute_mic(handle, call); }, audio_cmd(1, 0, 0)},
        {"start track", [&] { prlsdk_start_sound_track(handle, call, &tone, 0.25f, 3); },
         wrapped<api::start_sound_track>([](const auto& e) {
             EXPECT_EQ(e.path, "/sounds/ring.wav");
             EXPECT_FLOAT_EQ(e.volume, 0.25f);
             EXPECT_EQ(e.repeat, 3);
         })},
        {"stop track", [&] { prlsdk_stop_sound_track(handle, call); }, wrapped<api::stop_sound_track>()},
        {"track volume", [&] { prlsdk_set_sound_track_vol(handle, call, 0.5f); },
         wrapped<api::set_sound_track_vol>([](const auto& e) { EXPECT_FLOAT_EQ(e.value, 0.5f); })},
        {"sound board", [&] { prlsdk_send_sound_board(handle, call, &tone); }, wrapped<api::send_sound_board>()},
        {"local video", [&] { prlsdk_start_local_video(handle, &camera, &file); },
         request<api::start_local_video>([](const auto& e) {
             EXPECT_EQ(e.camera.name, "cam");
             ASSERT_TRUE(e.render.file);
             EXPECT_EQ(e.render.file->path, "/tmp/frames");
         })},
        {"stop local video", [&] { prlsdk_stop_local_video(handle); }, request<api::stop_local_video>()},
        {"local paint", [&] { prlsdk_local_video_on_paint(handle, 7); }, request<api::video_render>(render(0, 7))},
        {"local mode", [&] { prlsdk_local_video_on_display_mode(handle); }, request<api::video_render>(render(1, 0))},
        {"local size", [&] { prlsdk_local_video_on_size(handle); }, request<api::video_render>(render(2, 0))},
        {"call paint", [&] { prlsdk_video_render_on_paint(handle, call, 9); }, wrapped<api::video_render>(render(0, 9))},
        {"call mode", [&] { prlsdk_video_render_on_display_mode(handle, call); },
         wrapped<api::video_render>(render(1, 0))},
        {"call size", [&] { prlsdk_video_render_on_size(handle, call); }, wrapped<api::video_render>(render(2, 0))},
        {"local snapshot", [&] { prlsdk_local_video_get_snapshot(handle, 3); },
         request<api::local_video_snapshot>([](const auto& e) { EXPECT_EQ(e.value, 3); })},
        {"call snapshot", [&] { prlsdk_video_get_snapshot(handle, call, 4); },
         wrapped<api::remote_video_snapshot>([](const auto& e) { EXPECT_EQ(e.value, 4); })},
        {"keep snapshot", [&] { prlsdk_video_keep_last_snapshot(handle, call, 1, 5); },
         wrapped<api::keep_snapshot>([](const auto& e) {
             EXPECT_EQ(e.keep, 1);
             EXPECT_EQ(e.format, 5);
         })},
        {"free local snapshot", [&] { prlsdk_video_free_snapshot(handle, nullptr, &snapshot); },
         request<api::free_snapshot>([&](const auto& e) { EXPECT_EQ(e.value, &pixels); })},
        {"free call snapshot", [&] { prlsdk_video_free_snapshot(handle, call, &snapshot); },
         wrapped<api::free_snapshot>([&](const auto& e) { EXPECT_EQ(e.value, &pixels); })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.run();
        const orvcl::smx::event_holder_ptr event = posted();
        ASSERT_TRUE(event);
        row.check(*event, call);
    }
    secrets = {"c-first", "c-second", "c-crumb", "see you"};
}

TEST_F(SdkC, UnusableRecordsAreRefusedAndNothingIsPosted)
{
    open();
    tag_prlsdk_video_render bare{}; // an external renderer without its frame callback
    const tag_prlsdk_media_device_info camera{2, {0, nullptr}, {}};
    tag_prlsdk_video_media_info video{};
    video.render.count = 1;
    video.render.devices[0].kind = 4;
    tag_prlsdk_media_info_list update{};
    update.video = &video;
    const tag_prlsdk_ringing_info entry{&video.render.devices[0], {0, nullptr}, 0};
    const tag_prlsdk_ringing_info_list ringing{1, &entry};
    const struct {
        const char* name;
        std::function<void()> run;
    } rows[] = {
        {"preview without frame callback", [&] { prlsdk_start_local_video(handle, &camera, &bare); }},
        {"video renderer without frame callback", [&] { prlsdk_set_video_media(handle, call, 1, &video); }},
        {"renderer default device", [&] { prlsdk_set_default_devices(handle, PRLSDK_MEDIA_TYPE_VIDEO, nullptr, &video.render); }},
        {"enabled audio without record", [&] { prlsdk_set_audio_media(handle, call, 1, nullptr); }},
        {"no text message", [&] { prlsdk_send_text_message(handle, call, nullptr); }},
        {"no ringtone path", [&] { prlsdk_set_default_ringtone(handle, nullptr); }},
        {"no snapshot record", [&] { prlsdk_video_free_snapshot(handle, call, nullptr); }},
        {"media update without frame callback", [&] { prlsdk_accept_media_update(handle, call, &update); }},
        {"ringing on a renderer without frame callback", [&] { prlsdk_set_default_ringing_params(handle, &ringing); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.run();
        EXPECT_TRUE(service->get_queue().is_empty());
    }
    EXPECT_NE(logs().find("an external renderer without a frame callback"), std::string::npos);
}

TEST_F(SdkC, APolledHostsFileRendererGainsAnExternalOne)
{
    open();
    prlsdk_create_event_loop(handle);
    request<api::register_callback>()(*posted(), call); // the loop's own callback goes first
    tag_prlsdk_video_media_info video{};
    video.render.count = 1;
    video.render.devices[0].kind = 4;
    video.render.devices[0].render.kind = 2;
    video.render.devices[0].render.u.file.path = pod("/tmp/frames");
    const auto renderers = [&] {
        const orvcl::smx::event_holder_ptr event = posted();
        const auto& set = dynamic_cast<const event_holder<api::set_media>&>(*event).event();
        return dynamic_cast<const prlsdk::video_media_info&>(*set.media).render;
    };
    prlsdk_set_video_media(handle, call, 1, &video);
    const prlsdk::media_device_list one = renderers();
    ASSERT_EQ(one.size(), 2u);
    ASSERT_TRUE(one[1].render && one[1].render->external);
    EXPECT_EQ(one[1].render->external->callback, &external_render_callback);
    EXPECT_EQ(one[1].render->external->pixel_format, 2);
    EXPECT_EQ(one[1].render->external->user, static_cast<void*>(handle));
    video.render.count = 2;
    video.render.devices[1] = video.render.devices[0];
    prlsdk_set_video_media(handle, call, 1, &video);
    EXPECT_EQ(renderers().size(), 2u) << "two renderers stay as they are";
}

TEST_F(SdkC, HandlesThatNameNoLiveSdkAreRefused)
{
    open(1);
    tag_service_handle* stale = prlsdk_create(&create.info);
    prlsdk_destroy(stale);
    int not_an_sdk = 0;
    char buffer[16] = "untouched";
    prlsdk_generic_event event{};
    event.code = 99;
    for (tag_service_handle* bad : {static_cast<tag_service_handle*>(nullptr), stale,
                                    reinterpret_cast<tag_service_handle*>(&not_an_sdk)}) {
        if (bad == handle)
            continue; // the freed address was given to the live SDK again
        prlsdk_start(bad);
        prlsdk_hold_call(bad, call);
        prlsdk_register_cb(bad, &HostEvents::record, &host);
        EXPECT_EQ(prlsdk_get_event(bad, &event), 0);
        EXPECT_EQ(prlsdk_get_session_stat(bad, buffer, sizeof buffer), 0);
        EXPECT_EQ(prlsdk_create_call(bad, nullptr), nullptr);
        prlsdk_stop(bad);
    }
    EXPECT_EQ(event.code, 99) << "the record is not touched";
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_NE(logs().find("invalid service handle"), std::string::npos);
}

// With no state to answer them (the call unknown, the SDK stopped), the exports that wait return 0.
TEST_F(SdkC, TheExportsThatWaitAlwaysReturn)
{
    open(1);
    char buffer[16] = {};
    EXPECT_EQ(prlsdk_get_call_stats(handle, call, 0, buffer, sizeof buffer), 0);
    EXPECT_EQ(prlsdk_get_call_stats(handle, nullptr, 0, nullptr, 0), 0);
    prlsdk_register_cb(handle, &HostEvents::record, &host);
    prlsdk_stop(handle);
    prlsdk_stop(handle);
    EXPECT_EQ(prlsdk_get_session_stat(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(prlsdk_get_call_stats(handle, call, 0, buffer, sizeof buffer), 0);
    prlsdk_unregister_cb(handle, &HostEvents::record, &host);
}

TEST_F(SdkC, CreationLogsItsLinesAndNoSecret)
{
    create.text(create.info.proxy_user, "proxy-user-2231");
    create.text(create.info.proxy_password, "proxy-password-5518");
    create.info.proxy_kind = 3;
    open(1);
    create.info.required_version = 2;
    EXPECT_EQ(prlsdk_create(&create.info), nullptr);
    prlsdk_version version{};
    EXPECT_EQ(prlsdk_get_version(&version), &version);
    EXPECT_EQ(version.major_version * 10 + version.minor_version, 10);
    prlsdk_destroy(nullptr);
    const std::string log = logs();
    for (const char* line : {"creating service v1.0", "service create failed", "service created",
                             "the required service version is not supported", "releasing service"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    secrets = {"proxy-user-2231", "proxy-password-5518"};
}

// ---- The polled loop's copies ----

// The payloads of a callback; what points into them dies before the copy is read.
struct Source {
    explicit Source(void* call)
    {
        audio.mode = PRLSDK_MEDIA_MODE_SENDONLY;
        audio.capture = devices(1, texts[6].c_str());
        media.audio = &audio;
        media.custom_count = 12;
        for (int i = 0; i < PRLSDK_MAX_CUSTOM_MEDIA; ++i)
            media.custom[i] = {PRLSDK_MEDIA_MODE_SENDRECV, 0, pod(i % 2 ? "one" : "ONE"), i};
        media.custom[9].name = pod("two");
        media.custom_data = pod(texts[5].c_str());
        release.text = pod(texts[0].c_str());
        incoming.call = call;
        incoming.caller = pod(texts[1].c_str());
        for (int i = 0; i < 3; ++i)
            incoming.data[i] = pod(texts[i + 2].c_str());
        incoming.origin = 2;
        incoming.media = media;
        text = pod(texts[0].c_str());
    }
    ~Source()
    {
        for (std::string& each : texts)
            std::fill(each.begin(), each.end(), 'X');
        std::memset(&audio, 0x7f, sizeof audio);
    }

    std::string texts[7] = {"first text", "caller-7", "data-a", "data-b", "data-c", "custom-data-9", "mic"};
    tag_pod_string text{};
    tag_prlsdk_audio_media_info audio{};
    tag_prlsdk_media_info_list media{};
    tag_prlsdk_release_info release{4, {}, 1, 2, 3};
    tag_prlsdk_incoming_call incoming{};
    tag_prlsdk_call_state state{};
};

std::string text_of(const tag_pod_string& text)
{
    return orvcl::pod::copy(text);
}

TEST(SdkPolledCopies, EveryCodeIsCopiedDeeplyAndFlattened)
{
    int call_object = 0;
    void* const call = &call_object;
    const int32_t word = 2;
    const uint8_t flag = 1;
    const tag_prlsdk_audio_event audio{4, 11};
    const prlsdk_pstn_call_billing_info_data billing{10, 1, 3600, 25};
    const tag_prlsdk_bw_result bandwidth{1, 512, 2048};
    const tag_prlsdk_text_result sent{1, 77};
    const tag_prlsdk_local_video_event local{5, 0, {480, 640}};
    int pixels = 0;
    const tag_prlsdk_video_snapshot snapshot{2, {640, 480}, &pixels, 1228800};
    const tag_prlsdk_call_info rate{47, {15, 300}}, plain{4, {9, 9}};

    using Payload = std::function<const void*(Source&)>;
    const auto fixed = [](const void* payload) { return [=](Source&) { return payload; }; };
    const auto state = [](int32_t value, bool connect, bool release) {
        return [=](Source& source) -> const void* {
            source.state = {value, connect ? &source.media : nullptr, release ? &source.release : nullptr};
            return &source.state;
        };
    };
    const auto same = [](const void* payload, size_t size) {
        return [=](const prlsdk_event_payload& flat) { EXPECT_EQ(std::memcmp(&flat, payload, size), 0); };
    };
    const auto is_word = [](const prlsdk_event_payload& flat) { EXPECT_EQ(flat.word, 2); };
    const auto is_flag = [](const prlsdk_event_payload& flat) { EXPECT_EQ(flat.flag, 1); };
    struct Row {
        const char* name;
        int32_t code;
        Payload payload;
        std::function<void(const prlsdk_event_payload&)> check;
    };
    std::vector<Row> rows = {
        {"status", 1, fixed(&word), is_word},
        {"auth result", 3, fixed(&word), is_word},
        {"position", 16, fixed(&word), is_word},
        {"position two", 17, fixed(&word), is_word},
        {"audio", 4, fixed(&audio), same(&audio, sizeof audio)},
        {"billing", 12, fixed(&billing), same(&billing, sizeof billing)},
        {"sound board", 13, fixed(&flag), is_flag},
        {"sound track", 14, fixed(&flag), is_flag},
        {"streaming", 15, fixed(&flag), is_flag},
        {"bandwidth", 18, fixed(&bandwidth), same(&bandwidth, sizeof bandwidth)},
        {"text result", 19, fixed(&sent), same(&sent, sizeof sent)},
        {"local video", 22, fixed(&local), same(&local, sizeof local)},
        {"snapshot", 23, fixed(&snapshot), same(&snapshot, sizeof snapshot)},
        {"frame rate", 6, fixed(&rate), same(&rate, sizeof rate)},
        {"information without data", 6, fixed(&plain),
         [](const auto& flat) {
             EXPECT_EQ(flat.info.value, 4);
             EXPECT_EQ(flat.info.data[0] + flat.info.data[1], 0);
         }},
        {"ringing", 5, state(2, false, false),
         [](const auto& flat) {
             EXPECT_EQ(flat.state.state, 2);
             EXPECT_EQ(flat.state.connect, nullptr);
             EXPECT_EQ(flat.state.release, nullptr);
         }},
        {"released", 5, state(10, false, true),
         [](const auto& flat) {
             EXPECT_EQ(flat.state.connect, nullptr);
             ASSERT_NE(flat.state.release, nullptr);
             EXPECT_EQ(flat.state.release->reason, 4);
             EXPECT_EQ(text_of(flat.state.release->text), "first text");
             EXPECT_EQ(flat.state.release->seconds, 3);
         }},
        {"connected", 5, state(6, true, false),
         [](const auto& flat) {
             ASSERT_NE(flat.state.connect, nullptr);
             EXPECT_EQ(flat.state.release, nullptr);
             const tag_prlsdk_media_info_list& media = *flat.state.connect;
             ASSERT_NE(media.audio, nullptr);
             EXPECT_EQ(media.audio->mode, PRLSDK_MEDIA_MODE_SENDONLY);
             EXPECT_EQ(text_of(media.audio->capture.devices[0].name), "mic");
             ASSERT_EQ(media.custom_count, 2) << "names equal in any case are one medium";
             EXPECT_EQ(media.custom[0].value, 8) << "the last of the name";
             EXPECT_EQ(text_of(media.custom_data), "custom-data-9");
         }},
        {"incoming", 7, [](Source& source) { return &source.incoming; },
         [&](const auto& flat) {
             const tag_prlsdk_incoming_call& incoming = flat.incoming;
             EXPECT_EQ(incoming.call, call);
             EXPECT_EQ(text_of(incoming.caller) + text_of(incoming.data[0]) + text_of(incoming.data[2]),
                       "caller-7data-adata-c");
             EXPECT_EQ(incoming.origin, 2);
             ASSERT_NE(incoming.media.audio, nullptr);
             EXPECT_EQ(text_of(incoming.media.audio->capture.devices[0].name), "mic");
             EXPECT_EQ(text_of(incoming.media.custom_data), "custom-data-9");
         }},
    };
    for (int32_t code : {2, 8, 9, 10, 11, 20, 21})
        rows.push_back({"text", code, [](Source& source) { return &source.text; }, [](const auto& flat) {
                            EXPECT_EQ(text_of(flat.text), "first text");
                            EXPECT_EQ(flat.text.data[flat.text.length], '\0');
                        }});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + std::string(" ") + std::to_string(row.code));
        auto source = std::make_unique<Source>(call);
        prlsdk::generic_event event(call, row.code, row.payload(*source));
        source.reset();
        prlsdk_generic_event record;
        std::memset(&record, 0x5a, sizeof record);
        event.get(record);
        EXPECT_EQ(record.code, row.code);
        EXPECT_EQ(record.call, call);
        EXPECT_EQ(record.queued, &event);
        row.check(record.payload);
    }
}

// Records to the SDK's descriptions and back: at most ten entries each way, renderers of each kind.
TEST(SdkPublicRecords, MediaListsAndRenderersConvertBothWays)
{
    const prlsdk::public_media_list empty(prlsdk::to_media_info_list(tag_prlsdk_media_info_list{}), "");
    // Field by field: the bytes of a record's padding are whatever its assignments left there.
    const tag_prlsdk_media_info_list& none = empty.record();
    EXPECT_EQ(none.audio, nullptr);
    EXPECT_EQ(none.video, nullptr);
    EXPECT_EQ(none.custom_count, 0);
    EXPECT_EQ(none.custom_data.length, 0u);
    EXPECT_EQ(none.custom_data.data, nullptr);

    prlsdk::media_info_list twelve;
    for (int i = 0; i < 12; ++i)
        twelve.entries.push_back(std::make_shared<prlsdk::custom_media_info>(PRLSDK_MEDIA_MODE_SENDRECV,
                                                                              "m" + std::to_string(i), i));
    const prlsdk::public_media_list custom(twelve, "");
    EXPECT_EQ(custom.record().custom_count, 10);
    EXPECT_EQ(text_of(custom.record().custom[9].name), "m9");

    tag_prlsdk_media_device_info_list renderers{};
    const int32_t kinds[] = {0, 1, 2, 3, 7};
    renderers.count = -1; // read as none: nothing is copied from a count below zero
    EXPECT_TRUE(prlsdk::to_device_list(renderers).empty());
    renderers.count = 5;
    for (int i = 0; i < 5; ++i) {
        tag_prlsdk_media_device_info& device = renderers.devices[i];
        device.kind = 4;
        device.render.kind = kinds[i];
    }
    renderers.devices[0].render.u.external = {3, &external_render_callback, &renderers};
    renderers.devices[1].render.u.window.words[5] = 66;
    renderers.devices[2].render.u.file.path = pod("/tmp/out.yuv");
    renderers.devices[3].render.u.flash = {1, 8080, pod("player"), pod("policy"), pod("cookie-text")};
    tag_prlsdk_media_device_info_list back{};
    {
        const prlsdk::media_device_list devices = prlsdk::to_device_list(renderers);
        prlsdk::media_device_list copies = devices; // the copies own their renderers
        prlsdk::fill_device_list(copies, back);
        ASSERT_EQ(back.count, 5);
        const auto& u = back.devices;
        EXPECT_EQ(u[0].render.u.external.callback, &external_render_callback);
        EXPECT_EQ(u[0].render.u.external.user, &renderers);
        EXPECT_EQ(u[1].render.u.window.words[5], 66);
        EXPECT_EQ(text_of(u[2].render.u.file.path), "/tmp/out.yuv");
        EXPECT_EQ(u[3].render.u.flash.port, 8080);
        EXPECT_EQ(text_of(u[3].render.u.flash.cookie), "cookie-text");
        EXPECT_EQ(u[4].render.kind, 7) << "an unknown kind keeps its number and describes no renderer";
        EXPECT_EQ(text_of(u[4].render.u.file.path), "");
    }
}

TEST(SdkPolledCopies, EmptyTextsAndCodesWithoutPayloadCarryNothing)
{
    const tag_pod_string empty{0, "ignored"};
    prlsdk_generic_event record;
    prlsdk::generic_event text(nullptr, 2, &empty);
    text.get(record);
    EXPECT_EQ(record.payload.text.length, 0u);
    EXPECT_EQ(record.payload.text.data, nullptr);
    const int32_t word = 5;
    for (int32_t code : {0, 24, -1}) {
        prlsdk::generic_event none(nullptr, code, &word);
        none.get(record);
        EXPECT_EQ(record.payload.word, 0) << code;
    }
}

TEST_F(SdkC, APolledHostGetsEachCallbackOnceInOrderAndFreesItOnce)
{
    settings.set("CsUserSipDomain", std::string("127.0.0.1"));
    settings.set("CsServerPortStr", std::to_string(peer_test::freeLoopbackPort()));
    open(1);
    prlsdk_create_event_loop(handle);
    prlsdk_register_cb(handle, &HostEvents::record, &host);
    prlsdk_start(handle);
    ASSERT_TRUE(called(1));
    int unknown = 0;
    prlsdk_destroy_call(handle, &unknown); // answered by information 43 for that call
    ASSERT_TRUE(called(6));
    std::vector<int32_t> codes;
    prlsdk_generic_event event{};
    while (prlsdk_get_event(handle, &event) == 1) {
        codes.push_back(event.code);
        if (event.code == 6) {
            EXPECT_EQ(event.call, &unknown);
            EXPECT_EQ(event.payload.info.value, 43);
        }
        prlsdk_free_event(handle, &event);
        EXPECT_EQ(event.queued, nullptr);
        prlsdk_free_event(handle, &event); // a second free finds nothing to free
        if (event.code == 6)
            break;
    }
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 1) << "in the order of the callbacks: the login began first";
    EXPECT_EQ(codes.back(), 6);
}

// ---- A strict C99 host ----

class SdkCHost : public Sdk {
public:
    int run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{PRLSDK_C_HOST};
        command.insert(command.end(), arguments.begin(), arguments.end());
        peer_test::PeerProcess host_program;
        EXPECT_TRUE(settings.on_disk());
        EXPECT_TRUE(host_program.start(command, output.file("host.log")));
        const int status = host_program.wait(60s);
        std::ostringstream text;
        text << std::ifstream(output.file("host.log")).rdbuf();
        host_log = text.str();
        return status;
    }
    peer_test::TempDir output;
    std::string host_log;
};

TEST_F(SdkCHost, DrivesTheSdkWithoutAServer)
{
    settings.set("CsUserSipDomain", std::string("127.0.0.1"));
    settings.set("CsServerPortStr", std::to_string(peer_test::freeLoopbackPort()));
    EXPECT_EQ(run({}), 0) << host_log;
    EXPECT_NE(logs().find("catp device=[host-source]"), std::string::npos);
}

TEST_F(SdkCHost, SignsInAtKamailioAnsweringTheChallengeFromThePolledLoop)
{
    if (!peer_test::Kamailio::installed())
        GTEST_SKIP() << "kamailio is not installed";
    const int port = peer_test::freeLoopbackPort();
    settings.set("CsUserSipDomain", std::string("127.0.0.1"));
    settings.set("CsServerPortStr", std::to_string(port));
    settings.set("LoginPinholeDuration", 100);
    peer_test::Kamailio kamailio;
    ASSERT_TRUE(kamailio.start(
        {port}, peer_test::cookie_checking_route("O=host-O-3391; T=host-T-4410; AT=2; CRUMB=host-crumb-8812",
                                                 "parlane-test")))
        << kamailio.log();
    EXPECT_EQ(run({"host-O-3391", "host-T-4410", "host-crumb-8812"}), 0) << host_log << kamailio.log();
    secrets = {"host-O-3391", "host-T-4410", "host-crumb-8812"};
}

} // namespace

namespace {

// A call or conference made through the interface is held by its handle until the host
// destroys it; without the call kinds no conference is made.
TEST_F(SdkC, ACallMadeThroughTheInterfaceLivesUntilTheHostDestroysIt)
{
    open(0);
    prlsdk_register_cb(handle, &HostEvents::record, &host);
    prlsdk_start(handle);
    service->pump_messages();
    prlsdk::system& sdk_system = service->get_system();
    for (const uint32_t type : {1u, 3u}) {
        SCOPED_TRACE(type);
        tag_prlsdk_call_create_info info{};
        info.call_type = type;
        info.callee = pod("bob");
        void* made = prlsdk_create_call(handle, &info);
        ASSERT_NE(made, nullptr);
        service->pump_messages();
        EXPECT_EQ(sdk_system.find_session(static_cast<prlsdk::session_base*>(made)), made);

        prlsdk_destroy_call(handle, made);
        // The call stops on a thread of its own; the pumped SDK takes its report when it comes.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            service->pump_messages();
            std::this_thread::yield();
        } while (!sdk_system.get_sessions().empty() && std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(sdk_system.get_sessions().empty());
        prlsdk_destroy_call(handle, made);
        service->pump_messages();
        std::optional<HostSeen> unknown;
        while (auto seen = host.next(0ms))
            if (seen->code == 6)
                unknown = seen;
        ASSERT_TRUE(unknown) << "a second destroy names no call";
        EXPECT_EQ(unknown->call, made);
        EXPECT_EQ(unknown->words, (std::vector<int32_t>{43, 0, 0}));
    }

    // The stopped calls' threads may still be posting their last reports: they are taken first,
    // so that what is left afterwards is the refused call's.
    const auto drained = std::chrono::steady_clock::now() + 10s;
    while (!service->get_queue().is_empty() && std::chrono::steady_clock::now() < drained) {
        service->pump_messages();
        std::this_thread::yield();
    }
    sdk_system.set_call_kinds(prlsdk::no_call_kinds());
    tag_prlsdk_call_create_info conference{};
    conference.call_type = 3;
    EXPECT_EQ(prlsdk_create_call(handle, &conference), nullptr);
    EXPECT_TRUE(service->get_queue().is_empty()) << "a refused call posts nothing";
}

} // namespace
