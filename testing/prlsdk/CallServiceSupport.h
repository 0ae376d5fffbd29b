#pragma once
// What the registration and account-information tests share: the "CallService" settings in the
// test's scratch preference home, and a ticker that runs the manual clock while a test waits for
// a timer.
#include "orvcl/sys/clock.h"
#include "orvcl/sys/settings.h"
#include "platform/preferences/PreferenceStore.h"
#include "testing/LoopbackPeer.h"
#include "testing/Recorder.h"
#include "testing/ScratchHome.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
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
    void set(const char* key, int value) { orvcl::sys::settings("CallService").SetIntValue(key, value); }
    void set(const char* key, const std::string& value)
    {
        orvcl::sys::settings("CallService").SetStringValue(key, value.c_str());
    }
    // Waits until every setting of the process is on disk, where a host program started next reads
    // them: the store writes them on a thread of its own, seconds late on a slow machine. False
    // when one could not be written.
    static bool on_disk() { return platform::preferences::PreferenceStore::synchronize(); }
    std::optional<int> number(const char* key) const
    {
        int value = 0;
        if (!orvcl::sys::settings("CallService").GetIntValue(key, value, 0))
            return std::nullopt;
        return value;
    }

private:
    parlane_test::ScratchHome home_;
};

// Whether every other thread of the process waits (none is running or ready to run): the work
// that the last move of the clock set off has been done, however busy the machine.
inline bool othersWait()
{
    const std::string self = std::to_string(::gettid());
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error)) {
        if (task->path().filename() == self)
            continue;
        // Read with the system calls: a thread that ends meanwhile only fails the read.
        char text[512];
        const int fd = ::open((task->path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t length = fd < 0 ? -1 : ::read(fd, text, sizeof text);
        if (fd >= 0)
            ::close(fd);
        const std::string stat(text, length > 0 ? size_t(length) : 0);
        const size_t name_end = stat.rfind(')'); // the state follows the parenthesised name
        if (name_end != std::string::npos && name_end + 2 < stat.size() &&
            (stat[name_end + 2] == 'R' || stat[name_end + 2] == 'D'))
            return false;
    }
    return true;
}

// Moves the manual clock on by `step` every 2 ms of real time while it lives, at most `bound` in
// all: the timers armed meanwhile fire whenever they started, without the test guessing when.
// It moves only once every other thread waits, so that two timers on different threads fire in
// the order of their deadlines whatever the load; with `quiet` it also waits for quiet(), so that
// a real server's answer in flight is never overtaken by the time limit of the request it answers.
class ClockTicker {
public:
    ClockTicker(orvcl::sys::scoped_manual_clock& clock, std::chrono::milliseconds step,
                std::chrono::seconds bound = std::chrono::hours(25), std::function<bool()> quiet = {})
        : thread_([&clock, step, bound, quiet = std::move(quiet), this] {
              for (auto moved = std::chrono::milliseconds(0); !done_ && moved < bound;) {
                  if (othersWait() && (!quiet || quiet())) {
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
