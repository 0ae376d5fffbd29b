// The SDK's settings record against a preference store in a scratch home: the defaults, every key
// of section "CallService" at valid values, at its bounds and past them, the codec switches, the
// sign-in back-off and the sound paths.
#include "prlsdk/prlsdk/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "orvcl/tests/TestSupport.h"

namespace {

using namespace prlsdk;

// Each test gets a new fixture and with it an empty scratch store, so no key set by one test
// reaches another. The store and the settings under test have to name the same section, or the
// values set here would not be seen.
class SdkSettings : public ::testing::Test {
protected:
    // A failing ASSERT leaves only this helper, not the test that called it, so the test goes on
    // and later checks may fail as well.
    static void set(const char* key, int value) { ASSERT_TRUE(store().SetIntValue(key, value)); }
    static void set(const char* key, const char* value) { ASSERT_TRUE(store().SetStringValue(key, value)); }
    static orvcl::sys::settings store() { return orvcl::sys::settings("CallService"); }
    // Reads the preferences anew on each call, so keys have to be set before it, and a record
    // loaded earlier does not follow later changes.
    static settings loaded() { return settings(PRLSDK_CONNECTION_DSL, "CallService"); }

private:
    orvcl_test::ScratchPreferences home_;
};

TEST_F(SdkSettings, WithoutPreferencesEveryFieldHoldsItsDefault)
{
    // A record built without a store and one loaded from an empty store have to agree in all the
    // fields checked here; the connection type, checked after the loop, is where they differ.
    for (const settings& s : {settings(), loaded()}) {
        EXPECT_EQ(s.connecting_file, "connecting.wav");
        EXPECT_EQ(s.ringtone_rttl_file, "default_ring.rtl");
        EXPECT_EQ(s.custom_ringtone, "");
        EXPECT_TRUE(s.disabled_audio_codecs.codecs.empty());
        EXPECT_TRUE(s.disabled_video_codecs.codecs.empty());
        EXPECT_EQ(s.disabled_audio_codecs.media_type, ST_MEDIA_TYPE_AUDIO);
        EXPECT_EQ(s.disabled_video_codecs.media_type, ST_MEDIA_TYPE_VIDEO);
        EXPECT_EQ(s.sip_domain, s_default_sip_domain);
        EXPECT_EQ(s.stun_server, s_default_stun_server);
        EXPECT_EQ(s.relay_server, s_default_relay_server);
        EXPECT_EQ(s.bw_server, s_default_bw_server);
        EXPECT_EQ(s.max_sessions, 10);
        EXPECT_TRUE(s.use_tcp_signaling && s.detailed_signaling_log && s.pstn_enabled);
        EXPECT_FALSE(s.use_log_file || s.force_relay || s.disable_audio_mixer_setup);
        EXPECT_EQ(s.session_min_timer, 90);
        EXPECT_EQ(s.session_timer, 3600);
        EXPECT_EQ(s.relogin_cap, 600000);
        EXPECT_EQ(s.stun_port, 3478);
        EXPECT_EQ(s.relay_port, 443);
        EXPECT_EQ(s.bw_port, 443);
        // This is 2 to the power of 28, less one.
        EXPECT_EQ(s.bw_upload, 268435455);
        EXPECT_EQ(s.p2p_discovery_timeout, 10000);
        EXPECT_EQ(s.p2p_connect_timeout, 10000);
        EXPECT_EQ(s.vad_mode, 1u);
        EXPECT_EQ(s.audio_level_freq, 150);
        EXPECT_EQ(s.audio_udp_ptime + s.audio_tcp_ptime + s.audio_udp_maxptime + s.audio_tcp_maxptime, 0);
        EXPECT_EQ(s.proxy.kind, 0u);
        // With both lists of disabled codecs empty, a codec counts as enabled.
        EXPECT_TRUE(s.is_audio_codec_enabled("PCMU", 0, 8000));
        EXPECT_TRUE(s.is_video_codec_enabled("H264", 126));
    }
    EXPECT_EQ(settings().connection_type, PRLSDK_CONNECTION_LAN);
    // The connection type comes from the constructor's argument and not from a preference.
    EXPECT_EQ(loaded().connection_type, PRLSDK_CONNECTION_DSL);
}

// Each key at a value that is taken, at its bounds and one past them.
TEST_F(SdkSettings, IntegerKeysAreTakenOnlyInTheirRange)
{
    using field = std::function<long long(const settings&)>;
    // A value out of range gives the default and is not moved to the nearest bound: port 70000
    // becomes 443, not 65535, and a discovery timeout of 999 becomes 10000, not 1000. The port
    // -65535 would pass as 1 if it were cut to 16 bits before the check.
    const struct {
        const char* key;
        int value;
        field read;
        // Wide enough for signed and unsigned fields alike, so one table can hold them all.
        long long expected;
    } cases[] = {
        {"CsMaxSessions", 4, [](const settings& s) { return s.max_sessions; }, 4},
        {"CsSessionMinTimer", 120, [](const settings& s) { return s.session_min_timer; }, 120},
        {"CsSessionTimer", 1800, [](const settings& s) { return s.session_timer; }, 1800},
        {"CsReloginTimeCap", 30000, [](const settings& s) { return s.relogin_cap; }, 30000},
        {"CsTurnServerPort", 3479, [](const settings& s) { return s.relay_port; }, 3479},
        {"CsTurnServerPort", 65535, [](const settings& s) { return s.relay_port; }, 65535},
        {"CsTurnServerPort", 70000, [](const settings& s) { return s.relay_port; }, 443},
        {"CsTurnServerPort", 0, [](const settings& s) { return s.relay_port; }, 443},
        {"CsTurnServerPort", -1, [](const settings& s) { return s.relay_port; }, 443},
        {"CsBwPort", 1, [](const settings& s) { return s.bw_port; }, 1},
        {"CsBwPort", 65536, [](const settings& s) { return s.bw_port; }, 443},
        {"CsBwPort", -65535, [](const settings& s) { return s.bw_port; }, 443},
        {"CsP2PDiscoTimeout", 1000, [](const settings& s) { return s.p2p_discovery_timeout; }, 1000},
        {"CsP2PDiscoTimeout", 120000, [](const settings& s) { return s.p2p_discovery_timeout; }, 120000},
        {"CsP2PDiscoTimeout", 999, [](const settings& s) { return s.p2p_discovery_timeout; }, 10000},
        {"CsP2PDiscoTimeout", 19, [](const settings& s) { return s.p2p_discovery_timeout; }, 10000},
        {"P2PConnectTimeout", 120001, [](const settings& s) { return s.p2p_connect_timeout; }, 10000},
        {"P2PConnectTimeout", 5000, [](const settings& s) { return s.p2p_connect_timeout; }, 5000},
        {"AudioTcpPtime", 60, [](const settings& s) { return s.audio_tcp_ptime; }, 60},
        {"AudioUdpPtime", 61, [](const settings& s) { return s.audio_udp_ptime; }, 0},
        {"AudioUdpPtime", -20, [](const settings& s) { return s.audio_udp_ptime; }, 0},
        {"AudioTcpMaxptime", 0, [](const settings& s) { return s.audio_tcp_maxptime; }, 0},
        {"AudioUdpMaxptime", 40, [](const settings& s) { return s.audio_udp_maxptime; }, 40},
        {"RtpVADMode", 0, [](const settings& s) { return s.vad_mode; }, 0},
        {"RtpVADMode", 2, [](const settings& s) { return s.vad_mode; }, 1},
        {"RtpVADMode", -1, [](const settings& s) { return s.vad_mode; }, 1},
        {"RtpNoiseSuppressionLevel", 1, [](const settings& s) { return s.noise_suppression_level; }, 1},
        {"RtpNoiseSuppressionLevel", 2, [](const settings& s) { return s.noise_suppression_level; }, 0},
        {"AudioLevelFreq", 1, [](const settings& s) { return s.audio_level_freq; }, 1},
        {"AudioLevelFreq", 0, [](const settings& s) { return s.audio_level_freq; }, 150},
        {"AudioLevelFreq", -5, [](const settings& s) { return s.audio_level_freq; }, 150},
        {"VideoEngineType", 2, [](const settings& s) { return s.video_engine_type; }, 2},
        {"Upload", 512, [](const settings& s) { return s.bw_upload; }, 512},
        {"Download", 1024, [](const settings& s) { return s.bw_download; }, 1024},
    };
    for (const auto& c : cases) {
        set(c.key, c.value);
        EXPECT_EQ(c.read(loaded()), c.expected) << c.key << " = " << c.value;
        // Leaves the store empty again, so each row is loaded with its own key alone and cannot
        // lean on the row before.
        ASSERT_TRUE(store().DeleteValue(c.key));
    }
}

TEST_F(SdkSettings, BooleanKeysTakeAnyNonZeroAsTrue)
{
    using flag = bool settings_values::*;
    // Pointers to members let one loop check all the flags. The blank in "Use LogFile" belongs to
    // the key.
    const std::pair<const char*, flag> keys[] = {
        {"UseTcpForSipSignaling", &settings_values::use_tcp_signaling},
        {"UseDetailedSignalingLog", &settings_values::detailed_signaling_log},
        {"Use LogFile", &settings_values::use_log_file},
        {"CsForceRelay", &settings_values::force_relay},
        {"DisableAudioMixerSetup", &settings_values::disable_audio_mixer_setup},
        {"RtpEnableVAD", &settings_values::vad_enabled},
        {"RtpEchoCancellation", &settings_values::echo_cancellation},
        {"RtpNoiseSuppression", &settings_values::noise_suppression},
    };
    for (const auto& [key, member] : keys) {
        // Going through both results makes the check independent of a flag's default, and 7 shows
        // that the value is compared with zero and not with 1.
        for (int value : {0, 1, 7}) {
            set(key, value);
            EXPECT_EQ(loaded().*member, value != 0) << key << " = " << value;
        }
    }
}

TEST_F(SdkSettings, HostNamesLoseSurroundingBlanksAndBlankValuesKeepTheDefault)
{
    set("CsStunServer", " \t stun.example.test \r\n");
    set("CsTurnServer", " \t\r\n ");
    set("CsUserSipDomain", "sip.example.test");
    set("CsUserSipDomainProxy", "");
    set("CsBwServer", "bw host");
    // One load covers all five keys: blanks, tabs and line ends are cut at both ends, a blank
    // inside a name stays, and a text with nothing left counts as not set.
    const settings s = loaded();
    EXPECT_EQ(s.stun_server, "stun.example.test");
    EXPECT_EQ(s.relay_server, s_default_relay_server);
    EXPECT_EQ(s.sip_domain, "sip.example.test");
    EXPECT_EQ(s.sip_domain_proxy, s_default_sip_domain_proxy);
    EXPECT_EQ(s.bw_server, "bw host");
}

// Candidates are gathered at the STUN server's host and, when the setting names one, its port.
TEST_F(SdkSettings, AStunServerWithAPortGathersThere)
{
    // The text is split only when a host stands before the colon and a whole number from 1 to
    // 65535 after it. Otherwise it stays in one piece as the host with port 3478, as for
    // "host:12a", where the digits are followed by a letter.
    const struct {
        const char* value;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"stun.example.test", "stun.example.test", 3478}, {"127.0.0.1:23930", "127.0.0.1", 23930},
        {"stun.example.test:", "stun.example.test:", 3478}, {"stun.example.test:0", "stun.example.test:0", 3478},
        {"host:65536", "host:65536", 3478},                {"host:12a", "host:12a", 3478},
        {":3479", ":3479", 3478},
    };
    for (const auto& c : cases) {
        set("CsStunServer", c.value);
        const settings s = loaded();
        EXPECT_EQ(s.stun_server, c.value) << "the NAT detection reads the whole text";
        EXPECT_EQ(s.get_stun_host(), c.host) << c.value;
        EXPECT_EQ(s.get_stun_port(), c.port) << c.value;
    }
}

