/*
 * Checks what a pipeline tells its host about incoming pictures, engine alarms and processor load,
 * and how it steps its pictures down in answer. Many tests call the system object directly with an
 * event, pump the thread-less pipeline so that queued work runs, and compare the codes and payload
 * words recorded by Signals. The load monitor is tested alone, through sample(), and inside
 * pipelines, with injected readings. Their source has to be set before the monitor is made and
 * stay alive while it is read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "flux/video/cpu_monitor.h"
#include "flux/video/flux_video_service.h"
#include "flux/video/system.h"
#include "flux/video/tests/PipelineFixture.h"
#include "orvcl/sys/clock.h"

using namespace flux_test;
using namespace flux_video;
using vidbase::testing::Alarm;
using vidbase::testing::RaiseAlarm;

namespace {

// The host callbacks of a pipeline with their payload words.
struct Signals {
    // An entry is the code followed by its payload words: an incoming rate of 15 at 300 reads {17,
    // 15, 300}. There is no lock, so callbacks have to arrive on the test's thread.
    std::vector<std::vector<int>> seen;
    static void callback(int code, void* data, void* user)
    {
        const int* words = static_cast<const int*>(data);
        // The payload carries no length, so the number of words has to follow from the code; a
        // code not named here is read as one int when it has data.
        const int count = code == 18 ? 3 : code == 16 || code == 17 || code == 19 ? 2 : code == 21 || !data ? 0 : 1;
        std::vector<int> entry{code};
        entry.insert(entry.end(), words, words + count);
        static_cast<Signals*>(user)->seen.push_back(entry);
    }
    // The entries of one code.
    std::vector<std::vector<int>> of(int code) const
    {
        std::vector<std::vector<int>> found;
        for (const auto& entry : seen)
            if (entry[0] == code)
                found.push_back(entry);
        return found;
    }
};

// A pipeline without a thread of its own: the test pumps it.
class Events : public PipelineTest {
protected:
    Events()
    {
        EXPECT_NE(nullptr, flux_video_register_callback(pipeline, &Signals::callback, &signals));
        pump();
    }

    flux_video::system& system()
    {
        return orvcl::sf::service::from_handle<flux_video::service>(pipeline)->get_system();
    }
    void pump() { flux_video_pump_messages(pipeline); }
    // Pumps after the start so that the pin is running when the caller goes on.
    tag_pin_dummy* started(tag_pin_dummy* pin)
    {
        flux_video_pin_start(pipeline, pin);
        pump();
        return pin;
    }
    tag_pin_dummy* rtp_input()
    {
        const flux_video_transport_input_pin_info info{flux_pin_rtp_input, {}};
        return flux_video_create_transport_input_pin(pipeline, &info);
    }
    // A transport output pin sending the engine's own codec at 640 × 480.
    static void add_transport_output(tag_service_handle service)
    {
        const flux_video_transport_output_pin_info info{flux_pin_rtp_output, {}, 0};
        tag_pin_dummy* out = flux_video_create_transport_output_pin(service, &info);
        flux_video_codec_list list{};
        EXPECT_TRUE(flux_video_get_codec_info(service, 0, &list.codecs[0]));
        list.numCodecs = 1;
        EXPECT_TRUE(flux_video_update_send_codec(service, out, &list));
    }
    // Sending at 640 wide is the precondition of the step-down test, so it is checked here. The
    // pin is set up but not started.
    flux_video::pin::rtp_output& transport_output()
    {
        add_transport_output(pipeline);
        EXPECT_EQ(640, system().transport_output()->send_width());
        return *system().transport_output();
    }

    Pipeline pipeline{0};
    Signals signals;
};

} // namespace

TEST_F(Events, IncomingFrameRatesAreReportedOncePerChangeWhileAnInputPinRuns)
{
    system().IncomingRate(0, 10, 100); // no pin runs: recorded only
    pump();
    started(rtp_input());
    // The first pair repeats the recorded rate of 10 and stays silent. 15 is reported with its
    // 300, but the second 15 is not, although its bit rate differs: the frame rate alone decides.
    for (const auto& [rate, bits] : std::vector<std::pair<int, int>>{{10, 120}, {15, 300}, {15, 250}, {20, 250}})
        system().IncomingRate(0, rate, bits);
    pump();
    const std::vector<std::vector<int>> expected{{17, 15, 300}, {17, 20, 250}};
    EXPECT_EQ(expected, signals.of(17));
    EXPECT_TRUE(log.contains("incoming frame rate=[20], bit rate=[250]"));
}

TEST_F(Events, LocalFrameRatesAreReportedOncePerChangeWhileACaptureRuns)
{
    IOrvCoreVideo::Engine& engine = default_engine();
    RaiseAlarm(engine, Alarm::local_frame_rate, 15); // no capture runs: recorded only
    pump();
    const flux_video_capture_pin_info camera{nullptr};
    started(flux_video_create_capture_pin(pipeline, &camera));
    signals.seen.clear(); // the camera's own rate alarms may come any time from here on
    // 15 was recorded before the capture ran, so it is no change; the first 12 is one, the second
    // is not. No pump follows, as handle_alarm reports before it returns.
    for (int rate : {15, 12, 12})
        system().handle_alarm(cb_local_frame_rate, rate);
    const std::vector<std::vector<int>> expected{{15, 12}};
    EXPECT_EQ(expected, signals.of(15));
    EXPECT_TRUE(log.contains("engine callback: type=2, value=15"));
}

// A no-picture value other than 0 or 1, such as 5, reports nothing, and the unknown type 9 ends in
// the log alone.
TEST_F(Events, AlarmsMapToHostCodes)
{
    const struct {
        int type, value;
        std::vector<std::vector<int>> expected;
    } cases[] = {
        {cb_performance_alarm, 7, {{13, 7}}},
        {cb_brightness_alarm, 2, {{14, 2}}},
        {cb_no_picture, 0, {{0, FLUX_ERROR_NO_PICTURE}}},
        {cb_no_picture, 1, {{0, FLUX_ERROR_PICTURE_BACK}}},
        {cb_no_picture, 5, {}},
        {9, 1, {}},
    };
    for (const auto& c : cases) {
        signals.seen.clear();
        int value = c.value;
        system().on_event(cb_type(c.type), &value);
        pump();
        EXPECT_EQ(c.expected, signals.seen) << c.type << "/" << c.value;
    }
    EXPECT_TRUE(log.contains("unexpeced type=9"));
}

// Both changes are reported to the host, but the sent picture moves just for the second: 640 is as
// wide as what is sent, while 320 is narrower and takes it from 640x480 to 320x240.
TEST_F(Events, ANarrowerIncomingPictureStepsTheSentPictureDownOnce)
{
    flux_video::pin::rtp_output& out = transport_output();
    system().IncomingCodecChanged(0, 96, 640, 480); // as wide: no step
    pump();
    EXPECT_EQ(640, out.send_width());
    system().IncomingCodecChanged(0, 96, 320, 240);
    pump();
    EXPECT_EQ(320, out.send_width());
    EXPECT_EQ(240, out.send_height());
    const std::vector<std::vector<int>> expected{{18, 96, 640, 480}, {18, 96, 320, 240}};
    EXPECT_EQ(expected, signals.of(18));
}

TEST_F(Events, CodecParametersCarryAtMostSixtyFourBytes)
{
    struct Parameters {
        int length;
        unsigned char bytes[64];
    };
    // Static because the callback is a plain function pointer: its lambda can capture nothing and
    // has to reach the list by name. The list outlives the test, hence the clear.
    static std::vector<Parameters> got;
    got.clear();
    ASSERT_NE(nullptr, flux_video_register_callback(pipeline, [](int code, void* data, void*) {
        if (code == flux_video_event_codec_config)
            got.push_back(*static_cast<Parameters*>(data));
    }, nullptr));
    // Byte i holds the value i, so a cut at 64 bytes shows as a last byte of 63.
    std::vector<unsigned char> long_set(100);
    for (std::size_t i = 0; i < long_set.size(); ++i)
        long_set[i] = static_cast<unsigned char>(i);
    system().CodecConfigParameters(0, long_set.data(), int(long_set.size()));
    system().SendRate(0, 15, 300);
    pump();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(64, got[0].length);
    EXPECT_EQ(63, got[0].bytes[63]);
    EXPECT_TRUE(log.contains("channel=0 "));
    EXPECT_TRUE(signals.of(21).empty()); // the send rate is only logged
}

// ---------------------------------------------------------------------------------------------
// The CPU-load monitor

namespace {

// Readings handed to the monitors made while it lives; 0 once they run out.
class InjectedUsage {
public:
    explicit InjectedUsage(std::vector<int> readings) : readings_(std::move(readings))
    {
        // The source is a factory that returns a reader. Readers share one position in the list,
        // so two monitors would split the readings between them. They also keep this object's
        // address, so it has to outlive the monitors.
        flux_video::cpu_monitor::set_usage_source_for_testing([this] {
            return [this] {
                ++read_;
                return next_ < readings_.size() ? readings_[next_++] : 0;
            };
        });
    }
    ~InjectedUsage() { flux_video::cpu_monitor::set_usage_source_for_testing(nullptr); }
    std::size_t read() const { return read_; }

private:
    std::vector<int> readings_;
    std::size_t next_ = 0;
    std::size_t read_ = 0;
};

// Spells out runs of count and value: {{1, 96}, {30, 95}} gives one 96 followed by thirty 95s.
std::vector<int> readings(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> all;
    for (const auto& [count, value] : runs)
        all.insert(all.end(), std::size_t(count), value);
    return all;
}

} // namespace

// A verdict needs a full window averaging above 95. In the third case the window covers indexes 5
// to 35. In the fourth, the first window ends at 30 without a verdict, the 95 at 31 opens none,
// and the 97s from 32 on complete the next one at 62.
TEST(CpuMonitor, AWindowOpensAboveTheThresholdAndJudgesTheIntegerAverageOfThirtyOneReadings)
{
    orvcl::sys::scoped_manual_clock clock; // the monitor's timers never fire
    orvcl::smx::event_queue queue;
    const struct {
        std::vector<int> readings;
        int verdict_at; // the reading whose sample returns false; -1: none
    } cases[] = {
        {readings({{1, 96}, {30, 95}}), -1},            // average 2946 / 31 = 95
        {readings({{31, 96}}), 30},
        {readings({{5, 95}, {31, 96}}), 35},            // 95 opens no window
        {readings({{1, 96}, {30, 95}, {1, 95}, {31, 97}}), 62}, // the next window needs a reading above 95
        {readings({{40, 0}}), -1},
    };
    for (const auto& c : cases) {
        InjectedUsage usage(c.readings);
        flux_video::cpu_monitor monitor(queue);
        int verdict_at = -1;
        for (std::size_t i = 0; i < c.readings.size(); ++i)
            if (!monitor.sample() && verdict_at == -1)
                verdict_at = int(i);
        EXPECT_EQ(c.verdict_at, verdict_at) << c.readings.size();
    }
}

TEST(CpuMonitor, AFailedReadingDropsTheWindow)
{
    orvcl_test::CapturedLog log;
    orvcl::sys::scoped_manual_clock clock;
    orvcl::smx::event_queue queue;
    int call = 0;
    flux_video::cpu_monitor::set_usage_source_for_testing([&] {
        return [&]() -> int {
            if (++call == 10)
                throw std::runtime_error("unreadable");
            return 99;
        };
    });
    flux_video::cpu_monitor monitor(queue);
    // The nine readings before the tenth, which throws, count for nothing. The window begun at the
    // 11th is full at the 41st, so forty samples pass and the next gives the verdict.
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(monitor.sample()) << i; // the window that the failure dropped restarts at the 11th
    EXPECT_FALSE(monitor.sample());
    // The source refers to the local call counter, so it has to be taken back before that counter
    // goes.
    flux_video::cpu_monitor::set_usage_source_for_testing(nullptr);
    EXPECT_TRUE(log.contains("cpu usage failed"));
}

TEST_F(Events, ALoadVerdictStepsBothPinsDownUntilNeitherCanGoLower)
{
    InjectedUsage usage(readings({{31 * 2, 96}}));
    set("FluxVideoDisableCpuLoadMonitor", 0);
    Pipeline busy{0};
    flux_video_pump_messages(busy);
    auto& owner = orvcl::sf::service::from_handle<flux_video::service>(busy)->get_system();
    add_transport_output(busy);
    flux_video_rendering_info shown{};
    shown.render_type = 1;
    shown.u.frame.format = 1;
    tag_pin_dummy* local = flux_video_create_local_rendering_pin(busy, &shown);
    ASSERT_NE(nullptr, local);
    flux_video_pin_start(busy, local);
    flux_video_pump_messages(busy);
    ASSERT_EQ(640, owner.local_rendering()->codec().width);

    // The first verdict narrows both pictures from 640 to 320 and keeps 30 frames. The second
    // finds no smaller size and halves the rate to 15; after it the monitor is gone.
    const struct {
        int sent_width, sent_rate, shown_width, shown_rate;
        bool monitor;
    } steps[] = {{320, 30, 320, 30, true}, {320, 15, 320, 15, false}}; // QVGA is the last step down
    for (const auto& step : steps) {
        for (int i = 0; i < 31; ++i)
            owner.sample_cpu();
        EXPECT_EQ(step.sent_width, owner.transport_output()->send_width());
        EXPECT_EQ(step.sent_rate, owner.transport_output()->send_codec().frameRate);
        EXPECT_EQ(step.shown_width, owner.local_rendering()->codec().width);
        EXPECT_EQ(step.shown_rate, owner.local_rendering()->codec().frameRate);
        EXPECT_EQ(step.monitor, owner.has_cpu_monitor()) << step.sent_width;
    }
    EXPECT_TRUE(log.contains("cpu usage=[96]"));
    EXPECT_TRUE(flux_video_pin_stop(busy, local));
}

TEST_F(Events, WithoutPinsTheFirstVerdictEndsTheMonitor)
{
    InjectedUsage usage(readings({{31, 96}}));
    set("FluxVideoDisableCpuLoadMonitor", 0);
    Pipeline idle{0};
    flux_video_pump_messages(idle);
    auto& owner = orvcl::sf::service::from_handle<flux_video::service>(idle)->get_system();
    // Thirty readings leave the window one short. The 31st brings the verdict, and with no pin to
    // step down the monitor goes at once.
    for (int i = 0; i < 30; ++i)
        owner.sample_cpu();
    EXPECT_TRUE(owner.has_cpu_monitor());
    owner.sample_cpu();
    EXPECT_FALSE(owner.has_cpu_monitor());
}

TEST_F(Events, TheMonitorEndsTwoMinutesAfterItsStartOrIsNeverMade)
{
    {
        // With no readings listed the monitor sees 0 each time, which opens no window, so a load
        // verdict cannot end it before its time is up.
        InjectedUsage usage({});
        orvcl::sys::scoped_manual_clock clock;
        set("FluxVideoDisableCpuLoadMonitor", 0);
        Pipeline watched{0};
        flux_video_pump_messages(watched);
        auto& owner = orvcl::sf::service::from_handle<flux_video::service>(watched)->get_system();
        ASSERT_TRUE(owner.has_cpu_monitor());
        // Each step waits until the timers have read the clock again, so none is skipped.
        auto step = [&](std::chrono::milliseconds by) {
            // Read before the clock moves: taken afterwards, it could already include the reading
            // being waited for, and the wait would hold out for another.
            const unsigned long seen = clock.readings();
            clock.advance(by);
            EXPECT_TRUE(orvcl_test::read_since(clock, seen + 1));
            flux_video_pump_messages(watched);
        };
        // 1199 steps of 100 ms make 119.9 s, one step short of the two minutes.
        for (int i = 0; i < 1199; ++i)
            step(std::chrono::milliseconds(100));
        EXPECT_TRUE(owner.has_cpu_monitor());
        EXPECT_GT(usage.read(), 0u); // the sampling timer runs on the manual clock
        // The next step reaches 120 s. More are allowed, since the monitor's end may take another
        // round of timer and pump.
        EXPECT_TRUE(parlane_test::eventually([&] {
            step(std::chrono::milliseconds(100));
            return !owner.has_cpu_monitor();
        }));
    }
    set("FluxVideoDisableCpuLoadMonitor", 1);
    Pipeline unwatched{0};
    flux_video_pump_messages(unwatched);
    EXPECT_FALSE(orvcl::sf::service::from_handle<flux_video::service>(unwatched)->get_system().has_cpu_monitor());
}
