// The host's requests as events: each class built, wrapped for its call, copied into the SDK
// queue and from there into the call's queue under its own identifier and name; one log line per
// request made and none per copy; the challenge answer's secrets neither logged nor left behind.
#include "prlsdk/prlsdk/api_events.h"

#include <gtest/gtest.h>

#include <tuple>

#include "prlsdk/tests/p2p_channel_test_support.h"

namespace {

using namespace prlsdk;
namespace api = prlsdk::fsm::event::api;
using prlsdk::fsm::event::session_api_call;
using prlsdk::fsm::event::session_api_call_t;

// A made-up address used only as an identity: the tests compare it and pass it along, and no
// object lives there, so a request or wrapper that read through the pointer would crash the test.
session_base* const s_call = reinterpret_cast<session_base*>(0x1000);

// Overlapping matches count, because each search resumes one character after the last hit: "aa"
// occurs twice in "aaa". An empty part would count one more than the text's length.
int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Wraps the request for the call, posts the wrapper to the SDK queue, routes it from there into
// the call's queue and checks what arrived.
template <class Request>
void route(const Request& request, int id, const std::string& name)
{
    EXPECT_EQ(Request::id, id) << name;
    EXPECT_EQ(std::string(Request::name), name);
    EXPECT_EQ(request.event_name(), name);
    orvcl::smx::event_queue sdk, call;
    // The cast picks the type under which the queue files the event: session_api_call, which the
    // downcast below relies on. From here the request has to travel through that base type alone;
    // its own type returns only with post_to_session.
    sdk.post(static_cast<const session_api_call&>(session_api_call_t<Request>(s_call, request)));
    const auto wrapped = sdk.pop();
    // ASSERT leaves just this call of route, so a request that gets lost does not keep the ones
    // after it from being tried.
    ASSERT_TRUE(wrapped);
    // This has to come before the cast below, which is unchecked: with another kind of event in
    // the queue the holder would be read as the wrong type.
    ASSERT_EQ(wrapped->id(), session_api_call::id);
    const auto& wrapper = static_cast<const orvcl::smx::detail::event_holder<session_api_call>&>(*wrapped).event();
    EXPECT_EQ(wrapper.session, s_call);
    EXPECT_EQ(wrapper.request_id(), id);
    EXPECT_EQ(std::string(wrapper.request_name()), name);
    // The target queue is handed in, so s_call is not needed for delivery. What arrives must carry
    // the request's identifier, not the wrapper's.
    wrapper.post_to_session(call);
    const auto inner = call.pop();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->id(), id);
    EXPECT_EQ(std::string(inner->name()), name);
}

TEST(ApiEvents, EveryRequestReachesItsCallUnderItsOwnIdAndName)
{
    char buffer[8];
    // Nothing here carries the requests out: the queues are emptied by the test itself. So the
    // stack buffer given to free_snapshot is never freed, and nothing is written to the buffer or
    // the length.
    int32_t length = 0;
    auto media = std::make_shared<audio_media_info>();
    // Each request is a type of its own, hence a tuple and not an array. The identifiers are
    // spelled out as numbers so that renumbering a class fails here; they run from 1002 to 1047
    // without 1030 and 1032. A new request needs its own pair.
    const auto requests = std::make_tuple(
        std::pair{api::start(), 1002}, std::pair{api::register_callback(nullptr, nullptr), 1003},
        std::pair{api::unregister_callback(nullptr, nullptr), 1004},
        std::pair{api::challenge_reply("a", "b", "c", "d", 1), 1005},
        std::pair{api::create_outgoing_session(nullptr, {}), 1006}, std::pair{api::create_conf_session(nullptr, {}), 1007},
        std::pair{api::initiate_outgoing_session(s_call), 1008}, std::pair{api::connect_ack(s_call, 1), 1009},
        std::pair{api::incoming_ack(), 1010}, std::pair{api::accept_incoming(), 1011},
        std::pair{api::decline_incoming(5), 1012}, std::pair{api::set_default_devices(1, {}, {}), 1013},
        std::pair{api::set_default_ringtone("/r.wav"), 1014}, std::pair{api::set_session_ringtone("/r.wav"), 1015},
        std::pair{api::set_default_ringing_info(ringing_info_list(2)), 1016},
        std::pair{api::set_ringing_info(ringing_info_list(1)), 1017}, std::pair{api::set_media(s_call, 1, media), 1018},
        std::pair{api::update_media(s_call), 1019}, std::pair{api::accept_update(), 1020},
        std::pair{api::reject_update(), 1021}, std::pair{api::destroy_session(s_call), 1022},
        std::pair{api::hold(), 1023}, std::pair{api::resume(), 1024}, std::pair{api::hangup(s_call), 1025},
        std::pair{api::send_sound_board("/b.wav"), 1026}, std::pair{api::start_sound_track("/t.mp3", 0.5f, 2), 1027},
        std::pair{api::stop_sound_track(), 1028}, std::pair{api::set_sound_track_vol(0.25f), 1029},
        std::pair{api::detect_bw(), 1031}, std::pair{api::stop(), 1033}, std::pair{api::audio_cmd(2, 1, 50), 1034},
        std::pair{api::ringer_cmd(0), 1035}, std::pair{api::get_call_stats(3, buffer, 8, &length), 1036},
        std::pair{api::get_session_stat(buffer, 8, &length), 1037}, std::pair{api::send_dtmf(11), 1038},
        std::pair{api::send_text_message("hi", 4), 1039}, std::pair{api::video_render(0, 7), 1040},
        std::pair{api::start_local_video(media_device_info(2, ""), video_render()), 1041},
        std::pair{api::stop_local_video(), 1042}, std::pair{api::remote_video_snapshot(2), 1043},
        std::pair{api::local_video_snapshot(2), 1044}, std::pair{api::keep_snapshot(1, 2), 1045},
        std::pair{api::free_snapshot(buffer), 1046}, std::pair{api::log_level(2), 1047});
    // The fold instantiates route once per request type, in the order listed. The expected name
    // comes from the request itself, so route shows that the static name, the wrapper's and the
    // queued event's agree with it; the two lines below pin the actual spelling.
    std::apply([](const auto&... entry) { (route(entry.first, entry.second, entry.first.event_name()), ...); }, requests);
    EXPECT_EQ(std::string(api::stop_sound_track::name), "api::stop_sound_track");
    EXPECT_EQ(std::string(api::hangup(s_call).event_name()), "api::hangup");
}

