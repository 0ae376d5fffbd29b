// The camera preview of an SDK instance over the engine's test-pattern camera: frames to the
// host's function, snapshots kept until freed, a file recording read back with ffprobe, the web
// player's stream, a replaced preview, and the reports of a camera that cannot be opened and a
// renderer of no kind.
#include "testing/prlsdk/SdkFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/vidbase/VidbaseTesting.h"
#include "prlsdk/prlsdk/video_stream.h"
#include "testing/VirtualCameras.h"

namespace {

using namespace sdk_test;
namespace api = ev::api;

// The host's frame function: the picture size and the stamps of the pattern's frames.
struct FrameSink {
    // `user` is the sink that external() put into the record, and `code` decides what `data`
    // points to: two 32-bit integers, width then height, for a frame size, otherwise a
    // video_frame_data. The lock is held for the whole body, so a reader on another thread sees a
    // size and counters that belong together.
    static void callback(prlsdk_video_render_cb_code code, void* data, void* user)
    {
        auto& self = *static_cast<FrameSink*>(user);
        std::lock_guard hold(self.lock);
        if (code == PRLSDK_VIDEO_RENDER_FRAME_SIZE) {
            const auto* values = static_cast<const int32_t*>(data);
            self.width = values[0];
            self.height = values[1];
            return;
        }
        const auto& frame = *static_cast<const prlsdk::video_frame_data*>(data);
        ++self.frames;
        std::uint32_t number = 0;
        std::uint64_t taken = 0;
        // The stamp is looked up with the size from the last size report, so that report has to
        // come before the frame. `frames` counts each frame, `stamped` only those whose stamp can
        // be read.
        if (vidbase::testing::ReadFrameStamp(frame.data, self.width, self.height, number, taken))
            ++self.stamped;
    }
    // Takes the lock itself, so a caller that already holds it, as the first test does to read the
    // size, must not call this: the mutex is not recursive.
    int count()
    {
        std::lock_guard hold(lock);
        return frames;
    }

    std::mutex lock;
    int width = 0, height = 0;
    int frames = 0;
    int stamped = 0;
};

// Kind 0 goes with the `external` member of the union. The record carries the sink's bare address,
// so the sink has to outlive the preview.
prlsdk::video_render external(FrameSink& sink)
{
    tag_prlsdk_video_render record{};
    record.kind = 0;
    record.u.external = {0, &FrameSink::callback, &sink};
    return prlsdk::video_render(record);
}

prlsdk::video_render file(const std::string& path)
{
    tag_prlsdk_video_render record{};
    record.kind = 2;
    record.u.file.path = orvcl::pod::view(path);
    return prlsdk::video_render(record);
}

// The cookie has to be the same text that streamed() sends as its first bytes.
prlsdk::video_render web_player(uint16_t port, const std::string& cookie)
{
    tag_prlsdk_video_render record{};
    record.kind = 3;
    record.u.flash.pixel_format = 0;
    record.u.flash.port = port;
    record.u.flash.cookie = orvcl::pod::view(cookie);
    return prlsdk::video_render(record);
}

// The web player's stream: the first `size` bytes after the cookie, each 32-bit word back in
// host order; empty when the server does not send them within 10 s.
std::string streamed(uint16_t port, const std::string& cookie, std::size_t size)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit holds for each recv() by itself, so the loop below gives up after ten seconds of
    // silence and not after ten seconds in all.
    const timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::string bytes;
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send; without it the
    // signal would end the whole test program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, cookie.data(), cookie.size(), MSG_NOSIGNAL) > 0) {
        bytes.resize(size);
        std::size_t got = 0;
        // `part` starts at 1 only to enter the loop. A closed connection gives 0 and a timeout or
        // error gives -1; both end the loop, and the clamp to 0 keeps -1 from being added to the
        // unsigned `got`.
        for (ssize_t part = 1; got < size && part > 0; got += std::size_t(std::max<ssize_t>(part, 0)))
            part = ::recv(fd, bytes.data() + got, size - got, 0);
        // Cut to what arrived, so that the caller notices a short stream by its size.
        bytes.resize(got);
    }
    ::close(fd);
    // On a little-endian host the received bytes 1 2 3 4 become 4 3 2 1. Copying through `word`
    // avoids a misaligned access, and one to three bytes left at the end would stay as they came.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, &bytes[at], 4);
        word = ntohl(word);
        std::memcpy(&bytes[at], &word, 4);
    }
    return bytes;
}

const prlsdk::media_device_info s_default_camera(prlsdk::device_kind_default, "");

