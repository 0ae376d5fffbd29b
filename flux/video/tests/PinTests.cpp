/*
 * Exercises pins in two ways, as objects built straight from a configuration and as handles used
 * through the pipeline's functions, and judges them by return values, recorded events and log
 * lines. Starting a pin through a pipeline only posts the work, so a test follows it with a
 * synchronous call, such as the codec count or a stop, before it reads the outcome. Camera frames
 * arrive in their own time and are polled for instead. Pipelines made with default settings share
 * one engine and its camera, and the tests with two of them check that one pipeline's pin does not
 * take either away from the other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "flux/video/pin.h"
#include "flux/video/tests/PipelineFixture.h"
#include "orvcl/exception.h"
#include "prldm/callstat/callstat.h"

using namespace flux_test;
namespace pin = flux_video::pin;

namespace {

class Pins : public PipelineTest {
protected:
    pin::config config() { return {&default_engine(), nullptr, 0, 0}; }
};

// Records the pin events it receives; a write record gets `written` set to `answer`.
struct PinEvents {
    // The code decides how data is read: as a write record, a pin result or a plain error number.
    // Other events leave only their code, which is enough for count().
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<PinEvents*>(user);
        std::lock_guard hold(self.lock);
        self.codes.push_back(code);
        if (code == flux_event_write_rtp || code == flux_event_write_rtcp) {
            auto& write = *static_cast<flux_ed_write_data*>(data);
            // Copied, so that a test can look at the bytes after the callback has returned.
            self.packets.emplace_back(write.data.data, write.data.data + write.data.len);
            // With the default answer an 8-byte packet is reported as 8 bytes written; with an
            // answer of 3 it becomes a short write.
            write.written = self.answer < 0 ? int(write.data.len) : self.answer;
        } else if (code == flux_video_event_pin_started || code == flux_video_event_pin_start_failed) {
            // Start results and error numbers go into one list in order of arrival, so a test can
            // compare the whole sequence at once.
            self.results.push_back(static_cast<flux_video_pin_event_data*>(data)->result);
        } else if (code == flux_video_event_error) {
            self.results.push_back(*static_cast<int*>(data));
        }
    }
    // Takes the lock, so it can be polled while events still arrive.
    int count(int code)
    {
        std::lock_guard hold(lock);
        return int(std::count(codes.begin(), codes.end(), code));
    }
    // Guards the lists against the threads that deliver events. Tests read results and packets
    // without it, and do so after a synchronous call has let the expected events through.
    std::mutex lock;
    std::vector<int> codes;
    std::vector<int> results;
    std::vector<std::vector<unsigned char>> packets;
    int answer = -1; // -1: the whole packet
};

// Builds a version 2 RTP packet with a 12-byte header, payload type 96 and filler as payload. The
// sequence number is stored high byte first: 258 becomes 1 and 2. A payload of 0 gives a bare
// header.
std::vector<unsigned char> rtp_packet(std::uint16_t sequence, std::size_t payload = 20)
{
    std::vector<unsigned char> packet(12 + payload, 0x55);
    packet[0] = 0x80;
    packet[1] = 96;
    packet[2] = std::uint8_t(sequence >> 8);
    packet[3] = std::uint8_t(sequence);
    // Timestamp and SSRC, bytes 4 to 11, are zero, so packets made here all belong to one stream.
    std::memset(&packet[4], 0, 8);
    return packet;
}

// The result tells whether the handle was taken, not whether the packet was used: a stopped pin
// and a malformed packet both give true, a released pin gives false.
bool feed(tag_pin_dummy* pin, std::vector<unsigned char>& bytes)
{
    const flux_data data{std::uint32_t(bytes.size()), bytes.data()};
    return flux_video_recieved_transport_data(pin, &data);
}

} // namespace

// Takes each of the five kinds through the same misuse: a refused start, a stop without a start, a
// start after the failed stop and destruction while it counts as running.
TEST_F(Pins, PinsThatDoNoMediaWorkRefuseToRun)
{
    const flux_video_input_pin_info in{0};
    const flux_video_output_pin_info out{0};
    std::vector<std::unique_ptr<pin::pin_root>> refusing;
    refusing.push_back(std::make_unique<pin::aux_input>(config(), in));
    refusing.push_back(std::make_unique<pin::broadcast>(config(), in));
    refusing.push_back(std::make_unique<pin::local_play>(config(), in));
    refusing.push_back(std::make_unique<pin::aux_output>(config(), out));
    refusing.push_back(std::make_unique<pin::local_rec>(config(), out));
    for (auto& p : refusing) {
        SCOPED_TRACE(p->kind());
        // Kept apart from the pin, because the last check comes after the pin is gone. The number
        // also tells this pin's log lines from those of the others.
        const std::string kind = "type=[" + std::to_string(p->kind()) + "]";
        // A refusal is a return value and leaves the pin stopped, whereas starting a pin that
        // counts as running throws, as seen below.
        EXPECT_EQ(2, p->start());
        EXPECT_FALSE(p->started());
        EXPECT_FALSE(p->stop()); // a stop without a start is logged and still runs
        EXPECT_TRUE(log.contains("::stop is already stopped or has not been started, " + kind));
        EXPECT_TRUE(p->started()); // the stop failed, so the pin counts as running
        EXPECT_THROW(p->start(), orvcl::exception);
        EXPECT_TRUE(log.contains("::start pin has not been stopped, " + kind));
        // Destroyed here and not with the vector, so that the destructor's log line can be checked
        // in the same round.
        p.reset();
        EXPECT_TRUE(log.contains("~pin_root() pin has not been stopped, " + kind));
    }
}

TEST_F(Pins, AStartedPinStartsOnceAndIsDestroyedQuietlyAfterItsStop)
{
    const flux_video_transport_input_pin_info info{flux_pin_rtcp_input, {}};
    // Held by the test as well, so that the use count shows when a pin takes and drops its
    // reference.
    auto stats = std::make_shared<flux_video::stats::deza>(flux_video::stats::config{&default_engine(), 0});
    pin::config shared = config();
    shared.stats = stats;
    {
        pin::rtcp_input first(shared, info);
        {
            pin::rtcp_input second(shared, info);
            EXPECT_EQ(4, stats.use_count()); // ours, the configuration's and the two pins'
        }
        // The second pin gave its reference back on destruction, which takes the count from 4 to
        // 3.
        EXPECT_EQ(3, stats.use_count());
        EXPECT_EQ(0, first.start());
        EXPECT_THROW(first.start(), orvcl::exception);
        // The refused second start must not disturb the running pin, which still stops normally
        // afterwards.
        EXPECT_TRUE(first.started());
        EXPECT_TRUE(first.stop());
        EXPECT_FALSE(first.started());
    }
    // Covers both pins: the first was stopped after its start and the second was never started,
    // and neither may leave the warning.
    EXPECT_FALSE(log.contains("~pin_root() pin has not been stopped"));
}

TEST_F(Pins, TransportInputKindsMakeTheirPinsAndOthersNone)
{
    Pipeline pipeline;
    const struct {
        flux_pin_type kind;
        bool made;
    } cases[] = {{flux_pin_rtp_input, true}, {flux_pin_rtcp_input, true}, {flux_pin_capture, false},
                 {flux_pin_rtp_output, false}};
    for (const auto& c : cases) {
        const flux_video_transport_input_pin_info info{c.kind, {}};
        // A valid pin type is not enough: the types for capture and for output give null when they
        // are passed to the function for transport inputs.
        EXPECT_EQ(c.made, flux_video_create_transport_input_pin(pipeline, &info) != nullptr) << c.kind;
    }
    const flux_video_auxout_pin_info aux{0};
    EXPECT_EQ(nullptr, flux_video_create_auxout_pin(pipeline, &aux));
}

TEST_F(Pins, ReceivedPacketsReachTheEngineOnlyThroughAStartedPinAndWithinBounds)
{
    Pipeline pipeline;
    PinEvents events;
    const ScopedCallback registration(pipeline, &PinEvents::callback, &events);
    ASSERT_TRUE(registration.registered());
    const flux_video_transport_input_pin_info rtp_info{flux_pin_rtp_input, {}};
    const flux_video_transport_input_pin_info rtcp_info{flux_pin_rtcp_input, {}};
    tag_pin_dummy* rtp = flux_video_create_transport_input_pin(pipeline, &rtp_info);
    tag_pin_dummy* rtcp = flux_video_create_transport_input_pin(pipeline, &rtcp_info);
    ASSERT_NE(nullptr, rtp);
    ASSERT_NE(nullptr, rtcp);

    auto packet = rtp_packet(1);
    // A stopped pin still accepts the call and only logs it, so the host sees true although
    // nothing reaches the engine.
    EXPECT_TRUE(feed(rtp, packet));
    EXPECT_TRUE(log.contains("OnRTP pin is stopped"));
    // An RTCP BYE for one source: the length field 1 means two 32-bit words, the eight bytes given
    // here.
    std::vector<unsigned char> bye = {0x81, 203, 0, 1, 1, 2, 3, 4};
    EXPECT_TRUE(feed(rtcp, bye));
    EXPECT_TRUE(log.contains("OnRTCP pin is stopped"));

    ASSERT_TRUE(flux_video_pin_start(pipeline, rtp));
    ASSERT_TRUE(flux_video_pin_start(pipeline, rtcp));
    ASSERT_EQ(4, flux_video_count_codecs(pipeline)); // waits for both starts
    EXPECT_EQ(2, events.count(flux_video_event_pin_started));

    EXPECT_TRUE(feed(rtp, packet));
    EXPECT_TRUE(feed(rtcp, bye));
    EXPECT_FALSE(log.contains("ReceivedRTPPacket() failed"));
    EXPECT_TRUE(log.contains("->>RTCP"));

    std::vector<unsigned char> lying = rtp_packet(2, 0);
    // The low four bits of the first byte count the CSRC entries. Fifteen of them need 60 bytes
    // after the 12-byte header, but the packet ends at 12. The engine refuses it, and the host
    // still gets true.
    lying[0] = 0x8f; // fifteen CSRC words that are not there
    EXPECT_TRUE(feed(rtp, lying));
    EXPECT_TRUE(log.contains("ReceivedRTPPacket() failed"));
    EXPECT_TRUE(log.contains("---->>"));

    // The pin refuses what no packet can be: no bytes, an empty one, one above 65,535 bytes.
    std::vector<unsigned char> huge(65536, 0x80);
    // The second entry claims twelve bytes with no pointer, and the third has a pointer but no
    // length. The last is a single byte over the limit, 65,536 against 65,535.
    const flux_data refused[] = {{0, nullptr}, {12, nullptr}, {0, packet.data()}, {65536, huge.data()}};
    for (const flux_data& data : refused)
        EXPECT_TRUE(flux_video_recieved_transport_data(rtp, &data));
    EXPECT_EQ(4, count("refused packet of length"));
    // A null record is no error for the caller either, as the handle itself is known.
    EXPECT_TRUE(flux_video_recieved_transport_data(rtp, nullptr));

    // Released pins and foreign handles are not fed.
    ASSERT_TRUE(flux_video_release_pin(pipeline, rtp));
    EXPECT_FALSE(feed(rtp, packet));
    EXPECT_FALSE(feed(reinterpret_cast<tag_pin_dummy*>(&events), packet));
}

TEST_F(Pins, AStartOfAnUnknownOrStartedPinIsReportedAsRefused)
{
    Pipeline pipeline;
    PinEvents events;
    const ScopedCallback registration(pipeline, &PinEvents::callback, &events);
    ASSERT_TRUE(registration.registered());
    const flux_video_transport_input_pin_info info{flux_pin_rtp_input, {}};
    tag_pin_dummy* rtp = flux_video_create_transport_input_pin(pipeline, &info);
    flux_video_pin_start(pipeline, rtp);
    flux_video_pin_start(pipeline, rtp);
    flux_video_pin_start(pipeline, reinterpret_cast<tag_pin_dummy*>(&events));
    // The stop returns after the three posted starts have run, so the events can be counted from
    // here on.
    ASSERT_TRUE(flux_video_pin_stop(pipeline, rtp)); // runs after the starts
    EXPECT_EQ(1, events.count(flux_video_event_pin_started));
    EXPECT_EQ(2, events.count(flux_video_event_pin_start_failed));
    // The first start gives 0. The repeated start and the one with the foreign handle are each
    // refused with 1, and the order of the calls is kept.
    EXPECT_EQ((std::vector<int>{0, 1, 1}), events.results);
    // A stop answers directly with false, while a refused start is known only through its event.
    EXPECT_FALSE(flux_video_pin_stop(pipeline, reinterpret_cast<tag_pin_dummy*>(&events)));
}

TEST_F(Pins, TheOutputPinHandsPacketsToItsCallbacksAndCountsOnlyWholeWrites)
{
    // The statistics service is made before the pipeline and destroyed after it, because the value
    // checked at the end is read once the pipeline is gone.
    tag_service_handle stats = callstat_create();
    tag_flux_video_create_info create = create_info();
    create.callstat = stats;
    {
        Pipeline pipeline(create);
        PinEvents events;
        flux_video_transport_output_pin_info info{flux_pin_rtp_output, {}, 1};
        tag_pin_dummy* out = flux_video_create_transport_output_pin(pipeline, &info);
        ASSERT_NE(nullptr, out);
        ASSERT_NE(nullptr, flux_video_pin_register_cb(pipeline, out, &PinEvents::callback, &events));

        flux_video_codec_list list{};
        // A list with no codecs is refused and leaves its own log line, so it does not add to the
        // single success counted below.
        EXPECT_FALSE(flux_video_update_send_codec(pipeline, out, &list));
        EXPECT_TRUE(log.contains("GIPSVE_SetSendCodec failed numCodecs=0"));
        ASSERT_TRUE(flux_video_get_codec_info(pipeline, 0, &list.codecs[0]));
        list.codecs[0].width = 320;
        list.codecs[0].height = 240;
        // The list claims three codecs although only the first entry is filled in. The single
        // success line below shows that the update sets one send codec and not three.
        list.numCodecs = 3;
        EXPECT_TRUE(flux_video_update_send_codec(pipeline, out, &list));
        EXPECT_EQ(1, count("SetSendCodec done"));

        ASSERT_TRUE(flux_video_pin_start(pipeline, out));
        events.answer = 3; // a short write is not a sent packet
        ASSERT_TRUE(flux_video_pin_stop(pipeline, out));
        // No camera runs here, so the only RTCP packet is the one the stop writes. It is 8 bytes
        // long and the callback answers 3, which gives the requested and written figures in the
        // log.
        ASSERT_EQ(1, events.count(flux_event_write_rtcp)); // the BYE
        // The second byte of an RTCP packet is its type, and 203 is BYE.
        EXPECT_EQ(203, events.packets.at(0).at(1));
        EXPECT_TRUE(log.contains("requested=[8], written=[3]"));
        EXPECT_TRUE(log.contains("<<-RTCP"));

        // A second output pin replaces the first; releasing it stores its send size.
        tag_pin_dummy* second = flux_video_create_transport_output_pin(pipeline, &info);
        // The handle of the replaced pin is no longer valid for the pipeline, so the stop fails.
        EXPECT_FALSE(flux_video_pin_stop(pipeline, out));
        ASSERT_TRUE(flux_video_update_send_codec(pipeline, second, &list));
        ASSERT_TRUE(flux_video_release_pin(pipeline, second));
        // A release ends the handle, so a second one finds no pin and reports false.
        EXPECT_FALSE(flux_video_release_pin(pipeline, second));
    }
    std::string value;
    callstat_getstats_by_name(stats, 105, value);
    // The numbers are the width and height put into the codec list above. The comparison is exact:
    // there is no space before height and one at the end.
    EXPECT_EQ("width=320height=240 ", value);
    callstat_destroy(stats);
}

TEST_F(Pins, TheGraphStartReportsACameraThatWillNotOpenAsEventZero)
{
    Pipeline pipeline;
    PinEvents events;
    const ScopedCallback registration(pipeline, &PinEvents::callback, &events);
    ASSERT_TRUE(registration.registered());
    vidbase::testing::FailNext("Start", FLUX_ERROR_GRAPH_START);
    flux_video_start_graph(pipeline);
    // Armed by operation name, so it does not matter whether the posted start has already run and
    // used up its own failure.
    vidbase::testing::FailNext("Stop", IOrvCoreVideo::kNotSupported);
    flux_video_stop_graph(pipeline);
    EXPECT_EQ(4, flux_video_count_codecs(pipeline)); // runs after both
    // Only the failed start reaches the host as an error event; the failed stop adds nothing to
    // the list.
    EXPECT_EQ((std::vector<int>{FLUX_ERROR_GRAPH_START}), events.results);
    EXPECT_TRUE(log.contains("failed error=12000"));
}

TEST_F(Pins, TheCapturePinOpensTheCameraAndHandsItsFramesOn)
{
    Pipeline pipeline;
    PinEvents events;
    // The pipeline has no capture pin yet, so there is nothing to put the filter on. The same kind
    // of call succeeds once the pin exists.
    EXPECT_FALSE(flux_video_enable_filter(pipeline, 3, 1));
    const flux_video_capture_pin_info info{nullptr};
    tag_pin_dummy* camera = flux_video_create_capture_pin(pipeline, &info);
    ASSERT_NE(nullptr, camera);
    ASSERT_NE(nullptr, flux_video_pin_register_cb(pipeline, camera, &PinEvents::callback, &events));
    ASSERT_TRUE(flux_video_enable_filter(pipeline, 3, 0));
    EXPECT_TRUE(log.contains("flag=0 "));
    flux_video_pin_start(pipeline, camera);
    // The start is only posted and the first picture takes time, so the test polls until a frame
    // has come through the pin's own callback.
    EXPECT_TRUE(parlane_test::eventually([&] { return events.count(flux_video_event_transform) > 0; }));
    ASSERT_TRUE(flux_video_pin_stop(pipeline, camera));
    EXPECT_TRUE(log.contains("SetCaptureDevice dev_name="));
    EXPECT_TRUE(log.contains("->>"));

    // A camera, or a channel for its pictures, that the engine refuses gives a start that failed
    // with a non-zero code.
    PinEvents service;
    const ScopedCallback registration(pipeline, &PinEvents::callback, &service);
    ASSERT_TRUE(registration.registered());
    const std::pair<const char*, int> refusals[] = {{"SetCaptureDevice", IOrvCoreVideo::kCameraOpenFailed},
                                                    {"ConnectCamera", IOrvCoreVideo::kInvalidArgument}};
    for (const auto& [operation, error] : refusals) {
        vidbase::testing::FailNext(operation, error);
        flux_video_pin_start(pipeline, camera);
        // Lets this start fail before the next failure is armed. The failed start must also leave
        // the pin stopped, or the next one would be refused as a repeated start and would never
        // reach the camera.
        EXPECT_EQ(4, flux_video_count_codecs(pipeline)); // runs after the start
    }
    ASSERT_TRUE(flux_video_release_pin(pipeline, camera));
    EXPECT_EQ((std::vector<int>{IOrvCoreVideo::kCameraOpenFailed, IOrvCoreVideo::kInvalidArgument}), service.results);
}

// Two pipelines on the default engine, and so on its one camera, each with a capture pin; the
// events of one of the pins are counted.
struct TwoCapturePipelines {
    // Members are initialised in the order of declaration, so both pipelines and the pin
    // information must stay above the pins that are made from them.
    Pipeline older, newer;
    const flux_video_capture_pin_info info{nullptr};
    tag_pin_dummy* earlier = flux_video_create_capture_pin(older, &info);
    tag_pin_dummy* later = flux_video_create_capture_pin(newer, &info);
    PinEvents events;

    // Fails if either pin was not made, so a test that asserts it can use both handles afterwards.
    bool watch(Pipeline& pipeline, tag_pin_dummy* pin)
    {
        return earlier != nullptr && later != nullptr &&
               flux_video_pin_register_cb(pipeline, pin, &PinEvents::callback, &events) != nullptr;
    }
    // The camera's frames still come through the engine's filter.
    bool frames_go_on()
    {
        // Counts from the present number and asks for three more: with 40 seen, it waits for 43.
        // Frames from before a stop or release therefore cannot pass for new ones.
        const int seen = events.count(flux_video_event_transform);
        return parlane_test::eventually([&] { return events.count(flux_video_event_transform) >= seen + 3; });
    }
};

// The pipeline that enables its filter and starts its pin last holds both. Stopping and releasing
// the earlier pin must not undo that.
TEST_F(Pins, AnEarlierCapturePinOfAnotherPipelineLeavesTheCameraAndFilterOfALaterOne)
{
    TwoCapturePipelines two;
    ASSERT_TRUE(two.watch(two.newer, two.later));
    // A start is posted; the synchronous count after it returns once the start has run.
    ASSERT_TRUE(flux_video_enable_filter(two.older, 3, 1));
    flux_video_pin_start(two.older, two.earlier);
    ASSERT_EQ(4, flux_video_count_codecs(two.older));
    ASSERT_TRUE(flux_video_enable_filter(two.newer, 3, 1)); // the engine's filter from now on
    flux_video_pin_start(two.newer, two.later); // and its camera
    ASSERT_EQ(4, flux_video_count_codecs(two.newer));
    // Shows that frames flow before anything is stopped, so a failure further down points to the
    // stop or the release.
    ASSERT_TRUE(two.frames_go_on());
    EXPECT_TRUE(flux_video_pin_stop(two.older, two.earlier)); // the camera stays open for the later pin
    EXPECT_TRUE(two.frames_go_on());
    // The release is checked apart from the stop, because a pin could let go of the shared filter
    // at either step.
    EXPECT_TRUE(flux_video_release_pin(two.older, two.earlier)); // and its filter stays with the engine
    EXPECT_TRUE(two.frames_go_on());
    EXPECT_TRUE(flux_video_pin_stop(two.newer, two.later));
}

// The reverse order of the test before: here the later pin goes first, and the earlier one must
// keep its frames.
TEST_F(Pins, TheCameraSharedByTwoPipelinesStaysOpenUntilTheLastCapturePinStops)
{
    TwoCapturePipelines two;
    ASSERT_TRUE(two.watch(two.older, two.earlier));
    flux_video_pin_start(two.older, two.earlier);
    flux_video_pin_start(two.newer, two.later);
    ASSERT_TRUE(flux_video_enable_filter(two.older, 3, 1)); // the older pipeline sees the camera's frames
    // Each pipeline has its own posted start, so each needs its own synchronous call before the
    // frames are checked.
    ASSERT_EQ(4, flux_video_count_codecs(two.older));
    ASSERT_EQ(4, flux_video_count_codecs(two.newer));
    ASSERT_TRUE(two.frames_go_on());
    EXPECT_TRUE(flux_video_pin_stop(two.newer, two.later)); // the newer call ends first
    ASSERT_EQ(4, flux_video_count_codecs(two.newer));
    EXPECT_TRUE(two.frames_go_on());
    EXPECT_TRUE(flux_video_release_pin(two.newer, two.later));
    EXPECT_TRUE(two.frames_go_on());
    EXPECT_TRUE(flux_video_pin_stop(two.older, two.earlier));
}

TEST_F(Pins, AnInputPinReleasedWhileTheHostFeedsItIsNeverUsedAfterItsRelease)
{
    Pipeline pipeline;
    const flux_video_transport_input_pin_info info{flux_pin_rtp_input, {}};
    tag_pin_dummy* rtp = flux_video_create_transport_input_pin(pipeline, &info);
    ASSERT_TRUE(flux_video_pin_start(pipeline, rtp));
    // Set once a feed has been accepted, which tells the main thread that the feeding is under
    // way.
    std::atomic<bool> fed{false};
    std::atomic<int> refused{0};
    std::thread host([&] {
        auto packet = rtp_packet(1);
        // Ends only after a hundred refusals, which start when the release takes effect. Until
        // then the packets are accepted, also while the pin is stopped.
        for (std::uint16_t sequence = 1; refused < 100; ++sequence) {
            // Only the low byte of the sequence number changes, so it runs from 255 back to 0
            // while the high byte stays 0.
            packet[3] = std::uint8_t(sequence);
            if (feed(rtp, packet))
                fed = true;
            else
                ++refused;
        }
    });
    // Without this wait the pin could be released before the first packet, and the two threads
    // would never overlap.
    ASSERT_TRUE(parlane_test::eventually([&] { return fed.load(); }));
    // More pins while the host feeds: the registry grows (and rehashes) under the feeding.
    std::vector<tag_pin_dummy*> more;
    for (int i = 0; i < 64; ++i)
        more.push_back(flux_video_create_transport_input_pin(pipeline, &info));
    EXPECT_TRUE(flux_video_pin_stop(pipeline, rtp));
    EXPECT_TRUE(flux_video_release_pin(pipeline, rtp));
    // Returns only because the released handle keeps being refused; if feeding it still succeeded,
    // the loop would not end.
    host.join();
    // Exactly a hundred, as a single thread both counts the refusals and checks the limit.
    EXPECT_EQ(100, refused);
    for (tag_pin_dummy* pin : more)
        EXPECT_TRUE(flux_video_release_pin(pipeline, pin));
}

namespace {

// Hands what one pipeline's output pin sends to another pipeline's input pin, as a host would.
struct Relay {
    // Feeds the receiver from inside the sender's write callback, without a queue or a socket
    // between them. Only RTP is passed on; RTCP is just reported as written.
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<Relay*>(user);
        auto& write = *static_cast<flux_ed_write_data*>(data);
        // The count rises only after the input pin has taken the packet, since the feed comes
        // before the increment.
        if (code == flux_event_write_rtp && flux_video_recieved_transport_data(self.input, &write.data))
            ++self.relayed;
        write.written = int(write.data.len);
    }
    // Set before the callback is registered, because the callback passes it on without a check.
    tag_pin_dummy* input = nullptr;
    std::atomic<int> relayed{0};
};

} // namespace

TEST_F(Pins, ACameraFrameTravelsFromOnePipelineToAnother)
{
    Pipeline sender, receiver;
    flux_video_codec_list raw{};
    // The codec is picked by its position in the list, so the name is asserted next, in case the
    // order changes.
    ASSERT_TRUE(flux_video_get_codec_info(sender, 3, &raw.codecs[0]));
    ASSERT_STREQ("I420", raw.codecs[0].plname);
    raw.numCodecs = 1;

    const flux_video_transport_input_pin_info in_info{flux_pin_rtp_input, {}};
    Relay relay;
    relay.input = flux_video_create_transport_input_pin(receiver, &in_info);
    ASSERT_TRUE(flux_video_update_recv_codec(receiver, relay.input, &raw));
    // The receiver is started before the sender, because a stopped input pin accepts packets
    // without using them, and the relay would count those too.
    flux_video_pin_start(receiver, relay.input);

    const flux_video_transport_output_pin_info out_info{flux_pin_rtp_output, {}, 1};
    tag_pin_dummy* out = flux_video_create_transport_output_pin(sender, &out_info);
    ASSERT_TRUE(flux_video_update_send_codec(sender, out, &raw));
    ASSERT_NE(nullptr, flux_video_pin_register_cb(sender, out, &Relay::callback, &relay));
    flux_video_pin_start(sender, out);
    const flux_video_capture_pin_info camera_info{nullptr};
    tag_pin_dummy* camera = flux_video_create_capture_pin(sender, &camera_info);
    flux_video_pin_start(sender, camera);

    // 320×240 I420 is 115,200 bytes: 97 packets.
    EXPECT_TRUE(parlane_test::eventually([&] { return relay.relayed >= 97; }));
    // Stopped from the source onwards: camera, output pin, then the receiver, so that no packet is
    // sent to a pin that has already stopped.
    EXPECT_TRUE(flux_video_pin_stop(sender, camera));
    EXPECT_TRUE(flux_video_pin_stop(sender, out));
    EXPECT_TRUE(flux_video_pin_stop(receiver, relay.input));
    EXPECT_FALSE(log.contains("ReceivedRTPPacket() failed"));
    // This text is logged for a short write; the relay answers with the full length, so it must
    // not appear.
    EXPECT_FALSE(log.contains("requested=["));
}
