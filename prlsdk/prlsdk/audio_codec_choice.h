// How a call chooses its audio codecs: the engine's codecs that the settings enable, each with
// its packet size for a maximum packet time, ordered by what the peer offered and then by the
// SDK's ranking; the send codecs as the peer's twins of them; and whether the engine's voice
// activity detection stays on for the lead codec.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/codec_list.h"
#include "prlsdk/prlsdk/settings.h"

namespace prlsdk {

// Codec identifier to rank, lower first. Identifiers without an entry have no rank.
using codec_priority_map = std::map<int32_t, int>;

codec_priority_map get_codec_priority_map();
// The row of the ranking table for the call, as the log names it.
int codec_priority_row(int32_t end_point_type, int32_t connection_type);

// The codec of the engine's capability for the identifier, with its packet size for the maximum
// packet time in milliseconds (0: no limit).
media_codec_ptr configure_codec(const flux_audio_codec_capability& capability, unsigned maxptime, int32_t id);

// True when a comes before b: what the peer offered first, then by rank, the unranked last.
bool comp_codec_priority(const codec_priority_map& priorities, const codec_list& remote, const media_codec_ptr& a,
                         const media_codec_ptr& b);

// Every capability the engine reports, in its order.
std::vector<flux_audio_codec_capability> engine_codec_capabilities();
// The capabilities that the settings enable and the SDK knows, configured and sorted.
void get_supported_codecs(codec_list& out, const std::vector<flux_audio_codec_capability>& capabilities,
                          const settings& sdk_settings, const codec_list& remote, unsigned maxptime);

// The peer's codec matching a local one: by payload type up to 96, else by name and frequency.
media_codec_ptr find_remote_twin(const codec_list& remote, const audio_codec& local);

struct send_codec_choice {
    codec_list codecs{ST_MEDIA_TYPE_AUDIO};
    bool vad_off = false; // the engine's detection is to be switched off
};
// The supported codecs that the peer also has, under its payload types; comfort noise only
// with voice activity detection enabled.
send_codec_choice choose_send_codecs(const codec_list& supported, const codec_list& remote, bool vad_enabled);

// A yes/no parameter of a format-parameter text such as "annexb=no"; the default when absent or
// neither.
bool get_yes_no_value(const std::string& text, const std::string& key, bool default_value);

} // namespace prlsdk
