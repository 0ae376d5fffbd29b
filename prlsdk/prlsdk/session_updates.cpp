// The per-call context's media updates: hold, resume and media changes, local and remote.
#include <algorithm>

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/device_lookup.h"
#include "prlsdk/prlsdk/session_system.h"

namespace prlsdk {
namespace {

// Header that names the kind of an update. It is read from the update's params, whether the local
// caller put it there, the peer sent it or begin_remote_update filled it in after judging the
// modes.
constexpr const char* k_invite_type = "Orv-Invite-Type";

bool invite_type(const rmp::custom_params& params, std::string& value) { return params.headers.get(value, k_invite_type, ""); }

// Logs the reason under the caller's function name and passes the result through, so a check can
// log and return in one statement.
bool logged(const char* function, const char* reason, bool result)
{
    orvlog_status(s_log_module, function, "%s", reason);
    return result;
}

// Looks a line up by media type alone: the probe has nothing else set. The result can be null, and
// callers test for that.
media_connection_info_ptr line_of(const media_connection_list& list, tag_st_media_type type)
{
    media_connection_info probe;
    probe.media_type = type;
    return list.find_media_by_type(probe);
}

// The list holds pointers, so the mode is written into the line objects themselves. Use it on a
// list built for sending, not on the stored offer.
void set_modes(media_connection_list& list, tag_st_media_sendrecv_type mode)
{
    for (const auto& line : list.entries)
        line->mode = mode;
}

// Whether the peer holds by every line of its offer (RFC 3264 section 8.4): each offered to send
// only or nothing, or at the address 0.0.0.0 of the older form.
bool holds_every_line(const media_connection_list& offer)
{
    // The empty test matters because all_of is true for an empty range, and an offer without lines
    // would otherwise count as a hold. One line still at sendrecv with a real address makes the
    // answer false.
    return !offer.entries.empty() && std::all_of(offer.entries.begin(), offer.entries.end(), [](const auto& line) {
        return line->mode == ST_MEDIA_SENDONLY || line->mode == ST_MEDIA_INACTIVE || line->address == "0.0.0.0";
    });
}

// Our direction for a line that the peer holds: we receive what it still sends, unless we hold too.
tag_st_media_sendrecv_type held_answer(const media_connection_info_ptr& offered, bool held_locally)
{
    const bool sends = offered && (offered->mode == ST_MEDIA_SENDONLY || offered->mode == ST_MEDIA_SENDRECV);
    return sends && !held_locally ? ST_MEDIA_RECVONLY : ST_MEDIA_INACTIVE;
}

// Peers of a known version up to 1.8 mark neither hold nor resume and have their own form of both.
bool legacy_peer(const std::string& user_agent)
{
    int major = 0, minor = 0;
    get_peer_version(major, minor, user_agent);
    // Version 1.8 and 0.5 give true; 1.9 and 2.0 give false. 0.0 gives false as well, so a peer
    // whose version reads as zero is treated as a standard client.
    return major == 0 ? minor > 0 : major == 1 && minor <= 8;
}

} // namespace

// Replaces whatever update was under way. Whether this becomes a hold, a resume or a change
// depends only on the invite type header in params; without one it is a change.
void session_system::begin_local_update(const rmp::custom_params& params)
{
    update = std::make_shared<media_update_block>();
    update->info.params = params;
    update->info.local = true;
}

// Works on a copy of the offer, so the header added below stays out of the caller's object. It
// must run while peer_media still holds the earlier media, since the hold and resume checks
// compare the offer with that. An offer that matches neither gets no header and is handled as a
// remote change.
void session_system::begin_remote_update(const session_update_info& offer)
{
    std::string kind;
    auto block = std::make_shared<media_update_block>();
    block->info = offer.copy();
    block->info.local = false;
    // A plain re-offer is recognised by its modes: a legacy peer's by its own form, anyone
    // else's as RFC 3264 has it (a resume only while the peer holds).
    if (!invite_type(offer.params, kind)) {
        const bool legacy = legacy_peer(peer_version);
        block->standard_offer = !legacy;
        // Hold is tested first, because a sendonly offer that repeats the modes in peer_media
        // would pass the resume test too. For a standard client, an offer with unchanged modes is
        // a resume only while held_by_remote is set; otherwise it is a plain change.
        if (legacy ? is_remote_hold_request(offer) : holds_every_line(offer.media))
            block->info.params.headers.set("hold", k_invite_type, "");
        else if ((legacy || held_by_remote) && is_remote_resume_request(offer))
            block->info.params.headers.set("resume", k_invite_type, "");
    }
    update = std::move(block);
}

// After this get_media_update_type gives update_none, and new_media no longer counts as waiting to
// be applied.
void session_system::end_update()
{
    update.reset();
    new_media_applied = true;
}

// The kind is derived from the header each time and not stored. A header that is missing or holds
// any other value than hold or resume falls through to a change.
int session_system::get_media_update_type() const
{
    if (!update)
        return update_none;
    std::string kind;
    invite_type(update->info.params, kind);
    const bool local = update->info.local;
    if (kind == "hold")
        return local ? update_local_hold : update_remote_hold;
    if (kind == "resume")
        return local ? update_local_resume : update_remote_resume;
    return local ? update_local_change : update_remote_change;
}

// Counts the new media whose type the call does not have yet, and leaves them in token_media as a
// side effect, which const permits because update is a pointer. With audio in force and audio plus
// video asked for, the result is 1 and token_media holds the video. Without an update it throws.
int session_system::get_update_token_num() const
{
    const int type = get_media_update_type();
    if (type < update_local_hold || type > update_remote_change)
        ORVCL_THROW_LOGGED(s_log_module, "bad update type");
    // Relies on the order of the enum: the four hold and resume values come before both change
    // values, and they bring in no new media.
    if (type < update_local_change)
        return 0;
    update->token_media.entries.clear();
    for (const media_info_ptr& media : new_media.entries) {
        const bool known = std::any_of(current_media.entries.begin(), current_media.entries.end(),
                                       [&](const media_info_ptr& m) { return m->type == media->type; });
        if (!known)
            update->token_media.entries.push_back(media);
    }
    return static_cast<int>(update->token_media.entries.size());
}

// True when new_media asks for the same media as current_media, in the same modes. Equal sizes are
// checked first because the loop only walks current_media and would not notice an added medium.
bool session_system::is_internal_update() const
{
    if (current_media.entries.size() != new_media.entries.size())
        return false;
    return std::all_of(current_media.entries.begin(), current_media.entries.end(), [this](const media_info_ptr& m) {
        const auto found = new_media.find_media(m);
        return found != new_media.entries.end() && (*found)->type == m->type && (*found)->mode == m->mode;
    });
}

// The legacy form of a hold: as many lines as in peer_media, all of them sendonly, and each of a
// type the peer already had. A single line in another mode makes it something else.
bool session_system::is_remote_hold_request(const session_update_info& offer) const
{
    const char* f = __PRETTY_FUNCTION__;
    if (!peer_media)
        return logged(f, "empty peer media", false);
    if (offer.media.entries.size() != peer_media->media.entries.size())
        return logged(f, "different media size", false);
    for (const auto& line : offer.media.entries) {
        if (line->mode != ST_MEDIA_SENDONLY)
            return logged(f, "not sendonly", false);
        if (!line_of(peer_media->media, line->media_type))
            return logged(f, "media not found", false);
    }
    return logged(f, "exit", true);
}

// A resume shows as an offer whose modes equal those kept in peer_media. If that has sendrecv
// audio, a sendrecv audio offer passes and a sendonly one does not. It cannot tell a resume from a
// repeated offer, so begin_remote_update adds the held_by_remote condition for standard clients.
bool session_system::is_remote_resume_request(const session_update_info& offer) const
{
    const char* f = __PRETTY_FUNCTION__;
    if (!peer_media)
        return logged(f, "empty peer media", false);
    if (offer.media.entries.size() != peer_media->media.entries.size())
        return logged(f, "different media size", false);
    for (const auto& line : offer.media.entries) {
        const auto before = line_of(peer_media->media, line->media_type);
        if (!before)
            return logged(f, "media not found", false);
        if (before->mode != line->mode)
            return logged(f, "mode is different", false);
    }
    return logged(f, "exit", true);
}

// Compares with the lines of the call's own streams, not with peer_media as the hold and resume
// checks do.
bool session_system::is_media_changed(const session_update_info& offer) const
{
    return !get_media_connection_list().compare_media_types_and_modes(offer.media);
}

// Built afresh from the committed streams on each call, so callers may alter the modes. Streams
// that an update has made but not committed are left out; combine_local_update_streams covers
// those.
media_connection_list session_system::get_media_connection_list() const
{
    media_connection_list list;
    for (const stream_ptr& stream : streams) {
        media_connection_info line = stream->get_local_connection_info();
        line.bandwidth = call_settings().get_bandwidth();
        list.add(line);
    }
    return list;
}

// The call's own streams come first, then those made for the update, so a medium being added is
// found before its commit.
stream_ptr session_system::find_stream(const media_info_ptr& media) const
{
    if (stream_ptr found = find_first_stream(streams, media))
        return found;
    return update ? find_first_stream(update->update_streams, media) : nullptr;
}

// Builds lines from new_media rather than from the streams, so the modes are the requested ones.
// For a remote change it also shortens new_media for good: with audio and video there and only
// audio in the offer, the video is erased.
media_connection_list session_system::combine_local_update_streams()
{
    const bool remote_change = get_media_update_type() == update_remote_change;
    media_connection_list list;
    auto& entries = new_media.entries;
    for (auto it = entries.begin(); it != entries.end();) {
        // A medium that the peer's offer drops leaves the call.
        if (remote_change && !line_of(update->info.media, map_media_type((*it)->type))) {
            it = entries.erase(it);
            continue;
        }
        // A medium without a stream gets no line but stays in new_media.
        if (const stream_ptr stream = find_stream(*it)) {
            media_connection_info line = stream->get_local_connection_info();
            line.mode = map_media_mode((*it)->mode);
            line.bandwidth = call_settings().get_bandwidth();
            list.add(line);
        }
        ++it;
    }
    return list;
}

// Carries the flag, devices and channel in force over to the matching entries of the caller's
// list, so that media kept through an update keep them. Entries new to the call are left as they
// are.
void session_system::combine_media_list(media_info_list& media) const
{
    for (const media_info_ptr& entry : media.entries) {
        const auto found = current_media.find_media(entry);
        if (found == current_media.entries.end())
            continue;
        entry->flag = (*found)->flag;
        if (auto* audio = dynamic_cast<audio_media_info*>(entry.get())) {
            // The reference cast throws std::bad_cast if the entry found is not audio, so the
            // match must be of the same kind.
            const auto& in_force = dynamic_cast<const audio_media_info&>(**found);
            audio->capture = in_force.capture;
            audio->render = in_force.render;
            audio->channel = in_force.channel;
        } else if (auto* video = dynamic_cast<video_media_info*>(entry.get())) {
            const auto& in_force = dynamic_cast<const video_media_info&>(**found);
            video->capture = in_force.capture;
            video->render = in_force.render;
            video->channel = in_force.channel;
        }
    }
}

media_connection_list session_system::reoffer_lines()
{
    media_connection_list list;
    switch (get_media_update_type()) {
    case update_local_hold:
        list = get_media_connection_list();
        set_modes(list, ST_MEDIA_SENDONLY);
        break;
    case update_local_resume:
        list = get_media_connection_list();
        list.inverse_sendrecv_type();
        break;
    case update_local_change:
        list = combine_local_update_streams();
        list.inverse_sendrecv_type();
        break;
    default: break;
    }
    return list;
}

void session_system::send_session_update()
{
    // The type is checked here because reoffer_lines gives an empty list for the other types, and
    // that would be sent as an offer without lines.
    const int type = get_media_update_type();
    if (type == update_local_hold || type == update_local_resume || type == update_local_change)
        signal_session_update(reoffer_lines());
}

st_session_media_params make_media_params(const media_connection_list& list, std::string& address)
{
    st_session_media_params params{};
    uint16_t port = 0;
    address = list.get_default_ip_port(port);
    // The record only views the caller's string, so address must not change or go away while the
    // record is in use.
    params.media.address = rmp::pod_view(address);
    list.get_list(params.media.media_list);
    return params;
}

void session_system::signal_session_update(const media_connection_list& list)
{
    if (!signalling)
        return;
    std::string address;
    st_session_media_params params = make_media_params(list, address);
    // Only a local update's custom data goes out; without this test the headers received from the
    // peer would be sent back to it.
    if (update && update->info.local)
        update->info.params.get(params.custom);
    st_session_update_media(signalling->session(), &params);
}

media_connection_list session_system::answer_lines()
{
    media_connection_list list;
    switch (get_media_update_type()) {
    case update_remote_hold:
        // Our own peers are answered that nothing flows; anyone else as its lines ask.
        list = get_media_connection_list();
        // A line whose type is missing from the offer makes line_of give null, which held_answer
        // turns into inactive.
        for (const auto& line : list.entries)
            line->mode = update->standard_offer ? held_answer(line_of(update->info.media, line->media_type), held_locally)
                                                : ST_MEDIA_INACTIVE;
        break;
    case update_remote_resume:
        list = get_media_connection_list();
        // A standard client resumed while this end holds is told so again, as our hold offered.
        if (update->standard_offer && held_locally)
            set_modes(list, ST_MEDIA_SENDONLY);
        break;
    case update_remote_change:
        list = combine_local_update_streams();
        list.inverse_sendrecv_type();
        break;
    default: break;
    }
    return list;
}

void session_system::send_accept_update()
{
    const int type = get_media_update_type();
    if (type == update_remote_hold || type == update_remote_resume || type == update_remote_change)
        ack_update_request(answer_lines());
}

// Unlike the re-offer, the answer carries no custom data of the update.
void session_system::ack_update_request(const media_connection_list& list)
{
    if (!signalling)
        return;
    std::string address;
    const st_session_media_params params = make_media_params(list, address);
    st_session_accept_update(signalling->session(), &params);
}

// Only signals the refusal; the update block stays until end_update.
void session_system::send_reject_update(st_session_reject_cause cause)
{
    if (signalling)
        st_session_reject_update(signalling->session(), cause);
}

} // namespace prlsdk
