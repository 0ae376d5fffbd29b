// Cameras for tests of the video side: the video engine's clock made manual, virtual cameras
// named in scratch preferences, with no capture node in sight, and the pattern camera's pictures
// compared with what came through.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/preferences/PreferenceStore.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/ScratchHome.h"
#include "testing/Slowdown.h"

namespace parlane_test {

// Waits (bounded, on real time stretched by the build's slowdown) until the condition holds.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds bound = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(bound);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A clock for the video engine that moves only when told to; waiters re-read it every
// millisecond of real time. Installed for the object's life.
class ManualVideoClock final : public vidbase::testing::Clock {
public:
    ManualVideoClock() { vidbase::testing::SetClock(this); }
    ~ManualVideoClock() override { vidbase::testing::SetClock(nullptr); }
    ManualVideoClock(const ManualVideoClock&) = delete;
    ManualVideoClock& operator=(const ManualVideoClock&) = delete;

    std::chrono::nanoseconds now() const override
    {
        ++readings_;
        return std::chrono::nanoseconds(now_.load());
    }
    std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds) const override
    {
        return std::chrono::milliseconds(1);
    }
    void advance(std::chrono::nanoseconds step) { now_ += step.count(); }
    // How often the clock has been read. A waiter reads it at least every millisecond, so a few
    // more readings after an advance show that the engine has seen the new time and acted on it.
    unsigned long readings() const { return readings_.load(); }
    bool seen(unsigned long times = 3) const;

private:
    std::atomic<std::int64_t> now_{1000000000}; // one second in, so that "3 s ago" is a real time
    mutable std::atomic<unsigned long> readings_{0};
};

inline bool ManualVideoClock::seen(unsigned long times) const
{
    const unsigned long before = readings();
    return eventually([&] { return readings() >= before + times; });
}

// The setting "VidbaseVirtualCameras" in the test's scratch preference home, and a folder of the
// test's own for capture nodes and clips, for the object's life.
class VirtualCameras {
public:
    explicit VirtualCameras(const std::string& cameras = "")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cameras_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directories(nodes());
        vidbase::testing::SetDeviceFolder(nodes());
        set(cameras);
        // A busy machine must not step the pictures down (smaller frames lose the stamps the tests
        // read); a test of the step-down turns the monitor on itself.
        using platform::preferences::PreferenceStore;
        PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "FluxVideoDisableCpuLoadMonitor", std::int64_t{1});
    }
    ~VirtualCameras()
    {
        vidbase::testing::SetDeviceFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    VirtualCameras(const VirtualCameras&) = delete;
    VirtualCameras& operator=(const VirtualCameras&) = delete;

    void set(const std::string& cameras)
    {
        using platform::preferences::PreferenceStore;
        PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "VidbaseVirtualCameras", cameras);
    }

    const std::string& dir() const { return dir_; }
    // The folder searched for capture nodes: empty unless a test puts something there.
    std::string nodes() const { return dir_ + "/dev"; }

    // A 4:2:0 Y4M clip of ffmpeg's test source; empty when ffmpeg failed.
    std::string make_clip(const std::string& name, int width, int height, int rate, int frames) const
    {
        const std::string path = dir_ + "/" + name;
        const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=" +
                                    std::to_string(width) + "x" + std::to_string(height) +
                                    ":rate=" + std::to_string(rate) + " -frames:v " + std::to_string(frames) +
                                    " -pix_fmt yuv420p -y '" + path + "'";
        return std::system(command.c_str()) == 0 ? path : std::string();
    }

private:
    ScratchHome home_;
    std::string dir_;
};

// The PSNR in dB of a picture of the pattern camera, in I420 of that size, against the pattern of
// that seed regenerated at the frame number and capture time stamped into it (infinity when they
// are equal); none when the picture carries no stamp.
inline std::optional<double> PatternPsnr(const unsigned char* picture, int width, int height, int seed = 0)
{
    std::uint32_t number = 0;
    std::uint64_t taken = 0;
    if (!vidbase::testing::ReadFrameStamp(picture, width, height, number, taken))
        return std::nullopt;
    const std::vector<unsigned char> pattern = vidbase::testing::PatternPicture(width, height, number, taken, seed);
    double squared = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        squared += (double(picture[i]) - pattern[i]) * (double(picture[i]) - pattern[i]);
    return squared == 0 ? std::numeric_limits<double>::infinity()
                        : 10 * std::log10(255.0 * 255.0 * double(pattern.size()) / squared);
}

} // namespace parlane_test
