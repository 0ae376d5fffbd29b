// The codec table as the SDK reads it, G.711 against its segment law, the payloads of comfort
// noise and telephone events, and the noise played from a description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "platform/flux_audio/Codecs.h"
#include "platform/flux_audio/tests/EngineFixture.h"
#include "platform/flux_audio/flux_audio.h"

namespace {

// Checks the codec table through the C interface, byte offset by byte offset, then the coders and
// payload parsers with what this side's encoders build and with malformed bytes. Coders come from
// find_codec and make_coder and carry state between calls, so a concealment follows from the
// decode before it. The comfort noise test describes a piece of silence, plays noise from the
// description and compares the two by level and spectral tilt. Inputs are formulas or seeded
// random numbers, so a failing run can be repeated.
TEST(CodecTable, OffersTheCodecsInOrderWithTheirCapabilities)
{
    struct row {
        const char* name;
        int type, rate, default_size;
        std::vector<int> sizes;
        uint32_t flags;
    };
    // The order counts, because callers address codecs by index. Speex and CN each stand twice,
    // and only type, rate and sizes tell the entries apart. Each default size is 20 ms at its
    // rate, such as 320 samples at 16000.
    const std::vector<row> expected{
        {"PCMU", 0, 8000, 160, {80, 160, 240, 320, 480}, 2},
        {"PCMA", 8, 8000, 160, {80, 160, 240, 320, 480}, 2},
        {"speex", 97, 8000, 160, {160, 320, 480}, 3},
        {"speex", 98, 16000, 320, {320, 640, 960}, 3},
        {"CN", 13, 8000, 160, {160}, 0},
        {"CN", 99, 16000, 320, {320}, 0},
        {"telephone-event", 101, 8000, 160, {160}, 0},
    };
    ASSERT_EQ(flux_audio_count_codecs(), int(expected.size()));
    for (int i = 0; i < int(expected.size()); ++i) {
        SCOPED_TRACE(i);
        flux_audio_codec_capability cap;
        // Prefilled with a pattern, so that a field the call fails to write shows up instead of
        // passing as a zero.
        std::memset(&cap, 0xee, sizeof cap);
        ASSERT_TRUE(flux_audio_get_codec_capability(i, &cap));
        // Reading by fixed offset instead of by member makes a shifted field fail here, even where
        // the library and its callers compile against the same header.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&cap);
        int32_t word;
        std::memcpy(&word, bytes + 24, 4);
        ASSERT_EQ(word, int(expected[i].sizes.size()));
        // Size entries are 12 bytes apart from offset 28, a flag byte and then the size at 4 bytes
        // in: the third size is read at 28 + 24 + 4 = 56.
        for (size_t s = 0; s < expected[i].sizes.size(); ++s) {
            EXPECT_EQ(bytes[28 + 12 * s], 0); // a single size, no range
            std::memcpy(&word, bytes + 28 + 12 * s + 4, 4);
            EXPECT_EQ(word, expected[i].sizes[s]);
        }
        std::memcpy(&word, bytes + 392, 4);
        EXPECT_EQ(word, expected[i].type);
        EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 396), expected[i].name);
        std::memcpy(&word, bytes + 460, 4);
        EXPECT_EQ(word, expected[i].rate);
        std::memcpy(&word, bytes + 464, 4);
        EXPECT_EQ(word, expected[i].default_size);
        std::memcpy(&word, bytes + 468, 4);
        EXPECT_EQ(word, 1);
        std::memcpy(&word, bytes + 472, 4);
        EXPECT_EQ(word, expected[i].rate);
        std::memcpy(&word, bytes + 476, 4);
        EXPECT_EQ(uint32_t(word), expected[i].flags);

        flux_audio_codec_info info;
        ASSERT_TRUE(flux_audio_get_codec_info(i, &info));
        EXPECT_EQ(info.payload_type, expected[i].type);
        EXPECT_EQ(info.packet_size, expected[i].default_size);
        EXPECT_EQ(info.frequency, expected[i].rate);
    }
    flux_audio_codec_info info;
    EXPECT_FALSE(flux_audio_get_codec_info(-1, &info));
    EXPECT_FALSE(flux_audio_get_codec_info(int(expected.size()), &info));
    EXPECT_FALSE(flux_audio_get_codec_capability(0, nullptr));
}