TEST_F(SdkSettings, CodecKeysSwitchCodecsOffInKeyOrder)
{
    set("UseRTPCodecVAD", 0);
    set("UseRTPCodecSpeexWB", 0);
    set("UseRTPCodecG711u", 0);
    set("UseRTPCodecILBC", 1);
    set("UseRTPVideoCodecLSVXS", 0);
    set("UseRTPVideoCodecH263", 0);
    const settings s = loaded();
    std::vector<int> audio_ids;
    for (const auto& c : s.disabled_audio_codecs.codecs)
        audio_ids.push_back(c->id);
    // The order is that of the settings' own key table and not of the calls above, where the VAD
    // key came first. That key switches off two entries, 13 and 105, so three keys give four ids;
    // the iLBC key is set to 1 and adds nothing.
    EXPECT_EQ(audio_ids, (std::vector<int>{100, 0, 13, 105}));
    ASSERT_EQ(s.disabled_video_codecs.codecs.size(), 2u);
    // H263 comes first although its key was set last.
    EXPECT_EQ(s.disabled_video_codecs.codecs[0]->get_plname(), "H263");
    EXPECT_EQ(s.disabled_video_codecs.codecs[0]->id, 34);
    EXPECT_EQ(s.disabled_video_codecs.codecs[1]->get_plname(), "VIZO-S");

    // A codec is off when its payload type is on the list, or when its name and clock rate are.
    // "opus" with type 0 is off because 0 is the id of the disabled PCMU, and "pcmu" with type 120
    // is off by its name. Speex at 8000 stays on, as only its 16000 variant is listed. Upper and
    // lower case make no difference.
    const struct {
        const char* name;
        int payload_type;
        int clock_rate;
        bool enabled;
    } audio[] = {
        {"CN", 13, 8000, false},   {"cn", 105, 16000, false},  {"CN", 120, 16000, false},
        {"speex", 97, 8000, true}, {"SPEEX", 100, 16000, false}, {"speex", 110, 16000, false},
        {"opus", 0, 48000, false}, {"pcmu", 120, 8000, false},  {"PCMA", 8, 8000, true},
        {"iLBC", 98, 8000, true},
    };
    for (const auto& c : audio)
        EXPECT_EQ(s.is_audio_codec_enabled(c.name, c.payload_type, c.clock_rate), c.enabled)
            << c.name << "/" << c.payload_type << "/" << c.clock_rate;
    // Neither payload type is the codec's own id, 34 or 122, so the name alone has to match.
    EXPECT_FALSE(s.is_video_codec_enabled("h263", 120));
    EXPECT_FALSE(s.is_video_codec_enabled("vizo-s", 122));
    EXPECT_TRUE(s.is_video_codec_enabled("H264", 126));
}

