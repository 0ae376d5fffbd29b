// What the engine's tests share: the library held for a test, scratch settings naming virtual
// devices (and no real hardware), engines joined through their transport pins, and a tone
// detector for what a sink kept.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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
#include <string>
#include <vector>

#include "platform/audiohw/AudioHardware.h"
#include "platform/flux_audio/Wav.h"
#include "platform/flux_audio/testing/EngineTesting.h"
#include "platform/flux_audio/flux_audio.h"
#include "platform/preferences/PreferenceStore.h"
#include "prldm/audio/prldm_audio_device.h"

namespace flux_audio_test {

// Events of one engine as the test saw them, with bounded waits for them.
class Events {
public:
    static void record(int code, void* data, void* user)
    {
        auto* self = static_cast<Events*>(user);
        std::vector<int32_t> words(4);
        if (code == flux_audio_event_local_stats)
            words.resize(12);
        else if (code == flux_audio_event_remote_stats)
            words.resize(10);
        std::memcpy(words.data(), data, words.size() * 4);
        {
            std::lock_guard hold(self->lock_);
            self->seen_.push_back({code, words});
        }
        self->changed_.notify_all();
    }
    struct event {
        int code;
        std::vector<int32_t> words;
    };
    // Waits up to the bound until the condition holds over what was seen.
    bool wait(const std::function<bool(const std::vector<event>&)>& condition, std::chrono::seconds bound = std::chrono::seconds(10))
    {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, bound, [&] { return condition(seen_); });
    }
    std::vector<event> of(int code)
    {
        std::lock_guard hold(lock_);
        std::vector<event> out;
        for (const auto& e : seen_)
            if (e.code == code)
                out.push_back(e);
        return out;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<event> seen_;
};

inline size_t count_of(const std::vector<Events::event>& seen, int code, const std::function<bool(const Events::event&)>& also = {})
{
    size_t n = 0;
    for (const auto& e : seen)
        n += e.code == code && (!also || also(e));
    return n;
}

// The codes of the engine's error events (0), in ascending order.
inline std::vector<int> error_codes(Events& events)
{
    std::vector<int> codes;
    for (const auto& e : events.of(flux_audio_event_error))
        codes.push_back(e.words[0]);
    std::sort(codes.begin(), codes.end());
    return codes;
}

// The hardware layer answers with nothing but the virtual devices.
class NoHardware final : public audiohw::backend {
public:
    bool read(audiohw::hardware&) override { return false; }
};

// The hardware layer lists devices of these unique ids, each with both sides, as ALSA's hints do.
class ListedHardware final : public audiohw::backend {
public:
    explicit ListedHardware(std::vector<std::string> uids) : uids_(std::move(uids)) {}
    bool read(audiohw::hardware& out) override
    {
        for (const auto& uid : uids_) {
            audiohw::device d;
            d.id = uint32_t(out.devices.size()) + 1;
            d.uid = d.name = uid;
            d.channels[0] = d.channels[1] = 2;
            out.devices.push_back(d);
        }
        return true;
    }

private:
    std::vector<std::string> uids_;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "flux_audio_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + dir_ + "/no-server").c_str(), 1); // a test's server replaces it
        // ALSA knows only its null device: no sound card of the machine is opened.
        std::ofstream(dir_ + "/asound.conf") << "pcm.null { type null }\n";
        ::setenv("ALSA_CONFIG_PATH", (dir_ + "/asound.conf").c_str(), 1);
        audiohw::set_backend(std::make_unique<NoHardware>());
        EXPECT_TRUE(flux_audio_init());
    }
    ~EngineTest() override
    {
        for (auto d : devices_)
            prldm_audio_device_release(d);
        flux_audio_free();
        audiohw::set_backend(nullptr);
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("ALSA_CONFIG_PATH");
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    static void set_devices(const std::string& listed) { flux_audio_testing::name_virtual_devices(listed); }

    // The device service whose unique id is uid; null when the device manager lists none.
    tag_service_handle device(prldm_device_type type, const std::string& uid)
    {
        tag_service_handle d = flux_audio_testing::open_device(type, uid);
        if (d != nullptr)
            devices_.push_back(d);
        return d;
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
    std::vector<tag_service_handle> devices_;
};

// One engine from the record, released at the end.
class Engine {
public:
    explicit Engine(tag_service_handle speaker = nullptr, tag_service_handle microphone = nullptr, int priority = 1)
    {
        const tag_flux_audio_create_info info = flux_audio_testing::engine_info(speaker, microphone, priority);
        handle_ = flux_audio_create(&info);
        callback_ = flux_audio_register_callback(handle_, &Events::record, &events);
    }
    ~Engine() { release(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    void release()
    {
        if (handle_ == nullptr)
            return;
        flux_audio_stop(handle_);
        flux_audio_release(handle_);
        handle_ = nullptr;
    }
    operator tag_service_handle() const { return handle_; }

    Events events;

private:
    tag_service_handle handle_ = nullptr;
    tag_service_callback_handle callback_ = nullptr;
};

// Starts the engine with its microphone and speaker and nothing else, with levels every 20 ms.
inline void start_devices(tag_service_handle engine)
{
    const flux_audio_level_pin_info every{20};
    auto* capture = flux_audio_create_capture_pin(engine, &every);
    auto* render = flux_audio_create_rendering_pin(engine, &every);
    EXPECT_TRUE(flux_audio_pin_start(engine, capture));
    EXPECT_TRUE(flux_audio_pin_start(engine, render));
    EXPECT_TRUE(flux_audio_start(engine));
}

// A codec list of the engine's codecs named (name/rate), in that order.
inline flux_audio_codec_list codec_list(const std::vector<std::pair<std::string, int>>& wanted, int packet_ms = 20)
{
    flux_audio_codec_list list{};
    for (const auto& [name, rate] : wanted) {
        for (int i = 0; i < flux_audio_count_codecs(); ++i) {
            flux_audio_codec_info info{};
            flux_audio_get_codec_info(i, &info);
            if (info.payload_name == name && info.frequency == rate) {
                info.packet_size = rate / 1000 * packet_ms;
                list.codecs[list.count++] = info;
            }
        }
    }
    return list;
}

// The transport pins of one side of a call: packets of its output go into the other side's input.
struct Leg {
    tag_service_handle engine;
    tag_pin_dummy* capture = nullptr;
    tag_pin_dummy* render = nullptr;
    tag_pin_dummy* rtp_in = nullptr;
    tag_pin_dummy* rtcp_in = nullptr;
    tag_pin_dummy* out = nullptr;
    Leg* peer = nullptr;
    // What the link does to each packet: false drops it. Set by the test while the engine's thread
    // sends, so it is read and replaced under a lock. A filter that refers to the test's locals is
    // set with `during`: the engines run on past the test's body, so the filter goes as the
    // returned guard does, before the locals it refers to.
    struct Impairment {
        template <typename F> Impairment& operator=(F&& f)
        {
            std::lock_guard<std::mutex> hold(lock);
            filter = std::forward<F>(f);
            return *this;
        }
        struct Guard {
            Impairment& impairment;
            explicit Guard(Impairment& of) : impairment(of) {}
            Guard(Guard const&) = delete;
            ~Guard() { impairment = nullptr; }
        };
        template <typename F> [[nodiscard]] Guard during(F&& f)
        {
            *this = std::forward<F>(f);
            return Guard(*this);
        }
        bool pass(int code, std::vector<uint8_t>& packet)
        {
            std::lock_guard<std::mutex> hold(lock);
            return !filter || filter(code, packet);
        }
        std::mutex lock;
        std::function<bool(int code, std::vector<uint8_t>& packet)> filter;
    } impair;

    static void forward(int code, void* data, void* user)
    {
        auto* self = static_cast<Leg*>(user);
        auto* event = static_cast<flux_audio_data_event*>(data);
        std::vector<uint8_t> packet(static_cast<uint8_t*>(event->data), static_cast<uint8_t*>(event->data) + event->length);
        event->given = event->length;
        if (self->peer == nullptr || !self->impair.pass(code, packet))
            return;
        flux_audio_transport_data bytes{int32_t(packet.size()), packet.data()};
        flux_audio_recieved_transport_data(self->peer->engine, code == flux_audio_event_rtp_out ? self->peer->rtp_in : self->peer->rtcp_in,
                                           &bytes, 0);
    }

    void make(const flux_audio_codec_list& codecs, int level_ms = 100, int no_data_seconds = 8)
    {
        const flux_audio_level_pin_info levels{level_ms};
        capture = flux_audio_create_capture_pin(engine, &levels);
        render = flux_audio_create_rendering_pin(engine, &levels);
        const flux_audio_input_pin_info rtp{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, no_data_seconds};
        const flux_audio_input_pin_info rtcp{FLUX_AUDIO_PIN_RTCP_INPUT, 9, 1, 0, 0, 5};
        rtp_in = flux_audio_create_transport_input_pin(engine, &rtp);
        rtcp_in = flux_audio_create_transport_input_pin(engine, &rtcp);
        const flux_audio_output_pin_info output{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, true};
        out = flux_audio_create_transport_output_pin(engine, &output);
        flux_audio_pin_register_cb(engine, out, &Leg::forward, this);
        EXPECT_TRUE(flux_audio_update_send_codec(engine, out, &codecs));
        EXPECT_TRUE(flux_audio_update_recv_codec(engine, rtp_in, &codecs));
    }
    void start()
    {
        for (auto* p : {capture, render, rtp_in, rtcp_in, out})
            EXPECT_TRUE(flux_audio_pin_start(engine, p));
        EXPECT_TRUE(flux_audio_start(engine));
    }
};

// Answers event 5 from a byte string, as a host's player reads its file.
struct Feeder {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    static void answer(int code, void* data, void* user)
    {
        if (code != flux_audio_event_data_wanted)
            return;
        auto* self = static_cast<Feeder*>(user);
        auto* event = static_cast<flux_audio_data_event*>(data);
        const size_t n = std::min(size_t(event->length), self->bytes.size() - self->at);
        std::memcpy(event->data, self->bytes.data() + self->at, n);
        self->at += n;
        event->given = int32_t(n);
    }
};

// A WAVE file of a tone.
inline std::vector<uint8_t> tone_wav(int rate, int channels, int bits, double seconds, double hz = 1000)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < int(rate * seconds); ++i) {
        const double x = 0.5 * std::sin(2 * std::numbers::pi * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.push_back(uint8_t(128 + int(x * 127)));
            } else {
                const auto s = int16_t(x * 32767);
                data.push_back(uint8_t(s));
                data.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    }
    std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
    const auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(channels), 2);
    put(uint32_t(rate), 4);
    put(uint32_t(rate * channels * bits / 8), 4);
    put(uint32_t(channels * bits / 8), 2);
    put(uint32_t(bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The samples of a WAVE file; empty when it cannot be read.
inline std::vector<int16_t> read_samples(const std::string& file, int& rate)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto sound = flux_audio::read_wav(bytes);
    rate = sound ? sound->rate : 0;
    return sound ? sound->samples : std::vector<int16_t>();
}

// The power of one frequency in the samples (Goertzel).
inline double goertzel(const std::vector<int16_t>& samples, double hz, int rate)
{
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency between low and high, in steps of 1 Hz.
inline double strongest(const std::vector<int16_t>& samples, int rate, double low, double high)
{
    double best = low, power = -1;
    for (double hz = low; hz <= high; hz += 1.0)
        if (const double p = goertzel(samples, hz, rate); p > power) {
            power = p;
            best = hz;
        }
    return best;
}

} // namespace flux_audio_test
