#include "prlsdk/prlsdk/session.h"

#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/generic_service.h"

namespace prlsdk {
namespace {

bool is_live(orvcl::sf::service& service)
{
    // Reports "the service is corrupted" for a service that is not live.
    return orvcl::sf::service::from_handle<orvcl::sf::service>(service.handle()) != nullptr;
}

template <class E>
void post_copy(session_base* from, orvcl::smx::event_queue& queue, const void* data)
{
    E copy = *static_cast<const E*>(data);
    copy.session = from;
    queue.post(copy);
}

} // namespace

orvcl::smx::event_queue* get_session_queue(orvcl::sf::service& service)
{
    return is_live(service) ? &service.get_queue() : nullptr;
}

tag_service_callback_handle register_session_callback(orvcl::sf::service& service, tag_service_callback callback,
                                                      void* user)
{
    if (!is_live(service))
        return nullptr;
    return orvcl::sf::register_callback(service, callback, user);
}

void unregister_session_callback(orvcl::sf::service& service, tag_service_callback_handle handle)
{
    if (is_live(service))
        orvcl::sf::unregister_callback(service, handle);
}

void post_notification(session_base* from, orvcl::smx::event_queue& queue, int code, const void* data)
{
    using namespace fsm::event;
    if (data == nullptr)
        return;
    switch (code) {
    case signal_session_state: post_copy<notify_session_state>(from, queue, data); break;
    case signal_session_info: post_copy<notify_session_info>(from, queue, data); break;
    case signal_audio_event: post_copy<notify_session_audio_event>(from, queue, data); break;
    case signal_call_stats: post_copy<notify_call_stats>(from, queue, data); break;
    case signal_incoming_dtmf: post_copy<notify_session_incoming_dtmf>(from, queue, data); break;
    case signal_sound_board_status: post_copy<notify_sound_board_status>(from, queue, data); break;
    case signal_sound_track_status: post_copy<notify_sound_track_status>(from, queue, data); break;
    case signal_sound_track_streaming_status: post_copy<notify_sound_track_streaming_status>(from, queue, data); break;
    case signal_sound_track_streaming_pos: post_copy<notify_sound_track_streaming_pos>(from, queue, data); break;
    case signal_pstn_billing: post_copy<notify_pstn_billing>(from, queue, data); break;
    case signal_send_message: post_copy<notify_send_message>(from, queue, data); break;
    case signal_remote_message: post_copy<notify_remote_message>(from, queue, data); break;
    case signal_call_forward: post_copy<notify_call_forward>(from, queue, data); break;
    case signal_remote_video_snapshot: post_copy<notify_remote_video_snapshot>(from, queue, data); break;
    default: break;
    }
}

} // namespace prlsdk