TEST_F(SdkSettings, CodecIdsByNameAndRate)
{
    // The rate picks between entries of one name: speex is 97 at 8000 and 100 at 16000, and a rate
    // without an entry, such as 32000, gives -1. PCMA is found with rate 0 too, so 0 does not rule
    // an entry out. An unknown name gives -1.
    const struct {
        const char* name;
        int rate;
        int id;
    } audio[] = {
        {"speex", 16000, 100}, {"Speex", 8000, 97},  {"speex", 32000, -1}, {"pcmu", 8000, 0},
        {"PCMA", 0, 8},        {"g729", 8000, 18},   {"ilbc", 8000, 98},   {"isac", 16000, 103},
        {"cn", 16000, 105},    {"CN", 8000, 13},     {"CN", 32000, -1},    {"telephone-event", 8000, 101},
        {"ipcmwb", 16000, 106}, {"eg711u", 8000, 102}, {"EG711A", 8000, 104}, {"opus", 48000, -1},
    };
    for (const auto& c : audio)
        EXPECT_EQ(settings::get_audio_codec_id(c.name, c.rate), c.id) << c.name << "/" << c.rate;
    // Video codecs are found by name alone, again without regard to case, and -1 means that there
    // is none.
    const std::pair<const char*, int> video[] = {{"vizo", 123}, {"VIZO-S", 122}, {"vp71", 127}, {"h263", 34},
                                                 {"H264", 126}, {"i420", 130},   {"h264-svc", 128}, {"vp8", -1}};
    for (const auto& [name, id] : video)
        EXPECT_EQ(settings::get_video_codec_id(name), id) << name;
}

