// Codec utilities of the pipeline: conversion between the interface's codec record and the
// engine's, the "CallService" codec settings, picture sizes and the step-down rule, codec
// capabilities, the lip-sync link to the audio engine, statistics and hex dumps for the log.
#pragma once

#include <cstdint>
#include <string>

#include "flux/video/flux_video.h"
#include "platform/vidbase/IOrvCoreVideo.h"

namespace flux_video::util {

void fluxcodec_to_gipscodec(const flux_video_codec_info& in, IOrvCoreVideo::CodecInst& out, bool log = true);
void gipscodec_to_fluxcodec(const IOrvCoreVideo::CodecInst& in, flux_video_codec_info& out);
// Overrides fields of an engine codec from the settings of section "CallService".
void apply_codec_settings(IOrvCoreVideo::CodecInst& codec);

struct resolution {
    const char* name;
    std::uint16_t width;
    std::uint16_t height;
};
extern const resolution g_resolutions[14];
extern const char* const g_quality_modes[5];

struct resolution_info {
    std::string name;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
// The next lower size of a listed size; false (out untouched) at the bottom or for other sizes.
bool find_lower_resolution(resolution_info& out, unsigned short width, unsigned short height);

// One step down for a codec under load: the next lower size, else the frame rate capped at 15.
enum class step_down { size, frame_rate, none };
step_down lower_codec(flux_video_codec_info& codec);

// The limits below which a machine gets the small profile of the engine's own codec.
struct machine_limits {
    int memory = 512;
    int cpu_speed = 1000;
    int cpu_cores = 0;
};
// The profile of the engine's own codec "VIZO" for this machine; other codecs are left alone.
void apply_engine_profile(flux_video_codec_info& codec, const machine_limits& limits);

// The engine and channel of one pipeline.
class deza {
public:
    deza(IOrvCoreVideo::Engine& engine, int channel) : engine_(engine), channel_(channel) {}

    // Fills the codec part and the size entries; throws when the engine has no such codec.
    void gipscodec_capability(int index, flux_video_codec_capability& cap);
    // Links the channel to the audio engine; true when linked or when lip sync is off.
    bool set_audio_info(const flux_audio_eng_info& info);
    // Fills what the engine gives of the channel's codecs and RTCP statistics; always true.
    bool get_stats(flux_video_stats& stats);

private:
    IOrvCoreVideo::Engine& engine_;
    int channel_;
};

// Logs the first bytes of a packet or frame in hex; the caller's counter sends its first 500
// lines to status level and the rest to detailed debug. At most 450 bytes are shown.
void log_hex(int channel, const void* data, int length, int max_bytes, int& counter, const char* prefix);

} // namespace flux_video::util
