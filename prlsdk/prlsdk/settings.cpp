/*
 * Builds the configuration record in two layers: init_settings puts the defaults in place, then
 * load_settings overwrites single fields with what the preference store holds. The read helpers
 * pass a field's present value as the default, so a missing, blank or rejected key leaves the
 * field as it was. Codec keys work the other way round: a key holding 0 appends an entry to a
 * disabled list, and the two enabled checks search those lists. The remaining methods derive
 * answers from the loaded fields without changing them.
 */
#include "prlsdk/prlsdk/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <random>

#include "orvcl/strings.h"

namespace prlsdk {
namespace {

// One key that can put one codec on the disabled list. Two rows may share a key, and each then
// adds its own entry.
struct audio_key {
    const char* key;
    const char* name;
    int payload_type;
    int clock_rate; // 0 matches any rate
};

// In reading order; "UseRTPCodecVAD" switches off comfort noise at both rates.
constexpr audio_key s_audio_keys[] = {
    {"UseRTPCodecSpeexWB", "speex", 100, 16000}, {"UseRTPCodecG711u", "PCMU", 0, 0},
    {"UseRTPCodecG711a", "PCMA", 8, 0},          {"UseRTPCodecSpeexNB", "speex", 97, 8000},
    {"UseRTPCodecG729", "G729", 18, 0},          {"UseRTPCodecILBC", "iLBC", 98, 0},
    {"UseRTPCodecISAC", "ISAC", 103, 0},         {"UseRTPCodecEG711U", "EG711U", 102, 0},
    {"UseRTPCodecEG711A", "EG711A", 104, 0},     {"UseRTPCodecIPCMWB", "IPCMWB", 106, 0},
    {"UseRTPCodecVAD", "CN", 13, 8000},          {"UseRTPCodecVAD", "CN", 105, 16000},
};

struct video_key {
    const char* key;
    const char* name;
    int id;
};

constexpr video_key s_video_keys[] = {
    {"UseRTPVideoCodecVP71", "VP71", 127},     {"UseRTPVideoCodecH263", "H263", 34},
    {"UseRTPVideoCodecH264", "H264", 126},     {"UseRTPVideoCodecI420", "I420", 130},
    {"UseRTPVideoCodecH264Svc", "H264-SVC", 128}, {"UseRTPVideoCodecVIZO", "VIZO", 123},
    {"UseRTPVideoCodecLSVXS", "VIZO-S", 122},
};

// Names here must be in upper case, because get_audio_codec_id raises its argument to upper case
// and then compares exactly.
struct audio_id {
    const char* name;
    int clock_rate; // 0: any
    int id;
};

// SPEEX and CN have a row per rate and none for other rates, so SPEEX at 44100 is unknown while
// PCMU matches at any rate.
constexpr audio_id s_audio_ids[] = {
    {"SPEEX", 16000, 100}, {"SPEEX", 8000, 97}, {"PCMU", 0, 0},      {"PCMA", 0, 8},   {"G729", 0, 18},
    {"ILBC", 0, 98},       {"ISAC", 0, 103},    {"CN", 16000, 105},  {"CN", 8000, 13}, {"TELEPHONE-EVENT", 0, 101},
    {"IPCMWB", 0, 106},    {"EG711U", 0, 102},  {"EG711A", 0, 104},
};

constexpr std::pair<const char*, int> s_video_ids[] = {
    {"VIZO", 123}, {"VIZO-S", 122}, {"VP71", 127}, {"H263", 34}, {"H264", 126}, {"I420", 130}, {"H264-SVC", 128},
};

// A time-out of the media network in milliseconds: a second to two minutes.
constexpr int s_min_network_timeout = 1000;
constexpr int s_max_network_timeout = 120000;
// Zero passes the ptime checks too, so a stored 0 is accepted like any length up to this one.
constexpr int s_max_ptime = 60;

// Reads an integer key; stores it when the check accepts it.
template <class Field, class Check>
void read_int(const orvcl::sys::settings& store, const char* key, Field& field, Check accept)
{
    // The field's present value doubles as the default handed to the store.
    int value = static_cast<int>(field);
    store.GetIntValue(key, value, value);
    // The check sees the full int before the cast narrows it: a port of 70000 is refused here,
    // where a bare cast to uint16_t would have stored 4464.
    if (accept(value))
        field = static_cast<Field>(value);
}

template <class Field>
void read_int(const orvcl::sys::settings& store, const char* key, Field& field)
{
    read_int(store, key, field, [](int) { return true; });
}

void read_bool(const orvcl::sys::settings& store, const char* key, bool& field)
{
    // The store holds integers, so the flag travels as 0 or 1, and any other non-zero number
    // counts as true.
    int value = field ? 1 : 0;
    store.GetIntValue(key, value, value);
    field = value != 0;
}

// A key that switches a codec off when it holds 0.
bool switched_off(const orvcl::sys::settings& store, const char* key)
{
    // The default is 1, so a codec stays on unless its key holds exactly 0.
    int value = 1;
    store.GetIntValue(key, value, 1);
    return value == 0;
}

void read_host(const orvcl::sys::settings& store, const char* key, std::string& field)
{
    field = get_string(store, key, field);
}

auto between(int low, int high)
{
    // The bounds are captured by value because the lambda outlives this call. Both ends are
    // accepted.
    return [low, high](int value) { return value >= low && value <= high; };
}

// One generator for the process, seeded once, so that clients do not retry in step.
double next_random_share()
{
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    // Both ends can be drawn, so the share runs from 0.0 to 1.0 inclusive.
    static std::uniform_int_distribution<uint32_t> draw(0, 2147483647u);
    // Each draw changes the generator's state, so concurrent callers take turns.
    std::lock_guard guard(lock);
    return draw(generator) / 2147483647.0;
}

bool same_name(const std::string& a, const std::string& b) { return orvcl::to_upper(a) == orvcl::to_upper(b); }

} // namespace

settings::settings() { init_settings(); }

settings::settings(prlsdk_connection_type type, const char* section) : connection_type(type)
{
    init_settings();
    try {
        load_settings(*this, section);
    } catch (const std::exception&) {
        // The fields loaded so far keep their values, the others their defaults.
    }
}

// The assignment goes through the base, so it resets the settings_values part alone: sound names,
// folders, proxy and connection type survive, and both disabled lists are replaced by fresh ones.
void settings::init_settings() { static_cast<settings_values&>(*this) = settings_values{}; }

std::string get_string(const orvcl::sys::settings& store, const char* key, const std::string& default_value)
{
    std::string value;
    if (!store.GetStringValue(key, value, nullptr))
        return default_value;
    static constexpr const char* blanks = " \t\r\n";
    const auto first = value.find_first_not_of(blanks);
    // Text made up of blanks counts as no value, so a cleared preference falls back to the
    // default.
    if (first == std::string::npos)
        return default_value;
    // For " a b\r\n" the first kept index is 1 and the last is 3, giving length 3 and the text "a
    // b"; inner blanks stay.
    return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

void load_settings(settings& record, const char* section)
{
    const orvcl::sys::settings store(section);
    read_host(store, "CsUserSipDomain", record.sip_domain);
    read_host(store, "CsUserSipDomainProxy", record.sip_domain_proxy);
    read_int(store, "CsMaxSessions", record.max_sessions);
    read_bool(store, "UseTcpForSipSignaling", record.use_tcp_signaling);
    read_bool(store, "UseDetailedSignalingLog", record.detailed_signaling_log);
    read_int(store, "CsSessionMinTimer", record.session_min_timer);
    read_int(store, "CsSessionTimer", record.session_timer);
    // This flag comes from a store opened with a null section, not from the caller's section.
    read_bool(orvcl::sys::settings(nullptr), "Use LogFile", record.use_log_file);
    read_int(store, "CsReloginTimeCap", record.relogin_cap);
    read_host(store, "CsStunServer", record.stun_server);
    read_host(store, "CsTurnServer", record.relay_server);
    // Port 0 or anything above 65535 is ignored and the port already in the record stays.
    read_int(store, "CsTurnServerPort", record.relay_port, between(1, 65535));
    read_bool(store, "CsForceRelay", record.force_relay);
    read_host(store, "CsBwServer", record.bw_server);
    read_int(store, "CsBwPort", record.bw_port, between(1, 65535));
    read_int(store, "CsP2PDiscoTimeout", record.p2p_discovery_timeout,
             between(s_min_network_timeout, s_max_network_timeout));
    read_int(store, "P2PConnectTimeout", record.p2p_connect_timeout,
             between(s_min_network_timeout, s_max_network_timeout));
    read_bool(store, "DisableAudioMixerSetup", record.disable_audio_mixer_setup);
    // Entries are appended, so loading twice into one record without init_settings between would
    // list the same codec twice.
    for (const audio_key& k : s_audio_keys)
        if (switched_off(store, k.key))
            record.disabled_audio_codecs.codecs.push_back(std::make_shared<audio_codec>(
                flux::audio::codec_info(k.payload_type, k.name, 0, k.clock_rate, 0, 0), k.payload_type));
    read_int(store, "AudioTcpPtime", record.audio_tcp_ptime, between(0, s_max_ptime));
    read_int(store, "AudioUdpPtime", record.audio_udp_ptime, between(0, s_max_ptime));
    read_int(store, "AudioTcpMaxptime", record.audio_tcp_maxptime, between(0, s_max_ptime));
    read_int(store, "AudioUdpMaxptime", record.audio_udp_maxptime, between(0, s_max_ptime));
    read_bool(store, "RtpEnableVAD", record.vad_enabled);
    read_int(store, "RtpVADMode", record.vad_mode, between(0, 1));
    read_bool(store, "RtpEchoCancellation", record.echo_cancellation);
    read_bool(store, "RtpNoiseSuppression", record.noise_suppression);
    read_int(store, "RtpNoiseSuppressionLevel", record.noise_suppression_level, between(0, 1));
    // Zero and negative values are refused, which keeps the field at 1 or more when it started so.
    read_int(store, "AudioLevelFreq", record.audio_level_freq, between(1, std::numeric_limits<int>::max()));
    for (const video_key& k : s_video_keys)
        if (switched_off(store, k.key))
            record.disabled_video_codecs.codecs.push_back(
                std::make_shared<video_codec>(flux::video::codec_info(0, k.name), k.id));
    read_int(store, "VideoEngineType", record.video_engine_type);
    // Bandwidth has a section of its own, whichever section the caller named.
    const orvcl::sys::settings connection("Connection");
    read_int(connection, "Upload", record.bw_upload);
    read_int(connection, "Download", record.bw_download);
}

std::string settings::get_connection_string() const
{
    // The field is a plain integer from the host, so a number outside the enumeration is possible
    // and ends in the default branch.
    switch (connection_type) {
    case PRLSDK_CONNECTION_DIALUP: return "dialup";
    case PRLSDK_CONNECTION_DSL: return "dsl";
    case PRLSDK_CONNECTION_LAN: return "lan";
    default: return "unknown";
    }
}

std::string settings::get_ringtone_file() const
{
    // A custom ringtone is already a full path, so the sounds folder is not put before it.
    return custom_ringtone.empty() ? sound_path(ringtone_file) : custom_ringtone;
}

namespace {

// The port at the end of "host:port", or none.
std::optional<uint16_t> trailing_port(const std::string& server, size_t& colon)
{
    colon = server.rfind(':');
    // Refuses a missing colon, an empty host, an empty port and more than five digits. With
    // "host:65535" the colon is at 4 and the size is 10, so 4 + 6 is not below 10 and it passes.
    // The limit also keeps the sum below from overflowing.
    if (colon == std::string::npos || colon == 0 || colon + 1 == server.size() || colon + 6 < server.size())
        return std::nullopt;
    unsigned long port = 0;
    for (size_t i = colon + 1; i < server.size(); ++i) {
        if (server[i] < '0' || server[i] > '9')
            return std::nullopt;
        port = port * 10 + unsigned(server[i] - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    return uint16_t(port);
}

} // namespace

std::string settings::get_stun_host() const
{
    size_t colon = 0;
    // The condition runs first and sets the colon position that substr uses. When the tail is no
    // valid port, as in "host:0", the whole text is returned.
    return trailing_port(stun_server, colon) ? stun_server.substr(0, colon) : stun_server;
}

uint16_t settings::get_stun_port() const
{
    size_t colon = 0;
    return trailing_port(stun_server, colon).value_or(stun_port);
}

uint32_t settings::get_relogin_timeout(unsigned attempt) const
{
    if (attempt == 0)
        return 10;
    // With the defaults this grows 60000, 90000, 135000 for attempts 1, 2 and 3; attempt 7 would
    // reach 683437.5 and is held at the cap of 600000.
    const double grown = relogin_base * std::pow(relogin_factor, double(attempt - 1));
    // The 500 is added after the cap and the random share, so the default cap allows up to 600500.
    const double delay = std::min<double>(relogin_cap, grown) * next_random_share() + 500;
    // Written as a negation so that a NaN ends here as well as a negative delay, which a negative
    // cap can produce.
    if (!(delay > 0))
        return 0;
    // Converting a double outside the range of uint32_t is undefined, hence the limit before the
    // cast.
    return delay >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(delay);
}

int settings::get_audio_codec_id(const std::string& name, int clock_rate)
{
    const std::string upper = orvcl::to_upper(name);
    // The first row that fits wins: "speex" at 8000 skips the 16000 row and gives 97. No fit gives
    // -1, since 0 is a real id (PCMU).
    for (const audio_id& entry : s_audio_ids)
        if (upper == entry.name && (entry.clock_rate == 0 || entry.clock_rate == clock_rate))
            return entry.id;
    return -1;
}

int settings::get_video_codec_id(const std::string& name)
{
    const std::string upper = orvcl::to_upper(name);
    for (const auto& [known, id] : s_video_ids)
        if (upper == known)
            return id;
    return -1;
}

bool settings::is_audio_codec_enabled(const std::string& name, int payload_type, int clock_rate) const
{
    return std::none_of(disabled_audio_codecs.codecs.begin(), disabled_audio_codecs.codecs.end(), [&](const auto& c) {
        // The downcast is unchecked, so whatever is put on this list must be an audio_codec, as
        // load_settings does.
        const auto& entry = static_cast<const audio_codec&>(*c);
        // Up to 96 an equal number is enough, whatever the name says. Higher numbers are compared
        // by name and rate.
        if (payload_type <= 96 && payload_type == entry.get_pltype())
            return true;
        return (entry.info.frequency == 0 || entry.info.frequency == clock_rate) && same_name(name, entry.get_plname());
    });
}

bool settings::is_video_codec_enabled(const std::string& name, int payload_type) const
{
    return std::none_of(disabled_video_codecs.codecs.begin(), disabled_video_codecs.codecs.end(), [&](const auto& c) {
        // Video entries carry no rate to compare, so a name match in any letter case disables the
        // codec.
        return (payload_type <= 96 && payload_type == c->get_pltype()) || same_name(name, c->get_plname());
    });
}

} // namespace prlsdk
