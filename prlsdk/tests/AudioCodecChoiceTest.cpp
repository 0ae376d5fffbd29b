// The audio codec choice: the engine's codecs in the SDK's order, packet sizes under a maximum
// packet time, the send codecs against a peer's offer, the voice-activity rule for the lead
// codec, and the yes/no reading of format parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/audio_codec_choice.h"

namespace {

using namespace prlsdk;

// Builds one engine capability from zeroed memory; fields without a parameter stay zero. The
// frequency also serves as the rate.
flux_audio_codec_capability capability(const char* name, int32_t payload_type, int32_t frequency, int32_t default_size,
                                       std::vector<flux_audio_packet_size> sizes = {}, uint32_t flags = 0)
{
    flux_audio_codec_capability c{};
    // Copying at most one byte less than the array leaves the zero from the initialisation in
    // place as terminator, even for a name that is too long.
    std::strncpy(c.payload_name, name, sizeof c.payload_name - 1);
    c.payload_type = payload_type;
    c.frequency = c.rate = frequency;
    c.default_packet_size = default_size;
    c.channels = 1;
    c.flags = flags;
    c.packet_size_count = int32_t(sizes.size());
    // The copy checks no bounds, so a row must not list more sizes than packet_sizes holds; the
    // longest here has four.
    std::copy(sizes.begin(), sizes.end(), c.packet_sizes);
    return c;
}

// A peer's offer: name, payload type, frequency and format parameters.
struct offer {
    const char* name;
    int32_t payload_type;
    int32_t frequency;
    // A row may leave the parameters out, which stands for a peer that sent none.
    const char* fmtp = "";
};
codec_list remote_list(const std::vector<offer>& offers)
{
    codec_list list(ST_MEDIA_TYPE_AUDIO);
    for (const auto& o : offers) {
        // The last two arguments are the same for every offer, so rows differ only in name,
        // payload type, frequency and parameters.
        auto codec = std::make_shared<audio_codec>(flux::audio::codec_info(o.payload_type, o.name, o.frequency, o.frequency, 160, 1));
        codec->fmtp = o.fmtp;
        list.codecs.push_back(codec);
    }
    return list;
}

// Writes each codec as name/frequency:payload type, so that one comparison checks order, choice
// and numbering together. The cast is unchecked: the list must hold audio codecs only.
std::vector<std::string> described(const codec_list& list)
{
    std::vector<std::string> out;
    for (const auto& c : list.codecs) {
        const auto& a = static_cast<const audio_codec&>(*c);
        out.push_back(a.get_plname() + "/" + std::to_string(a.info.frequency) + ":" + std::to_string(a.get_pltype()));
    }
    return out;
}

// The engine's codecs as the SDK knows them, and one it does not (G.722 has no identifier).
const std::vector<flux_audio_codec_capability> table{
    capability("PCMU", 0, 8000, 160),
    capability("G722", 9, 8000, 160),
    capability("EG711U", 102, 8000, 160),
    capability("speex", 98, 16000, 320),
    capability("PCMA", 8, 8000, 160),
    capability("speex", 97, 8000, 160, {{1, 160, 480}}),
    capability("ISAC", 103, 16000, 480),
    capability("CN", 13, 8000, 160),
    capability("telephone-event", 101, 8000, 160),
};

} // namespace

TEST(AudioCodecChoice, ThisEnginesCodecsComeInTheSdksOrder)
{
    const settings defaults;
    codec_list list(ST_MEDIA_TYPE_AUDIO);
    // With an empty remote list nothing counts as offered, and the order comes from the ranking
    // alone.
    get_supported_codecs(list, engine_codec_capabilities(), defaults, codec_list(ST_MEDIA_TYPE_AUDIO), 0);
    EXPECT_EQ(described(list), (std::vector<std::string>{"speex/8000:97", "PCMU/8000:0", "PCMA/8000:8", "CN/8000:13", "CN/16000:105",
                                                         "telephone-event/8000:101", "speex/16000:100"}));
}

