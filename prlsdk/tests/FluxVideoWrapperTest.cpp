// The SDK's wrappers of the video pipeline over real pipelines with a virtual camera: a picture
// carried from the capture wrapper to an external renderer, the failure texts, dispatch by the
// payload's pin and the codec lists the pipeline takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "flux/video/tests/PipelineFixture.h"
#include "prlsdk/prlsdk/flux_video_engine.h"
#include "testing/MediaProbe.h"

namespace {

namespace fv = flux::video;
using parlane_test::eventually;

void open_channel(fv::channel& ch)
{
    ch.info = flux_test::create_info();
    ch.handle = flux_video_create(&ch.info);
    ch.owned = true;
    flux_video_start(ch.handle);
}

class FluxVideoWrapperTest : public flux_test::PipelineTest {
protected:
    FluxVideoWrapperTest()
    {
        open_channel(a);
        open_channel(b);
    }
    ~FluxVideoWrapperTest() override
    {
        flux_video_stop(a.handle);
        flux_video_stop(b.handle);
    }

    // The pipeline's codec of that name, at the camera's size.
    flux_video_codec_list codec(const char* name)
    {
        flux_video_codec_list list{};
        for (int i = 0; i < flux_video_count_codecs(a.handle); ++i)
            if (flux_video_get_codec_info(a.handle, i, &list.codecs[0]) && std::strcmp(list.codecs[0].plname, name) == 0)
                break;
        list.codecs[0].width = 320;
        list.codecs[0].height = 240;
        list.numCodecs = 1;
        return list;
    }

    fv::channel a, b;
    fv::event_function none;
};

TEST_F(FluxVideoWrapperTest, CarriesThePictureFromCaptureToAnExternalRenderer)
{
    const flux_video_codec_list i420 = codec("I420");
    fv::rtp_in_transport_stream rtp(b, none);
    fv::rtcp_in_transport_stream rtcp(b, none);
    ASSERT_TRUE(flux_video_update_recv_codec(b.handle, rtp.pin, &i420));
    flux_test::FrameSink sink;
    fv::render_device shown(b, none, sink.format, &flux_test::FrameSink::on_size, &flux_test::FrameSink::on_frame, &sink);

    fv::capture camera(a, none, nullptr, 640, 480, 30); // the sizes are not used
    fv::out_transport_stream out(a, none);
    out.init(false);
    out.transport_fn = [&](int code, void* data) {
        auto& write = *static_cast<flux_ed_write_data*>(data);
        const flux_data packet{write.data.len, write.data.data};
        flux_video_recieved_transport_data(code == flux_event_write_rtp ? rtp.pin : rtcp.pin, &packet);
        write.written = int(write.data.len);
    };
    out.pin_callback = flux_video_pin_register_cb(a.handle, out.pin, &fv::out_transport_stream::static_on_transport_event, &out);
    ASSERT_NE(out.pin_callback, nullptr);
    ASSERT_TRUE(flux_video_update_send_codec(a.handle, out.pin, &i420));

    EXPECT_TRUE(rtp.start());
    EXPECT_TRUE(rtcp.start());
    EXPECT_TRUE(shown.start());
    EXPECT_TRUE(out.start());
    camera.started = flux_video_pin_start(a.handle, camera.pin);
    ASSERT_TRUE(camera.started);
    flux_video_start_graph(a.handle);
    flux_video_start_graph(b.handle);

    ASSERT_TRUE(eventually([&] { return sink.read([&] { return sink.numbers.size() >= 5; }); }));
    sink.read([&] {
        EXPECT_EQ(sink.sizes.back(), std::make_pair(320, 240));
        EXPECT_EQ(sink.lengths.back(), 320 * 240 * 3 / 2);
        EXPECT_TRUE(std::is_sorted(sink.numbers.begin(), sink.numbers.end()));
        return 0;
    });
    shown.stop();
    EXPECT_FALSE(shown.started);
}

TEST_F(FluxVideoWrapperTest, LocalFileRendererRecordsTheCamera)
{
    const std::string path = cameras.dir() + "/camera.mkv";
    fv::capture camera(a, none, nullptr);
    flux_video_codec_list vizo = codec("VIZO");
    flux_test::FrameSink sink;
    fv::local_render_device preview(a, none, sink.format, &flux_test::FrameSink::on_size, &flux_test::FrameSink::on_frame,
                                    &sink);
    EXPECT_TRUE(preview.start());
    {
        fv::local_file_render file(a, path, vizo.codecs[0]);
        // The recording begins once the pipeline reports its pin started, some pictures after the
        // start was asked for: the pictures counted are those from then on.
        std::atomic<bool> recording{false};
        file.pin_fn = [&](int code, void*) { recording = recording || code == flux_video_event_pin_started; };
        const auto to_file = [](int code, void* data, void* user) {
            static_cast<fv::file_render*>(user)->on_render_event(code, data); // passes on its own pin's events
        };
        const flux_test::ScopedCallback events(a.handle, to_file, &file);
        ASSERT_TRUE(events.registered());
        camera.started = flux_video_pin_start(a.handle, camera.pin);
        file.started = flux_video_pin_start(a.handle, file.pin);
        ASSERT_TRUE(camera.started && file.started);
        flux_video_start_graph(a.handle);
        ASSERT_TRUE(eventually([&] { return recording.load(); })) << "the recording begins";
        const int before = sink.frames;
        ASSERT_TRUE(eventually([&] { return sink.frames >= before + 10; })) << "the camera's pictures flow";
    } // the renderer stops its pin and closes the file
    int frames = 0;
    const std::string found = parlane_test::probe_video(path);
    ASSERT_EQ(1, std::sscanf(found.c_str(), "h264,320,240,%d", &frames)) << found;
    EXPECT_GE(frames, 5);
}

TEST_F(FluxVideoWrapperTest, PipelineRefusalsRaiseTheirTexts)
{
    fv::channel gone;
    open_channel(gone);
    flux_video_stop(gone.handle);
    flux_video_release(gone.handle); // a stale handle: every pin is refused
    gone.owned = false;
    const fv::window_render_device_info window;
    const fv::local_rendering_device_info local{fv::render_kind_window, const_cast<fv::window_render_device_info*>(&window)};
    const std::vector<std::pair<std::function<void()>, const char*>> cases{
        {[&] { fv::capture(gone, none, nullptr); }, "capture: unable to create flux_video_create_capture_pin"},
        {[&] { fv::render_device(gone, none, window); }, "render_device: unable to create flux_video_create_rendering_pin"},
        {[&] { fv::render_device(gone, none, 1, nullptr, nullptr, nullptr); },
         "render_device: unable to create flux_video_create_rendering_pin"},
        {[&] { fv::local_render_device(gone, none, 1, nullptr, nullptr, nullptr); },
         "render: unable to create flux_video_create_rendering_pin"},
        {[&] { fv::local_render_device(gone, none, local); },
         "local_render: unable to create flux_video_create_local_rendering_pin"},
        {[&] { fv::file_render(gone, "", flux_video_codec_info{}); },
         "file_render: unable to create flux_video_create_file_rendering_pin"},
        {[&] { fv::local_file_render(gone, "x.mkv", flux_video_codec_info{}); },
         "file_render: unable to create flux_video_create_local_file_rendering_pin"},
        {[&] { fv::rtp_in_transport_stream(gone, none); },
         "in_transport_stream: unable to create flux_video_create_transport_input_pin"},
        {[&] { fv::out_transport_stream(gone, none).init(true); },
         "out_transport_stream: unable to create flux_video_create_transport_output_pin"},
        {[&] { fv::local_render_device(a, none, fv::local_rendering_device_info{7, nullptr}); }, "bad type"},
        {[&] {
             flux_video_rendering_info record;
             fv::rendering_device_info{2, nullptr}.get(record);
         },
         "bad type"},
    };
    for (const auto& [make, text] : cases) {
        SCOPED_TRACE(text);
        try {
            make();
            ADD_FAILURE() << "nothing raised";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), text);
        }
    }
}

