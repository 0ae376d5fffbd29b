/*
 * Turns the engine's codec capabilities into the ordered lists a call receives and sends with.
 * get_supported_codecs drops what the SDK does not know or the settings disable, gives each
 * remaining codec its packet size through configure_codec and sorts the result with
 * comp_codec_priority. choose_send_codecs then walks that sorted list, so the order decides which
 * codec leads, keeps the entries with a twin at the peer and derives from the leader whether voice
 * activity detection must go off. Nothing is kept between calls.
 */
#include "prlsdk/prlsdk/audio_codec_choice.h"

#include <algorithm>

#include "orvcl/strings.h"

namespace prlsdk {

namespace {

// choose_send_codecs leaves these two identifiers out without voice activity detection, and they
// can't become the lead codec.
constexpr int32_t comfort_noise_8000 = 13, comfort_noise_16000 = 105;

// A packet size's length in milliseconds; 0 for a rate of 0.
double duration_ms(int32_t size, int32_t rate)
{
    // Multiplying as double keeps a large size from overflowing; the integer cast then drops the
    // fraction, so 330 at 16000 gives 20, not 20.625.
    return rate == 0 ? 0 : double(int64_t(double(size) * 1000 / rate));
}

bool admits(const flux_audio_packet_size& entry, int32_t size)
{
    // Both ends of a range count as admitted; for a single size only low is compared.
    return entry.range ? entry.low <= size && entry.high >= size : entry.low == size;
}

bool is_ranked(const codec_priority_map& priorities, int32_t id) { return priorities.count(id) != 0; }

bool offered(const codec_list& remote, const media_codec_ptr& codec)
{
    // Numbers above 96 are assigned per session, so both sides may use different ones for the same
    // codec and the name has to decide.
    if (codec->get_pltype() <= 96)
        return remote.find_by_pltype(codec->get_pltype()) != remote.codecs.end();
    return remote.find_by_name(codec->get_plname()) != remote.codecs.end();
}

} // namespace

codec_priority_map get_codec_priority_map()
{
    // The position is the rank: 103 gets 0 and comes first, 101 gets 8 and comes last.
    static constexpr int32_t ranked[] = {103, 18, 97, 98, 0, 8, 13, 105, 101};
    codec_priority_map map;
    for (int rank = 0; rank < int(std::size(ranked)); ++rank)
        map[ranked[rank]] = rank;
    return map;
}

int codec_priority_row(int32_t end_point_type, int32_t connection_type)
{
    const bool dial_up = connection_type == PRLSDK_CONNECTION_DIALUP;
    if (end_point_type != 0)
        return dial_up ? 2 : 0;
    return dial_up ? 1 : 3;
}

media_codec_ptr configure_codec(const flux_audio_codec_capability& capability, unsigned maxptime, int32_t id)
{
    // The clamp keeps the loops inside the array whatever count the capability carries.
    const int count = std::clamp(capability.packet_size_count, 0, int(std::size(capability.packet_sizes)));
    const auto* sizes = capability.packet_sizes;
    int32_t size = capability.default_packet_size;
    if (id == 97 && std::any_of(sizes, sizes + count, [](const auto& entry) { return admits(entry, 320); }))
        size = 320;
    // The last listed single size below the limit wins, not the longest. With rate 8000, default
    // 240 (30 ms), maxptime 25 and sizes 80, 160 and 240, the loop takes 80, then 160, and skips
    // 240. If none fits, the default stays.
    if (maxptime != 0 && maxptime < duration_ms(size, capability.rate)) {
        size = capability.default_packet_size;
        for (int i = 0; i < count; ++i) {
            const double length = duration_ms(sizes[i].low, capability.rate);
            if (!sizes[i].range && length > 0 && length < maxptime)
                size = sizes[i].low;
        }
    }
    // A name that fills the whole array has no terminator, so its length is bounded by the array.
    const std::string name(capability.payload_name, strnlen(capability.payload_name, sizeof capability.payload_name));
    auto codec = std::make_shared<audio_codec>(
        flux::audio::codec_info(id, name, capability.rate, capability.frequency, size, capability.channels), id);
    // choose_send_codecs reads the capability's flags later to decide on voice activity detection.
    codec->capability = capability;
    codec->flag = 1;
    return codec;
}

bool comp_codec_priority(const codec_priority_map& priorities, const codec_list& remote, const media_codec_ptr& a,
                         const media_codec_ptr& b)
{
    const bool a_offered = offered(remote, a), b_offered = offered(remote, b);
    // The offer outweighs the rank: an offered 8 (rank 5) precedes a 103 (rank 0) that the peer
    // did not offer.
    if (a_offered != b_offered)
        return a_offered;
    // Two unranked codecs give false both ways and so count as equal, which std::sort needs for a
    // consistent order.
    if (!is_ranked(priorities, a->id))
        return false;
    if (!is_ranked(priorities, b->id))
        return true;
    return priorities.at(a->id) < priorities.at(b->id);
}

std::vector<flux_audio_codec_capability> engine_codec_capabilities()
{
    std::vector<flux_audio_codec_capability> out(std::max(flux_audio_count_codecs(), 0));
    for (size_t i = 0; i < out.size(); ++i)
        flux_audio_get_codec_capability(int(i), &out[i]);
    return out;
}

// Appends to out and then sorts all of it, so a caller wanting a fresh list clears it first.
// Codecs that compare equal may end up in either order.
void get_supported_codecs(codec_list& out, const std::vector<flux_audio_codec_capability>& capabilities,
                          const settings& sdk_settings, const codec_list& remote, unsigned maxptime)
{
    const codec_priority_map priorities = get_codec_priority_map();
    for (const auto& capability : capabilities) {
        const std::string name(capability.payload_name, strnlen(capability.payload_name, sizeof capability.payload_name));
        const int32_t id = settings::get_audio_codec_id(name, capability.frequency);
        if (id != -1 && sdk_settings.is_audio_codec_enabled(name, capability.payload_type, capability.frequency))
            out.codecs.push_back(configure_codec(capability, maxptime, id));
    }
    const codec_list offer = remote;
    std::sort(out.codecs.begin(), out.codecs.end(),
              [&](const media_codec_ptr& a, const media_codec_ptr& b) { return comp_codec_priority(priorities, offer, a, b); });
}

media_codec_ptr find_remote_twin(const codec_list& remote, const audio_codec& local)
{
    if (local.get_pltype() <= 96) {
        const auto found = remote.find_by_pltype(local.get_pltype());
        return found == remote.codecs.end() ? nullptr : *found;
    }
    const std::string name = orvcl::to_upper(local.get_plname());
    // The kind is tested before the cast, which would be invalid for another type. The same name
    // at 8000 and at 16000 is no match.
    for (const auto& codec : remote.codecs)
        if (codec->kind == codec_kind_audio && orvcl::to_upper(codec->get_plname()) == name &&
            static_cast<const audio_codec&>(*codec).info.frequency == local.info.frequency)
            return codec;
    return nullptr;
}

send_codec_choice choose_send_codecs(const codec_list& supported, const codec_list& remote, bool vad_enabled)
{
    send_codec_choice choice;
    std::shared_ptr<audio_codec> lead;
    std::shared_ptr<audio_codec> lead_twin;
    bool comfort_noise = false;
    for (const auto& codec : supported.codecs) {
        const auto local = std::static_pointer_cast<audio_codec>(codec);
        const auto twin = std::dynamic_pointer_cast<audio_codec>(find_remote_twin(remote, *local));
        if (!twin)
            continue;
        const bool is_comfort_noise = local->id == comfort_noise_8000 || local->id == comfort_noise_16000;
        if (is_comfort_noise && !vad_enabled)
            continue;
        // Must follow the twin search, which uses the local number. The codec object is shared, so
        // the supported list sees the peer's number too.
        local->set_pltype(twin->get_pltype());
        choice.codecs.codecs.push_back(local);
        if (is_comfort_noise) {
            comfort_noise = true;
        } else if (!lead) {
            lead = local;
            lead_twin = twin;
        }
    }
    if (!lead || !vad_enabled)
        return choice;
    const uint32_t flags = lead->capability.flags;
    bool own_vad = (flags & FLUX_AUDIO_CODEC_FLAG_OWN_VAD) != 0;
    // A missing parameter counts as yes, so only an explicit no from the peer takes the codec's
    // own detection away.
    if (own_vad && lead->get_pltype() == 18)
        own_vad = get_yes_no_value(lead_twin->fmtp, "annexb", true);
    else if (own_vad && lead->get_pltype() == 4)
        own_vad = get_yes_no_value(lead_twin->fmtp, "annexa", true);
    const bool pairs = comfort_noise && (flags & FLUX_AUDIO_CODEC_FLAG_PAIRS_WITH_CN) != 0;
    // The engine's detection stays if the lead codec detects silence itself or can pair with a
    // comfort noise codec that was chosen.
    choice.vad_off = !own_vad && !pairs;
    return choice;
}

bool get_yes_no_value(const std::string& text, const std::string& key, bool default_value)
{
    std::string token;
    for (int at = 0; (at = orvcl::get_token(token, text, at, " :=")) != -1;) {
        // Only the token is lowered, so the key must be passed in lower case. The first match
        // decides, even if its value is neither yes nor no.
        if (orvcl::to_lower(token) != key)
            continue;
        std::string value;
        if (at >= int(text.size()) || orvcl::get_token(value, text, at, " \r\n\t") == -1)
            return default_value;
        value = orvcl::to_lower(value);
        return value == "no" ? false : value == "yes" ? true : default_value;
    }
    return default_value;
}

} // namespace prlsdk
