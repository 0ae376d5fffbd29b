#pragma once
// Tones in 16-bit samples: the power of one frequency (Goertzel) and the strongest of a few.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace parlane_test {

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

// The strongest of the candidate frequencies.
inline double strongest(const std::vector<int16_t>& samples, int rate, const std::vector<double>& candidates)
{
    double best = 0, power = -1;
    for (double hz : candidates)
        if (const double p = goertzel(samples, hz, rate); p > power) {
            power = p;
            best = hz;
        }
    return best;
}

// The pitch heard in the samples, to 1 Hz: the strongest frequency of the voice band.
inline double voice_pitch(const std::vector<int16_t>& samples, int rate)
{
    std::vector<double> band;
    for (double hz = 300; hz <= 1000; ++hz)
        band.push_back(hz);
    return strongest(samples, rate, band);
}

} // namespace parlane_test
