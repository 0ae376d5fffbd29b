// Local-play pins: the sound pulled through event 5, decoded, and mixed into the send path or the
// speaker with its start, position and end events.
#include <algorithm>

#include "platform/flux_audio/Engine.h"
#include "platform/flux_audio/Pin.h"
#include "platform/flux_audio/Sound.h"

namespace flux_audio {

// The play state is not looked at: a started pin whose sound has ended is still returned. Null
// when no started pin plays to the speaker.
pin* engine::speaker_play()
{
    for (auto& [id, p] : pins_)
        if (p->kind == pin_kind::local_play && p->started && !p->into_call)
            return p.get();
    return nullptr;
}

void engine::load_sound(pin& p)
{
    // Everything the host has, in requests of 64 KB, up to 64 MB.
    constexpr int32_t request = 65536;
    constexpr size_t limit = size_t(64) << 20;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(request));
    while (bytes.size() < limit) {
        flux_audio_data_event event{0, word_of(p.id), request, buffer.data(), 0};
        raise(flux_audio_event_data_wanted, &event);
        if (find(p.id) != &p || !p.started)
            return; // released or stopped by the host meanwhile
        // The host fills in given: a negative count ends the sound as 0 does, and one above the
        // request is cut to the buffer's size.
        const int32_t given = std::clamp(event.given, 0, request);
        if (given == 0)
            break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + given);
    }
    // The loop also stops at the limit without knowing whether more would follow, so a sound of 64
    // MB or more is refused, not cut short.
    const auto sound = bytes.size() < limit ? decode_sound(p.format, bytes) : std::nullopt;
    if (!sound) {
        p.play = pin::play_state::ended;
        flux_audio_pin_event event{0, word_of(p.id), {FLUX_AUDIO_ERROR_SOUND_FILE, 0}};
        raise(flux_audio_event_pin_error, &event);
        return;
    }
    rate_converter converter(sound->rate, engine_rate);
    converter.convert(sound->samples, p.sound);
    p.played = 0;
    p.position_elapsed_ms = 0;
    p.play = pin::play_state::playing;
    flux_audio_pin_event event{0, word_of(p.id), {0, 0}};
    raise(flux_audio_event_play_started, &event);
}

void engine::play_sounds(std::vector<int16_t>& block, bool into_call)
{
    // Loading and the events run the host's code, which may change pins_, so the ids are gathered
    // first and each pin is looked up again.
    std::vector<uintptr_t> ids;
    for (auto& [id, p] : pins_)
        if (p->kind == pin_kind::local_play && p->started && p->into_call == into_call && p->play != pin::play_state::ended)
            ids.push_back(id);
    for (uintptr_t id : ids) {
        pin* p = find(id);
        if (p != nullptr && p->play == pin::play_state::waiting)
            load_sound(*p);
        p = find(id);
        if (p == nullptr || p->play != pin::play_state::playing)
            continue;
        // A muted pin plays on in silence, so its position and end events still come.
        const float gain = p->muted ? 0.0f : p->scale * float(p->volume) / 255.0f;
        for (auto& s : block) {
            // Rewound only when another sample is wanted, so the repeat follows within the same
            // block without a gap.
            if (p->played == p->sound.size() && p->plays_left > 1 && !p->sound.empty()) {
                --p->plays_left; // the sound again, from its start
                p->played = 0;
            }
            const float sample = p->played < p->sound.size() ? float(p->sound[p->played++]) * gain : 0.0f;
            // Limited before the cast: 30000 in the block plus 10000 gives 32767 rather than an
            // overflow.
            s = int16_t(std::clamp(float(s) + sample, -32768.0f, 32767.0f));
        }
        const auto ms = [](size_t samples) { return int32_t(samples * 1000 / size_t(engine_rate)); };
        p->position_elapsed_ms += block_ms;
        // Time counts in blocks of 10 ms: an interval of 25 ms fires every 30 ms.
        if (p->position_interval_ms > 0 && p->position_elapsed_ms >= p->position_interval_ms) {
            p->position_elapsed_ms = 0;
            flux_audio_pin_event event{0, word_of(id), {ms(p->played), ms(p->sound.size())}};
            raise(flux_audio_event_play_position, &event);
        }
        // The end is told in the block that takes the last sample; with plays left, the next block
        // rewinds instead.
        if (p->played >= p->sound.size() && p->plays_left <= 1 && find(id) == p) {
            p->play = pin::play_state::ended;
            flux_audio_pin_event event{0, word_of(id), {0, 0}};
            raise(flux_audio_event_play_ended, &event);
        }
    }
}

} // namespace flux_audio
