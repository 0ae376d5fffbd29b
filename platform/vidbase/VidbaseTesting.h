// Seams of the video engine for tests: its clock, the folder it looks for camera nodes in, the
// stamp that the test-pattern camera writes into every frame, and a plan of faults and alarms.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vidbase/IOrvCoreVideo.h"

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

// The test-pattern camera's I420 picture of that frame number and capture time, as a camera of
// that seed made it.
std::vector<unsigned char> PatternPicture(int width, int height, std::uint32_t number, std::uint64_t captureNanoseconds,
                                          int seed = 0);

// The fault plan: the next call of the named engine operation ("CreateChannel", "Start", ...), on
// any engine, fails with the error as its last error. ClearFaults drops what was not used.
void FailNext(const std::string& operation, int error);
void ClearFaults();

// Raises an alarm on the engine's registered callback, on the calling thread; for the no-picture
// alarm a value other than 0 means no picture.
enum class Alarm { performance = 0, brightness = 1, local_frame_rate = 2, no_picture = 3 };
void RaiseAlarm(IOrvCoreVideo::Engine& engine, Alarm alarm, int value);

// Every camera frame's encoding counts as taking this long for the performance alarm, on any
// engine; zero restores measuring it on the engine's clock.
void SetEncodeTime(std::chrono::nanoseconds duration);

// True when the channel's decode thread has decoded and reported every frame handed to it, so
// that a test pacing frames can keep the decoder from falling behind on a busy machine.
bool DecodeIdle(IOrvCoreVideo::Engine& engine, int channel);

} // namespace vidbase::testing