TEST(AudioCodecChoice, TheOfferLeadsThenTheRanksWithUnrankedCodecsLast)
{
    const settings defaults;
    // The offer splits the list in two, and each part keeps the order of the first case: PCMA is
    // offered first yet still follows speex/8000. Names match whatever their case, and the peer's
    // 120 is not taken over at this stage. The table's speex/16000 has payload type 98 but comes
    // out as 100, the SDK's identifier; G722, having none, is missing from both results.
    const std::pair<std::vector<offer>, std::vector<std::string>> cases[] = {
        {{}, {"ISAC/16000:103", "speex/8000:97", "PCMU/8000:0", "PCMA/8000:8", "CN/8000:13", "telephone-event/8000:101", "EG711U/8000:102",
              "speex/16000:100"}},
        // A dynamic codec is found by name alone: both speex codecs count as offered.
        {{{"PCMA", 8, 8000}, {"SPEEX", 120, 16000}},
         {"speex/8000:97", "PCMA/8000:8", "speex/16000:100", "ISAC/16000:103", "PCMU/8000:0", "CN/8000:13", "telephone-event/8000:101",
          "EG711U/8000:102"}},
    };
    for (const auto& [offers, order] : cases) {
        codec_list list(ST_MEDIA_TYPE_AUDIO);
        get_supported_codecs(list, table, defaults, remote_list(offers), 0);
        EXPECT_EQ(described(list), order);
    }
}

TEST(AudioCodecChoice, PacketSizesFollowThePreferenceAndTheMaximumPacketTime)
{
    struct Case {
        flux_audio_codec_capability capability;
        int32_t id;
        // In milliseconds; 0 sets no limit, as the first row shows by keeping a 40 ms packet.
        unsigned maxptime;
        int32_t size;
    };
    // Sizes are in samples: 320 at 8000 Hz last 40 ms. A leading 1 marks a range, 0 a single size.
    // Speex prefers 320, taken when a range covers it or a single size equals it; in the third row
    // neither does, so the default 160 stays. Under a maximum of 30 ms, 80 and 160 last 10 and 20
    // ms, while 240 lasts exactly 30 and is not below it, so 160 wins. PCMU's 20 ms already fits
    // into 60 and is left alone.
    const Case cases[] = {
        {capability("speex", 97, 8000, 160, {{1, 160, 480}}), 97, 0, 320},
        {capability("speex", 97, 8000, 160, {{0, 320, 0}}), 97, 0, 320},
        {capability("speex", 97, 8000, 160, {{0, 160, 0}, {1, 400, 480}}), 97, 0, 160},
        {capability("PCMU", 0, 8000, 160, {{1, 80, 480}}), 0, 0, 160},
        // 40 ms is longer than 30: the last single size below 30 ms wins, ranges are skipped.
        {capability("speex", 97, 8000, 160, {{1, 160, 480}, {0, 80, 0}, {0, 160, 0}, {0, 240, 0}}), 97, 30, 160},
        {capability("speex", 97, 8000, 240, {{0, 320, 0}, {0, 80, 0}, {0, 400, 0}}), 97, 30, 80},
        {capability("PCMU", 0, 8000, 160, {{0, 80, 0}}), 0, 60, 160},
        {capability("odd", 0, 0, 160, {{0, 80, 0}}), 0, 10, 160}, // a rate of 0: every size lasts 0 ms
    };
    for (const auto& c : cases) {
        const auto codec = std::static_pointer_cast<audio_codec>(configure_codec(c.capability, c.maxptime, c.id));
        EXPECT_EQ(codec->info.packet_size, c.size) << c.capability.payload_name << " max " << c.maxptime;
        EXPECT_EQ(codec->get_pltype(), c.id);
        EXPECT_EQ(codec->flag, 1);
    }
}

