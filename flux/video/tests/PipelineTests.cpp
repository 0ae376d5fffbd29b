/*
 * Exercises the pipeline's C interface as a host would use it, and judges the outcome from return
 * values, recorded callbacks and the captured log. A pipeline of thread priority 0 runs its events
 * when the test pumps it or waits on it, so those tests can queue events in a known order and look
 * at the state between steps. One of priority 1 runs by itself, so there the tests wait with a
 * request that needs an answer, or poll. Counting codecs serves as that waiting request
 * throughout: the answer 4 also shows that the pipeline has started.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "flux/video/flux_video_service.h"
#include "flux/video/tests/PipelineFixture.h"

using namespace flux_test;
using vidbase::testing::Alarm;
using vidbase::testing::RaiseAlarm;

using PipelineApi = PipelineTest;

TEST_F(PipelineApi, RequiredVersionsUpToOneAreServed)
{
    // The required major version is bounded from above but not from below: -3 is served like 0 and
    // 1, and 2 is the one case refused.
    const struct {
        int major;
        bool created;
    } cases[] = {{0, true}, {1, true}, {2, false}, {-3, true}};
    for (const auto& c : cases) {
        const tag_flux_video_create_info info = create_info(1, c.major);
        // For the refused version the handle is null: the constructor then skips the start, while
        // the destructor still passes the null handle to stop and release.
        Pipeline pipeline(info);
        EXPECT_EQ(c.created, pipeline != nullptr) << c.major;
    }
    EXPECT_TRUE(log.contains("creating service v1.0"));
    EXPECT_TRUE(log.contains("the required service version is not supported"));
    // Exactly one of the four cases fails, so a second line here would mean that a supported
    // version was turned down.
    EXPECT_EQ(1, count("service create failed"));
    flux_video_version version{};
    EXPECT_TRUE(flux_video_get_version(&version));
    EXPECT_EQ(1, version.major);
    EXPECT_EQ(0, version.minor);
}

TEST_F(PipelineApi, NullAndStaleHandlesAreRefused)
{
    // Releasing null counts as success; the fixture's Pipeline makes this same call when its
    // creation was refused.
    EXPECT_TRUE(flux_video_release(nullptr));
    EXPECT_TRUE(log.contains("releasing service"));
    EXPECT_TRUE(log.contains("service released"));
    EXPECT_EQ(nullptr, flux_video_create(nullptr));

    tag_flux_video_create_info info = create_info();
    // A bare handle instead of the Pipeline class, whose destructor would stop and release it a
    // second time.
    tag_service_handle stale = flux_video_create(&info);
    ASSERT_NE(nullptr, stale);
    EXPECT_TRUE(flux_video_release(stale)); // without a stop: the pipeline stops itself
    // From here the handle is a stale value. Each call has to notice this and answer with the
    // failure value of its own return type: false, 0 or null.
    EXPECT_FALSE(flux_video_start(stale));
    EXPECT_EQ(0, flux_video_count_codecs(stale));
    EXPECT_FALSE(flux_video_stop(stale));
    EXPECT_FALSE(flux_video_pump_messages(stale));
    EXPECT_EQ(nullptr, flux_video_get_queue_handle(stale));
    EXPECT_TRUE(log.contains("the service is corrupted"));
}

TEST_F(PipelineApi, BothThreadModesServeRequests)
{
    // Priority 0 leaves the pipeline to its caller's pumping and 1 gives it a thread; the same
    // requests must succeed either way.
    for (int priority : {0, 1}) {
        Pipeline pipeline(priority);
        EXPECT_EQ(4, flux_video_count_codecs(pipeline)) << priority; // a pumped caller pumps while it waits
        EXPECT_TRUE(flux_video_enable_filter(pipeline, 7, 1));
        EXPECT_TRUE(flux_video_pin_set_loop_mode(pipeline, nullptr, 0));
        EXPECT_TRUE(flux_video_pin_update_codecs(pipeline, nullptr, 0));
    }
    // Enabling filter 7 returned true above and is still logged as unhandled, so a true result
    // doesn't prove that the filter type is known.
    EXPECT_TRUE(log.contains("filtter type=7 unhandled"));
    EXPECT_TRUE(log.contains(">> transition [event::start] -> [state::idle]"));
    EXPECT_TRUE(log.contains("flux_video::fsm::idle::on_event] count_codecs"));
}

TEST_F(PipelineApi, AThreadlessPipelineWaitsForItsPump)
{
    // The constructor has already asked for the start, so that request is waiting in the queue
    // when the first check is made.
    Pipeline pipeline(0);
    ASSERT_NE(nullptr, static_cast<tag_service_handle>(pipeline));
    EXPECT_FALSE(log.contains(">> transition [state::start]")); // nothing runs before a pump
    EXPECT_TRUE(flux_video_pump_messages(pipeline));
    EXPECT_TRUE(log.contains(">> transition [state::start]"));
    EXPECT_TRUE(log.contains(">> transition [event::start] -> [state::idle]"));
}

TEST_F(PipelineApi, ACallbackRegisteredBehindQueuedEventsRunsFirst)
{
    Pipeline pipeline(0);
    // Runs the queued start first, so that the alarm raised next reaches a started pipeline.
    ASSERT_TRUE(flux_video_pump_messages(pipeline));
    RaiseAlarm(default_engine(), Alarm::performance, 7); // queued, not yet run
    Recorder recorder;
    ASSERT_NE(nullptr, flux_video_register_callback(pipeline, &Recorder::callback, &recorder));
    flux_video_pump_messages(pipeline);
    // In plain arrival order the alarm would have run with no callback registered and the list
    // would be empty. Alarm value 7 arrives unchanged under code 13.
    EXPECT_EQ(std::vector<int>{13}, recorder.seen_codes());
    EXPECT_EQ(std::vector<int>{7}, recorder.values);
}

TEST_F(PipelineApi, StopOvertakesQueuedRequestsAndASecondStopReturns)
{
    Pipeline pipeline(0);
    // Nothing has been pumped yet: the start from the constructor and these two graph requests are
    // all still queued when the stop arrives.
    flux_video_start_graph(pipeline);
    flux_video_stop_graph(pipeline);
    EXPECT_TRUE(flux_video_stop(pipeline));
    EXPECT_TRUE(flux_video_stop(pipeline));
    EXPECT_TRUE(log.contains(">> transition [event::stop] -> [state::final]"));
    EXPECT_FALSE(log.contains("[event::start] -> [state::idle]")); // start was queued behind stop
    EXPECT_FALSE(log.contains("on_event] start_graph"));
    EXPECT_EQ(0, flux_video_count_codecs(pipeline)); // dropped by final: completed with failure
    EXPECT_FALSE(log.contains("unexpected event"));
}

TEST_F(PipelineApi, SecondStartIsUnexpected)
{
    Pipeline pipeline;
    // The fixture's constructor has already started this pipeline, so this is the second start.
    flux_video_start(pipeline);
    // The answer shows that the unexpected event did no harm to the pipeline: it still serves
    // requests afterwards.
    EXPECT_EQ(4, flux_video_count_codecs(pipeline));
    EXPECT_TRUE(log.contains("unexpected event: 2"));
}

TEST_F(PipelineApi, ReleaseWithoutStopLeavesNoCallbackBehind)
{
    Recorder recorder;
    tag_flux_video_create_info info = create_info();
    // Made without the Pipeline class, since its destructor would stop the pipeline before
    // releasing it, and this test is about a release alone.
    tag_service_handle pipeline = flux_video_create(&info);
    flux_video_start(pipeline);
    ASSERT_NE(nullptr, flux_video_register_callback(pipeline, &Recorder::callback, &recorder));
    // Waits until the start has run; an alarm raised earlier might find no started pipeline to
    // report it.
    ASSERT_EQ(4, flux_video_count_codecs(pipeline));
    IOrvCoreVideo::Engine& engine = default_engine();
    RaiseAlarm(engine, Alarm::brightness, 2);
    EXPECT_TRUE(parlane_test::eventually([&] { return recorder.seen_codes() == std::vector<int>{14}; }));
    EXPECT_TRUE(flux_video_release(pipeline));
    EXPECT_TRUE(log.contains("DeleteChannel deza_video_ch_="));
    RaiseAlarm(engine, Alarm::brightness, 1); // reaches no deleted system
    // The list still holds the one entry from before the release; a second 14 would mean that the
    // engine still reached the old callback.
    EXPECT_EQ(std::vector<int>{14}, recorder.seen_codes());
}

TEST_F(PipelineApi, StopBeforeStartTearsDownAnUninitialisedSystem)
{
    // With start set to false the stop is the first event the pipeline gets, so it leaves its
    // first state without having created a channel.
    Pipeline pipeline(create_info(), false);
    EXPECT_TRUE(flux_video_stop(pipeline));
    EXPECT_TRUE(log.contains("exited [state::start]"));
    EXPECT_TRUE(log.contains(">> transition [event::stop] -> [state::final]"));
    EXPECT_FALSE(log.contains("CreateChannel="));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1}}), flux_video::deza_video_eng_list_->describe());
}

TEST_F(PipelineApi, WaitingInsideAServiceCallbackFailsAtOnce)
{
    // Asks a waiting question from inside a callback. The callback runs on the thread that would
    // have to produce the answer, so waiting there could never end and the call must fail instead.
    // The answer begins at -1 to tell a callback that hasn't run from the failure value 0.
    struct Reentrant {
        tag_service_handle pipeline = nullptr;
        std::atomic<int> answer{-1};
        static void callback(int, void*, void* user)
        {
            auto& self = *static_cast<Reentrant*>(user);
            self.answer = flux_video_count_codecs(self.pipeline);
        }
    };
    for (int priority : {0, 1}) {
        Pipeline pipeline(priority);
        Reentrant reentrant;
        // Set before the registration, because a callback may come as soon as it is registered.
        reentrant.pipeline = pipeline;
        ASSERT_NE(nullptr, flux_video_register_callback(pipeline, &Reentrant::callback, &reentrant));
        ASSERT_EQ(4, flux_video_count_codecs(pipeline)); // started: the alarms reach the pipeline
        RaiseAlarm(default_engine(), Alarm::performance, 1);
        // Runs the callback here for priority 0; for priority 1 it may run on the pipeline's
        // thread, hence the polling below.
        flux_video_pump_messages(pipeline);
        EXPECT_TRUE(parlane_test::eventually([&] { return reentrant.answer.load() != -1; })) << priority;
        EXPECT_EQ(0, reentrant.answer.load());
    }
    EXPECT_TRUE(log.contains("a waiting request on the pipeline's own thread"));
}

TEST_F(PipelineApi, RequestsOnPinsThatDoNotExistFail)
{
    Pipeline pipeline;
    // The address of the test's own Pipeline object: not null, yet no pin, so it has to be
    // recognised as unknown by its value.
    auto* bogus = reinterpret_cast<tag_pin_dummy*>(&pipeline);
    const flux_video_auxin_pin_info aux{0};
    EXPECT_EQ(nullptr, flux_video_create_auxin_pin(pipeline, &aux));
    EXPECT_FALSE(flux_video_pin_stop(pipeline, bogus));
    EXPECT_FALSE(flux_video_release_pin(pipeline, bogus));
    EXPECT_EQ(nullptr, flux_video_pin_register_cb(pipeline, bogus, &Recorder::callback, nullptr));
    EXPECT_FALSE(flux_video_pin_unregister_cb(pipeline, bogus, bogus));
    // Painting, sizing and captured data report success for an unknown pin, unlike stopping,
    // releasing and transport data, which report failure.
    EXPECT_TRUE(flux_video_on_paint(pipeline, bogus, nullptr));
    EXPECT_TRUE(flux_video_on_size(pipeline, bogus));
    EXPECT_FALSE(flux_video_enable_filter(pipeline, 3, 1));
    EXPECT_FALSE(flux_video_recieved_transport_data(bogus, nullptr));
    EXPECT_TRUE(flux_video_recieved_capture_data(bogus, nullptr, 0, 0));
    flux_video_codec_info untouched{};
    EXPECT_FALSE(flux_video_get_send_codec_info(pipeline, &untouched));
    EXPECT_FALSE(flux_video_get_recv_codec_info(pipeline, &untouched));
    EXPECT_EQ(4, flux_video_count_codecs(pipeline));
    EXPECT_TRUE(log.contains("captures_ is empty code=2"));
    EXPECT_TRUE(log.contains("rendering is not created"));
    EXPECT_TRUE(log.contains("pin is not created"));
}

TEST_F(PipelineApi, CodecListsAreBoundedAndSendCodecsNeedAnOutputPin)
{
    Pipeline pipeline;
    flux_video_codec_list list{};
    list.numCodecs = 33;
    // A count of 33 is refused for its size. A count of 0 below passes that check and fails later,
    // for want of an output pin, as the differing log lines show.
    EXPECT_FALSE(flux_video_update_send_codec(pipeline, nullptr, &list));
    EXPECT_TRUE(log.contains("codec list refused"));
    list.numCodecs = 0;
    EXPECT_FALSE(flux_video_update_send_codec(pipeline, nullptr, &list));
    EXPECT_TRUE(log.contains("update_send_codec, numCodecs=0"));
    EXPECT_TRUE(log.contains("rtp_output_ is not created"));
    EXPECT_FALSE(flux_video_update_recv_codec(pipeline, nullptr, nullptr));
}

TEST_F(PipelineApi, EngineNotificationsReachTheHostAsCallbackCodes)
{
    struct Sink {
        std::vector<std::vector<int>> seen;
        static void callback(int code, void* data, void* user)
        {
            const int* words = static_cast<const int*>(data);
            std::vector<int> entry{code};
            // The number of ints behind the data pointer depends on the code, and reading more
            // than that would overrun it. Code 21 carries none, so nothing is read through the
            // pointer.
            const int count = code == 18 ? 3 : code == 19 || code == 16 ? 2 : code == 21 ? 0 : 1;
            entry.insert(entry.end(), words, words + count);
            // Code 20 carries a length followed by that many bytes. The second byte is noted:
            // parameters 1, 2, 3 give the entry 20, 3, 2.
            if (code == 20)
                entry.push_back(static_cast<const unsigned char*>(data)[sizeof(int) + 1]);
            static_cast<Sink*>(user)->seen.push_back(entry);
        }
    } sink;
    Pipeline pipeline(0);
    ASSERT_NE(nullptr, flux_video_register_callback(pipeline, &Sink::callback, &sink));
    // Calls the system's notification methods directly, in place of the engine, so the test
    // chooses their order and values.
    auto& system = orvcl::sf::service::from_handle<flux_video::service>(pipeline)->get_system();
    const unsigned char parameters[] = {1, 2, 3};
    system.IncomingCodecChanged(0, 96, 352, 288);
    system.IncomingCSRCChanged(0, 77, true);
    system.CodecConfigParameters(0, parameters, 3);
    system.RequestNewKeyFrame(0);
    system.IncomingRate(0, 15, 300); // no RTP input pin runs: only remembered
    // One alarm kind gives two errors, both under code 0: value 1 reports the picture lost and
    // value 0 reports it back.
    RaiseAlarm(default_engine(), Alarm::no_picture, 1);
    RaiseAlarm(default_engine(), Alarm::no_picture, 0);
    flux_video_pump_messages(pipeline);
    const std::vector<std::vector<int>> expected{{18, 96, 352, 288}, {19, 77, 1},          {20, 3, 2},
                                                 {21},               {0, FLUX_ERROR_NO_PICTURE}, {0, FLUX_ERROR_PICTURE_BACK}};
    // Compares the whole list, so the order must hold and the incoming rate must have caused no
    // callback.
    EXPECT_EQ(expected, sink.seen);
    EXPECT_EQ(15, system.last_incoming_rate);
}
