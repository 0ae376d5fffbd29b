// The per-call context's relay allocation, connection information and connection reports.
#include <algorithm>

#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/device_lookup.h"
#include "prlsdk/prlsdk/session_system.h"

namespace prlsdk {

int32_t map_connection_error(prlsdk_media_type type, bool rtp)
{
    if (type == PRLSDK_MEDIA_TYPE_VIDEO)
        return info_video_connection_error;
    if (!rtp)
        return 0;
    return type == PRLSDK_MEDIA_TYPE_AUDIO ? info_audio_connection_error : info_connection_error;
}

int32_t map_flux_channel_error(prlsdk_media_type type, int32_t code)
{
    switch (code) {
    case 9004:
    case 9005: return info_no_audio_devices;
    case 8035:
        if (type == PRLSDK_MEDIA_TYPE_AUDIO)
            return info_remote_audio_error;
        if (type == PRLSDK_MEDIA_TYPE_VIDEO)
            return info_remote_video_error;
        break;
    case 9003: return info_engine_error_9003;
    case 12105: return info_engine_error_12105;
    case 120103: return info_engine_error_120103;
    case 120104: return info_engine_error_120104;
    default: break;
    }
    if (type == PRLSDK_MEDIA_TYPE_AUDIO)
        return info_audio_start_failed;
    return type == PRLSDK_MEDIA_TYPE_VIDEO ? info_video_start_failed : info_media_error;
}

bool session_system::send_allocation_info_request()
{
    int count = 0;
    if (update) {
        count = get_update_token_num();
        if (count == 0)
            return true;
    } else {
        count = std::max<int>(1, static_cast<int>(current_media.entries.size()));
    }
    rmp::custom_params params;
    params.headers.set("Yes", "Orv-Need-Token", "");
    params.headers.set(count, "Orv-Token-Num", "");
    tag_orvane_custom_data custom{};
    params.get(custom);
    if (signalling)
        st_session_get_allocation_info(signalling->session(), &custom);
    return false;
}

bool session_system::set_allocation_info(const std::vector<std::string>& tokens, const std::string& user_agent,
                                         bool pstn)
{
    if (!user_agent.empty()) {
        peer_version = user_agent;
        old_peer = is_old_peer(user_agent);
    }
    relay_tokens = tokens;
    this->pstn = pstn;
    return pstn;
}

void session_system::discover_connection_info()
{
    switch (get_media_update_type()) {
    case update_none:
        create_streams(streams, current_media, peer_media.get());
        drop_prepared_streams(); // those of media dropped since
        break;
    case update_local_change:
    case update_remote_change: create_streams(update->update_streams, update->token_media, nullptr); break;
    default: break;
    }
}

bool session_system::is_connection_info_ready() const
{
    switch (get_media_update_type()) {
    case update_none: return all_streams_have_connection_info(streams);
    case update_local_change:
    case update_remote_change: return all_streams_have_connection_info(update->update_streams);
    default: return true;
    }
}

void session_system::verify_stream_connection_info()
{
    if (update)
        return;
    for (auto it = streams.begin(); it != streams.end();) {
        media_stream& stream = **it;
        // Custom data travels over the signalling session: it has no candidates to find.
        const bool found = stream.get_type() == PRLSDK_MEDIA_TYPE_CUSTOM ||
                           (stream.local_rtp && stream.local_rtp->extensions.size() != 0);
        if (found) {
            ++it;
            continue;
        }
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "no connection for this media");
        queue().post(fsm::event::media_error{stream.get_type(), 4, 0});
        it = delete_stream(it);
    }
}

void session_system::set_stream_connection_info(bool rtp, media_stream* stream, const network_connection_info& info)
{
    if (!stream_exists(stream))
        return;
    if (rtp && info.status != 0)
        signal_info(map_connection_error(stream->get_type(), true));
    (rtp ? stream->local_rtp : stream->local_rtcp) = std::make_unique<network_connection_info>(info);
}

void session_system::process_connection_status(media_stream* stream, const rm_network::remote_status& status, bool rtp)
{
    if (!stream_exists(stream))
        return;
    if (status.code == 0) {
        stream->connected = true;
        return;
    }
    if (const int32_t code = map_connection_error(stream->get_type(), rtp))
        signal_info(code);
}

void session_system::process_comp_status(media_stream* stream, int32_t channel)
{
    if (stream_exists(stream))
        stream->set_transport_type(channel);
}

void session_system::process_flux_channel_error(media_stream* stream, int32_t code)
{
    if (!stream_exists(stream))
        return;
    orvlog_error(s_log_module, __PRETTY_FUNCTION__, "flux channel error: media=[%d], error=[%d]", stream->get_type(), code);
    signal_info(map_flux_channel_error(stream->get_type(), code));
}

media_info_list media_of_lines(const tag_prlsdk_media_info_list& list)
{
    media_info_list media;
    if (list.audio != nullptr)
        media.entries.push_back(std::make_shared<audio_media_info>(*list.audio));
    if (list.video != nullptr)
        media.entries.push_back(std::make_shared<video_media_info>(*list.video));
    const int count = std::clamp<int32_t>(list.custom_count, 0, PRLSDK_MAX_CUSTOM_MEDIA);
    for (int i = 0; i < count; ++i) {
        const tag_prlsdk_custom_media_info& custom = list.custom[i];
        media.entries.push_back(std::make_shared<custom_media_info>(custom.mode, orvcl::pod::copy(custom.name),
                                                                    custom.value, custom.flag));
    }
    return media;
}

media_info_list session_system::reported_media() const
{
    const media_connection_list lines = get_media_connection_list();
    tag_prlsdk_media_info_list list{};
    lines.get_prlsdk_list(list);
    media_info_list media = media_of_lines(list);
    combine_media_list(media);
    return media;
}

void session_system::notify_connect_ack(const rmp::custom_params& params) { signal_state(5, reported_media(), &params); }

void session_system::notify_established() { signal_state(6, reported_media(), nullptr); }

} // namespace prlsdk
