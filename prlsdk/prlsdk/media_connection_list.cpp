/*
 * Converts media descriptions between the signalling layer's records, shared entry objects and the
 * public media list, and maps kinds and directions between the layers' enums. Incoming records
 * become entries through set; get_list and get_prlsdk_list turn the entries back into plain
 * records kept in mutable members, so the caller receives pointers into the list object. Entries
 * are shared pointers, and copied lists hold the same ones, so editing an entry through one list
 * shows in the others.
 */
#include "prlsdk/prlsdk/media_connection_list.h"

#include <algorithm>
#include <cstring>

#include "orvcl/pod.h"

namespace prlsdk {

tag_st_media_type map_media_type(prlsdk_media_type type)
{
    switch (type) {
    case PRLSDK_MEDIA_TYPE_AUDIO: return ST_MEDIA_TYPE_AUDIO;
    case PRLSDK_MEDIA_TYPE_VIDEO: return ST_MEDIA_TYPE_VIDEO;
    case PRLSDK_MEDIA_TYPE_CUSTOM: return ST_MEDIA_TYPE_CUSTOM;
    default: return ST_MEDIA_TYPE_UNKNOWN;
    }
}

prlsdk_media_type map_media_type(tag_st_media_type type)
{
    switch (type) {
    case ST_MEDIA_TYPE_AUDIO: return PRLSDK_MEDIA_TYPE_AUDIO;
    case ST_MEDIA_TYPE_VIDEO: return PRLSDK_MEDIA_TYPE_VIDEO;
    case ST_MEDIA_TYPE_CUSTOM: return PRLSDK_MEDIA_TYPE_CUSTOM;
    default: return PRLSDK_MEDIA_TYPE_NONE;
    }
}

prlsdk_media_mode map_media_mode(tag_st_media_sendrecv_type mode)
{
    switch (mode) {
    case ST_MEDIA_SENDONLY: return PRLSDK_MEDIA_MODE_SENDONLY;
    case ST_MEDIA_RECVONLY: return PRLSDK_MEDIA_MODE_RECVONLY;
    case ST_MEDIA_SENDRECV: return PRLSDK_MEDIA_MODE_SENDRECV;
    case ST_MEDIA_INACTIVE: return PRLSDK_MEDIA_MODE_INACTIVE;
    default: return PRLSDK_MEDIA_MODE_NONE;
    }
}

tag_st_media_sendrecv_type map_media_mode(prlsdk_media_mode mode)
{
    switch (mode) {
    case PRLSDK_MEDIA_MODE_SENDONLY: return ST_MEDIA_SENDONLY;
    case PRLSDK_MEDIA_MODE_SENDRECV: return ST_MEDIA_SENDRECV;
    case PRLSDK_MEDIA_MODE_RECVONLY: return ST_MEDIA_RECVONLY;
    default: return ST_MEDIA_SENDRECV_UNDEFINED;
    }
}

// Anything but the three active modes becomes inactive, so a local description built from a
// network mode carries a definite direction.
tag_st_media_sendrecv_type map_media_mode(rm_network_conn_mode mode)
{
    switch (mode) {
    case rm_network_conn_send_only: return ST_MEDIA_SENDONLY;
    case rm_network_conn_receive_only: return ST_MEDIA_RECVONLY;
    case rm_network_conn_send_receive: return ST_MEDIA_SENDRECV;
    default: return ST_MEDIA_INACTIVE;
    }
}

void media_connection_info::inverse_sendrecv_type()
{
    // The else matters: two separate tests would turn send-only into receive-only and straight
    // back.
    if (mode == ST_MEDIA_SENDONLY)
        mode = ST_MEDIA_RECVONLY;
    else if (mode == ST_MEDIA_RECVONLY)
        mode = ST_MEDIA_SENDONLY;
}

media_connection_list& media_connection_list::operator=(const media_connection_list& other)
{
    // Only the pointers are copied. The conversion records stay behind, because pointers handed
    // out earlier by get_list refer to this object's own storage.
    if (this != &other)
        entries = other.entries;
    return *this;
}

void media_connection_list::set(const tag_st_list& records)
{
    records_.clear();
    entries.clear();
    // The clearing comes first, so a null array leaves an empty list and not the previous one.
    if (records.items == nullptr)
        return;
    for (int32_t i = 0; i < records.count; ++i) {
        const auto& r = static_cast<const tag_st_media_info*>(records.items)[i];
        auto entry = std::make_shared<media_connection_info>();
        entry->media_type = r.type;
        entry->codecs.set(r.type, r.codecs, static_cast<unsigned>(r.ptime));
        entry->extensions = orvane_extension_helper(r.attributes);
        entry->mode = r.mode;
        // The address becomes the entry's own string, independent of the signalling record's
        // lifetime.
        entry->address = orvcl::pod::copy(r.address);
        entry->port = static_cast<uint16_t>(r.port);
        entry->bandwidth = r.bandwidth;
        entry->ptime = r.ptime;
        entry->maxptime = r.maxptime;
        entries.push_back(std::move(entry));
    }
}

// Although const, it rewrites records_, so simultaneous calls on one list need outside locking.
void media_connection_list::get_list(tag_st_list& out) const
{
    out = {0, 0, nullptr};
    if (entries.empty())
        return;
    // Sized once before filling, so no reallocation moves the records while they are written.
    records_.assign(entries.size(), tag_st_media_info{});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const media_connection_info& e = *entries[i];
        tag_st_media_info& r = records_[i];
        r.type = e.media_type;
        e.codecs.get_list(r.codecs);
        r.attributes = e.extensions.getList();
        r.mode = e.mode;
        r.address = orvcl::pod::view(e.address);
        r.port = e.port;
        r.bandwidth = e.bandwidth;
        r.ptime = e.ptime;
        r.maxptime = e.maxptime;
    }
    out = {static_cast<int32_t>(records_.size()), static_cast<int32_t>(sizeof(tag_st_media_info)), records_.data()};
}

