// The SDK's configuration record: the names of the system sounds, the values the host gives at
// creation and the preferences of one section, with the questions other parts ask of them
// (which codecs are on and under which id, where the sounds lie, how long to wait before the
// next sign-in). A plain value: copies share nothing.
#pragma once

#include <cstdint>
#include <string>

#include "orvcl/sys/settings.h"
#include "prlsdk/prlsdk/codec_list.h"
#include "prlsdk/prlsdk/prlsdk_records.h"

namespace prlsdk {

struct system_sounds {
    std::string connecting_file = "connecting.wav";
    std::string ringflash_file = "flash.wav";
    std::string hold_file = "hold.wav";
    std::string resume_file = "resume.wav";
    std::string busy_file = "busy.wav";
    std::string disconnect_file = "disconnect.wav";
    std::string ringback_file = "ringback.wav";
    std::string error_file = "error.wav";
    std::string beep_file = "beep.wav";
    std::string vm_greeting_file = "vm_greeting.wav";
    std::string dtmf_file = "dtmf.wav";
    std::string ringtone_file = "default_ring.wav";
    std::string ringtone_rttl_file = "default_ring.rtl";
    std::string custom_ringtone; // a full path; wins over ringtone_file
};

// The host's proxy: kind 0 none, 1 and 2 SOCKS, 3 HTTP with a CONNECT tunnel. The password is
// never logged.
struct proxy_info {
    uint32_t kind = 0;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
};

// The built-in servers: names that reach nothing until the preferences name real ones.
inline constexpr const char* s_default_sip_domain = "sip.callservice.invalid";
inline constexpr const char* s_default_sip_domain_proxy = "sip-proxy.callservice.invalid";
inline constexpr const char* s_default_stun_server = "stun.callservice.invalid";
inline constexpr const char* s_default_relay_server = "relay.callservice.invalid";
inline constexpr const char* s_default_bw_server = "bw.callservice.invalid";

// The fields that init_settings gives their defaults.
struct settings_values {
    bool disable_audio_mixer_setup = false;
    codec_list disabled_audio_codecs{ST_MEDIA_TYPE_AUDIO};
    int video_engine_type = 0;
    codec_list disabled_video_codecs{ST_MEDIA_TYPE_VIDEO};
    int audio_tcp_ptime = 0;
    int audio_udp_ptime = 0;
    int audio_tcp_maxptime = 0;
    int audio_udp_maxptime = 0;
    bool pstn_enabled = true;
    std::string sip_domain = s_default_sip_domain;
    std::string sip_domain_proxy = s_default_sip_domain_proxy;
    int max_sessions = 10;
    bool use_tcp_signaling = true;
    bool detailed_signaling_log = true;
    int session_min_timer = 90;
    int session_timer = 3600;
    bool use_log_file = false;
    int relogin_base = 60000;
    double relogin_factor = 1.5;
    int relogin_cap = 600000;
    int shutdown_timeout = 1000;
    int verify_login_timeout = 60000;
    int audio_input_timeout = 8000;
    int vad_timeout = 8000;
    std::string stun_server = s_default_stun_server;
    uint16_t stun_port = 3478;
    std::string relay_server = s_default_relay_server;
    uint16_t relay_port = 443;
    bool force_relay = false;
    std::string bw_server = s_default_bw_server;
    uint16_t bw_port = 443;
    int bw_upload = 268435455;
    int bw_download = 268435455;
    int p2p_discovery_timeout = 10000;
    int p2p_connect_timeout = 10000;
    bool vad_enabled = true;
    unsigned vad_mode = 1;
    uint8_t vad_extra = 0;
    bool echo_cancellation = true;
    uint8_t echo_mode = 0;
    bool noise_suppression = true;
    unsigned noise_suppression_level = 0;
    int audio_level_freq = 150;
};

class settings : public system_sounds, public settings_values {
public:
    // The defaults; no preference is read.
    settings();
    // The defaults, then the preferences of the section; a failure while loading keeps what was
    // loaded so far.
    settings(prlsdk_connection_type type, const char* section);

    void init_settings();

    int get_bw_upload() const { return bw_upload; }
    int get_bw_download() const { return bw_download; }
    int get_bandwidth() const { return get_bw_upload(); }
    std::string get_connection_string() const;
    std::string get_disconnect_file() const { return sound_path(disconnect_file); }
    std::string get_ringflash_file() const { return sound_path(ringflash_file); }
    std::string get_ringtone_rttl_file() const { return sound_path(ringtone_rttl_file); }
    std::string get_ringback_file() const { return sound_path(ringback_file); }
    std::string get_ringtone_file() const;
    // Where candidates are gathered: "CsStunServer" may end in ":port", which then overrides the
    // STUN port; the NAT detection reads the whole text.
    std::string get_stun_host() const;
    uint16_t get_stun_port() const;
    // Milliseconds before sign-in attempt `attempt`: 10 for the first, then a random share of a
    // growing delay (capped) plus 500.
    uint32_t get_relogin_timeout(unsigned attempt) const;
    static int get_audio_codec_id(const std::string& name, int clock_rate);
    static int get_video_codec_id(const std::string& name);
    bool is_audio_codec_enabled(const std::string& name, int payload_type, int clock_rate) const;
    bool is_video_codec_enabled(const std::string& name, int payload_type) const;

    int32_t connection_type = PRLSDK_CONNECTION_LAN; // a prlsdk_connection_type as the host gave it
    std::string cache_folder;
    std::string sounds_folder;
    std::string work_folder;
    std::string app_id;
    std::string client_text;
    proxy_info proxy;

private:
    std::string sound_path(const std::string& file) const { return sounds_folder + "/" + file; }
};

// Reads the section's keys into the record, in the order of the key table.
void load_settings(settings& record, const char* section);
// The key's text without blanks (space, tab, CR, LF) at either end; the default when that is
// empty or the key is absent.
std::string get_string(const orvcl::sys::settings& store, const char* key, const std::string& default_value);

} // namespace prlsdk
