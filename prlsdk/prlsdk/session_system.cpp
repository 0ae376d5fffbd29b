/*
 * Holds the data and helpers that the states of one call share: it reports to the host, fills in
 * default devices, and makes, prepares and retires media streams. Media staged through set_media
 * or set_new_media waits in new_media with its devices completed. prepare_streams can build
 * streams for current_media ahead of the allocation and park them in prepared_streams;
 * create_streams later takes those over or makes new ones, pairing media with relay tokens in list
 * order. A stream is retired through dispose_stream, which destroys it and posts an event that
 * keeps the object alive until the queue reaches it.
 */
#include "prlsdk/prlsdk/session_system.h"

#include <algorithm>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/prlsdk/device_lookup.h"
#include "prlsdk/prlsdk/video_stream.h"

namespace prlsdk {

// The list is rebuilt entry by entry, and each entry is dereferenced, so none may be null. copy()
// comes through here as well.
session_update_info::session_update_info(const media_connection_list& media, const rmp::custom_params& params,
                                         bool local)
    : params(params), local(local)
{
    for (const auto& entry : media.entries)
        this->media.add(*entry);
}

session_update_info session_update_info::copy() const { return session_update_info(media, params, local); }

bool cmp_stream_pointer(const media_stream* stream, const stream_ptr& other) { return other.get() == stream; }

// Only the medium's type counts; its mode and devices play no part, so a changed medium still
// matches its existing stream.
bool cmp_stream_type(const media_info_ptr& media, const stream_ptr& stream) { return stream->get_type() == media->type; }

stream_ptr find_first_stream(const stream_list& streams, const media_info_ptr& media)
{
    const auto found = std::find_if(streams.begin(), streams.end(),
                                    [&](const stream_ptr& stream) { return cmp_stream_type(media, stream); });
    return found != streams.end() ? *found : nullptr;
}

// An empty list counts as complete, so a caller waiting on it is not held up when there are no
// streams.
bool all_streams_have_connection_info(const stream_list& streams)
{
    // A custom-data stream gathers nothing, and a stream without an RTCP service gets no RTCP
    // report: each waits only for the components it has.
    return std::all_of(streams.begin(), streams.end(), [](const stream_ptr& stream) {
        if (stream->get_type() == PRLSDK_MEDIA_TYPE_CUSTOM)
            return true;
        return stream->local_rtp && (stream->local_rtcp || !stream->rtcp_service);
    });
}

// end_time is copied from connect_time, so connect_time must stay declared first in the class.
// Until one of them is changed, the call's length comes out as zero.
session_system::session_system(std::shared_ptr<session_create_info> info, orvcl::smx::event_queue& queue)
    : light_system(queue, s_log_module, "*"), stats(callstat_create()), create_info(std::move(info)),
      connect_time(std::time(nullptr)), end_time(connect_time)
{
}

// The delegated constructor completes first, so if copying the offer throws, the destructor still
// runs and releases stats.
session_system::session_system(std::shared_ptr<session_create_info> info, orvcl::smx::event_queue& queue,
                               const media_connection_list& offer, const rmp::custom_params& params,
                               const std::string& peer_version)
    : session_system(std::move(info), queue)
{
    peer_media = std::make_shared<session_update_info>(offer, params);
    this->peer_version = peer_version;
    old_peer = is_old_peer(peer_version);
}

session_system::~session_system()
{
    callstat_destroy(stats);
    stats = nullptr;
    sound_board_player.reset();
    sound_track_player.reset();
    snapshots.clear();
    signalling.reset();
}

void session_system::signal_info(int32_t code)
{
    // The record lives on the stack and is passed by address, so the pointer is good only until
    // signal returns.
    fsm::event::notify_session_info info(code);
    signal(signal_session_info, &info);
}

// Without params the record keeps its default body and headers.
void session_system::signal_state(int32_t state, const media_info_list& media, const rmp::custom_params* params)
{
    fsm::event::notify_session_state record;
    record.state = state;
    record.time = std::time(nullptr);
    record.media = media;
    if (params != nullptr) {
        record.custom_body = params->content;
        record.custom_headers = params->headers;
    }
    signal(signal_session_state, &record);
}

// Local and remote depend on the direction. For a call from A to B, the outgoing side has A as
// local_user and B as remote_user; the incoming side has B as local_user and A as remote_user.
void session_system::init_st_session_create_info(tag_st_session_create_info& out) const
{
    out = {};
    out.thread_priority = create_info->thread_priority;
    out.version_major = 1;
    out.version_minor = 0;
    out.protocol = create_info->protocol;
    out.direction = create_info->direction;
    const bool outgoing = create_info->direction == ST_SESSION_DIR_OUTGOING;
    const session_create_info& c = *create_info;
    out.local_user = rmp::pod_view(outgoing ? c.get_from_number() : c.get_to_number());
    out.local_display_name = rmp::pod_view(outgoing ? c.get_from_display_name() : c.get_to_display_name());
    out.remote_user = rmp::pod_view(outgoing ? c.get_to_number() : c.get_from_number());
    out.remote_display_name = rmp::pod_view(outgoing ? c.get_to_display_name() : c.get_from_display_name());
    out.callstat = reinterpret_cast<tag_service_handle*>(stats);
}

namespace {

bool captures(prlsdk_media_mode mode) { return mode == PRLSDK_MEDIA_MODE_SENDONLY || mode == PRLSDK_MEDIA_MODE_SENDRECV; }
bool renders(prlsdk_media_mode mode) { return mode == PRLSDK_MEDIA_MODE_RECVONLY || mode == PRLSDK_MEDIA_MODE_SENDRECV; }

} // namespace

// Appends the preferred devices to the list, looking up those given by name and passing other
// kinds through unchanged. A failed lookup is logged and skipped: with A, B and C preferred and B
// missing, the result is A and C. The list can therefore stay empty. log_format must take exactly
// one string, the entry's name.
void session_system::complete_audio_list(media_device_list& into, const media_device_list& preferred, bool capture,
                                         const char* log_format)
{
    const auto look_up = [&](const std::string& name) {
        try {
            into.push_back({device_kind_named, find_audio_device(name, capture)});
        } catch (const std::exception& error) {
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", error.what());
        }
    };
    // With no preference at all, a single lookup without a device name supplies the entry.
    if (preferred.empty()) {
        look_up("");
        return;
    }
    for (const media_device_info& entry : preferred) {
        if (entry.kind != device_kind_named) {
            into.push_back(entry);
            continue;
        }
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, log_format, entry.name.c_str());
        look_up(entry.name);
    }
}