class SdkPreview : public Sdk {
public:
    // 1 gives the SDK a thread of its own, so requests are worked off without the test pumping
    // them.
    void SetUp() override { make(1); }
    void start_preview(const prlsdk::video_render& render, const prlsdk::media_device_info& camera = s_default_camera)
    {
        post(api::start_local_video(camera, render));
    }
    // The four words of the next preview status (callback 22) of that kind, or else the next of
    // the kinds the host's requests cause, passing over the camera's rate and size reports.
    std::vector<int32_t> next_status(int32_t kind = -1)
    {
        // When no further report comes, next_of() gives nothing and the result is empty, which
        // equals no expected status. Reports that are passed over are used up and cannot be asked
        // for later.
        while (const auto seen = next_of(PRLSDK_CB_LOCAL_VIDEO)) {
            const int32_t found = seen->words.at(0);
            if (found == kind || (kind < 0 && found != 4 && found != 5))
                return seen->words;
        }
        return {};
    }

    // The question runs on the SDK's thread, so it does not race with the requests handled there.
    bool previewing()
    {
        return on_sdk_thread([](prlsdk::system& system) { return system.has_local_video(); });
    }
    // A posted request is carried out later, so the count is waited for and not read once.
    bool keeps_snapshots(std::size_t count)
    {
        return system_until([count](prlsdk::system& system) { return system.kept_snapshots() == count; });
    }

    // Built with the fixture and thus before SetUp() makes the SDK, which finds the camera already
    // there. The tests derive their picture sizes from this 640x480.
    parlane_test::VirtualCameras cameras{"pattern:640x480@30"};
};

TEST_F(SdkPreview, TheCamerasFramesReachTheHostAndSnapshotsLiveUntilFreed)
{
    FrameSink sink;
    start_preview(external(sink));
    ASSERT_TRUE(run_until([&] { return sink.count() >= 10; }, 20s));
    {
        std::lock_guard hold(sink.lock);
        EXPECT_EQ(sink.width, 640);
        EXPECT_EQ(sink.height, 480);
        // At least ten frames have arrived by now, so nine leaves room for one without a readable
        // stamp.
        EXPECT_GE(sink.stamped, 9) << "the frames are the camera's pattern";
    }
    EXPECT_TRUE(previewing());
    EXPECT_EQ(next_status(5), (std::vector<int32_t>{5, 0, 480, 640})) << "the size, height first";

    post(api::local_video_snapshot(0));
    const auto shot = next_of(PRLSDK_CB_SNAPSHOT);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->call, nullptr);
    ASSERT_EQ(shot->words.size(), 4u);
    EXPECT_EQ(shot->words[0], 0) << "the format the host asked for";
    // The picture's bytes in 4:2:0: 307200 for luma and two chroma planes of 76800 each, 460800
    // together.
    EXPECT_EQ(shot->words[3], 640 * 480 * 3 / 2);
    ASSERT_NE(shot->pixels, nullptr);
    ASSERT_TRUE(keeps_snapshots(1));
    // The second round frees a picture that is already gone, which the SDK has to bear. The pixels
    // must not be read from here on.
    for (int twice = 0; twice < 2; ++twice)
        post(api::free_snapshot(const_cast<void*>(shot->pixels)));
    post(api::free_snapshot(&sink)); // never handed out
    ASSERT_TRUE(keeps_snapshots(0));

    post(api::stop_local_video());
    EXPECT_EQ(next_status(), (std::vector<int32_t>{3, 0, 0, 0}));
    EXPECT_FALSE(previewing());
    // Taken after the stop report, when delivery should be over. The wait for the second report
    // gives a late frame time to show up in the count.
    const int after_stop = sink.count();
    post(api::stop_local_video());
    EXPECT_EQ(next_status(), (std::vector<int32_t>{3, 0, 0, 0})) << "also without a preview";
    EXPECT_EQ(sink.count(), after_stop) << "no frame after the stop";
}

TEST_F(SdkPreview, ANewPreviewReplacesTheRunningOneWithoutAStopReport)
{
    FrameSink first, second;
    // The preview ends before the sinks it delivers to go, however the test ends.
    struct StopsPreview {
        SdkPreview& test;
        // Runs on an early return from a failed ASSERT too. Posting the stop would not be enough,
        // since it is only queued; the wait for its report holds the sinks until it is done.
        ~StopsPreview()
        {
            test.post(api::stop_local_video());
            EXPECT_EQ(test.next_status(), (std::vector<int32_t>{3, 0, 0, 0}));
        }
    } const stops{*this};
    start_preview(external(first));
    ASSERT_TRUE(run_until([&] { return first.count() >= 3; }, 20s));
    start_preview(external(second));
    ASSERT_TRUE(run_until([&] { return second.count() >= 3; }, 20s));
    // Read once the second preview delivers. Its next three frames take about a tenth of a second
    // at 30 a second, time in which a first preview still running would have counted on.
    const int first_frames = first.count();
    ASSERT_TRUE(run_until([&] { return second.count() >= 6; }, 20s));
    EXPECT_EQ(first.count(), first_frames) << "the first preview has ended";
    // Empties what the host has received so far. This has to come before `stops` is destroyed,
    // because the stop posted there does cause a report of kind 3.
    while (auto seen = host.next(0ms))
        if (seen->code == PRLSDK_CB_LOCAL_VIDEO) {
            EXPECT_NE(seen->words.at(0), 3) << "no stop report for the replaced preview";
        }
}