TEST_F(FluxVideoWrapperTest, HandlersReactToTheirOwnPinAlone)
{
    std::vector<int> codes;
    fv::rtp_in_transport_stream rtp(a, [&](int code, void*) { codes.push_back(code); });
    fv::out_transport_stream out(a, none);
    out.init(false);
    std::vector<int> sent;
    out.transport_fn = [&](int code, void*) { sent.push_back(code); };
    fv::render_device first(a, none, 1, nullptr, nullptr, nullptr);
    fv::render_device second(a, none, 1, nullptr, nullptr, nullptr);

    flux_video_pin_event_data own{flux_pin_rtp_input, rtp.pin, 0}, other{flux_pin_rtp_output, out.pin, 0};
    int error = 5;
    rtp.on_event(flux_video_event_pin_started, &own);
    rtp.on_event(flux_video_event_pin_started, &other);
    rtp.on_event(flux_video_event_error, &error); // a bare value names no pin
    EXPECT_EQ(codes, std::vector<int>{flux_video_event_pin_started});

    flux_ed_write_data write{flux_pin_rtp_output, out.pin, {}, 0}, foreign{flux_pin_rtp_output, rtp.pin, {}, 0};
    out.on_transport_event(flux_event_write_rtp, &write);
    out.on_transport_event(flux_event_write_rtcp, &foreign);
    EXPECT_EQ(sent, std::vector<int>{flux_event_write_rtp});

    // The renderers' registration covers the channel: each warns about every event of it.
    first.on_event(flux_video_event_pin_started, &other);
    second.on_event(flux_video_event_pin_started, &other);
    EXPECT_EQ(count("render_device:on_event not handled code=2"), 2);
}

TEST(FluxVideoCodecListTest, CopiesTheFirst32IntoThePipelinesRecords)
{
    fv::codec_list codecs;
    for (int i = 0; i < 40; ++i)
        codecs.emplace_back(96 + i, "C" + std::to_string(i), 100 + i);
    codecs[0].name = std::string(70, 'n');
    codecs[0].config_size = 4;
    codecs[0].config = {1, 0, 2, 3}; // binary: a zero byte inside
    codecs[0].width = 70000;           // beyond the field: held to its bound
    codecs[1].payload_type = 130;      // unsigned
    flux_video_codec_list out;
    EXPECT_EQ(codecs.get(out), 32);
    EXPECT_EQ(out.numCodecs, 32);
    EXPECT_EQ(std::string(out.codecs[0].plname), std::string(63, 'n'));
    EXPECT_EQ(out.codecs[0].configParameterSize, 4);
    EXPECT_EQ(std::memcmp(out.codecs[0].configParameters, "\1\0\2\3", 4), 0);
    EXPECT_EQ(out.codecs[0].width, 65535);
    EXPECT_STREQ(out.codecs[31].plname, "C31");
    EXPECT_EQ(out.codecs[31].bitRate, 131);

    const fv::codec_info back(out.codecs[0]);
    EXPECT_EQ(back.name.size(), 63u);
    EXPECT_EQ(back.config_size, 4);
    EXPECT_EQ(back.config[2], 2);
    EXPECT_EQ(fv::codec_info(out.codecs[1]).payload_type, 130);
    EXPECT_EQ(fv::codec_list{}.get(out), 0);
}

} // namespace