// A list that the host already filled is left as it is, and a direction the mode does not use gets
// no device: a send-only medium gets capture entries but no render entries.
void session_system::init_default_audio_devices(audio_media_info& media)
{
    if (media.capture.empty() && captures(media.mode))
        complete_audio_list(media.capture, default_audio_capture, true, "pref capt=[%s], ");
    if (media.render.empty() && renders(media.mode))
        complete_audio_list(media.render, default_audio_render, false, "pref rndr=[%s], ");
}

// Unlike the audio list, the first missing name ends the walk. With A, B and C preferred and B
// missing, the result is A followed by the default camera, and C is not tried.
void session_system::init_default_video_capt_devices(video_media_info& media)
{
    if (!media.capture.empty())
        return;
    // An empty preference starts as not found, which leads straight to the default camera below.
    bool all_found = !default_video_capture.empty();
    for (const media_device_info& entry : default_video_capture) {
        if (entry.kind != device_kind_named) {
            media.capture.push_back(entry);
            continue;
        }
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "pref capt=[%s], ", entry.name.c_str());
        try {
            media.capture.push_back({device_kind_named, find_video_device(entry.name)});
        } catch (const std::exception&) {
            all_found = false; // the rest of the list is skipped for the default camera
            break;
        }
    }
    if (all_found)
        return;
    try {
        media.capture.push_back({device_kind_named, find_video_device("")});
    } catch (const std::exception&) {
        // A missing camera is reported to the host as session information and not thrown, so the
        // medium is still staged.
        signal_info(info_no_camera);
    }
}

void session_system::init_default_video_devices(video_media_info& media)
{
    if (captures(media.mode))
        init_default_video_capt_devices(media);
    // Render entries are copied as they stand; no device lookup is made for them, so nothing here
    // can fail for a missing one.
    if (media.render.empty() && renders(media.mode))
        media.render.insert(media.render.end(), default_video_render.begin(), default_video_render.end());
}

void session_system::set_media(bool add, const media_info_ptr& media)
{
    // The first change after the staged list was applied starts again from the current media;
    // later changes add to the same staged list. Without this reset, a change would build on an
    // outdated list.
    if (new_media_applied) {
        new_media = current_media;
        new_media_applied = false;
    }
    if (!add) {
        const auto found = new_media.find_media(media);
        if (found != new_media.entries.end())
            new_media.entries.erase(found);
        return;
    }
    // Defaults are filled into a copy, so the caller's object keeps its own device lists. Other
    // media types have no devices to complete and are staged as passed.
    if (const auto* audio = dynamic_cast<const audio_media_info*>(media.get())) {
        auto copy = std::make_shared<audio_media_info>(*audio);
        init_default_audio_devices(*copy);
        new_media.set(copy);
    } else if (const auto* video = dynamic_cast<const video_media_info*>(media.get())) {
        auto copy = std::make_shared<video_media_info>(*video);
        init_default_video_devices(*copy);
        new_media.set(copy);
    } else {
        new_media.set(media);
    }
}