TEST_F(SdkPreview, ACameraThatCannotBeOpenedOrARendererOfNoKindIsReported)
{
    // An empty camera list is reported as 0, a list without the name asked for as 8, and a camera
    // that exists with an unknown renderer kind as 2.
    const struct {
        const char* name;
        const char* cameras;
        const char* asked;
        int32_t render_kind;
        int32_t reported;
    } rows[] = {
        {"no camera", "", "no such camera", 0, 0},
        {"a name no camera has", "pattern:640x480@30", "no such camera", 0, 8},
        {"renderer kind 4", "pattern:640x480@30", "pattern:640x480@30", 4, 2},
    };
    FrameSink sink;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cameras.set(row.cameras);
        prlsdk::video_render render = external(sink);
        // Only the kind is overwritten; the rest of the record still describes the sink, which is
        // why the final count shows whether a frame slipped through in one of the rows.
        render.kind = row.render_kind;
        start_preview(render, prlsdk::media_device_info(prlsdk::device_kind_named, row.asked));
        EXPECT_EQ(next_status(), (std::vector<int32_t>{row.reported, 0, 0, 0}));
        EXPECT_FALSE(previewing());
    }
    EXPECT_EQ(sink.count(), 0);
}

// The recording is I420 at 30 frames a second, of a CIF camera (the engine records the camera
// at its own size); window requests leave a file renderer alone.
TEST_F(SdkPreview, AFileRecordingIsCifI420AtThirtyFrames)
{
    cameras.set("pattern:352x288@30");
    const std::string path = cameras.dir() + "/preview.avi";
    start_preview(file(path));
    ASSERT_TRUE(run_until([&] {
        std::error_code ignored;
        // Ten uncompressed pictures of 152064 bytes, 1520640 in all. While the file is missing,
        // file_size() returns the largest value of its type, which would pass the comparison, so
        // the error code has to be checked as well.
        return std::filesystem::file_size(path, ignored) > 352 * 288 * 3 / 2 * 10 && !ignored;
    }, 20s));
    post(api::video_render(2, 0));
    post(api::video_render(0, 1));
    post(api::stop_local_video());
    EXPECT_EQ(next_status(), (std::vector<int32_t>{3, 0, 0, 0}));

    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries "
                                "stream=width,height,pix_fmt,r_frame_rate -of default=noprint_wrappers=1 '" +
                                path + "'";
    std::string probed;
    // popen() starts a shell, so a missing ffprobe does not give a null pipe but an empty text,
    // and the searches below fail.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> line{};
        while (std::fgets(line.data(), line.size(), pipe) != nullptr)
            probed += line.data();
        ::pclose(pipe);
    }
    EXPECT_NE(probed.find("width=352"), std::string::npos) << probed;
    EXPECT_NE(probed.find("height=288"), std::string::npos) << probed;
    EXPECT_NE(probed.find("pix_fmt=yuv420p"), std::string::npos) << probed;
    EXPECT_NE(probed.find("r_frame_rate=30/1"), std::string::npos) << probed;
}

TEST_F(SdkPreview, TheWebPlayerStreamsTheCamerasFrames)
{
    const uint16_t port = static_cast<uint16_t>(peer_test::freeLoopbackPort());
    start_preview(web_player(port, "preview-cookie-4"));
    settle();
    // streamed() tries to connect only once, so the preview has to be running before it is called.
    ASSERT_TRUE(run_until([&] { return previewing(); }));
    const std::size_t frame = 640 * 480 * 3 / 2;
    const std::string bytes = streamed(port, "preview-cookie-4", 2 * frame);
    ASSERT_EQ(bytes.size(), 2 * frame);
    std::uint32_t number = 0;
    std::uint64_t taken = 0;
    const auto* picture = reinterpret_cast<const unsigned char*>(bytes.data());
    // The two pictures begin at bytes 0 and 460800, so the stream has to start on a frame boundary
    // for a stamp to be found. One readable stamp is enough.
    EXPECT_TRUE(vidbase::testing::ReadFrameStamp(picture, 640, 480, number, taken) ||
                vidbase::testing::ReadFrameStamp(picture + frame, 640, 480, number, taken))
        << "whole frames of the camera";
    post(api::stop_local_video());
    EXPECT_EQ(next_status(), (std::vector<int32_t>{3, 0, 0, 0}));
}

} // namespace
