/*
 * Runs two pipelines against each other and checks what comes out at the receiving end. The sender
 * codes a virtual camera as H.264, a Relay hands its RTP packets straight to the receiver, and a
 * second Relay carries the receiver's RTCP back, so that its key frame requests arrive. The
 * pictures end in host frame callbacks, a window, files or snapshots, and are judged through frame
 * stamps, host events, the log, and ffprobe or ffmpeg. The fixture prepares the path but holds the
 * camera back until send(), so a test can put its renderer in place first.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <deque>
#include <mutex>
#include <sstream>
#include <vector>

#include "flux/video/tests/PipelineFixture.h"
#include "testing/MediaProbe.h"
#include "testing/PrivateWindow.h"

using namespace flux_test;
using parlane_test::eventually;

namespace {

// Forwards what a pipeline's output pin writes into the other pipeline's input pins (RTP into
// `input` when it is set, RTCP into `rtcp`), noting the size that each H.264 access unit sent
// takes in a Matroska file: its NAL units with a 4-byte length each.
struct Relay {
    // Serves as the write callback of an output pin. It reports the full length as written even
    // for a packet it drops, such as RTP when no input is set, so the pin sees a completed write.
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<Relay*>(user);
        auto& write = *static_cast<flux_ed_write_data*>(data);
        if (code == flux_event_write_rtp && self.input != nullptr) {
            // Noted before it is forwarded, so the size is on record before the receiver can act
            // on the packet.
            self.note(write.data.data, write.data.len);
            flux_video_recieved_transport_data(self.input, &write.data);
        }
        if (code == flux_event_write_rtcp && self.rtcp != nullptr)
            flux_video_recieved_transport_data(self.rtcp, &write.data);
        write.written = int(write.data.len);
    }
    // Adds one RTP packet to the size of its access unit, taking packets with the same timestamp
    // as one unit. The payload is taken to start right after the fixed 12-byte header, so CSRC
    // entries or a header extension would falsify the sums.
    void note(const unsigned char* packet, std::uint32_t length)
    {
        // A bare header has no payload byte to read the NAL type from.
        if (length <= 12)
            return;
        // The timestamp is in bytes 4 to 7, most significant first.
        const std::uint32_t timestamp = std::uint32_t(packet[4]) << 24 | packet[5] << 16 | packet[6] << 8 | packet[7];
        const unsigned char* payload = packet + 12;
        const std::uint32_t size = length - 12;
        // NAL type 28 is a fragment (FU-A): two bytes, the indicator and the fragment header,
        // stand in place of the NAL unit's own header byte.
        const bool fragment = (payload[0] & 0x1f) == 28;
        // The top bit of the fragment header marks the first fragment; the size check makes sure
        // that this byte exists.
        const bool first_fragment = fragment && size > 1 && (payload[1] & 0x80) != 0;
        std::lock_guard hold(lock);
        // Both vectors grow together, so a units list that isn't empty also guarantees a last
        // timestamp.
        if (units.empty() || timestamps.back() != timestamp) {
            timestamps.push_back(timestamp);
            units.push_back(0);
        }
        // A whole NAL unit of 1000 bytes adds 1004. One of 2500 bytes sent as fragments of 1202,
        // 1202 and 101 bytes adds 1205, 1200 and 99, which is 2504: the first fragment brings the
        // 4-byte length and the NAL header byte that fragmenting took out.
        units.back() += fragment ? size - 2 + (first_fragment ? 4 + 1 : 0) : 4 + size;
    }
    // Returns a copy, since packets go on arriving on another thread; the last size may still grow
    // while the stream runs.
    std::vector<std::uint32_t> unit_sizes()
    {
        std::lock_guard hold(lock);
        return units;
    }
    tag_pin_dummy* input = nullptr;
    tag_pin_dummy* rtcp = nullptr;
    std::mutex lock;
    std::vector<std::uint32_t> timestamps, units;
};

// Host callbacks of a pipeline: codes and the results of pin starts.
struct HostEvents {
    // Notes each event as its code followed by the numbers that belong to it, such as the code for
    // a local frame size, 640, 480. The data pointer means something different for each code, so
    // it is cast only after the code has been matched.
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<HostEvents*>(user);
        std::lock_guard hold(self.lock);
        std::vector<int> entry{code};
        if (code == flux_video_event_pin_started || code == flux_video_event_pin_start_failed)
            entry.push_back(static_cast<flux_video_pin_event_data*>(data)->result);
        if (code == flux_video_event_pin_started)
            self.started.push_back(static_cast<flux_video_pin_event_data*>(data)->pin);
        if (code == flux_video_event_local_frame_size)
            entry.insert(entry.end(), static_cast<int*>(data), static_cast<int*>(data) + 2);
        if (code == flux_video_event_transform)
            entry.push_back(static_cast<flux_video_transform_data*>(data)->filter_type);
        self.seen.push_back(entry);
    }
    // Looks for an exact entry, so a pin start that failed with another result doesn't match.
    bool saw(const std::vector<int>& entry)
    {
        std::lock_guard hold(lock);
        return std::find(seen.begin(), seen.end(), entry) != seen.end();
    }
    // Compares pin handles by value, which tells apart several pins that started with the same
    // result.
    bool started_pin(tag_pin_dummy* pin)
    {
        std::lock_guard hold(lock);
        return std::find(started.begin(), started.end(), pin) != started.end();
    }
    std::mutex lock;
    std::vector<std::vector<int>> seen;
    std::vector<tag_pin_dummy*> started;
};

// The sizes of the packets of a recording's video stream, as ffprobe reads them.
std::vector<std::uint32_t> packet_sizes(const std::string& path)
{
    // Prints one bare number per packet of the first video stream, which the fscanf loop below can
    // read directly.
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + path + "' 2>/dev/null";
    std::vector<std::uint32_t> sizes;
    // If the command can't be run or prints nothing, the list stays empty; the caller has to check
    // for that.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        unsigned size = 0;
        while (std::fscanf(pipe, "%u", &size) == 1)
            sizes.push_back(size);
        pclose(pipe);
    }
    return sizes;
}

flux_video_file_render_info file_record(const char* codec, const char* path, int length)
{
    // The path and its length go in just as given, even when they contradict each other, because
    // one test needs such pairs. The record borrows the path, so the caller's string must live
    // until the pin has been made from it.
    flux_video_file_render_info info{};
    std::snprintf(info.codec.plname, sizeof info.codec.plname, "%s", codec);
    info.codec.frameRate = 15;
    info.path = path;
    info.path_len = length;
    return info;
}

// A camera pipeline sending H.264 to a receiving pipeline, which renders it; the receiver's
// RTCP (its key frame requests) goes back through an output pin of its own, whose RTP is dropped.
class Rendering : public PipelineTest {
protected:
    // Builds the way from receiver to sender and back: input pins, output pins, their codecs and
    // the two relays. Everything but the sender's output pin and the camera is started here, so
    // the receiver is ready before the first picture is sent.
    Rendering()
    {
        flux_video_codec_list h264{};
        EXPECT_TRUE(flux_video_get_codec_info(sender, 1, &h264.codecs[0]));
        EXPECT_STREQ("H264", h264.codecs[0].plname);
        h264.codecs[0].width = 320;
        h264.codecs[0].height = 240;
        h264.numCodecs = 1;
        const flux_video_transport_input_pin_info in_info{flux_pin_rtp_input, {}};
        // The relay's target is set before the relay is registered on the sender, so no packet can
        // meet a half-prepared one.
        relay.input = flux_video_create_transport_input_pin(receiver, &in_info);
        EXPECT_TRUE(flux_video_update_recv_codec(receiver, relay.input, &h264));
        flux_video_pin_start(receiver, relay.input);
        const flux_video_transport_input_pin_info rtcp_info{flux_pin_rtcp_input, {}};
        // The sender's RTCP input is where the receiver's key frame requests arrive; stopping this
        // pin cuts them off, which one test does.
        feedback.rtcp = flux_video_create_transport_input_pin(sender, &rtcp_info);
        flux_video_pin_start(sender, feedback.rtcp);
        const flux_video_transport_output_pin_info out_info{flux_pin_rtp_output, {}, 1};
        out = flux_video_create_transport_output_pin(sender, &out_info);
        // The codec can be set only now, since the request needs an existing output pin.
        EXPECT_TRUE(flux_video_update_send_codec(sender, out, &h264));
        EXPECT_NE(nullptr, flux_video_pin_register_cb(sender, out, &Relay::callback, &relay));
        back = flux_video_create_transport_output_pin(receiver, &out_info);
        // The receiver's output pin gets the same codec, although only its RTCP is wanted;
        // feedback has no RTP input and drops the rest.
        EXPECT_TRUE(flux_video_update_send_codec(receiver, back, &h264));
        EXPECT_NE(nullptr, flux_video_pin_register_cb(receiver, back, &Relay::callback, &feedback));
        flux_video_pin_start(receiver, back);
        // The two callbacks are registered by member initialisers, which can't check anything
        // themselves.
        EXPECT_TRUE(hearing_receiver.registered() && hearing_sender.registered());
    }
    // Stops the pins while the relays still exist. Members are destroyed in reverse order, so both
    // relays go before the pipelines whose pins call them.
    ~Rendering() override
    {
        // Null when the test didn't call send().
        if (camera != nullptr)
            flux_video_pin_stop(sender, camera);
        flux_video_pin_stop(sender, out);
        flux_video_pin_stop(receiver, back);
        flux_video_pin_stop(receiver, relay.input);
        flux_video_pin_stop(sender, feedback.rtcp);
    }
    void send()
    {
        // The output pin starts before the camera, so the first pictures already have somewhere to
        // go.
        flux_video_pin_start(sender, out);
        const flux_video_capture_pin_info camera_info{nullptr};
        camera = flux_video_create_capture_pin(sender, &camera_info);
        flux_video_pin_start(sender, camera);
    }
    // Runs the recorders while the stream renders: the frames rendered from the first recorder's
    // start to its stop (the first records on the receiver). A recorder begins once its pipeline
    // reports its pin started, some pictures after its start was asked for: each has ten pictures
    // from then on, rendered for the first, sent from the camera for the sender's.
    int record(const std::vector<std::pair<tag_service_handle, tag_pin_dummy*>>& recorders)
    {
        FrameSink sink;
        // The sink has to be attached before the stream starts, because its frame count measures
        // the recording.
        tag_pin_dummy* shown = renderer(sink);
        flux_video_pin_start(receiver, shown);
        send();
        for (auto [service, pin] : recorders)
            flux_video_pin_start(service, pin);
        // The count begins once the first recorder is known to run; counting from the request
        // would include pictures it didn't get.
        EXPECT_TRUE(eventually([&] { return events.started_pin(recorders.front().second); }));
        const int before = sink.frames;
        // Each pipeline reports its own pins, so the list to search depends on which pipeline the
        // recorder belongs to.
        for (auto [service, pin] : recorders)
            EXPECT_TRUE(eventually([&] { return (service == receiver ? events : sent).started_pin(pin); }));
        const std::size_t sent_before = relay.unit_sizes().size();
        // Pictures rendered say nothing about a recorder on the sender, so ten more access units
        // sent are required as well.
        EXPECT_TRUE(
            eventually([&] { return sink.frames >= before + 10 && relay.unit_sizes().size() >= sent_before + 10; }));
        // The first recorder is stopped alone and the frames are read right after, to keep the
        // count close to what it recorded. The loop below stops it once more, with the result
        // ignored.
        EXPECT_TRUE(flux_video_pin_stop(recorders.front().first, recorders.front().second));
        const int recorded = sink.frames - before;
        for (auto [service, pin] : recorders)
            flux_video_pin_stop(service, pin);
        EXPECT_TRUE(flux_video_pin_stop(receiver, shown));
        return recorded;
    }
    // The record carries the sink's address, so the sink must outlive the pin's callbacks. Returns
    // null when the engine refuses the record.
    tag_pin_dummy* renderer(FrameSink& sink)
    {
        const flux_video_rendering_info info = sink.record();
        return flux_video_create_rendering_device_pin(receiver, &info);
    }

    // Order matters here: the pipelines come first because the callbacks below need their handles,
    // and the callbacks come after the event lists so that they are unregistered before those
    // lists are destroyed.
    Pipeline sender, receiver;
    Relay relay, feedback;
    HostEvents events, sent; // of the receiver, of the sender
    const ScopedCallback hearing_receiver{receiver, &HostEvents::callback, &events};
    const ScopedCallback hearing_sender{sender, &HostEvents::callback, &sent};
    tag_pin_dummy* out = nullptr;
    tag_pin_dummy* back = nullptr;
    tag_pin_dummy* camera = nullptr;
};

} // namespace

TEST_F(Rendering, DecodedFramesReachTheHostInItsPixelFormatInOrder)
{
    // The sizes come to 115200, 153600 and 307200 bytes, that is 12, 16 and 32 bits for each
    // pixel.
    const struct {
        int format;
        int bytes; // of a 320 × 240 frame
    } cases[] = {{1, 320 * 240 * 3 / 2}, {5, 320 * 240 * 2}, {9, 320 * 240 * 4}};
    // Held by pointer because a FrameSink contains a mutex and can't be moved, and because its
    // address is given to the pin.
    std::vector<std::unique_ptr<FrameSink>> sinks;
    for (const auto& c : cases) {
        sinks.push_back(std::make_unique<FrameSink>());
        sinks.back()->format = c.format;
    }
    // One channel has one renderer: each format gets its turn on the same stream.
    send();
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        FrameSink& sink = *sinks[i];
        tag_pin_dummy* pin = renderer(sink);
        ASSERT_NE(nullptr, pin) << cases[i].format;
        flux_video_pin_start(receiver, pin);
        EXPECT_TRUE(eventually([&] { return sink.frames >= 5; })) << cases[i].format;
        EXPECT_TRUE(flux_video_pin_stop(receiver, pin));
        // Frees the channel's one renderer place for the next format.
        EXPECT_TRUE(flux_video_release_pin(receiver, pin));
        sink.read([&] {
            // The size is reported once for an unchanged picture size, not with each frame.
            EXPECT_EQ((std::vector<std::pair<int, int>>{{320, 240}}), sink.sizes) << cases[i].format;
            for (int length : sink.lengths)
                EXPECT_EQ(cases[i].bytes, length) << cases[i].format;
            return 0;
        });
    }
    // The sink reads frame numbers only from format 1, so only the first one has any.
    sinks[0]->read([&] {
        const auto& numbers = sinks[0]->numbers;
        EXPECT_GE(numbers.size(), 5u);
        // Sorted and without equal neighbours means strictly rising: a lost picture is allowed, a
        // repeated or late one isn't.
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        EXPECT_EQ(numbers.end(), std::adjacent_find(numbers.begin(), numbers.end()));
        return 0;
    });
}

TEST_F(Rendering, RecordsTheEngineCannotServeMakeNoPin)
{
    FrameSink sink;
    sink.format = 13; // no such pixel format
    EXPECT_EQ(nullptr, renderer(sink));
    EXPECT_TRUE(log.contains("AddRemoteRenderer failed lasterr=12001"));
    flux_video_rendering_info unknown = FrameSink().record();
    unknown.render_type = 2;
    EXPECT_EQ(nullptr, flux_video_create_rendering_device_pin(receiver, &unknown));
    tag_pin_dummy* local = flux_video_create_local_rendering_pin(receiver, &unknown); // checked at its start
    ASSERT_NE(nullptr, local);
    flux_video_pin_start(receiver, local);
    // The start request itself gives no verdict; the failure comes later as an event with result
    // 1.
    EXPECT_TRUE(eventually([&] { return events.saw({flux_video_event_pin_start_failed, 1}); }));
    EXPECT_TRUE(log.contains("Unknown renderer type"));
    // An unknown renderer type is found before the size is reported, whereas a failure of
    // StartRender comes after it.
    EXPECT_FALSE(events.saw({flux_video_event_local_frame_size, 640, 480}));
}

TEST_F(Rendering, ARefusedStartRenderFailsTheStartAndARestartAttachesAgain)
{
    FrameSink sink;
    tag_pin_dummy* pin = renderer(sink);
    ASSERT_NE(nullptr, pin);
    // Fails a single call, so the later start of the same pin gets through.
    vidbase::testing::FailNext("StartRender", IOrvCoreVideo::kNotSupported);
    flux_video_pin_start(receiver, pin);
    EXPECT_TRUE(eventually([&] { return events.saw({flux_video_event_pin_start_failed, 1}); }));
    EXPECT_TRUE(log.contains(", lasterr=12000")); // StartRender failed ch=<the channel>

    send();
    // The same pin is started again after its failed start, without being made anew.
    flux_video_pin_start(receiver, pin);
    EXPECT_TRUE(eventually([&] { return sink.frames >= 2; }));
    EXPECT_TRUE(flux_video_pin_stop(receiver, pin)); // detaches the renderer
    EXPECT_TRUE(log.contains("NULL RemoveRemoteRenderer success"));
    // Read after the stop, so two more frames must come from the restarted pin.
    const int before = sink.frames;
    flux_video_pin_start(receiver, pin);
    EXPECT_TRUE(eventually([&] { return sink.frames >= before + 2; }));
    // One attachment when the pin was made and one at the restart after the stop. The start that
    // failed left the renderer attached, so repeating it added none.
    EXPECT_EQ(2, count("AddRemoteRenderer success"));
    EXPECT_TRUE(flux_video_pin_stop(receiver, pin));
}

TEST_F(Rendering, APinReleasedWhileFramesFlowIsNeverCalledAgain)
{
    send();
    FrameSink sink;
    tag_pin_dummy* pin = renderer(sink);
    ASSERT_NE(nullptr, pin);
    // Enabled once the pin exists, so that transform events flow as well and the release has two
    // kinds of callback to end.
    ASSERT_TRUE(flux_video_enable_filter(receiver, 1, 1));
    std::atomic<int> filtered{0};
    ASSERT_NE(nullptr, flux_video_pin_register_cb(receiver, pin, [](int code, void* data, void* user) {
        if (code == flux_video_event_transform && static_cast<flux_video_transform_data*>(data)->filter_type == 1)
            ++*static_cast<std::atomic<int>*>(user);
    }, &filtered));
    flux_video_pin_start(receiver, pin);
    EXPECT_TRUE(eventually([&] { return sink.frames >= 2 && filtered >= 2; }));
    EXPECT_TRUE(flux_video_release_pin(receiver, pin)); // started: no stop before the release
    // Both counts are taken once the release has returned, when no callback may still be running.
    const int frames = sink.frames, transforms = filtered;
    // Frames keep arriving at the channel; none reaches the pin that is gone.
    FrameSink next;
    // A second renderer on the same channel proves that pictures still arrive; without it,
    // unchanged counts could just mean that the stream had ended.
    tag_pin_dummy* again = renderer(next);
    flux_video_pin_start(receiver, again);
    EXPECT_TRUE(eventually([&] { return next.frames >= 3; }));
    EXPECT_EQ(frames, sink.frames);
    EXPECT_EQ(transforms, filtered);
    EXPECT_TRUE(flux_video_pin_stop(receiver, again));
}

TEST_F(Rendering, ReleasingAnEarlierPinLeavesTheRendererAndFilterOfALaterOne)
{
    send();
    FrameSink first, second;
    tag_pin_dummy* earlier = renderer(first);
    // Takes the channel over from the earlier pin, which is why the release of that pin must not
    // detach whatever renderer it finds.
    tag_pin_dummy* later = renderer(second); // the channel's renderer from now on
    ASSERT_NE(nullptr, earlier);
    ASSERT_NE(nullptr, later);
    ASSERT_TRUE(flux_video_enable_filter(receiver, 1, 1)); // each pin in turn: the later one stays
    std::atomic<int> filtered{0};
    ASSERT_NE(nullptr, flux_video_pin_register_cb(receiver, later, [](int code, void*, void* user) {
        if (code == flux_video_event_transform)
            ++*static_cast<std::atomic<int>*>(user);
    }, &filtered));
    flux_video_pin_start(receiver, later);
    EXPECT_TRUE(eventually([&] { return second.frames >= 2 && filtered >= 2; }));
    EXPECT_TRUE(flux_video_release_pin(receiver, earlier));
    // Read after the release, so a rise of three in both counts has to come from pictures
    // delivered since then.
    const int frames = second.frames, transforms = filtered;
    EXPECT_TRUE(eventually([&] { return second.frames >= frames + 3 && filtered >= transforms + 3; }));
    // The earlier pin was never started and had lost the channel, so it must have seen nothing.
    EXPECT_EQ(0, first.frames);
    EXPECT_TRUE(flux_video_pin_stop(receiver, later));
}

TEST_F(Rendering, TheLocalRendererSetsTheDefaultPictureReportsItAndShowsTheCamera)
{
    FrameSink first, second;
    const flux_video_local_rendering_info info = first.record();
    tag_pin_dummy* local = flux_video_create_local_rendering_pin(sender, &info);
    ASSERT_NE(nullptr, local);
    HostEvents host;
    const ScopedCallback hosting(sender, &HostEvents::callback, &host);
    ASSERT_TRUE(hosting.registered());
    flux_video_pin_start(sender, local);
    // No camera runs yet: 640 by 480 is the default picture that the local renderer sets when it
    // starts.
    EXPECT_TRUE(eventually([&] { return host.saw({flux_video_event_local_frame_size, 640, 480}); }));
    EXPECT_TRUE(host.saw({flux_video_event_pin_started, 0}));
    EXPECT_TRUE(log.contains("Setting bitRate=0, maxBitRate=0, framerate=30, height=480, width=640, quality=2"));

    send();
    // These frames come from the sender's own camera, before any coding, so their stamps can be
    // read and their size is the camera's 320 by 240.
    EXPECT_TRUE(eventually([&] { return first.frames >= 2; }));
    first.read([&] {
        EXPECT_EQ(320, first.sizes.at(0).first);
        EXPECT_EQ(320 * 240 * 3 / 2, first.lengths.at(0));
        EXPECT_FALSE(first.numbers.empty()); // the camera's own picture
        return 0;
    });
    // The size is reported anew when the camera's real pictures replace the default.
    EXPECT_TRUE(eventually([&] { return host.saw({flux_video_event_local_frame_size, 320, 240}); }));

    // A new pin in the slot replaces the started one: its renderer leaves the engine with it.
    const flux_video_local_rendering_info replacement = second.record();
    ASSERT_NE(nullptr, flux_video_create_local_rendering_pin(sender, &replacement));
    // Taken once the replacement exists; from here the old sink must stay still although its pin
    // was never stopped.
    const int shown = first.frames;
    FrameSink remote;
    tag_pin_dummy* check = renderer(remote); // frames still flow: the receiver renders them
    flux_video_pin_start(receiver, check);
    EXPECT_TRUE(eventually([&] { return remote.frames >= 3; }));
    EXPECT_EQ(shown, first.frames);
    EXPECT_EQ(0, second.frames); // not started
    EXPECT_TRUE(flux_video_pin_stop(receiver, check));
}

TEST_F(Rendering, TheLocalRendererReportsItsSizeBeforeItStartsRendering)
{
    FrameSink sink;
    const flux_video_local_rendering_info info = sink.record();
    // Made on the receiver, which has no camera here, so the size can't come from a captured
    // picture.
    tag_pin_dummy* local = flux_video_create_local_rendering_pin(receiver, &info);
    ASSERT_NE(nullptr, local);
    // With StartRender made to fail, a size event can only have been sent ahead of that call.
    vidbase::testing::FailNext("StartRender", IOrvCoreVideo::kNotSupported);
    flux_video_pin_start(receiver, local);
    EXPECT_TRUE(eventually([&] { return events.saw({flux_video_event_pin_start_failed, 1}); }));
    // The start fails and the size still arrives: the two events don't exclude each other.
    EXPECT_TRUE(eventually([&] { return events.saw({flux_video_event_local_frame_size, 640, 480}); }));
}

TEST_F(Rendering, FileNamesAreCheckedAndExactlyTheirLengthIsKept)
{
    const std::string long_name(4097, 'a');
    // Five characters with a zero in the middle: as a C string it would end after two, so the
    // stated length and the usable name disagree.
    const char zero[] = "ab\0cd";
    const struct {
        const char* path;
        int length;
    } refused[] = {{"a", -1}, {long_name.c_str(), 4097}, {nullptr, 5}, {zero, 5}};
    // Each pair breaks one rule: a negative length, a name that is too long, a null name with a
    // length, and a zero inside the name. Both kinds of file pin must refuse all four.
    for (const auto& c : refused) {
        const flux_video_file_render_info info = file_record("I420", c.path, c.length);
        EXPECT_EQ(nullptr, flux_video_create_file_rendering_pin(receiver, &info)) << c.length;
        EXPECT_EQ(nullptr, flux_video_create_local_file_rendering_pin(sender, &info)) << c.length;
    }
    EXPECT_TRUE(log.contains("file name refused, path_len=4097"));

    // The name given is longer than its length: only the length is the file's name.
    const std::string path = cameras.dir() + "/remote.y4m";
    const std::string given = path + "-not-part-of-it";
    const flux_video_file_render_info info = file_record("I420", given.c_str(), int(path.size()));
    tag_pin_dummy* recorder = flux_video_create_file_rendering_pin(receiver, &info);
    ASSERT_NE(nullptr, recorder);
    // A null name is accepted when its length is 0, unlike the null name of length 5 above; such a
    // pin starts and records nothing.
    const flux_video_file_render_info nothing = file_record("I420", nullptr, 0);
    tag_pin_dummy* silent = flux_video_create_local_file_rendering_pin(sender, &nothing);
    ASSERT_NE(nullptr, silent);
    const int recorded = record({{receiver, recorder}, {sender, silent}});
    // If the length were ignored, the file would bear this longer name.
    EXPECT_FALSE(std::filesystem::exists(given));
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string found = parlane_test::probe_video(path);
    int frames = 0;
    // The probe's text gives codec, width, height and frame count; an uncompressed y4m file shows
    // up as rawvideo.
    ASSERT_EQ(1, std::sscanf(found.c_str(), "rawvideo,320,240,%d", &frames)) << found;
    // The sink's count and the recorder's start and stop happen on different threads, so a picture
    // or so at either end may be counted by one and not the other.
    EXPECT_NEAR(recorded, frames, 2);
    EXPECT_FALSE(log.contains("StartRecordingCamera success")); // the empty name recorded nothing
}

TEST_F(Rendering, CodedRecordingsAreReadByFfprobe)
{
    const std::string remote = cameras.dir() + "/remote.mkv", camera_file = cameras.dir() + "/camera.mkv";
    const flux_video_file_render_info remote_info = file_record("H264", remote.c_str(), int(remote.size()));
    // The camera's recorder uses another codec and, as the probe below expects, a smaller picture
    // of 176 by 144.
    const flux_video_file_render_info camera_info = file_record("H263", camera_file.c_str(), int(camera_file.size()));
    tag_pin_dummy* remote_pin = flux_video_create_file_rendering_pin(receiver, &remote_info);
    tag_pin_dummy* camera_pin = flux_video_create_local_file_rendering_pin(sender, &camera_info);
    ASSERT_NE(nullptr, remote_pin);
    ASSERT_NE(nullptr, camera_pin);
    // The receiver's recorder goes first because the returned count is measured on the pictures
    // rendered there.
    const int recorded = record({{receiver, remote_pin}, {sender, camera_pin}});

    int frames = 0;
    const std::string remote_probe = parlane_test::probe_video(remote);
    ASSERT_EQ(1, std::sscanf(remote_probe.c_str(), "h264,320,240,%d", &frames)) << remote_probe;
    EXPECT_NEAR(recorded, frames, 2);
    // The received access units were kept as they came: the file's packets are a run of them.
    const std::vector<std::uint32_t> sent = relay.unit_sizes(), kept = packet_sizes(remote);
    // An empty list would be found in any sequence, so the search below would pass without proving
    // anything.
    ASSERT_FALSE(kept.empty());
    // The recording begins after the stream and ends before it, so its packet sizes must appear
    // somewhere inside the sent ones, in one unbroken run. Coding the pictures again would change
    // the sizes.
    EXPECT_NE(sent.end(), std::search(sent.begin(), sent.end(), kept.begin(), kept.end()));
    const std::string camera_probe = parlane_test::probe_video(camera_file);
    ASSERT_EQ(1, std::sscanf(camera_probe.c_str(), "h263,176,144,%d", &frames)) << camera_probe;
    // This recorder belongs to the other pipeline, so the rendered count doesn't apply to it and
    // only a lower bound is checked.
    EXPECT_GE(frames, 5);
    // ffmpeg decodes the whole recording, at the times the frames came (variable frame rate).
    const std::string decode = "ffmpeg -v error -i '" + remote + "' -enc_time_base -1 -fps_mode vfr -f null - 2>&1";
    // The decoded pictures are thrown away; error messages are sent into the pipe so that they can
    // be collected.
    FILE* pipe = popen(decode.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char buffer[256];
    std::string errors;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        errors += buffer;
    // Both checks are needed: ffmpeg can report damaged data and still end with status 0.
    EXPECT_EQ(0, pclose(pipe));
    EXPECT_EQ("", errors);
}

TEST_F(Rendering, AKeptRecordingWhoseKeyFrameRequestIsLostAsksAgainUntilItBegins)
{
    // The sender makes key frames only when asked: a recording whose one request was lost would
    // keep nothing at all.
    FrameSink sink;
    tag_pin_dummy* shown = renderer(sink);
    flux_video_pin_start(receiver, shown);
    send();
    // The first key frame has passed by now, so the recorder can't simply pick up the one that
    // opened the stream.
    ASSERT_TRUE(eventually([&] { return sink.frames >= 3; })); // the stream decodes
    ASSERT_TRUE(flux_video_pin_stop(sender, feedback.rtcp));    // requests are lost from now on
    const std::string path = cameras.dir() + "/remote.mkv";
    const flux_video_file_render_info info = file_record("H264", path.c_str(), int(path.size()));
    tag_pin_dummy* recording = flux_video_create_file_rendering_pin(receiver, &info);
    ASSERT_NE(nullptr, recording);
    flux_video_pin_start(receiver, recording);
    // The pin reports itself started although it has nothing to keep yet, so this event doesn't
    // mean that recording has begun.
    ASSERT_TRUE(eventually([&] { return events.started_pin(recording); }));
    // Counted while the way back is still closed; a higher count after it is opened shows that the
    // recorder asked again by itself.
    const int requests = count("RequestNewKeyFrame");
    flux_video_pin_start(sender, feedback.rtcp);
    EXPECT_TRUE(eventually([&] { return count("RequestNewKeyFrame") > requests; }));
    const int frames = sink.frames;
    // Gives the stream time to carry the requested key frame and some pictures after it.
    EXPECT_TRUE(eventually([&] { return sink.frames >= frames + 5; }));
    EXPECT_TRUE(flux_video_pin_stop(receiver, recording));
    EXPECT_TRUE(flux_video_pin_stop(receiver, shown));
    int kept = 0;
    const std::string found = parlane_test::probe_video(path);
    ASSERT_EQ(1, std::sscanf(found.c_str(), "h264,320,240,%d", &kept)) << found;
    // One kept picture is enough, since without a key frame the file would have none.
    EXPECT_GE(kept, 1);
}

TEST_F(Rendering, SnapshotsOfTheChannelAndTheCameraArriveAsEventTwentyFive)
{
    struct Shots {
        static void callback(int code, void* data, void* user)
        {
            // Other events carry other data, so they must be left out before the cast.
            if (code != flux_video_event_snapshot)
                return;
            auto& self = *static_cast<Shots*>(user);
            const auto& shot = *static_cast<flux_video_snapshot_data*>(data);
            std::lock_guard hold(self.lock);
            self.taken.push_back(shot);
            std::uint32_t number = 0;
            std::uint64_t time = 0;
            // The stamp has to be read here, while the picture is valid. It is looked for only in
            // format 1, so a shot in another format is noted as not stamped.
            self.stamped.push_back(shot.format == 1 &&
                                   vidbase::testing::ReadFrameStamp(shot.data, shot.width, shot.height, number, time));
            self.taken.back().data = nullptr; // valid only during the call
        }
        std::mutex lock;
        std::vector<flux_video_snapshot_data> taken;
        std::vector<bool> stamped;
    } shots;
    // Both pipelines report into the same object, possibly at the same time, which is why it has a
    // lock.
    const ScopedCallback sent(sender, &Shots::callback, &shots), received(receiver, &Shots::callback, &shots);
    ASSERT_TRUE(sent.registered() && received.registered());
    FrameSink sink;
    tag_pin_dummy* shown = renderer(sink);
    flux_video_pin_start(receiver, shown);
    send();
    EXPECT_TRUE(eventually([&] { return sink.frames >= 2; }));
    EXPECT_TRUE(flux_video_get_snapshot(sender, camera, 1));
    EXPECT_TRUE(flux_video_get_snapshot(receiver, shown, 9));
    EXPECT_TRUE(flux_video_get_snapshot(sender, out, 1)); // a pin without a picture: no event
    // Once this line is logged the third request has been dealt with, so an event that it wrongly
    // caused would be counted below.
    EXPECT_TRUE(eventually([&] { return log.contains("invalid pin type"); }));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard hold(shots.lock);
        return shots.taken.size() >= 2;
    }));
    EXPECT_TRUE(flux_video_pin_stop(receiver, shown));
    std::lock_guard hold(shots.lock);
    ASSERT_EQ(2u, shots.taken.size());
    // The two pipelines answer independently, so either shot may come first; the pin in the record
    // tells which one it is.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& shot = shots.taken[i];
        const bool from_camera = shot.pin == camera;
        EXPECT_EQ(from_camera ? flux_pin_capture : flux_pin_rendering_device, shot.pin_type);
        EXPECT_EQ(from_camera ? 1 : 9, shot.format);
        EXPECT_EQ(320, shot.width);
        EXPECT_EQ(240, shot.height);
        EXPECT_EQ(from_camera ? 320 * 240 * 3 / 2 : 320 * 240 * 4, shot.length);
        // Checks that the camera's shot shows a stamped picture; the other is in format 9, for
        // which no stamp was read.
        EXPECT_EQ(from_camera, bool(shots.stamped[i]));
    }
}

namespace {

// BT.601 studio-range RGB of a pixel of an I420 picture.
void rgb_of(const std::vector<unsigned char>& picture, int width, int height, int x, int y, double rgb[3])
{
    // Studio range puts black at 16 and white at 235: 235 gives 1.164 × 219, or about 255.
    const double luma = 1.164 * (picture[std::size_t(y) * width + x] - 16);
    // Each chroma sample covers two by two pixels. In a picture 320 wide, pixel (5, 3) uses row 1,
    // column 2, which is sample 160 + 2 = 162.
    const std::size_t chroma = std::size_t(y / 2) * (width / 2) + x / 2;
    // The U plane follows the luma and the V plane follows U. For 320 by 240 they begin at bytes
    // 76800 and 96000; 128 is the neutral value of both.
    const double u = picture[std::size_t(width) * height + chroma] - 128;
    const double v = picture[std::size_t(width) * height * 5 / 4 + chroma] - 128;
    rgb[0] = std::clamp(luma + 1.596 * v, 0.0, 255.0);
    rgb[1] = std::clamp(luma - 0.392 * u - 0.813 * v, 0.0, 255.0);
    rgb[2] = std::clamp(luma + 2.017 * u, 0.0, 255.0);
}

} // namespace

TEST_F(Rendering, TheWindowFormDrawsTheDecodedPictureScaledIntoTheWindow)
{
    // Twice the camera's picture in each direction, so the drawing has to scale it.
    constexpr int width = 640, height = 480;
    parlane_test::PrivateWindow shown_in(width, height);
    // A machine without the virtual X server skips the test instead of failing it.
    if (!shown_in.server_running())
        GTEST_SKIP() << "Xvfb (Debian package xvfb) could not be started";
    Display* const connection = shown_in.display();
    ASSERT_NE(nullptr, connection);
    const Window window = shown_in.window();

    flux_video_rendering_info info{};
    info.render_type = 0;
    // The last four numbers are fractions of the window, from corner 0, 0 to 1, 1, so the picture
    // fills all of it, as the comparison below assumes.
    info.u.window = {reinterpret_cast<void*>(window), 0, 0.f, 0.f, 1.f, 1.f};
    tag_pin_dummy* pin = flux_video_create_rendering_device_pin(receiver, &info);
    ASSERT_NE(nullptr, pin);
    // The render filter sees each decoded picture just before it is drawn, and goes on seeing
    // the pictures decoded after the stop, undrawn, until the pin is released: the window holds
    // one of the last few seen.
    struct Last {
        std::mutex lock;
        std::deque<std::vector<unsigned char>> pictures;
        int frames = 0;
    } last;
    ASSERT_TRUE(flux_video_enable_filter(receiver, 1, 1));
    // Registered before the start, so that no picture can be drawn without having been noted.
    ASSERT_NE(nullptr, flux_video_pin_register_cb(receiver, pin, [](int code, void* data, void* user) {
        if (code != flux_video_event_transform)
            return;
        const auto& frame = *static_cast<flux_video_transform_data*>(data);
        auto& self = *static_cast<Last*>(user);
        std::lock_guard hold(self.lock);
        // Copies the picture, because it is compared long after this call has ended.
        self.pictures.emplace_back(frame.data, frame.data + frame.size);
        if (self.pictures.size() > 16)
            self.pictures.pop_front();
        ++self.frames;
    }, &last));
    flux_video_pin_start(receiver, pin);
    send();
    EXPECT_TRUE(eventually([&] {
        std::lock_guard hold(last.lock);
        return last.frames >= 5;
    }));
    EXPECT_TRUE(flux_video_on_display_mode(receiver, pin));
    EXPECT_TRUE(flux_video_pin_stop(receiver, pin)); // no drawing after this returns
    EXPECT_TRUE(flux_video_release_pin(receiver, pin)); // nor a filter call, which writes into `last`

    // Reads the pixels back from the X server once drawing has ended, so the image can't change
    // during the comparison.
    XImage* image = XGetImage(connection, window, 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(nullptr, image);
    std::lock_guard hold(last.lock);
    // Stays 0 if no picture was noted, which fails the final check.
    double psnr = 0;
    // Which picture was drawn last isn't known, so each candidate is compared and the best match
    // counts.
    for (const auto& picture : last.pictures) {
        ASSERT_EQ(std::size_t(320 * 240 * 3 / 2), picture.size());
        double squared = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The pixel is read as eight bits each of red, green and blue, with red highest.
                const unsigned long pixel = XGetPixel(image, x, y);
                const double drawn[3] = {double((pixel >> 16) & 0xff), double((pixel >> 8) & 0xff),
                                         double(pixel & 0xff)};
                double source[3];
                // Halving the window's coordinates finds the source pixel: (639, 479) maps to
                // (319, 239), the last one of the picture.
                rgb_of(picture, 320, 240, x / 2, y / 2, source);
                for (int c = 0; c < 3; ++c)
                    squared += (drawn[c] - source[c]) * (drawn[c] - source[c]);
            }
        // The mean squared error runs over all pixels and three colours. The required 25 dB allows
        // a mean of about 206, roughly 14 steps of 255 for each value.
        psnr = std::max(psnr, 10 * std::log10(255.0 * 255.0 / (squared / (width * height * 3))));
    }
    XDestroyImage(image);
    EXPECT_GE(psnr, 25.0);
    std::printf("window picture PSNR %.1f dB\n", psnr);
}