// Replaces the whole staged list, where set_media changes one medium. Clearing new_media_applied
// keeps the next set_media from overwriting it with current_media.
void session_system::set_new_media(const media_info_list& media)
{
    new_media = media;
    new_media_applied = false;
    for (const media_info_ptr& entry : new_media.entries) {
        if (auto* audio = dynamic_cast<audio_media_info*>(entry.get()))
            init_default_audio_devices(*audio);
        else if (auto* video = dynamic_cast<video_media_info*>(entry.get()))
            init_default_video_devices(*video);
    }
}

// Adds a stream for each medium whose type has none in the list yet. Media that are skipped use no
// token: with tokens T1 and T2 and an existing audio stream, video gets T1 and custom data T2.
// Once the tokens run out, the rest get an empty one. A failure is logged and the loop goes on
// with the next medium.
void session_system::create_streams(stream_list& into, const media_info_list& media, const session_update_info* peer)
{
    auto token = relay_tokens.begin();
    for (const media_info_ptr& entry : media.entries) {
        if (find_first_stream(into, entry))
            continue;
        try {
            const bool has_token = token != relay_tokens.end();
            stream_ptr stream = create_stream(entry, has_token ? *token : std::string(), peer);
            // The token moves on only after create_stream returns, so a medium that threw leaves
            // its token to the next one.
            if (has_token)
                ++token;
            if (stream)
                into.push_back(std::move(stream));
        } catch (const std::exception& error) {
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "unable to create the stream: type=[%d]", entry->type);
        }
    }
}

stream_allocation_info session_system::allocation_info(const media_info_ptr& media, const std::string& token) const
{
    const settings& s = call_settings();
    stream_allocation_info info;
    info.relay = s.relay_server;
    info.relay_port = s.relay_port;
    info.token = token;
    info.stun = s.get_stun_host();
    info.stun_port = s.get_stun_port();
    info.local_ip = create_info->local_address;
    info.nat_type = create_info->nat_type;
    info.old_peer = old_peer;
    info.force_relay = s.force_relay;
    info.end_point_type = pstn ? 0 : 1;
    info.caller = create_info->direction == ST_SESSION_DIR_OUTGOING;
    info.media = media;
    // This is a pointer into create_info, not a copy, so it is valid only as long as create_info
    // lives.
    info.sdk_settings = &create_info->sdk_settings;
    info.callstat = stats;
    return info;
}

// Builds streams for the current media early, to save time once the allocation arrives. During an
// update it does nothing. It may be called again: media that already have a stream, active or
// prepared, are passed over.
void session_system::prepare_streams()
{
    if (get_media_update_type() != update_none)
        return;
    const bool allocated = relay_tokens_in_hand();
    auto token = relay_tokens.begin();
    for (const media_info_ptr& entry : current_media.entries) {
        if (find_first_stream(streams, entry))
            continue;
        // The medium's token, as create_streams hands it out.
        const std::string relay_token = token != relay_tokens.end() ? *token++ : std::string();
        // This check comes after the token was taken, so that later media keep their position:
        // with audio already prepared and tokens T1 and T2, video still gets T2.
        if (find_first_stream(prepared_streams, entry))
            continue;
        try {
            stream_ptr stream = make_stream(allocation_info(entry, relay_token));
            if (!stream)
                continue;
            // A stream that needs a relay token not yet in hand gets only its engine channel here;
            // create_stream starts its discovery later.
            if (allocated || stream->gathers_without_relay_token())
                start_discovery(stream, peer_media.get());
            else
                stream->make_engine_channel();
            prepared_streams.push_back(std::move(stream));
        } catch (const std::exception& error) {
            // The allocation data tries again.
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "unable to prepare the stream: type=[%d], %s", entry->type,
                         error.what());
        }
    }
}

// Passes the peer's entry of the same medium along, or an empty one when the peer's media is not
// known. On failure the stream is disposed of before the exception goes on to the caller, which
// therefore must not use it again.
void session_system::start_discovery(const stream_ptr& stream, const session_update_info* peer)
{
    media_connection_info_ptr peer_entry;
    if (peer != nullptr)
        peer_entry = peer->media.find_media_by_type(stream->get_local_connection_info());
    try {
        stream->start_local_discovery(peer_entry, call_settings().p2p_discovery_timeout);
    } catch (...) {
        dispose_stream(stream); // its network may have reported already
        throw;
    }
}

