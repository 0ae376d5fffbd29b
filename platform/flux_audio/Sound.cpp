/*
 * Decodes a whole sound file held in memory to 16-bit mono samples, choosing the reader by the
 * format given; any other format yields nothing.
 */
#include "platform/flux_audio/Sound.h"

#include <mpg123.h>

#include <memory>

#include "platform/flux_audio/flux_audio.h"

namespace flux_audio {

namespace {

constexpr size_t max_samples = size_t(48000) * 60 * 30; // half an hour at the highest MP3 rate

std::optional<wav_sound> decode_mp3(std::span<const uint8_t> bytes)
{
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error), &mpg123_delete);
    if (!handle || bytes.empty())
        return std::nullopt;
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Mono, 16 bits, at the stream's own rate: stereo is mixed down by the decoder.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle.get()) != MPG123_OK || mpg123_feed(handle.get(), bytes.data(), bytes.size()) != MPG123_OK)
        return std::nullopt;
    wav_sound sound;
    std::vector<int16_t> chunk(8192);
    // The limit is looked at between chunks, so a longer sound is cut short, not refused, and may
    // run past the limit by less than one chunk.
    while (sound.samples.size() < max_samples) {
        size_t done = 0;
        const int result = mpg123_read(handle.get(), chunk.data(), chunk.size() * 2, &done);
        // The samples are kept before the result is judged, as a call can deliver its last bytes
        // along with the news that the input has ended. The count is in bytes, two to a sample.
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + long(done / 2));
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle.get(), &rate, &channels, &encoding);
            sound.rate = int(rate);
            continue;
        }
        // The whole file was fed at once, so a wish for more input means its end.
        if (result == MPG123_NEED_MORE || result == MPG123_DONE)
            break;
        if (result != MPG123_OK)
            return std::nullopt;
    }
    if (sound.rate <= 0 || sound.samples.empty())
        return std::nullopt;
    return sound;
}

} // namespace

std::optional<wav_sound> decode_sound(int format, std::span<const uint8_t> bytes)
{
    if (format == FLUX_AUDIO_FORMAT_WAV)
        return read_wav(bytes);
    if (format == FLUX_AUDIO_FORMAT_MP3)
        return decode_mp3(bytes);
    return std::nullopt;
}

} // namespace flux_audio
