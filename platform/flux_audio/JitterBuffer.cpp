/*
 * Sequence numbers of 16 bits become 64-bit keys, so sorted containers keep play order across
 * their wrap. Arrivals pass in_window, which holds back strays, and end up in packets_, or in
 * taken_ when they carry no audio. pop skips the taken keys, then hands out the packet at next_,
 * waits for it, or gives it up for lost; after each packet played, keep_short adjusts the delay.
 */
#include "platform/flux_audio/JitterBuffer.h"

#include <algorithm>

namespace flux_audio {

void jitter_buffer::reset(int clock_rate)
{
    clock_rate_ = clock_rate;
    restart();
    extra_ms_ = calm_played_ = 0;
}

// extra_ms_ and restarts_ are left alone: the delay added after underruns outlives a jump of the
// stream.
void jitter_buffer::restart()
{
    packets_.clear();
    taken_.clear();
    next_.reset();
    newest_.reset();
    probation_.reset();
    playing_ = played_ = last_taken_ = false;
    window_played_ = 0;
    least_held_ms_ = max_ms;
}

int64_t jitter_buffer::extend(uint16_t sequence) const
{
    if (!newest_)
        return next_ ? *next_ + int16_t(uint16_t(sequence - uint16_t(*next_))) : sequence;
    // The difference modulo 65536 is read as signed, so the nearest key wins: with 65534 newest,
    // sequence 2 is 4 ahead and becomes 65538; with 5 newest, 65535 is 6 behind and becomes -1.
    return *newest_ + int16_t(uint16_t(sequence - uint16_t(*newest_)));
}

int jitter_buffer::held_ms() const
{
    if (packets_.size() < 2)
        return packets_.empty() ? 0 : 20;
    // The last packet counts as 20 ms whatever its length: timestamps 320 apart at 8000 Hz make 40
    // + 20 = 60 ms.
    const uint32_t span = packets_.rbegin()->second.timestamp - packets_.begin()->second.timestamp;
    return int(int64_t(span) * 1000 / clock_rate_) + 20;
}

bool jitter_buffer::in_window(uint16_t sequence, std::optional<entry>& packet)
{
    if (!newest_)
        return true;
    const uint16_t ahead = uint16_t(sequence - uint16_t(*newest_));
    if (ahead < max_packets || ahead >= uint16_t(65536 - max_misorder))
        return true;
    if (probation_ && sequence == uint16_t(probation_->sequence + 1)) {
        // The second in sequence: the stream goes on from the stray.
        stray held = std::move(*probation_);
        // restart clears probation_ and newest_, hence the stray is moved out first, and is then
        // accepted below as the first of a new stream.
        restart();
        ++restarts_;
        if (held.packet)
            place(held.sequence, std::move(*held.packet));
        else
            take_sequence(held.sequence);
        return true;
    }
    probation_ = stray{sequence, std::move(packet)};
    return false;
}

bool jitter_buffer::push(uint16_t sequence, entry packet)
{
    std::optional<entry> held(std::move(packet));
    return in_window(sequence, held) && place(sequence, std::move(*held));
}

bool jitter_buffer::take_sequence(uint16_t sequence)
{
    std::optional<entry> none;
    if (!in_window(sequence, none))
        return false;
    const int64_t at = extend(sequence);
    if (!next_)
        next_ = at;
    if ((at < *next_ && played_) || packets_.contains(at) || !taken_.insert(at).second)
        return false;
    if (at < *next_)
        next_ = at;
    newest_ = std::max(newest_.value_or(at), at);
    last_taken_ = true;
    if (taken_.size() > max_packets)
        taken_.erase(taken_.begin()); // nothing plays: what is oldest is only a gap
    return true;
}

bool jitter_buffer::place(uint16_t sequence, entry packet)
{
    const int64_t at = extend(sequence);
    if (!next_)
        next_ = at;
    if (at < *next_ && played_)
        return false;
    if (at < *next_)
        next_ = at; // reordered before anything played
    if (packets_.contains(at) || taken_.contains(at))
        return false;
    if (!packets_.empty()) {
        // Signed, so a late packet older than the first held evicts nothing. At 8000 Hz a packet
        // 3360 past the first spans 420 ms: the first goes, and if the next is 160 later, the
        // remaining 400 ms may stay.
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
    newest_ = std::max(newest_.value_or(at), at);
    last_taken_ = false;
    return true;
}

void jitter_buffer::pass_taken()
{
    if (!next_)
        return;
    taken_.erase(taken_.begin(), taken_.lower_bound(*next_));
    while (!taken_.empty() && *taken_.begin() == *next_) {
        taken_.erase(taken_.begin());
        ++*next_;
    }
}

std::optional<jitter_buffer::entry> jitter_buffer::pop(int target_ms, bool& lost, bool expecting, int waited_ms)
{
    lost = false;
    pass_taken();
    if (packets_.empty()) {
        if (playing_ && expecting && !last_taken_) { // an underrun: fill up to a larger target again
            extra_ms_ = std::min(extra_ms_ + underrun_step_ms, most_extra_ms);
            calm_played_ = 0;
        }
        playing_ = false;
        // With 0 as the least, this window cannot trim a packet under a positive target.
        least_held_ms_ = 0;
        return std::nullopt;
    }
    target_ms += extra_ms_;
    if (!playing_) {
        if (held_ms() + std::max(waited_ms, 0) < target_ms)
            return std::nullopt;
        playing_ = true;
        // After an underrun next_ stays, so sequences missed meanwhile are still given up one by
        // one.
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
    // Due 7, with 8 and 9 held in 20-ms packets, 40 ms is under a target of 60 and the gap is
    // waited for; once 10 comes, 7 is lost and the next call plays 8.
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
        // next_ moves along, or the dropped packet would be reported lost as well.
        next_ = packets_.empty() ? dropped + 1 : packets_.begin()->first;
    }
    window_played_ = 0;
    least_held_ms_ = max_ms;
}

} // namespace flux_audio
