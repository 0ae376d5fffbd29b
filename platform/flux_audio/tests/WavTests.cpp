// WAVE files: what the engine plays and writes, and files that lie about themselves.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/flux_audio/Wav.h"

namespace {

using bytes = std::vector<uint8_t>;

// Appends the low size bytes of v, least significant first, as WAVE stores its numbers: put(b, 1,
// 2) adds 1, 0. The size must not exceed 4, since a wider shift of v is undefined.
void put(bytes& b, uint32_t v, int size)
{
    for (int i = 0; i < size; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The two sizes only change what the file claims: the 16 bytes of format fields and the data are
// written in full regardless. UINT32_MAX stands for the data's true size.
bytes wav(int channels, int rate, int bits, const bytes& data, uint32_t data_size_claimed = UINT32_MAX, uint32_t fmt_size = 16)
{
    bytes b{'R', 'I', 'F', 'F'};
    // The RIFF size stays 0 in the files that must be readable too, so these tests need a reader
    // that tolerates it.
    put(b, 0, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(b, fmt_size, 4);
    put(b, 1, 2);
    put(b, uint32_t(channels), 2);
    put(b, uint32_t(rate), 4);
    put(b, uint32_t(rate * channels * bits / 8), 4);
    put(b, uint32_t(channels * bits / 8), 2);
    put(b, uint32_t(bits), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, data_size_claimed == UINT32_MAX ? uint32_t(data.size()) : data_size_claimed, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(Wav, ReadsEightAndSixteenBitsMonoAndStereo)
{
    // Eight-bit samples are unsigned around 128: 255 becomes 127 << 8, 0 becomes -32768 and 128
    // becomes 0. Each stereo pair yields one sample, and its two channels are equal here, so the
    // way they are combined is not pinned down.
    const auto eight = flux_audio::read_wav(wav(2, 8000, 8, {255, 255, 0, 0, 128, 128}));
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->rate, 8000);
    EXPECT_EQ(eight->samples, (std::vector<int16_t>{127 << 8, -32768, 0}));

    const auto sixteen = flux_audio::read_wav(wav(1, 48000, 16, {0x34, 0x12, 0xff, 0xff}));
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->samples, (std::vector<int16_t>{0x1234, -1}));

    const std::vector<int16_t> samples{1, -2, 300};
    const auto round = flux_audio::read_wav(flux_audio::build_wav(16000, samples));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->rate, 16000);
    EXPECT_EQ(round->samples, samples);
}

TEST(Wav, RefusesLyingAndUnsupportedFiles)
{
    const bytes data(8, 0);
    // The format fields end at byte 36, so the first 30 bytes cut them short.
    const bytes whole = wav(1, 8000, 16, data);
    const std::vector<std::pair<const char*, bytes>> cases{
        {"truncated header", bytes(whole.begin(), whole.begin() + 30)},
        {"data size past the end", wav(1, 8000, 16, data, 1000)},
        {"fmt size past the end", wav(1, 8000, 16, data, UINT32_MAX, 0x7fffffff)},
        {"fmt too short", wav(1, 8000, 16, data, UINT32_MAX, 8)},
        {"rate 0", wav(1, 0, 16, data)},
        {"rate above 192000", wav(1, 192001, 16, data)},
        {"three channels", wav(3, 8000, 16, data)},
        {"24 bits", wav(1, 8000, 24, data)},
        {"not RIFF", bytes(44, 'x')},
    };
    for (const auto& [name, b] : cases)
        EXPECT_FALSE(flux_audio::read_wav(b)) << name;
}

} // namespace
