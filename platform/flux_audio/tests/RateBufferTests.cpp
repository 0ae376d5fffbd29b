// The buffer between a real device and the engine: taking starts once the cushion is held and
// waits for it again after running dry, and above the bound the oldest samples go, so the delay
// through it stays steady and short; a device of large chunks widens both; what a burst leaves
// held beyond need goes after a second.
#include <gtest/gtest.h>

#include <algorithm>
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
    for (int at = 1; at < 300; at += 100) // the device's chunks: 299 samples
        buffer.put(numbered(at, std::min(100, 300 - at)));
    EXPECT_EQ(taken(buffer, 100), std::vector<int16_t>(100, 0)); // short of the cushion: silence, nothing taken
    EXPECT_EQ(buffer.size(), 299u);
    buffer.put(numbered(300, 1));
    EXPECT_EQ(taken(buffer, 100), numbered(1, 100));

    for (int at = 301; at < 2301; at += 100) // a burst of the device's chunks after a stall: only the newest 1000 stay
        buffer.put(numbered(at, 100));
    EXPECT_EQ(buffer.size(), 1000u);
    EXPECT_EQ(taken(buffer, 100), numbered(1301, 100));

    EXPECT_EQ(taken(buffer, 850), numbered(1401, 850));
    auto dry = numbered(2251, 50);
    dry.resize(100, 0); // runs dry: the rest of the block is silence
    EXPECT_EQ(taken(buffer, 100), dry);
    buffer.put(numbered(1, 200));
    EXPECT_EQ(taken(buffer, 100), std::vector<int16_t>(100, 0)); // the cushion again first
}

TEST(RateBuffer, WidensItsCushionAndBoundForADeviceOfLargeChunks)
{
    flux_audio::rate_buffer buffer(16000, 16000, 1000, 300);
    buffer.put(numbered(1, 900));
    EXPECT_EQ(taken(buffer, 100), std::vector<int16_t>(100, 0)); // a chunk and a block before taking
    buffer.put(numbered(901, 900));
    EXPECT_EQ(buffer.size(), 1800u); // two chunks: nothing lost
    EXPECT_EQ(taken(buffer, 100), numbered(1, 100));
}

// A burst at the start (a stall's backlog) is 50 ms of latency for as long as the buffer keeps it:
// after a second of steady puts and takes, only half a take stays held after each take (nothing
// for a buffer that keeps no margin), and from then on nothing more is cut.
TEST(RateBuffer, CutsWhatABurstLeftHeldAfterASecondAndThenNoMore)
{
    for (const auto& [no_margin, kept] : {std::pair{false, 80}, std::pair{true, 0}}) {
        flux_audio::rate_buffer buffer(16000, 16000, 16000, 160);
        if (no_margin)
            buffer.keep_no_margin();
        buffer.put(numbered(0, 800)); // the burst
        int next = 800;
        const auto step = [&] {
            buffer.put(numbered(next, 160));
            next += 160;
            return taken(buffer, 160);
        };
        for (int block = 0; block < 99; ++block)
            step();
        EXPECT_EQ(buffer.size(), 800u) << "kept within the first second";
        step();
        EXPECT_EQ(buffer.size(), size_t(kept));
        for (int block = 0; block < 250; ++block) {
            const int first = next - kept; // the newest samples stayed, in order
            ASSERT_EQ(step(), numbered(first, 160)) << "block " << block << (no_margin ? ", no margin" : "");
        }
    }
}

} // namespace