TEST_F(SdkSettings, ReloginDelayGrowsWithinItsBounds)
{
    settings s;
    // The first sign-in attempt has a short fixed delay with no random share, so one check is
    // enough.
    EXPECT_EQ(s.get_relogin_timeout(0), 10u);
    uint32_t longest_first = 0, longest_late = 0;
    for (int draw = 0; draw < 10000; ++draw) {
        const uint32_t first = s.get_relogin_timeout(1);
        // Runs through the attempts 1 to 40, each 250 times, so that the growth of the delay is
        // also tried far beyond the point where the cap takes hold.
        const uint32_t late = s.get_relogin_timeout(1 + draw % 40);
        // ASSERT ends the test at the first draw out of bounds, where EXPECT could report
        // thousands.
        ASSERT_GE(first, 500u);
        ASSERT_LE(first, 60500u);
        ASSERT_GE(late, 500u);
        // The longest delay is the cap of 600000 plus 500. The smaller cap set below follows the
        // same sum: 1000 plus 500 gives 1500.
        ASSERT_LE(late, 600500u);
        longest_first = std::max(longest_first, first);
        longest_late = std::max(longest_late, late);
    }
    EXPECT_GT(longest_first, 50000u); // the random share covers its range
    // Without this lower limit a delay that never grew past the first attempt's range would pass
    // the bounds above.
    EXPECT_GT(longest_late, 500000u);
    s.relogin_cap = 1000;
    EXPECT_LE(s.get_relogin_timeout(7), 1500u);
}

