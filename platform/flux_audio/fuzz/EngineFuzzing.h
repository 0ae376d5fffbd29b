// What the voice engine's receive-path fuzz target and the program that makes its seeds share:
// the input's form, scratch virtual devices in place of the machine's, and codec lists.
//
// The input is a list of packets, each one control byte, a 16-bit big-endian length and the
// packet. The control byte's bit 0 picks the RTCP input (else the RTP input) and bits 1 to 3 the
// 10-ms blocks the engine works through after the packet.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audiohw/AudioHardware.h"
#include "platform/flux_audio/FluxAudioTesting.h"
#include "platform/flux_audio/flux_audio.h"
#include "platform/flux_audio/testing/EngineTesting.h"

namespace flux_audio::fuzzing {

struct packet {
    bool rtcp = false;
    int blocks_after = 0;  // 0 to 7
    std::span<const uint8_t> bytes;
};
constexpr int most_blocks_after = 7;

// Calls take(packet) for each packet of the input; a packet longer than what is left takes the rest.
template <class Take> void for_each_packet(std::span<const uint8_t> input, Take&& take)
{
    while (input.size() >= 3) {
        const size_t length = std::min<size_t>(size_t(input[1]) << 8 | input[2], input.size() - 3);
        take(packet{bool(input[0] & 1), (input[0] >> 1) & most_blocks_after, input.subspan(3, length)});
        input = input.subspan(3 + length);
    }
}

inline void append_packet(std::vector<uint8_t>& out, const packet& p)
{
    out.push_back(uint8_t((p.rtcp ? 1 : 0) | (p.blocks_after & most_blocks_after) << 1));
    out.push_back(uint8_t(p.bytes.size() >> 8));
    out.push_back(uint8_t(p.bytes.size()));
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
}

// The machine's devices stay untouched: no hardware is listed, ALSA knows only its null device,
// the sound server is absent, and the engine has the virtual devices named (flux_audio_testing::
// name_virtual_devices) in a scratch folder, which goes at the end.
class scratch_devices {
public:
    scratch_devices()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "flux_audio_fuzz_XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data()) ? pattern : std::string("flux_audio_fuzz");
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + folder_ + "/no-server").c_str(), 1);
        std::ofstream(folder_ + "/asound.conf") << "pcm.null { type null }\n";
        ::setenv("ALSA_CONFIG_PATH", (folder_ + "/asound.conf").c_str(), 1);
        audiohw::set_backend(std::make_unique<no_hardware>());
    }
    ~scratch_devices()
    {
        for (auto device : devices_)
            prldm_audio_device_release(device);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    scratch_devices(const scratch_devices&) = delete;
    scratch_devices& operator=(const scratch_devices&) = delete;

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // The device service of that unique id, released at the end; the process stops when there is none.
    tag_service_handle device(prldm_device_type type, const std::string& uid)
    {
        tag_service_handle d = flux_audio_testing::open_device(type, uid);
        if (d == nullptr)
            std::abort();
        devices_.push_back(d);
        return d;
    }

private:
    class no_hardware final : public audiohw::backend {
    public:
        bool read(audiohw::hardware&) override { return false; }
    };

    std::string folder_;
    std::vector<tag_service_handle> devices_;
};

// The engine's codecs whose names the filter takes, in the engine's order, in 20-ms packets.
template <class Filter> flux_audio_codec_list codecs_where(Filter&& filter)
{
    flux_audio_codec_list list{};
    for (int i = 0; i < flux_audio_count_codecs() && list.count < FLUX_AUDIO_CODEC_LIST_SIZE; ++i) {
        flux_audio_codec_info info{};
        flux_audio_get_codec_info(i, &info);
        if (!filter(info))
            continue;
        info.packet_size = info.frequency / 50;
        list.codecs[list.count++] = info;
    }
    return list;
}

// An engine that works only when advanced, with these devices.
inline tag_service_handle manual_engine(tag_service_handle speaker, tag_service_handle microphone)
{
    flux_audio::testing::set_manual_clock(true);
    const tag_flux_audio_create_info info = flux_audio_testing::engine_info(speaker, microphone);
    tag_service_handle engine = flux_audio_create(&info);
    flux_audio::testing::set_manual_clock(false);
    return engine;
}

} // namespace flux_audio::fuzzing
