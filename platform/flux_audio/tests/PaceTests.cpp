// The engine's pace: a block every 10 ms on its own timer, or each block as a microphone that says
// what it holds delivers it, with the timer standing in when it stalls, and no burst after the
// engine fell far behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/flux_audio/Pace.h"

namespace {

using flux_audio::block_pace;
using ms = std::chrono::milliseconds;

const block_pace::clock::time_point start{};

struct delivery {
    int at_ms;
    size_t blocks = 1;
};

// The times (ms after the start) at which the engine's loop works a block before the horizon,
// waking at the pace's timer or at each delivery of the microphone, which says what it holds
// then; each block takes one of them, and the work's time.
std::vector<int> blocks_worked(bool follows_capture, std::vector<delivery> deliveries, int horizon, int work = 0)
{
    block_pace pace(start);
    pace.follow_capture(follows_capture);
    std::vector<int> worked;
    size_t held = 0;
    auto next_delivery = deliveries.begin();
    for (auto now = start;;) {
        auto next = pace.timer();
        if (next_delivery != deliveries.end())
            next = std::min(next, start + ms(next_delivery->at_ms));
        if (next >= start + ms(horizon))
            return worked;
        now = std::max(now, next);
        for (; next_delivery != deliveries.end() && start + ms(next_delivery->at_ms) <= now; ++next_delivery) {
            held += next_delivery->blocks;
            pace.captured(held);
        }
        if (pace.ready(now)) {
            worked.push_back(int(std::chrono::duration_cast<ms>(now - start).count()));
            held -= std::min<size_t>(held, 1);
            now += ms(work);
            pace.worked(now, false);
        }
    }
}

TEST(BlockPace, FollowsTheMicrophoneAndFallsBackToItsTimer)
{
    const struct {
        const char* what;
        bool follows_capture;
        std::vector<delivery> deliveries;
        std::vector<int> worked;
    } cases[] = {
        {"its own timer, whatever the microphone does", false, {{3}, {13}, {23}}, {0, 10, 20, 30, 40}},
        {"each block as the microphone delivers it", true, {{3}, {13}, {23}, {33}, {43}}, {3, 13, 23, 33, 43}},
        {"deliveries a little early or late are followed", true, {{3}, {16}, {24}, {37}, {47}}, {3, 16, 24, 37, 47}},
        {"a delivery up to a block late is waited for", true, {{3}, {22}, {32}, {42}}, {3, 22, 32, 42}},
        {"a stall: the timer a block late, then every block", true, {{3}, {13}}, {3, 13, 33, 43}},
        {"two blocks a delivery: the second half a block after", true, {{3, 2}, {23, 2}, {43, 2}}, {3, 8, 23, 28, 43, 48}},
        {"a burst after a stall: worked off at half a block apart", true, {{3}, {31, 3}}, {3, 23, 31, 36, 41}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blocks_worked(c.follows_capture, c.deliveries, 50), c.worked) << c.what;
}

TEST(BlockPace, StartsAgainInsteadOfABurstAfterFallingFarBehind)
{
    // A block that takes 300 ms: the next is due a block after it, not at once to catch up.
    EXPECT_EQ(blocks_worked(false, {}, 650, 300), (std::vector<int>{0, 300, 600}));
    block_pace pace(start);
    ASSERT_TRUE(pace.ready(start));
    pace.worked(start + ms(2), true); // past opening devices: from then on
    EXPECT_EQ(pace.timer(), start + ms(2));
}

} // namespace