TEST_F(SdkSettings, SoundPathsAndConnectionNames)
{
    settings s;
    // Folder and file are joined with a slash even before a folder is set, hence the leading one.
    EXPECT_EQ(s.get_disconnect_file(), "/disconnect.wav");
    s.sounds_folder = "/usr/share/sounds";
    EXPECT_EQ(s.get_ringback_file(), "/usr/share/sounds/ringback.wav");
    EXPECT_EQ(s.get_ringflash_file(), "/usr/share/sounds/flash.wav");
    EXPECT_EQ(s.get_ringtone_rttl_file(), "/usr/share/sounds/default_ring.rtl");
    EXPECT_EQ(s.get_ringtone_file(), "/usr/share/sounds/default_ring.wav");
    // A custom ringtone replaces the whole path: it is used as it stands, without the sounds
    // folder in front.
    s.custom_ringtone = "/home/u/ring.mp3";
    EXPECT_EQ(s.get_ringtone_file(), "/home/u/ring.mp3");
    // Types 1 to 3 have names; the values just outside on both sides, 0 and 4, have to give
    // "unknown".
    const std::pair<int, const char*> names[] = {{1, "dialup"}, {2, "dsl"}, {3, "lan"}, {0, "unknown"}, {4, "unknown"}};
    for (const auto& [type, name] : names) {
        s.connection_type = type;
        EXPECT_EQ(s.get_connection_string(), name);
    }
}

} // namespace
