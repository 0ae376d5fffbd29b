#include "flux/video/deza_video_util.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "flux/video/log.h"
#include "orvcl/sys/settings.h"
#include "orvcl/sys/system_info.h"
#include "orvlog/orvlog.h"

namespace flux_video::util {

const resolution g_resolutions[14] = {
    {"SQCIF", 128, 96},   {"QQVGA", 160, 120},   {"QCIF", 176, 144},    {"QVGA", 320, 240},   {"CIF", 352, 288},
    {"VGA", 640, 480},    {"4CIF", 704, 576},    {"Wide VGA", 800, 480}, {"SVGA", 800, 600},   {"HD", 960, 720},
    {"WIDE HD", 1280, 720}, {"XGA", 1024, 768}, {"FULL HD", 1440, 1080}, {"W FULL HD", 1920, 1080}};

const char* const g_quality_modes[5] = {"AUTO", "FRAME_RATE", "VIDEO", "TALKING_HEAD", ""};

namespace {

const char* module() { return get_service_name(); }

// Copies a text of at most source_size bytes into a field of target_size bytes: cut to leave
// room for the terminator, the rest of the field zero.
void copy_text(char* target, std::size_t target_size, const char* source, std::size_t source_size)
{
    const std::size_t length = std::min(strnlen(source, source_size), target_size - 1);
    std::memcpy(target, source, length);
    std::memset(target + length, 0, target_size - length);
}

// Copies the parameter block by its size, taken between 0 and 64; the rest of the field is zero.
void copy_parameters(void* target, const void* source, int size)
{
    const auto length = std::size_t(std::clamp(size, 0, 64));
    std::memcpy(target, source, length);
    std::memset(static_cast<char*>(target) + length, 0, 64 - length);
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const resolution* find_resolution(const std::string& name)
{
    for (const auto& entry : g_resolutions)
        if (strcasecmp(entry.name, name.c_str()) == 0)
            return &entry;
    return nullptr;
}

void set_group(std::int32_t* group, int kind, int first, int second = -1)
{
    group[0] = kind;
    group[1] = first;
    if (kind == 1)
        group[2] = second;
}

bool reaches(int reading, int limit)
{
    return reading == 0 || reading >= limit;
}

} // namespace

namespace {

// Copies the fields that both codec records name alike, and logs the target record.
template <class From, class To>
void copy_codec(const From& in, To& out)
{
    out.bitRate = in.bitRate;
    out.maxBitRate = in.maxBitRate;
    out.frameRate = in.frameRate;
    out.height = in.height;
    out.width = in.width;
    out.quality = in.quality;
    out.codecSpecific = in.codecSpecific;
    out.configParameterSize = static_cast<decltype(out.configParameterSize)>(in.configParameterSize);
    copy_parameters(out.configParameters, in.configParameters, in.configParameterSize);
}

template <class Codec>
void log_codec(const char* function, const char* name_label, int payload_type, const char* name, const Codec& codec)
{
    orvlog_status(module(), function,
                  "pltype=%d, %s=[%s], bitRate=%d, maxBitRate=%d, frameRate=%d, height=%d, width=%d, quality=%d, "
                  "codecSpecific=%d, configParameterSize=%d",
                  payload_type, name_label, name, codec.bitRate, codec.maxBitRate, codec.frameRate, codec.height,
                  codec.width, codec.quality, codec.codecSpecific, codec.configParameterSize);
}

} // namespace

void fluxcodec_to_gipscodec(const flux_video_codec_info& in, IOrvCoreVideo::CodecInst& out, bool log)
{
    out.plType = in.pltype;
    copy_text(out.plName, sizeof out.plName, in.plname, sizeof in.plname);
    copy_codec(in, out);
    if (log)
        log_codec(__PRETTY_FUNCTION__, "name", out.plType, out.plName, out);
}

void gipscodec_to_fluxcodec(const IOrvCoreVideo::CodecInst& in, flux_video_codec_info& out)
{
    out.pltype = in.plType;
    copy_text(out.plname, sizeof out.plname, in.plName, sizeof in.plName);
    copy_codec(in, out);
    log_codec(__PRETTY_FUNCTION__, "plname", out.pltype, out.plname, out);
}

void apply_codec_settings(IOrvCoreVideo::CodecInst& codec)
{
    const orvcl::sys::settings settings("CallService");
    std::string text;
    settings.GetStringValue("FluxVideoBandwidth", text, "");
    static const struct {
        const char* name;
        int rate;
    } bandwidths[] = {{"low", 150}, {"medium", 300}, {"high", 500}};
    for (const auto& bandwidth : bandwidths)
        if (lower(text) == bandwidth.name) {
            codec.bitRate = bandwidth.rate;
            codec.maxBitRate = 2000;
        }

    settings.GetStringValue("FluxVideoResolution", text, "");
    if (const resolution* size = text.empty() ? nullptr : find_resolution(text)) {
        codec.width = size->width;
        codec.height = size->height;
    }

    int value = 0;
    settings.GetIntValue("FluxVideoFrameRate", value, 0);
    if (value >= 5 && value <= 30)
        codec.frameRate = std::uint8_t(value);

    settings.GetStringValue("FluxVideoQuality", text, "");
    for (int mode = 0; !text.empty() && *g_quality_modes[mode] != '\0'; ++mode)
        if (upper(text) == g_quality_modes[mode])
            codec.quality = std::int8_t(mode);

    settings.GetIntValue("FluxVideoCodecSpecific", value, -1);
    if (value == 0 || value == 1 || value == 2 || value == 4)
        codec.codecSpecific = std::int8_t(value);
}

bool find_lower_resolution(resolution_info& out, unsigned short width, unsigned short height)
{
    const auto found = std::find_if(std::begin(g_resolutions), std::end(g_resolutions), [&](const resolution& entry) {
        return entry.width == width && entry.height == height;
    });
    if (found == std::end(g_resolutions))
        return false;
    const char* target = found->width > 960 ? "HD" : found->width > 640 ? "VGA" : found->width > 320 ? "QVGA" : nullptr;
    if (target == nullptr)
        return false;
    const resolution& lower_size = *find_resolution(target);
    out.name = lower_size.name;
    out.width = lower_size.width;
    out.height = lower_size.height;
    return true;
}

step_down lower_codec(flux_video_codec_info& codec)
{
    resolution_info lower;
    if (find_lower_resolution(lower, std::uint16_t(codec.width), std::uint16_t(codec.height))) {
        codec.width = lower.width;
        codec.height = lower.height;
        return step_down::size;
    }
    if (codec.frameRate > 15) {
        codec.frameRate = 15;
        return step_down::frame_rate;
    }
    return step_down::none;
}

void apply_engine_profile(flux_video_codec_info& codec, const machine_limits& limits)
{
    if (std::strncmp(codec.plname, "VIZO", sizeof codec.plname) != 0)
        return;
    codec.bitRate = 300;
    codec.maxBitRate = 2000;
    const int cpu = orvcl::sys::get_cpu_speed();
    const int cores = orvcl::sys::get_cpu_cores();
    const int memory = int(std::min<std::uint64_t>(orvcl::sys::get_system_memory_size(), INT32_MAX));
    if (reaches(cores, limits.cpu_cores) && reaches(cpu, limits.cpu_speed) && reaches(memory, limits.memory)) {
        codec.width = 640;
        codec.height = 480;
        codec.frameRate = 30;
    } else {
        codec.width = 352;
        codec.height = 288;
        codec.frameRate = 15;
        orvlog_status(module(), get_log_context(), "forcing to CIF, cpu=[%d], memory=[%d]", cpu, memory);
    }
    codec.quality = 2;
    codec.codecSpecific = 1;
}

void deza::gipscodec_capability(int index, flux_video_codec_capability& cap)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    IOrvCoreVideo::CodecInst codec{};
    if (index != short(index) || engine_.GetCodec(short(index), codec) != 0) {
        const int error = index != short(index) ? int(IOrvCoreVideo::kInvalidArgument) : engine_.GetLastError();
        FLUX_VIDEO_THROW(format("GetCodec error=%d", error));
    }
    gipscodec_to_fluxcodec(codec, cap.codec);
    switch (codec.plType) {
    case 34: {
        static const int sizes[3][4] = {{128, 96, 20, 900}, {176, 144, 32, 2000}, {352, 288, 70, 7000}};
        cap.num_sizes = 3;
        for (int entry = 0; entry < 3; ++entry) {
            std::int32_t* words = cap.sizes[entry].words;
            set_group(words, 0, 0);
            set_group(words + 3, 0, sizes[entry][0]);
            set_group(words + 6, 0, sizes[entry][1]);
            set_group(words + 9, 1, sizes[entry][2], sizes[entry][3]);
            set_group(words + 12, 1, 25, 30);
        }
        break;
    }
    case 124:
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "~~~~~~~~~~~TO DO~~~~~~~~~~~~~~");
        break;
    case 127:
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "TO DO");
        break;
    default:
        orvlog_status(module(), __PRETTY_FUNCTION__, "unhandled codec=%d, plname=%s", codec.plType, cap.codec.plname);
    }
}