TEST(AudioCodecChoice, SendCodecsTakeThePeersPayloadTypesAndDecideVoiceActivity)
{
    const uint32_t own_vad = FLUX_AUDIO_CODEC_FLAG_OWN_VAD, pairs = FLUX_AUDIO_CODEC_FLAG_PAIRS_WITH_CN;
    struct Case {
        const char* what;
        std::vector<flux_audio_codec_capability> local;
        std::vector<offer> remote;
        bool vad;
        std::vector<std::string> sent;
        bool vad_off;
    };
    // Sent codecs keep the local order and name but take the peer's payload type: speex goes out
    // first as 110 though PCMU leads the offer, and ILBC keeps its capitals. The lead codec
    // decides vad_off. PCMU pairing with a shared CN leaves it false; with VAD off CN is dropped
    // instead. A codec with its own VAD turns it off only on a readable "no", so a missing annexb
    // counts as yes.
    const Case cases[] = {
        {"dynamic speex and static PCMU", {capability("speex", 97, 8000, 160), capability("PCMU", 0, 8000, 160)},
         {{"PCMU", 0, 8000}, {"speex", 110, 8000}}, true, {"speex/8000:110", "PCMU/8000:0"}, true},
        {"no twin", {capability("PCMA", 8, 8000, 160)}, {{"PCMU", 0, 8000}}, true, {}, false},
        {"CN with VAD on", {capability("PCMU", 0, 8000, 160, {}, pairs), capability("CN", 13, 8000, 160)},
         {{"PCMU", 0, 8000}, {"CN", 13, 8000}}, true, {"PCMU/8000:0", "CN/8000:13"}, false},
        {"CN with VAD off", {capability("PCMU", 0, 8000, 160, {}, pairs), capability("CN", 13, 8000, 160)},
         {{"PCMU", 0, 8000}, {"CN", 13, 8000}}, false, {"PCMU/8000:0"}, false},
        {"annexb=no", {capability("G729", 18, 8000, 80, {}, own_vad)}, {{"G729", 18, 8000, "annexb=no"}}, true, {"G729/8000:18"}, true},
        {"annexb=yes", {capability("G729", 18, 8000, 80, {}, own_vad)}, {{"G729", 18, 8000, "annexb=yes"}}, true, {"G729/8000:18"}, false},
        {"annexb absent", {capability("G729", 18, 8000, 80, {}, own_vad)}, {{"G729", 18, 8000}}, true, {"G729/8000:18"}, false},
        {"annexb = no", {capability("G729", 18, 8000, 80, {}, own_vad)}, {{"G729", 18, 8000, "annexb = no"}}, true, {"G729/8000:18"}, false},
        {"annexa=no", {capability("G723", 4, 8000, 240, {}, own_vad)}, {{"G723", 4, 8000, "annexa=no"}}, true, {"G723/8000:4"}, true},
        {"own VAD elsewhere", {capability("ILBC", 98, 8000, 240, {}, own_vad)}, {{"iLBC", 111, 8000}}, true, {"ILBC/8000:111"}, false},
    };
    for (const auto& c : cases) {
        codec_list supported(ST_MEDIA_TYPE_AUDIO);
        // The supported list is filled directly, without get_supported_codecs, so its order is the
        // row's own and no ranking interferes.
        for (const auto& cap : c.local)
            supported.codecs.push_back(configure_codec(cap, 0, cap.payload_type));
        const auto choice = choose_send_codecs(supported, remote_list(c.remote), c.vad);
        EXPECT_EQ(described(choice.codecs), c.sent) << c.what;
        EXPECT_EQ(choice.vad_off, c.vad_off) << c.what;
    }
}

TEST(AudioCodecChoice, YesNoValuesOfFormatParameters)
{
    // Text, default, expected result. Where a value is read, the default is its opposite, so
    // falling back cannot pass for reading. The other rows must return the default: spaces around
    // the sign, an unknown word, no value, an empty text, or a name that is only the tail of a
    // longer one. The "annexb = no" row is why the same text leaves voice activity on in the send
    // codec test.
    const std::tuple<const char*, bool, bool> cases[] = {
        {"annexb=no", true, false},   {"annexb=yes", false, true}, {"ANNEXB=NO", true, false},
        {"annexb = no", true, true},  {"annexb:no", true, false},  {"mode=30 annexb=no\r\n", true, false},
        {"annexb=maybe", false, false}, {"annexb", true, true},     {"", false, false},
        {"xannexb=no", true, true},
    };
    for (const auto& [text, default_value, result] : cases)
        EXPECT_EQ(get_yes_no_value(text, "annexb", default_value), result) << text;
}

// The four combinations give four different rows, and the two arguments do not act independently:
// dial-up has the higher row when the first argument is 1 and the lower one when it is 0.
TEST(AudioCodecChoice, RankingRowsByEndPointAndConnection)
{
    EXPECT_EQ(codec_priority_row(1, PRLSDK_CONNECTION_DIALUP), 2);
    EXPECT_EQ(codec_priority_row(1, PRLSDK_CONNECTION_LAN), 0);
    EXPECT_EQ(codec_priority_row(0, PRLSDK_CONNECTION_DIALUP), 1);
    EXPECT_EQ(codec_priority_row(0, PRLSDK_CONNECTION_LAN), 3);
}
