/*
 * Drives the camera manager through its C interface against virtual cameras, and captures the log
 * where a result shows only there. The cameras are set up before a service is created, because the
 * record is read during creation. Between them the tests cover counting, the record, versions, the
 * way to the final state, stale handles and callbacks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "orvcl/tests/TestSupport.h"
#include "prldm/video/prldm_video_capt_device.h"
#include "testing/VirtualCameras.h"

using parlane_test::VirtualCameras;

namespace {

// The default minor version of 1 is above the library's 0 and is still accepted, since only the
// major version is checked.
tag_service_handle create(int index, int major = 1, int thread = 1)
{
    const tag_prldm_video_capt_device_create_info info{thread, major, 1, index};
    return prldm_video_capt_device_create(&info);
}

// A camera service for one test, released at its end.
class Camera {
public:
    explicit Camera(int index, int thread = 1) : handle_(create(index, 1, thread)) {}
    // Releasing a null handle is allowed, so a camera whose creation failed needs no special case.
    ~Camera() { prldm_video_capt_device_release(handle_); }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    operator tag_service_handle() const { return handle_; }

private:
    tag_service_handle handle_;
};

} // namespace

TEST(VideoCaptDevice, Version)
{
    // Starting from -1 shows that both numbers are really written, the minor 0 included.
    int version[2] = {-1, -1};
    EXPECT_EQ(1, prldm_video_capt_device_get_version(version));
    EXPECT_EQ(1, version[0]);
    EXPECT_EQ(0, version[1]);
}

TEST(VideoCaptDevice, NoCameraCountsZeroAndCreatesNothing)
{
    // Capturing starts before the calls, as the reason for a failed create reaches only the log.
    orvcl_test::CapturedLog log;
    VirtualCameras cameras;
    EXPECT_EQ(0, prldm_video_capt_device_count());
    EXPECT_EQ(nullptr, create(0));
    EXPECT_TRUE(log.contains("eng::get_info GetCaptureDevice failed index=[0] lasterr=[12103]"));
    EXPECT_TRUE(log.contains("~~~~~~ exception:"));
    EXPECT_TRUE(log.contains("service create failed"));
}

TEST(VideoCaptDevice, EveryCameraBelowTheCountHasItsRecord)
{
    VirtualCameras cameras;
    const std::string clip = cameras.make_clip("talk.y4m", 160, 120, 10, 2);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    cameras.set("pattern:640x480@30;pattern:320x240@15;file:" + clip);
    ASSERT_EQ(3, prldm_video_capt_device_count());
    const std::string ids[] = {"pattern:640x480@30", "pattern:320x240@15", "file:" + clip};
    const std::string names[] = {"Test pattern 640x480", "Test pattern 320x240", "Clip talk.y4m"};
    for (int index = 0; index < 3; ++index) {
        Camera camera(index);
        ASSERT_NE(nullptr, static_cast<tag_service_handle>(camera)) << index;
        tag_prldm_video_capt_device_info info;
        // Filled with a pattern first, so that a field the call left unwritten could not match by
        // chance.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_EQ(1, prldm_video_capt_device_get_info(camera, &info));
        EXPECT_EQ(index, info.id_);
        EXPECT_EQ(ids[index], info.name_);
        EXPECT_EQ(names[index], info.display_name_);
        EXPECT_EQ(1, info.default_);
    }
    // With three cameras the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(nullptr, create(3));
}

TEST(VideoCaptDevice, CountStopsAtAHundred)
{
    std::string many;
    // Makes 120 cameras with distinct widths from 128 to 247, 20 more than the count may report.
    for (int i = 0; i < 120; ++i)
        many += "pattern:" + std::to_string(128 + i) + "x16@1;";
    VirtualCameras cameras(many);
    EXPECT_EQ(100, prldm_video_capt_device_count());
}

TEST(VideoCaptDevice, RequiredMajorVersionAboveOneIsRefused)
{
    orvcl_test::CapturedLog log;
    VirtualCameras cameras("pattern:160x120@30");
    EXPECT_EQ(nullptr, create(0, 2));
    EXPECT_TRUE(log.contains("service create failed"));
    // A null create record fails in the same way, by an exception that create_service turns into a
    // null handle.
    EXPECT_EQ(nullptr, prldm_video_capt_device_create(nullptr));
}

// Runs once with the service on its own thread and once with thread 0, because stop has to reach
// the final state in both.
TEST(VideoCaptDevice, StartChangesNothingAndStopReachesFinalOnce)
{
    const struct {
        const char* what;
        int thread;
    } modes[] = {{"own thread", 1}, {"pumped", 0}};
    for (const auto& mode : modes) {
        orvcl_test::CapturedLog log;
        VirtualCameras cameras("pattern:160x120@30");
        // Declared last, so the service is released before the virtual cameras and the log capture
        // go away.
        Camera camera(0, mode.thread);
        ASSERT_NE(nullptr, static_cast<tag_service_handle>(camera)) << mode.what;
        EXPECT_EQ(1, prldm_video_capt_device_start(camera));
        EXPECT_EQ(1, prldm_video_capt_device_stop(camera)) << mode.what;
        EXPECT_TRUE(log.contains(">> transition [event::stop] -> [state::final]")) << mode.what;
        // Start fires no event, so the machine must go from start to final without passing through
        // idle.
        EXPECT_FALSE(log.contains("[state::idle]")) << mode.what;
        // The second call finds the machine already final and does not wait for the event again.
        EXPECT_EQ(1, prldm_video_capt_device_stop(camera)) << "a second stop returns at once: " << mode.what;
    }
}

TEST(VideoCaptDevice, ReleaseWithoutStopEndsTheThreadWithoutFinal)
{
    orvcl_test::CapturedLog log;
    VirtualCameras cameras("pattern:160x120@30");
    // No stop is fired first: release deletes the service directly, so the log must show no final
    // state.
    EXPECT_EQ(1, prldm_video_capt_device_release(create(0)));
    EXPECT_EQ(1, prldm_video_capt_device_release(nullptr));
    EXPECT_TRUE(log.contains("releasing service"));
    EXPECT_TRUE(log.contains("service released"));
    EXPECT_FALSE(log.contains("[state::final]"));
}

TEST(VideoCaptDevice, StaleHandlesAreRefused)
{
    VirtualCameras cameras("pattern:160x120@30");
    tag_service_handle stale = create(0);
    ASSERT_NE(nullptr, stale);
    prldm_video_capt_device_release(stale);
    tag_prldm_video_capt_device_info info{};
    // A marker value: if it is still there afterwards, the refused call did not write to the
    // record.
    info.id_ = 77;
    EXPECT_EQ(0, prldm_video_capt_device_get_info(stale, &info));
    EXPECT_EQ(77, info.id_);
    EXPECT_EQ(0, prldm_video_capt_device_stop(stale));
    // A lambda without captures converts to the plain function pointer that the C interface takes.
    EXPECT_EQ(nullptr, prldm_video_device_register_callback(stale, [](int, void*, void*) {}, nullptr));
    EXPECT_EQ(0, prldm_video_device_unregister_callback(stale, nullptr));
}

TEST(VideoCaptDevice, CallbacksRegisterAndAreNeverCalled)
{
    VirtualCameras cameras("pattern:160x120@30");
    Camera camera(0);
    // Static so that the lambda can reach it without a capture, and atomic because a call could
    // come from the service's thread.
    static std::atomic<int> calls{0};
    tag_service_callback_handle registration =
        prldm_video_device_register_callback(camera, [](int, void*, void*) { ++calls; }, nullptr);
    ASSERT_NE(nullptr, registration);
    EXPECT_EQ(1, prldm_video_capt_device_stop(camera));
    // The stop ended the machine but not the service, which stays live until its release, so the
    // handle is still accepted.
    EXPECT_EQ(1, prldm_video_device_unregister_callback(camera, registration)) << "taken in the final state too";
    EXPECT_EQ(0, calls.load());
}