bool deza::set_audio_info(const flux_audio_eng_info& info)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    int lip_sync = 1;
    orvcl::sys::settings("CallService").GetIntValue("FluxVideoLipSync", lip_sync, 1);
    if (lip_sync == 0) {
        orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "Lipsync disable in registry");
        return true;
    }
    if (engine_.SetVoiceEngine(info.voice_engine) != 0) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "SetVoiceEngine failed ch=%d, error=%d", channel_,
                     engine_.GetLastError());
        return false;
    }
    if (engine_.SetAudioChannel(channel_, info.audio_ch) != 0) {
        orvlog_error(module(), __PRETTY_FUNCTION__, "SetAudioChannel failed ch=%d, error=%d", channel_,
                     engine_.GetLastError());
        return false;
    }
    orvlog_status(module(), __PRETTY_FUNCTION__, "SetAudioChannel done deza_video_ch=%d deza_audio_ch_=%d", channel_,
                  info.audio_ch);
    return true;
}

bool deza::get_stats(flux_video_stats& stats)
{
    orvlog_status(module(), __PRETTY_FUNCTION__, "%s", "enter");
    IOrvCoreVideo::CodecInst codec{};
    if (engine_.GetSendCodec(short(channel_), codec) == 0)
        gipscodec_to_fluxcodec(codec, stats.send_codec);
    else
        orvlog_error(module(), __PRETTY_FUNCTION__, "GetSendCodec failed ch=%d, error=%d", channel_,
                     engine_.GetLastError());
    codec = {};
    if (engine_.GetReceiveCodec(channel_, codec) == 0)
        gipscodec_to_fluxcodec(codec, stats.recv_codec);
    else
        orvlog_error(module(), __PRETTY_FUNCTION__, "GetReceiveCodec failed ch=%d, error=%d", channel_,
                     engine_.GetLastError());
    IOrvCoreVideo::RTCPStatistics rtcp{};
    if (engine_.RTCPStat(channel_, rtcp) == 0) {
        stats.fraction_lost = rtcp.fractionLost;
        stats.cum_lost = rtcp.cumulativeLost;
        stats.ext_max = rtcp.extendedMax;
        stats.jitter = rtcp.jitter;
        stats.rtt = rtcp.rttMs;
        stats.bytes_sent = rtcp.bytesSent;
        stats.packets_sent = rtcp.packetsSent;
        stats.bytes_received = rtcp.bytesReceived;
        stats.packets_received = rtcp.packetsReceived;
    } else {
        orvlog_error(module(), __PRETTY_FUNCTION__, "GIPSVE_RTCPStat failed ch=%d, error=%d", channel_,
                     engine_.GetLastError());
    }
    return true;
}

void log_hex(int channel, const void* data, int length, int max_bytes, int& counter, const char* prefix)
{
    // The first 500 dumps of a counter are status lines, the rest detailed debug; a dump the log
    // would not write is not formatted at all.
    const bool detail = counter > 499;
    if (!detail)
        ++counter;
    if (!orvlog_is_enabled(module(), get_log_context(), detail ? 1 : 3))
        return;
    constexpr int most = 450;
    char text[2 * most + 1] = {};
    const int count = std::min({length, max_bytes, most});
    const auto* bytes = static_cast<const unsigned char*>(data);
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < count && bytes != nullptr; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    const char* lead = prefix ? prefix : "";
    if (detail)
        orvlog_detail_debug(module(), get_log_context(), "%s[ch=%d]%d:%s", lead, channel, length, text);
    else
        orvlog_status(module(), get_log_context(), "%s[ch=%d]%d:%s", lead, channel, length, text);
}

} // namespace flux_video::util
