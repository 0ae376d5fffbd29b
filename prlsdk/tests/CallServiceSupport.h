#pragma once
// What the registration and account-information tests share: a scratch preference store for the
// "CallService" settings, and a ticker that runs the manual clock while a test waits for a timer.
#include "orvcl/sys/clock.h"
#include "orvcl/sys/settings.h"
#include "testing/LoopbackPeer.h"
#include "testing/Recorder.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace call_service_test {

using parlane_test::Recorder;

class ScratchSettings {
public:
    ScratchSettings() { ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
    ~ScratchSettings() { ::unsetenv("XDG_CONFIG_HOME"); }

    void set(const char* key, int value) { orvcl::sys::settings("CallService").SetIntValue(key, value); }
    void set(const char* key, const std::string& value)
    {
        orvcl::sys::settings("CallService").SetStringValue(key, value.c_str());
    }
    std::optional<int> number(const char* key) const
    {
        int value = 0;
        if (!orvcl::sys::settings("CallService").GetIntValue(key, value, 0))
            return std::nullopt;
        return value;
    }

private:
    peer_test::TempDir dir_;
};

// Moves the manual clock on by `step` every 2 ms of real time while it lives, at most `bound` in
// all: the timers armed meanwhile fire whenever they started, without the test guessing when.
// With `quiet` it moves only while quiet() holds, so that a real server's answer in flight is
// never overtaken by the time limit of the request it answers, however busy the machine.
class ClockTicker {
public:
    ClockTicker(orvcl::sys::scoped_manual_clock& clock, std::chrono::milliseconds step,
                std::chrono::seconds bound = std::chrono::hours(25), std::function<bool()> quiet = {})
        : thread_([&clock, step, bound, quiet = std::move(quiet), this] {
              for (auto moved = std::chrono::milliseconds(0); !done_ && moved < bound;) {
                  if (!quiet || quiet()) {
                      clock.advance(step);
                      moved += step;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~ClockTicker()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace call_service_test
