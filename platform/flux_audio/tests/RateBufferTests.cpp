// The buffer between a real device and the engine: taking starts once the cushion is held and
// waits for it again after running dry, and above the bound the oldest samples go, so the delay
// through it stays steady and short.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/flux_audio/Devices.h"

namespace {

// Samples numbered from first, so that what comes out shows what was kept.
std::vector<int16_t> numbered(int first, int count)
{
    std::vector<int16_t> out(size_t(count), 0);
    std::iota(out.begin(), out.end(), int16_t(first));
    return out;
}

std::vector<int16_t> taken(flux_audio::rate_buffer& buffer, size_t count)
{
    std::vector<int16_t> out(count, -1);
    buffer.take(out);
    return out;
}

TEST(RateBuffer, TakesFromACushionAndDropsTheOldestAboveItsBound)
{
    flux_audio::rate_buffer buffer(16000, 16000, 1000, 300);
    buffer.put(numbered(1, 299));
    EXPECT_EQ(taken(buffer, 100), std::vector<int16_t>(100, 0)); // short of the cushion: silence, nothing taken
    EXPECT_EQ(buffer.size(), 299u);
    buffer.put(numbered(300, 1));
    EXPECT_EQ(taken(buffer, 100), numbered(1, 100));

    buffer.put(numbered(301, 2000)); // a burst after a stall: only the newest 1000 stay
    EXPECT_EQ(buffer.size(), 1000u);
    EXPECT_EQ(taken(buffer, 100), numbered(1301, 100));

    EXPECT_EQ(taken(buffer, 850), numbered(1401, 850));
    auto dry = numbered(2251, 50);
    dry.resize(100, 0); // runs dry: the rest of the block is silence
    EXPECT_EQ(taken(buffer, 100), dry);
    buffer.put(numbered(1, 200));
    EXPECT_EQ(taken(buffer, 100), std::vector<int16_t>(100, 0)); // the cushion again first
}

} // namespace
