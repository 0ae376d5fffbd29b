// When the engine's thread works its next 10-ms block. On a timer of its own by default, one block
// after the other. A microphone that says how many blocks it holds as it delivers sets the pace
// instead: each block it holds is worked as soon as the pace allows (half a block ahead of it at
// most), rather than wait for a timer whose phase would hold it up to a block's time; and only when
// it has nothing for a block longer does the timer stand in. Far behind (or past opening devices,
// which blocks) the pace starts again from then, instead of catching up in a burst that would fill
// the speaker's stream.
#pragma once

#include <chrono>
#include <cstddef>

namespace flux_audio {

class block_pace {
public:
    using clock = std::chrono::steady_clock;
    static constexpr auto block = std::chrono::milliseconds(10), half_block = block / 2;
    static constexpr auto most_behind = std::chrono::milliseconds(200);

    explicit block_pace(clock::time_point start) : due_(start) {}
    // Whether the microphone sets the pace: it says what it holds, and is read.
    void follow_capture(bool on) { follows_capture_ = on; }
    // The microphone holds that many blocks now.
    void captured(size_t blocks) { held_ = blocks; }
    // Until when to wait for the microphone (or anything else) before a block is due anyway.
    clock::time_point timer() const
    {
        if (!follows_capture_)
            return due_;
        return held_ > 0 ? due_ - half_block : due_ + block;
    }
    // Whether a block is to be worked now.
    bool ready(clock::time_point now)
    {
        driven_ = follows_capture_ && held_ > 0 && now >= due_ - half_block;
        started_ = now;
        return driven_ || now >= timer();
    }
    // After the block that ready allowed, finished then; restart: the pace starts again from then.
    void worked(clock::time_point finished, bool restart)
    {
        if (driven_)
            --held_;
        due_ = driven_ ? started_ + block : due_ + block;
        if (restart || finished - due_ > most_behind)
            due_ = finished;
    }

private:
    clock::time_point due_;
    clock::time_point started_{};
    bool follows_capture_ = false;
    bool driven_ = false;
    size_t held_ = 0; // blocks the microphone holds, as far as known
};

} // namespace flux_audio
