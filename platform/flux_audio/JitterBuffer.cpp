#include "platform/flux_audio/JitterBuffer.h"

#include <algorithm>

namespace flux_audio {

void jitter_buffer::reset(int clock_rate)
{
    clock_rate_ = clock_rate;
    packets_.clear();
    next_.reset();
    playing_ = played_ = false;
    window_played_ = 0;
    least_held_ms_ = max_ms;
    extra_ms_ = calm_played_ = 0;
}

int64_t jitter_buffer::extend(uint16_t sequence) const
{
    if (!next_)
        return sequence;
    return *next_ + int16_t(uint16_t(sequence - uint16_t(*next_)));
}

int jitter_buffer::held_ms() const
{
    if (packets_.size() < 2)
        return packets_.empty() ? 0 : 20;
    const uint32_t span = packets_.rbegin()->second.timestamp - packets_.begin()->second.timestamp;
    return int(int64_t(span) * 1000 / clock_rate_) + 20;
}

bool jitter_buffer::push(uint16_t sequence, entry packet)
{
    const int64_t at = extend(sequence);
    if (!next_)
        next_ = at;
    if (at < *next_ && played_)
        return false;
    if (at < *next_)
        next_ = at; // reordered before anything played
    if (packets_.contains(at))
        return false;
    if (!packets_.empty()) {
        const auto span = int64_t(int32_t(packet.timestamp - packets_.begin()->second.timestamp));
        if (at - packets_.begin()->first >= int64_t(max_packets) || span * 1000 / clock_rate_ > max_ms) {
            // Beyond the bounds: the oldest make way, and play resumes from what is left.
            while (!packets_.empty() && (at - packets_.begin()->first >= int64_t(max_packets)
                                         || int64_t(int32_t(packet.timestamp - packets_.begin()->second.timestamp)) * 1000 / clock_rate_ > max_ms))
                packets_.erase(packets_.begin());
            next_ = packets_.empty() ? at : packets_.begin()->first;
        }
    }
    packets_.emplace(at, std::move(packet));
    return true;
}

std::optional<jitter_buffer::entry> jitter_buffer::pop(int target_ms, bool& lost, bool expecting)
{
    lost = false;
    if (packets_.empty()) {
        if (playing_ && expecting) { // an underrun: fill up to a larger target again
            extra_ms_ = std::min(extra_ms_ + underrun_step_ms, most_extra_ms);
            calm_played_ = 0;
        }
        playing_ = false;
        least_held_ms_ = 0;
        return std::nullopt;
    }
    target_ms += extra_ms_;
    if (!playing_) {
        if (held_ms() < target_ms)
            return std::nullopt;
        playing_ = true;
        if (!played_)
            next_ = packets_.begin()->first;
    }
    auto first = packets_.begin();
    if (first->first == *next_) {
        entry out = std::move(first->second);
        packets_.erase(first);
        ++*next_;
        played_ = true;
        keep_short(target_ms);
        return out;
    }
    if (held_ms() >= target_ms) {
        lost = true;
        ++*next_;
    }
    return std::nullopt;
}

void jitter_buffer::keep_short(int target_ms)
{
    if (extra_ms_ > 0 && ++calm_played_ >= calm_packets) {
        extra_ms_ -= underrun_step_ms;
        calm_played_ = 0;
    }
    least_held_ms_ = std::min(least_held_ms_, held_ms());
    if (++window_played_ < trim_window)
        return;
    if (least_held_ms_ >= target_ms && !packets_.empty()) {
        const int64_t dropped = packets_.begin()->first;
        packets_.erase(packets_.begin());
        next_ = packets_.empty() ? dropped + 1 : packets_.begin()->first;
    }
    window_played_ = 0;
    least_held_ms_ = max_ms;
}

} // namespace flux_audio