TEST(G711, KnownCodesAndTheSegmentLawsErrorBound)
{
    // A-law has no level for zero: silence encodes to 0xd5, which decodes to 8, as checked below,
    // while mu-law keeps an exact zero.
    EXPECT_EQ(flux_audio::linear_to_ulaw(0), 0xff);
    EXPECT_EQ(flux_audio::linear_to_alaw(0), 0xd5);
    EXPECT_EQ(flux_audio::ulaw_to_linear(0x00), -32124);
    EXPECT_EQ(flux_audio::ulaw_to_linear(0x80), 32124);
    EXPECT_EQ(flux_audio::alaw_to_linear(0xd5), 8);
    EXPECT_EQ(flux_audio::alaw_to_linear(0x2a), -32256);
    // The counter is an int because an int16_t could not step past 32767 to end the loop.
    for (int x = -32768; x <= 32767; x += 7) {
        const auto s = int16_t(x);
        // For x = 8000 the bound is 500 + 16 = 516. The constant 16 covers samples near zero,
        // where the proportional part vanishes.
        const int bound = std::abs(x) / 16 + 16; // half a step of the segment the sample is in
        EXPECT_LE(std::abs(flux_audio::ulaw_to_linear(flux_audio::linear_to_ulaw(s)) - std::clamp(x, -32124, 32124)), bound) << x;
        EXPECT_LE(std::abs(flux_audio::alaw_to_linear(flux_audio::linear_to_alaw(s)) - std::clamp(x, -32256, 32256)), bound) << x;
    }
}

TEST(G711, ConcealsALossByAFadingRepeat)
{
    auto coder = flux_audio::make_coder(*flux_audio::find_codec("PCMU", 8000));
    std::vector<uint8_t> payload;
    // A constant frame makes the position within a block irrelevant, so any two samples compare by
    // gain alone.
    const std::vector<int16_t> frame(160, 8000);
    coder->encode(frame, payload);
    std::vector<int16_t> out;
    ASSERT_TRUE(coder->decode(payload, out));
    // Each call appends 160 samples after the decoded ones: index 200 falls in the first repeat,
    // at about 4000, and index 400 in the second, at about 2000.
    coder->conceal(out, 160);
    coder->conceal(out, 160);
    EXPECT_NEAR(out[200], out[0] / 2, 64);
    EXPECT_NEAR(out[400], out[0] / 4, 64);
    EXPECT_FALSE(coder->decode({}, out));
}

TEST(Speex, RoundTripsATwentyMillisecondFrameAndRefusesGarbage)
{
    for (int rate : {8000, 16000}) {
        SCOPED_TRACE(rate);
        auto coder = flux_audio::make_coder(*flux_audio::find_codec("speex", rate));
        ASSERT_NE(coder, nullptr);
        std::vector<int16_t> frame(size_t(rate / 50));
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = int16_t(8000 * std::sin(2 * 3.14159265 * 500 * double(i) / rate));
        std::vector<uint8_t> payload;
        coder->encode(frame, payload);
        EXPECT_GT(payload.size(), 10u);
        std::vector<int16_t> out;
        ASSERT_TRUE(coder->decode(payload, out));
        // Only the length is compared, since Speex is lossy and its output does not match the
        // input sample by sample.
        EXPECT_EQ(out.size(), frame.size());
        std::vector<int16_t> ignored;
        EXPECT_FALSE(coder->decode(std::vector<uint8_t>(3000, 0x5a), ignored)); // longer than any packet
    }
}

// A peer's malformed frames never reach libspeex, which would write a line to standard error for
// each (a peer could make the process write at packet rate); packets of one to three frames of
// this side's encoder all decode.
TEST(Speex, MalformedFramesAreRefusedBeforeTheLibraryComplains)
{
    std::mt19937 random(7);
    for (int rate : {8000, 16000}) {
        SCOPED_TRACE(rate);
        auto coder = flux_audio::make_coder(*flux_audio::find_codec("speex", rate));
        for (int frames = 1; frames <= 3; ++frames) {
            // One encode call takes one to three 20-ms frames, so three at 8000 Hz are 480 samples
            // in a single payload, and decode must give them all back.
            std::vector<int16_t> sound(size_t(rate / 50 * frames));
            for (auto& s : sound)
                s = int16_t(random() % 16000) - 8000;
            std::vector<uint8_t> payload;
            coder->encode(sound, payload);
            std::vector<int16_t> out;
            ASSERT_TRUE(coder->decode(payload, out)) << frames;
            EXPECT_EQ(out.size(), sound.size());
        }
        ::testing::internal::CaptureStderr();
        // The coder is the one that has just decoded good packets, so the garbage meets a decoder
        // already in use.
        int refused = 0;
        for (int n = 0; n < 20000; ++n) {
            std::vector<uint8_t> garbage(1 + random() % 60);
            for (auto& b : garbage)
                b = uint8_t(random());
            std::vector<int16_t> out;
            refused += !coder->decode(garbage, out);
        }
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(written.find("corrupted"), std::string::npos) << written.substr(0, 200);
        // Random bytes can happen to form a valid frame, so the test asks for more than half to be
        // refused, not all 20000.
        EXPECT_GT(refused, 10000);
    }
}

