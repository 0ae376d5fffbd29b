// A call's media as signalling offers and answers carry it: one description per medium with its
// codecs, direction, address, port, packet times and the extension blocks of its candidates, and
// the list of them, turned into the signalling layer's media records and back and into the
// public media list. Free functions map media kinds and directions between the SDK's public
// values, the signalling layer's and the media network's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/codec_list.h"
#include "prlsdk/prlsdk/prlsdk_records.h"
#include "prlsdk/rm_network/rm_network_records.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

namespace prlsdk {

tag_st_media_type map_media_type(prlsdk_media_type type);
prlsdk_media_type map_media_type(tag_st_media_type type);
prlsdk_media_mode map_media_mode(tag_st_media_sendrecv_type mode);
tag_st_media_sendrecv_type map_media_mode(prlsdk_media_mode mode);
tag_st_media_sendrecv_type map_media_mode(rm_network_conn_mode mode);

struct media_connection_info {
    // Swaps "sendonly" and "recvonly"; other modes stay.
    void inverse_sendrecv_type();

    tag_st_media_type media_type = ST_MEDIA_TYPE_UNKNOWN;
    codec_list codecs;
    orvane_extension_helper extensions;
    tag_st_media_sendrecv_type mode = ST_MEDIA_SENDRECV_UNDEFINED;
    std::string address;
    uint16_t port = 0;
    int32_t bandwidth = 0;
    int32_t ptime = 0;
    int32_t maxptime = 0;
};

using media_connection_info_ptr = std::shared_ptr<media_connection_info>;

class media_connection_list {
public:
    media_connection_list() = default;
    // A copy shares the entries; the conversion space stays its own.
    media_connection_list(const media_connection_list& other) : entries(other.entries) {}
    media_connection_list& operator=(const media_connection_list& other);

    // Replaces the list by the signalling media records.
    void set(const tag_st_list& records);
    // The entries as signalling records valid until the next get_list or the list's end.
    void get_list(tag_st_list& out) const;
    // The public list; its audio and video records are this list's own.
    void get_prlsdk_list(tag_prlsdk_media_info_list& out) const;
    media_connection_info_ptr find_media_by_type(const media_connection_info& probe) const;
    bool compare_media_types_and_modes(const media_connection_list& other) const;
    void inverse_sendrecv_type();
    // The session-level address and port: the first audio entry's, else the first entry's that
    // has an address; empty and 0 otherwise.
    std::string get_default_ip_port(uint16_t& port) const;
    // Appends a copy of the entry (not shared with the caller).
    void add(const media_connection_info& entry);

    std::vector<media_connection_info_ptr> entries;

private:
    mutable std::vector<tag_st_media_info> records_;
    mutable tag_prlsdk_audio_media_info audio_{};
    mutable tag_prlsdk_video_media_info video_{};
};

} // namespace prlsdk
