// Speech-like signals and a room that returns the speaker's sound to the microphone, for the
// echo canceller's tests and benchmark: band-limited noise in syllable-long bursts, and an echo
// path of a delay and an attenuation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace flux_audio_testing {

// Noise through a 300-3400 Hz band-pass in bursts of 100-400 ms with pauses of 50-250 ms, each
// burst at its own level (about -20 dBFS on average), at 16 kHz.
class speech_like {
public:
    explicit speech_like(unsigned seed, double level = 3000) : random_(seed), level_(level) { next_burst(); }

    void fill(std::span<int16_t> block)
    {
        std::normal_distribution<double> noise(0, 1);
        for (auto& s : block) {
            if (--left_ <= 0)
                next_burst();
            // A first-order high-pass at 300 Hz, then a first-order low-pass at 3400 Hz.
            const double x = noise(random_);
            high_ = 0.89 * (high_ + x - last_);
            last_ = x;
            low_ += 0.57 * (high_ - low_);
            s = int16_t(std::clamp(low_ * gain_ * envelope(), -32000.0, 32000.0));
        }
    }

private:
    void next_burst()
    {
        speaking_ = !speaking_;
        std::uniform_int_distribution<int> burst(1600, 6400), pause(800, 4000);
        std::uniform_real_distribution<double> level(0.5, 1.5);
        length_ = left_ = speaking_ ? burst(random_) : pause(random_);
        gain_ = speaking_ ? level_ * level(random_) * 2.2 : 0;
    }
    // A syllable's rise and fall over the burst.
    double envelope() const { return std::sin(std::numbers::pi * double(length_ - left_) / double(length_)); }

    std::mt19937 random_;
    double level_;
    bool speaking_ = false;
    int length_ = 0, left_ = 0;
    double gain_ = 0, high_ = 0, last_ = 0, low_ = 0;
};

// The speaker's sound coming back into the microphone after a delay, attenuated.
class echo_path {
public:
    echo_path(int delay_ms, double attenuation_db)
        : delayed_(size_t(delay_ms) * 16, 0), gain_(std::pow(10.0, -attenuation_db / 20.0))
    {
    }
    // The echo of what the speaker plays now, as the microphone hears it.
    std::vector<int16_t> pass(std::span<const int16_t> played)
    {
        std::vector<int16_t> heard(played.size());
        for (size_t i = 0; i < played.size(); ++i) {
            delayed_.push_back(played[i]);
            heard[i] = int16_t(std::lround(delayed_.front() * gain_));
            delayed_.pop_front();
        }
        return heard;
    }

private:
    std::deque<int16_t> delayed_;
    double gain_;
};

inline double energy(std::span<const int16_t> block)
{
    double e = 0;
    for (int16_t s : block)
        e += double(s) * s;
    return e;
}

// A far talker heard through the room, a near talker now and then and a little hiss, 10 ms at a
// time through a canceller: cancel(microphone, played) cleans the microphone's block in place.
class echo_room {
public:
    echo_room(int delay_ms, double attenuation_db) : path_(delay_ms, attenuation_db) {}
    void move_to(int delay_ms, double attenuation_db) { path_ = echo_path(delay_ms, attenuation_db); }

    struct energies {
        double played = 0, heard = 0, spoken = 0, left = 0;
        void add(const energies& e)
        {
            played += e.played;
            heard += e.heard;
            spoken += e.spoken;
            left += e.left;
        }
    };
    template <class Cancel>
    energies step(Cancel&& cancel, bool near_talks = false)
    {
        std::vector<int16_t> played(160), spoken(played.size());
        far_.fill(played);
        if (near_talks)
            near_.fill(spoken);
        auto microphone = path_.pass(played);
        for (size_t i = 0; i < microphone.size(); ++i)
            microphone[i] = int16_t(std::clamp(microphone[i] + spoken[i] + hiss_(random_), -32768.0, 32767.0));
        energies e{energy(played), energy(microphone), energy(spoken), 0};
        cancel(std::span<int16_t>(microphone), std::span<const int16_t>(played));
        e.left = energy(microphone);
        return e;
    }

private:
    speech_like far_{11}, near_{23};
    echo_path path_;
    std::mt19937 random_{5};
    std::normal_distribution<double> hiss_{0, 3};
};

// The echo return loss enhancement in dB over 4 s after a convergence of 2 s.
template <class Cancel>
double enhancement_db(int delay_ms, double attenuation_db, Cancel&& cancel)
{
    echo_room room(delay_ms, attenuation_db);
    echo_room::energies total;
    for (int n = 0; n < 600; ++n) {
        const auto e = room.step(cancel);
        if (n >= 200)
            total.add(e);
    }
    return 10 * std::log10(total.heard / (total.left + 1));
}

} // namespace flux_audio_testing