void media_connection_list::get_prlsdk_list(tag_prlsdk_media_info_list& out) const
{
    std::memset(&out, 0, sizeof out);
    int32_t count = 0;
    // The limit counts entries of every kind, not just custom ones; count can therefore not pass
    // it when it indexes out.custom.
    const std::size_t seen = std::min<std::size_t>(entries.size(), PRLSDK_MAX_CUSTOM_MEDIA);
    for (std::size_t i = 0; i < seen; ++i) {
        const media_connection_info& e = *entries[i];
        if (e.media_type == ST_MEDIA_TYPE_AUDIO) {
            // With several audio entries the last one wins, since they all write the same record;
            // video behaves alike.
            audio_ = {};
            audio_.mode = map_media_mode(e.mode);
            out.audio = &audio_;
        } else if (e.media_type == ST_MEDIA_TYPE_VIDEO) {
            video_ = {};
            video_.mode = map_media_mode(e.mode);
            out.video = &video_;
        } else {
            if (!e.codecs.codecs.empty()) {
                tag_prlsdk_custom_media_info& custom = out.custom[count];
                const media_codec& first = *e.codecs.codecs.front();
                custom.mode = map_media_mode(e.mode);
                custom.name = orvcl::pod::view(first.get_plname());
                custom.value = first.get_pltype();
            }
            // An entry without codecs still takes a slot, left zeroed. Audio, a custom entry
            // without codecs and one with a codec give custom_count 2, with only custom[1] filled.
            ++count;
        }
    }
    out.custom_count = count;
}

// Only the probe's media_type is read. The result is the shared entry itself, or null when no
// entry has that type.
media_connection_info_ptr media_connection_list::find_media_by_type(const media_connection_info& probe) const
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& e) { return e->media_type == probe.media_type; });
    return found == entries.end() ? nullptr : *found;
}

bool media_connection_list::compare_media_types_and_modes(const media_connection_list& other) const
{
    if (entries.size() != other.entries.size())
        return false;
    // Position plays no part: audio then video equals video then audio when each type has the same
    // mode on both sides.
    return std::all_of(other.entries.begin(), other.entries.end(), [&](const auto& theirs) {
        const auto mine = find_media_by_type(*theirs);
        return mine && mine->mode == theirs->mode;
    });
}

// Works on the entries in place, so every list sharing them is reversed too; reversing through two
// such lists restores the original directions.
void media_connection_list::inverse_sendrecv_type()
{
    for (const auto& e : entries)
        e->inverse_sendrecv_type();
}

std::string media_connection_list::get_default_ip_port(uint16_t& port) const
{
    port = 0;
    auto chosen = std::find_if(entries.begin(), entries.end(),
                               [](const auto& e) { return e->media_type == ST_MEDIA_TYPE_AUDIO; });
    // The address is tested only when there is no audio entry; an audio entry with an empty
    // address is still chosen, and its port is returned.
    if (chosen == entries.end())
        chosen = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return !e->address.empty(); });
    if (chosen == entries.end())
        return {};
    port = (*chosen)->port;
    return (*chosen)->address;
}

void media_connection_list::add(const media_connection_info& entry)
{
    entries.push_back(std::make_shared<media_connection_info>(entry));
}

} // namespace prlsdk
