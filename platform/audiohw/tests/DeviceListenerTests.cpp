// The device listener against a private PulseAudio: null sinks loaded and unloaded with pactl
// are reported once each (their monitor sources are no change of their own); with no server
// nothing listens.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/audiohw/AudioHardware.h"
#include "prldm/audio/tests/PulseServer.h"
#include "testing/Slowdown.h"

namespace {

struct Changes {
    std::mutex lock;
    std::condition_variable grew;
    int count = 0;
    void add()
    {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        grew.notify_all();
    }
    // The count once it reached at least `wanted`, or what it was when the bound passed.
    int waitFor(int wanted)
    {
        std::unique_lock<std::mutex> hold(lock);
        grew.wait_for(hold, parlane_test::scaled(std::chrono::seconds(10)), [&] { return count >= wanted; });
        return count;
    }
};

TEST(DeviceListener, ReportsEachSinkThatComesOrGoesOnce)
{
    if (std::string const why = prldm_test::PulseServer::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    prldm_test::PulseServer server({});
    ASSERT_TRUE(server.running());
    Changes changes;
    audiohw::device_listener listener([&] { changes.add(); });
    ASSERT_TRUE(listener.listening());
    ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=first"));
    EXPECT_EQ(changes.waitFor(1), 1);
    ASSERT_TRUE(server.pactl("unload-module module-null-sink"));
    EXPECT_EQ(changes.waitFor(2), 2);
    // A third change after the monitors' comings and goings: had they counted, the count would
    // be past it already.
    ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=second"));
    EXPECT_EQ(changes.waitFor(3), 3);
}

TEST(DeviceListener, WithoutASoundServerNothingListens)
{
    ::setenv("PULSE_SERVER", "unix:/nonexistent/parlane-socket", 1);
    int changes = 0;
    {
        audiohw::device_listener listener([&] { ++changes; });
        EXPECT_FALSE(listener.listening());
    }
    ::unsetenv("PULSE_SERVER");
    EXPECT_EQ(changes, 0);
}

} // namespace