TEST(ApiEvents, WrappedRequestsShareOneMediaDescription)
{
    auto media = std::make_shared<video_media_info>();
    orvcl::smx::event_queue sdk, call;
    sdk.post(static_cast<const session_api_call&>(session_api_call_t<api::set_media>(s_call, {s_call, 1, media})));
    const auto wrapped = sdk.pop();
    static_cast<const orvcl::smx::detail::event_holder<session_api_call>&>(*wrapped).event().post_to_session(call);
    const auto inner = call.pop();
    const auto& request = static_cast<const orvcl::smx::detail::event_holder<api::set_media>&>(*inner).event();
    // Comparing shared pointers compares addresses: the call must receive the very same
    // description, not an equal copy.
    EXPECT_EQ(request.media, media);
    EXPECT_EQ(request.enable, 1);
    // The count depends on wrapped and inner still being in scope, while the temporaries of the
    // post are already gone. Releasing wrapped earlier would make it 2.
    EXPECT_EQ(media.use_count(), 3) << "the test, the wrapper's request and the call's copy";
}

TEST(ApiEvents, EachMadeRequestLogsOnceAndSecretsNever)
{
    // The capture starts before the inner block and is read after it, so that anything logged
    // while the queues and events are destroyed is counted too.
    channel_test::LogCapture log;
    {
        orvcl::smx::event_queue sdk, call;
        sdk.post(static_cast<const session_api_call&>(session_api_call_t<api::hold>(s_call, api::hold())));
        const auto wrapped = sdk.pop();
        static_cast<const orvcl::smx::detail::event_holder<session_api_call>&>(*wrapped).event().post_to_session(call);
        EXPECT_EQ(call.pop()->id(), api::hold::id);
        // Each secret has its own text, so a failure below tells which argument reached the log.
        const api::challenge_reply reply("cookie-one-secret", "cookie-two-secret", "crumb-secret", "text-secret", 2);
        sdk.post(reply);
        // The queued copy is dropped without being popped; the single line expected for the reply
        // therefore covers making it, copying it and discarding it.
        sdk.clear();
    }
    const std::string text = log.text();
    EXPECT_EQ(count_of(text, "firing event: api::hold"), 1);
    EXPECT_EQ(count_of(text, "firing event: session_api_call"), 1);
    // The request is built first, as the wrapper's argument, so its line comes first.
    EXPECT_LT(text.find("firing event: api::hold"), text.find("firing event: session_api_call"));
    EXPECT_EQ(count_of(text, "firing event: api::challenge_reply"), 1);
    for (const char* secret : {"cookie-one-secret", "cookie-two-secret", "crumb-secret", "text-secret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

} // namespace