TEST(Payloads, ComfortNoiseAndTelephoneEventsAreCheckedAgainstTheirSize)
{
    flux_audio::comfort_noise noise;
    // A lone level byte is a complete description; the spectral coefficients are optional.
    EXPECT_TRUE(flux_audio::parse_comfort_noise(std::vector<uint8_t>{40}, noise));
    EXPECT_EQ(noise.level_dbov, 40);
    EXPECT_TRUE(flux_audio::parse_comfort_noise(std::vector<uint8_t>(13, 1), noise)); // a level and 12 coefficients
    EXPECT_FALSE(flux_audio::parse_comfort_noise(std::vector<uint8_t>(14, 1), noise));
    EXPECT_FALSE(flux_audio::parse_comfort_noise({}, noise));

    std::vector<flux_audio::telephone_event> events;
    const auto one = flux_audio::telephone_event_payload({11, true, 10, 800});
    EXPECT_TRUE(flux_audio::parse_telephone_events(one, events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, 11);
    EXPECT_TRUE(events[0].end);
    EXPECT_EQ(events[0].duration, 800);
    // An event takes four bytes. Three are too few, and 5 or 7 hold one whole event and a
    // remainder, which makes the entire payload invalid.
    for (size_t length : {0u, 3u, 5u, 7u}) {
        std::vector<flux_audio::telephone_event> none;
        EXPECT_FALSE(flux_audio::parse_telephone_events(std::vector<uint8_t>(length, 1), none)) << length;
    }
}

// The mean power of the samples around the frequencies from low to high (Goertzel, 50-Hz steps).
double band_power(const std::vector<int16_t>& samples, int rate, double low, double high)
{
    // Both ends count, so 200 to 600 Hz gives 9 bins and 2600 to 3400 Hz gives 17; the mean lets
    // bands of unequal width be compared.
    double sum = 0;
    int bins = 0;
    for (double hz = low; hz <= high; hz += 50, ++bins)
        sum += flux_audio_test::goertzel(samples, hz, rate) / double(samples.size());
    return sum / bins;
}

// Positive when the low band is the stronger. The ratio cancels the overall level, and both bands
// lie below 4000 Hz, so sound at 8 kHz and at 16 kHz can be measured alike.
double tilt_db(const std::vector<int16_t>& samples, int rate)
{
    return 10.0 * std::log10(band_power(samples, rate, 200, 600) / band_power(samples, rate, 2600, 3400));
}

// Decibels relative to a sample value of 1, not to full scale, so only differences between two
// results carry meaning. The samples must not be empty or all zero.
double rms_db(std::span<const int16_t> samples)
{
    double energy = 0;
    for (int16_t s : samples)
        energy += double(s) * s;
    return 10.0 * std::log10(energy / double(samples.size()));
}

// Silence of three colours, each described from one 20-ms frame at 8 kHz: the noise played from
// the description at the engine's rate has the silence's level and the tilt of its spectrum.
TEST(ComfortNoise, TheNoisePlayedFollowsTheLevelAndSpectrumOfTheSilenceDescribed)
{
    struct colour {
        const char* name;
        double feedback; // y(n) = x(n) + feedback * y(n-1): low-pass above 0, high-pass below
        bool level_kept; // high-pass noise loses its top octave in the conversion to 16 kHz
    };
    for (const auto& [name, feedback, level_kept] : std::vector<colour>{{"white", 0.0, true}, {"low", 0.9, true}, {"high", -0.9, false}}) {
        SCOPED_TRACE(name);
        std::minstd_rand random(5);
        std::normal_distribution<double> normal(0.0, 300.0);
        std::vector<int16_t> silence(8000);
        // The filter feeds back the unrounded value. With feedback 0.9 or -0.9 the deviation grows
        // from 300 to about 300 / sqrt(0.19) = 688, far inside the 16-bit range.
        double y = 0;
        for (auto& s : silence)
            s = int16_t(y = normal(random) + feedback * y);
        // Starts 800 samples in, when the filter has long forgotten its start from zero.
        const std::span<const int16_t> frame(silence.data() + 800, 160);
        flux_audio::comfort_noise noise;
        ASSERT_TRUE(flux_audio::parse_comfort_noise(flux_audio::comfort_noise_payload(frame), noise));
        EXPECT_EQ(noise.coefficients.size(), 10u);

        flux_audio::noise_generator generator;
        // The rate given is that of the described frame, while the noise is played at 16000.
        generator.describe(noise, 8000);
        std::vector<int16_t> played(16000);
        for (size_t at = 0; at < played.size(); at += 160)
            generator.fill(std::span<int16_t>(played.data() + at, 160));
        played.erase(played.begin(), played.begin() + 800); // the filter and the converter settle
        // The tilt is compared with the whole second of silence, as 160 samples give only a rough
        // spectrum; the level below is compared with the frame, the only part the description was
        // made from.
        EXPECT_NEAR(tilt_db(played, 16000), tilt_db(silence, 8000), 6.0);
        if (level_kept) {
            EXPECT_NEAR(rms_db(played), rms_db(frame), 2.0);
        }
    }
}

} // namespace
