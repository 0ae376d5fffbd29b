// The jitter buffer: order restored, late and duplicate packets refused, losses given up at the
// target, its bounds of 400 ms and 200 packets, and what a burst left held beyond the target
// dropped after a window of packets.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/flux_audio/JitterBuffer.h"

namespace {

using flux_audio::jitter_buffer;

jitter_buffer::entry at(uint32_t timestamp) { return {0, timestamp, false, {uint8_t(timestamp / 160)}}; }

std::vector<int> drain(jitter_buffer& buffer, int target_ms, int tries = 50)
{
    std::vector<int> out; // payload bytes, -1 for a loss
    for (int i = 0; i < tries; ++i) {
        bool lost = false;
        if (auto e = buffer.pop(target_ms, lost))
            out.push_back(e->payload[0]);
        else if (lost)
            out.push_back(-1);
    }
    return out;
}

TEST(JitterBuffer, PlaysInSequenceOrderAcrossTheWrapAndGivesUpAGapAtTheTarget)
{
    jitter_buffer buffer(8000);
    // Sequence numbers 65534 to 5 without 2, arriving out of order.
    const std::vector<std::pair<uint16_t, uint32_t>> arrivals{{65535, 160}, {65534, 0}, {1, 480}, {0, 320},
                                                               {4, 960},     {3, 800},   {5, 1120}};
    for (const auto& [sequence, timestamp] : arrivals)
        EXPECT_TRUE(buffer.push(sequence, at(timestamp)));
    EXPECT_FALSE(buffer.push(5, at(1120))); // a duplicate
    EXPECT_EQ(drain(buffer, 60), (std::vector<int>{0, 1, 2, 3, -1, 5, 6, 7}));
    EXPECT_FALSE(buffer.push(65535, at(160))); // already played
    EXPECT_FALSE(buffer.push(2, at(640)));     // given up for lost
    EXPECT_TRUE(buffer.push(6, at(1280)));
}

TEST(JitterBuffer, HoldsBackUntilTheTargetIsBuffered)
{
    jitter_buffer buffer(8000);
    buffer.push(10, at(0));
    bool lost = false;
    EXPECT_FALSE(buffer.pop(60, lost));
    buffer.push(11, at(160));
    buffer.push(12, at(320));
    EXPECT_TRUE(buffer.pop(60, lost));
}

// A target a few milliseconds above a packet's 20 ms, for a little jitter, holds the packet for
// those milliseconds after it came, not for a whole packet more until the next one comes.
TEST(JitterBuffer, CountsTheNewestPacketsWaitAsHeldBeforePlaying)
{
    struct start {
        int packets, target_ms, waited_ms;
        bool plays;
    };
    for (const auto& [packets, target_ms, waited_ms, plays] : {start{1, 20, 0, true}, start{1, 23, 0, false}, start{1, 23, 2, false},
                                                              start{1, 23, 3, true}, start{1, 40, 19, false}, start{1, 40, 20, true},
                                                              start{2, 43, 2, false}, start{2, 43, 3, true}, start{1, 23, -5, false}}) {
        jitter_buffer buffer(8000);
        for (uint16_t s = 0; s < packets; ++s)
            buffer.push(s, at(uint32_t(s) * 160));
        bool lost = false;
        EXPECT_EQ(buffer.pop(target_ms, lost, true, waited_ms).has_value(), plays)
            << packets << " packets, target " << target_ms << " ms, waited " << waited_ms << " ms";
        EXPECT_FALSE(lost);
    }
}

TEST(JitterBuffer, StaysWithinItsBounds)
{
    jitter_buffer buffer(8000);
    for (uint16_t s = 0; s < 300; ++s)
        buffer.push(s, at(uint32_t(s) * 8)); // 1 ms apart: the packet bound binds first
    EXPECT_LE(buffer.size(), jitter_buffer::max_packets);

    jitter_buffer timed(8000);
    for (uint16_t s = 0; s < 100; ++s)
        timed.push(s, at(uint32_t(s) * 160)); // 20 ms apart: the time bound binds first
    EXPECT_LE(timed.held_ms(), jitter_buffer::max_ms + 20);
    bool lost = false;
    const auto first = timed.pop(40, lost);
    ASSERT_TRUE(first);
    EXPECT_GT(first->timestamp, 50u * 160); // the oldest made way
}

// A burst of three packets ahead of a steady flow: 60 ms more held for as long as the buffer keeps
// them. After a window of packets played with the target still held, the oldest goes, one a
// window, until what is held after a packet plays is below the target.
TEST(JitterBuffer, DropsWhatABurstLeftHeldBeyondTheTarget)
{
    jitter_buffer buffer(8000);
    uint16_t sequence = 0;
    const auto arrive = [&] {
        buffer.push(sequence, at(uint32_t(sequence) * 160));
        ++sequence;
    };
    for (int i = 0; i < 3; ++i)
        arrive();
    std::vector<int> played;
    for (int packet = 0; packet < 4 * jitter_buffer::trim_window; ++packet) {
        arrive();
        bool lost = false;
        const auto e = buffer.pop(20, lost);
        ASSERT_TRUE(e);
        EXPECT_FALSE(lost);
        played.push_back(int(e->timestamp / 160));
    }
    EXPECT_EQ(buffer.held_ms(), 0) << "each packet plays as it arrives";
    EXPECT_TRUE(std::is_sorted(played.begin(), played.end()));
    EXPECT_EQ(played.back() - played.front() + 1, int(played.size()) + 3) << "three packets dropped";
}

// Each underrun while playing holds a step more from then on, up to 100 ms; a sender silent
// between comfort-noise packets is no underrun; 150 packets without one take a step off.
TEST(JitterBuffer, HoldsMoreAfterUnderrunsAndLessOnceCalm)
{
    jitter_buffer buffer(8000);
    uint16_t sequence = 0;
    bool lost = false;
    const auto arrive = [&] {
        buffer.push(sequence, at(uint32_t(sequence) * 160));
        ++sequence;
    };
    arrive();
    ASSERT_TRUE(buffer.pop(20, lost));
    EXPECT_FALSE(buffer.pop(20, lost, false)) << "silent between comfort noise";
    EXPECT_EQ(buffer.extra_ms(), 0);
    arrive();
    ASSERT_TRUE(buffer.pop(20, lost)); // playing again, and nothing held
    constexpr int step = jitter_buffer::underrun_step_ms, most = jitter_buffer::most_extra_ms;
    for (int underrun = 1; underrun <= most / step + 2; ++underrun) {
        EXPECT_FALSE(buffer.pop(20, lost)); // dry while a packet was due
        EXPECT_EQ(buffer.extra_ms(), std::min(step * underrun, most));
        const int packets = 1 + (buffer.extra_ms() + 19) / 20; // whole packets, none having waited
        for (int held = 1; held < packets; ++held) {
            arrive();
            EXPECT_FALSE(buffer.pop(20, lost)) << "held back to the larger target";
        }
        arrive();
        for (int played = 0; played < packets; ++played)
            ASSERT_TRUE(buffer.pop(20, lost));
    }
    for (int packet = 0; packet < jitter_buffer::calm_packets; ++packet) {
        arrive();
        ASSERT_TRUE(buffer.pop(20, lost));
    }
    EXPECT_EQ(buffer.extra_ms(), most - step);
}

} // namespace
