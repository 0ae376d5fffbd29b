/*
 * Turns WAVE bytes into mono 16-bit samples and builds such bytes from samples. Reading walks the
 * chunk list, keeps the format fields it meets, and returns at the first data chunk, so the format
 * has to come before the data. Writing puts a fixed 44-byte header in front of the samples, and
 * its output has the layout the reader accepts.
 */
#include "platform/flux_audio/Wav.h"

#include <cstring>

namespace flux_audio {

namespace {

// Each byte is widened before the shift, so a top byte of 0x80 or more does not land in the sign
// bit of an int.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

std::optional<wav_sound> read_wav(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    int channels = 0, bits = 0, rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(&bytes[at + 4]);
        // The loop condition keeps this subtraction from wrapping, and comparing against the
        // remainder avoids an overflowing sum for a huge size.
        if (size > bytes.size() - at - 8)
            return std::nullopt;
        const uint8_t* body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            if (size < 16 || le16(body) != 1)
                return std::nullopt;
            channels = le16(body + 2);
            rate = int(le32(body + 4));
            bits = le16(body + 14);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // A data chunk met before any format chunk fails here, because channels is still 0.
            if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate <= 0 || rate > 192000)
                return std::nullopt;
            wav_sound sound;
            sound.rate = rate;
            const size_t frame = size_t(channels) * size_t(bits / 8);
            // A trailing partial frame is dropped: 7 bytes of 16-bit stereo give one sample.
            for (size_t f = 0; f + frame <= size; f += frame) {
                int sum = 0;
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* s = body + f + size_t(c * bits / 8);
                    // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes
                    // 32512.
                    sum += bits == 8 ? (int(s[0]) - 128) << 8 : int16_t(le16(s));
                }
                // Stereo is averaged, which keeps the result in 16 bits: 100 and -51 give 24.
                sound.samples.push_back(int16_t(sum / channels));
            }
            return sound;
        }
        // Chunks start on even offsets, so a 5-byte body advances 14 bytes: header, body and one
        // pad byte.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::vector<uint8_t> build_wav(int rate, std::span<const int16_t> samples)
{
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    const uint32_t data = uint32_t(samples.size() * 2);
    // 36 counts what follows this field before the samples: 4 for the form type, 24 for the format
    // chunk, 8 for the data header. 160 samples give 356.
    put32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put32(out, 1 | 1 << 16); // PCM, one channel
    put32(out, uint32_t(rate));
    put32(out, uint32_t(rate * 2));
    put32(out, 2 | 16 << 16); // block align, bits
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, data);
    for (int16_t s : samples) {
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

} // namespace flux_audio
