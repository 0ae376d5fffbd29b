// What the sound tests share: an engine library held for the test, virtual devices (tone sources,
// sinks kept as WAVE files) named by the settings with one of them the system's default, WAVE data
// made here, a tone detector for what a sink kept, and the sinks' files seen as they close.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/audiohw/AudioHardware.h"
#include "platform/flux_audio/flux_audio.h"
#include "platform/preferences/PreferenceStore.h"
#include "testing/ScratchHome.h"
#include "testing/ToneDetector.h"

namespace sound_test {

using parlane_test::goertzel;
using parlane_test::strongest;

// No real hardware: the virtual devices only, the given one the default output.
class VirtualHardware final : public audiohw::backend {
public:
    explicit VirtualHardware(std::optional<std::uint32_t> default_output) : default_output_(default_output) {}
    bool read(audiohw::hardware& out) override
    {
        out.defaults[int(audiohw::direction::output)] = default_output_;
        return false;
    }

private:
    std::optional<std::uint32_t> default_output_;
};

// The id that the hardware layer gives the n-th virtual device of the setting.
constexpr std::uint32_t virtual_id(int n) { return 0x7f000000u + std::uint32_t(n); }

class SoundTest : public ::testing::Test {
protected:
    SoundTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "prlsdk_sound_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("PULSE_SERVER", ("unix:" + dir_ + "/no-server").c_str(), 1);
        EXPECT_TRUE(flux_audio_init());
    }
    ~SoundTest() override
    {
        flux_audio_free();
        audiohw::set_backend(nullptr);
        ::unsetenv("PULSE_SERVER");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The virtual devices, ';'-separated; the one at default_output (if any) is the default sink.
    void set_devices(const std::string& listed, std::optional<int> default_output)
    {
        using platform::preferences::PreferenceStore;
        PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "FluxAudioVirtualDevices", listed);
        audiohw::set_backend(std::make_unique<VirtualHardware>(
            default_output ? std::optional<std::uint32_t>(virtual_id(*default_output)) : std::nullopt));
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    parlane_test::ScratchHome home_; // the devices' setting, beside those of the test's other fixtures
    std::string dir_;                // the sinks' files
};

// The engine and its virtual devices for a test whose fixture derives from another.
struct VirtualSounds : SoundTest {
    void TestBody() override {}
    void devices(const std::string& listed, std::optional<int> default_output = std::nullopt)
    {
        set_devices(listed, default_output);
    }
    using SoundTest::path;
};

// Samples as 16-bit mono WAVE data.
inline std::string wav_data(const std::vector<int16_t>& samples, int rate)
{
    std::string out;
    const auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(char(v >> (8 * i)));
    };
    const auto count = uint32_t(samples.size());
    out += "RIFF";
    put(36 + count * 2, 4);
    out += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(uint32_t(rate), 4), put(uint32_t(rate) * 2, 4), put(2, 2), put(16, 2);
    out += "data";
    put(count * 2, 4);
    for (int16_t sample : samples)
        put(uint16_t(sample), 2);
    return out;
}

// A sine as 16-bit mono WAVE data.
inline std::string tone_wav(double hz, double seconds, int rate = 16000)
{
    std::vector<int16_t> samples(size_t(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(12000 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return wav_data(samples, rate);
}

inline void write_file(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The samples of a 16-bit mono WAVE file as a sink keeps it; empty when it cannot be read.
inline std::vector<int16_t> read_samples(const std::string& file, int& rate)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto word = [&](size_t at, int size) {
        uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        return v;
    };
    std::vector<int16_t> samples;
    rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = word(at + 4, 4);
        if (id == "fmt " && at + 16 <= bytes.size())
            rate = int(word(at + 12, 4));
        if (id == "data")
            for (size_t i = at + 8; i + 1 < bytes.size() && i < at + 8 + size; i += 2)
                samples.push_back(int16_t(word(i, 2)));
        at += 8 + size + (size & 1);
    }
    return samples;
}

// The runs of sound in the samples, split at silences of 20 ms or more: start and length in ms.
struct run {
    std::vector<int16_t> samples;
    double start_ms, length_ms;
};
inline std::vector<run> loud_runs(const std::vector<int16_t>& samples, int rate)
{
    std::vector<run> runs;
    const size_t gap = size_t(rate) / 50;
    size_t quiet = gap;
    for (size_t i = 0; i < samples.size(); ++i) {
        const bool loud = std::abs(samples[i]) > 1000;
        if (loud && quiet >= gap)
            runs.push_back({{}, 1000.0 * double(i) / rate, 0});
        if (loud) {
            if (quiet < gap && !runs.empty())
                runs.back().samples.insert(runs.back().samples.end(), samples.begin() + long(i - quiet), samples.begin() + long(i));
            runs.back().samples.push_back(samples[i]);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    for (auto& r : runs)
        r.length_ms = 1000.0 * double(r.samples.size()) / rate;
    return runs;
}

// The pitch (440 or 880) that a sink kept, from its louder part; 0 for less than a fifth of a
// second of sound.
inline double pitch(const std::string& sink)
{
    int rate = 0;
    const auto samples = read_samples(sink, rate); // sets the rate that the runs are cut at
    const auto runs = loud_runs(samples, rate);
    std::vector<int16_t> sound;
    for (const auto& r : runs)
        sound.insert(sound.end(), r.samples.begin(), r.samples.end());
    return sound.size() < size_t(rate) / 5 ? 0 : strongest(sound, rate, {440, 880});
}

// Codes of pin events as an owner callback saw them, with bounded waits.
class Codes {
public:
    std::function<void(int, void*)> recorder()
    {
        return [this](int code, void* data) {
            {
                std::lock_guard hold(lock_);
                seen_.push_back({code, data ? static_cast<const int32_t*>(data)[1] : -1});
            }
            changed_.notify_all();
        };
    }
    struct event {
        int code;
        int32_t pin;
    };
    bool wait_for(int code, size_t count, std::chrono::seconds bound = std::chrono::seconds(10))
    {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, bound, [&] { return of_locked(code).size() >= count; });
    }
    std::vector<event> of(int code)
    {
        std::lock_guard hold(lock_);
        return of_locked(code);
    }

private:
    std::vector<event> of_locked(int code) const
    {
        std::vector<event> out;
        for (const auto& e : seen_)
            if (e.code == code)
                out.push_back(e);
        return out;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<event> seen_;
};

// The files of a folder that are written and closed, seen as they close: a sink keeps what it
// heard when its stream closes, on a thread of the engine.
class ClosedFiles {
public:
    explicit ClosedFiles(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), watch_(inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE))
    {
    }
    ~ClosedFiles() { ::close(fd_); }
    // Whether the file of that name closes within the bound, or has closed since it was last asked for.
    bool closes(const std::string& name, std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            alignas(inotify_event) char buffer[4096];
            for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len > 0)
                        closed_.insert(event->name);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            if (closed_.erase(name) != 0)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (watch_ < 0 || left <= std::chrono::milliseconds::zero() || ::poll(&ready, 1, int(left.count())) <= 0)
                return false;
        }
    }

private:
    int fd_;
    int watch_;
    std::set<std::string> closed_; // not yet asked for
};

} // namespace sound_test