stream_ptr session_system::take_prepared_stream(const stream_allocation_info& info)
{
    // The match is on the same media object, not on an equal type: a stream prepared for a medium
    // that has since been replaced is not taken.
    const auto found = std::find_if(prepared_streams.begin(), prepared_streams.end(),
                                    [&](const stream_ptr& stream) { return stream->allocation.media == info.media; });
    if (found == prepared_streams.end())
        return nullptr;
    stream_ptr stream = *found;
    // The stream leaves the list before take_allocation decides, so it ends up either with the
    // caller or disposed of, and is not offered twice.
    prepared_streams.erase(found);
    if (stream->take_allocation(info))
        return stream;
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "the prepared stream does not fit the allocation: type=[%d]",
                  stream->get_type());
    dispose_stream(stream);
    return nullptr;
}

// Callers take the stream out of streams or prepared_streams first, so stream_exists no longer
// finds it there when its queued events arrive.
void session_system::dispose_stream(const stream_ptr& stream)
{
    stream->destroy();
    // Events already queued name the stream: it lives until the queue has passed them.
    queue().post(fsm::event::stream_destroyed{stream});
}

void session_system::drop_prepared_streams()
{
    while (!prepared_streams.empty()) {
        // Popping the front before disposal keeps the loop sound even if disposal changes the
        // list.
        const stream_ptr stream = prepared_streams.front();
        prepared_streams.pop_front();
        dispose_stream(stream);
    }
}

// A prepared stream comes first and a new one is made only without it. The peer matters only when
// discovery starts here; a stream already gathering was given peer_media when it was prepared.
stream_ptr session_system::create_stream(const media_info_ptr& media, const std::string& token,
                                         const session_update_info* peer)
{
    const stream_allocation_info info = allocation_info(media, token);
    // A relay token grants an allocation: only its length is logged.
    orvlog_status(s_log_module, __PRETTY_FUNCTION__,
                  "stream allocation info: type=[%d], relay=[%s], relay_port=[%d], token_length=[%d], stun=[%s], "
                  "stun_port=[%d], local_ip=[%s], nat_type=[%d], force_relay=[%d], old_peer=[%d], "
                  "end_point_type=[%d], caller=[%d]",
                  media->type, info.relay.c_str(), info.relay_port, static_cast<int>(token.size()), info.stun.c_str(),
                  info.stun_port, info.local_ip.c_str(), info.nat_type, info.force_relay, info.old_peer,
                  info.end_point_type, info.caller);
    stream_ptr stream = take_prepared_stream(info);
    if (!stream)
        stream = make_stream(info);
    if (!stream) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "Invalid stream media type");
        return nullptr;
    }
    if (!stream->discovery_started) // else prepared, and gathering since
        start_discovery(stream, peer);
    return stream;
}

// Only builds the object; discovery is up to the caller. An unknown type gives null, which
// create_stream logs and prepare_streams skips.
stream_ptr session_system::make_stream(const stream_allocation_info& info)
{
    switch (info.media->type) {
    case PRLSDK_MEDIA_TYPE_AUDIO: return std::make_shared<audio_stream>(queue(), info, 1, conference_mix());
    case PRLSDK_MEDIA_TYPE_VIDEO: return std::make_shared<video_stream>(queue(), info, 1);
    case PRLSDK_MEDIA_TYPE_CUSTOM: return std::make_shared<custom_stream>(queue(), info, 1);
    default: return nullptr;
    }
}

// The local copy keeps the stream alive after its list entry is erased. The returned iterator lets
// a caller delete while walking the list.
stream_list::iterator session_system::delete_stream(stream_list::iterator position)
{
    stream_ptr stream = *position;
    const auto next = streams.erase(position);
    dispose_stream(stream);
    return next;
}

void session_system::clear_streams()
{
    while (!streams.empty())
        delete_stream(streams.begin());
    drop_prepared_streams();
}

// Compares addresses without dereferencing the argument, so a late event may ask about a stream
// that is already gone.
bool session_system::stream_exists(const media_stream* stream) const
{
    const auto in = [stream](const stream_list& list) {
        return std::any_of(list.begin(), list.end(), [stream](const stream_ptr& s) { return cmp_stream_pointer(stream, s); });
    };
    if (in(streams) || in(prepared_streams))
        return true;
    // update is dereferenced only for these two update types; for the others its streams are not
    // consulted.
    const int type = get_media_update_type();
    return (type == update_local_change || type == update_remote_change) && in(update->update_streams);
}

} // namespace prlsdk
