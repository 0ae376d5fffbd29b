// Where the engine's sound comes from and goes to: the virtual devices that the setting
// "FluxAudioVirtualDevices" names (tone:<Hz>[@<rate>], file:<wav> sources and sink:<wav> sinks),
// read and written in 10-ms blocks at the engine's rate.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace flux_audio {

constexpr int engine_rate = 16000;
constexpr int block_samples = engine_rate / 100; // one 10-ms block

class sound_source {
public:
    virtual ~sound_source() = default;
    // Fills one block at the engine's rate.
    virtual void read(std::span<int16_t> block) = 0;
};

class sound_sink {
public:
    virtual ~sound_sink() = default;
    virtual void write(std::span<const int16_t> block) = 0;
};

// The device named by a unique id, virtual or the sound server's (an empty id: the server's
// default); null when it cannot be opened.
std::unique_ptr<sound_source> open_source(const std::string& id);
std::unique_ptr<sound_sink> open_sink(const std::string& id);
// A source or sink of the sound server by name (empty: its default); null without a server.
std::unique_ptr<sound_source> open_server_source(const std::string& name);
std::unique_ptr<sound_sink> open_server_sink(const std::string& name);

// Converts blocks between two rates (speexdsp's resampler); the identity when they are equal.
class rate_converter {
public:
    rate_converter(int from, int to);
    ~rate_converter();
    rate_converter(const rate_converter&) = delete;
    rate_converter& operator=(const rate_converter&) = delete;
    void convert(std::span<const int16_t> in, std::vector<int16_t>& out);

private:
    void* state_ = nullptr;
    int from_, to_;
};

} // namespace flux_audio
