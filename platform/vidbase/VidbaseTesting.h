// Seams of the video engine for tests: its clock, the folder it looks for camera nodes in, and
// the stamp that the test-pattern camera writes into every frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vidbase::testing {

// The clock that paces the virtual cameras and times the camera alarms. A waiter with time left
// blocks at most wait_slice(remaining) of real time before it reads now() again.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
    virtual std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds remaining) const = 0;
};

// Installs a clock (not owned; it must outlive its use); null restores the monotonic clock.
void SetClock(const Clock* clock);
std::chrono::nanoseconds Now();

// The folder searched for capture nodes named video*; empty restores /dev.
void SetDeviceFolder(const std::string& folder);

// Reads the frame number and capture time (nanoseconds on the engine's clock) that the
// test-pattern camera writes into the top-left corner of an I420 frame; false when the frame
// carries no stamp.
bool ReadFrameStamp(const unsigned char* frame, int width, int height, std::uint32_t& number,
                    std::uint64_t& captureNanoseconds);

} // namespace vidbase::testing
