/*
 * Checks how pipelines share engine instances through deza_video_eng_list_, which counts the users
 * of an instance and hands its alarms on to registered callbacks. describe() gives a pair of
 * camera index and user count per instance, and the fixture's own hold makes {0, 1} the state the
 * tests start from. Two tests create pipelines in an inner scope, so the counts can be read both
 * while they live and after their release.
 */
#include <gtest/gtest.h>

#include "flux/video/tests/PipelineFixture.h"
#include "orvcl/exception.h"
#include "prldm/video/prldm_video_capt_device.h"

using namespace flux_test;
using flux_video::deza_video_eng_list_;
using vidbase::testing::Alarm;
using vidbase::testing::RaiseAlarm;
using Instances = std::vector<std::pair<int, int>>;

namespace {

// A camera service for the camera at an index, released at the end.
class Camera {
public:
    explicit Camera(int index)
    {
        const tag_prldm_video_capt_device_create_info info{1, 1, 0, index};
        handle_ = prldm_video_capt_device_create(&info);
    }
    ~Camera() { prldm_video_capt_device_release(handle_); }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    operator tag_service_handle() const { return handle_; }

private:
    tag_service_handle handle_ = nullptr;
};

// The record merely carries the handle: the Camera keeps ownership, so the tests declare it before
// the pipeline and it is released later.
tag_flux_video_create_info with_camera(tag_service_handle camera)
{
    tag_flux_video_create_info info = create_info();
    info.capture_kind = 3;
    info.capture_device = camera;
    return info;
}

} // namespace

class EngineList : public PipelineTest {
protected:
    // Six cameras, at indexes 0 to 5. The tests pick theirs by index, so removing an entry would
    // shift or lose one.
    EngineList() { cameras.set("pattern:320x240@15;pattern:320x240@15;pattern:320x240@15;pattern:320x240@15;"
                               "pattern:320x240@15;pattern:640x480@30"); }
};

TEST_F(EngineList, PipelinesWithoutACameraShareTheDefaultInstance)
{
    {
        Pipeline first;
        Pipeline second;
        // The logged count is the one before the new user is added, so 1 and 2 here end as 3.
        EXPECT_TRUE(log.contains("instance being reused ref_cnt_=1"));
        EXPECT_TRUE(log.contains("instance being reused ref_cnt_=2"));
        EXPECT_EQ((Instances{{0, 3}}), deza_video_eng_list_->describe());
    }
    EXPECT_EQ((Instances{{0, 1}}), deza_video_eng_list_->describe());
}

TEST_F(EngineList, AnotherCameraGetsAnInstanceOfItsOwnUntilReleased)
{
    Camera camera(5);
    ASSERT_NE(nullptr, static_cast<tag_service_handle>(camera));
    {
        Pipeline pipeline(with_camera(camera));
        ASSERT_NE(nullptr, static_cast<tag_service_handle>(pipeline));
        EXPECT_TRUE(log.contains("new instance at=2, capture_d=5 added"));
        EXPECT_EQ((Instances{{0, 1}, {5, 1}}), deza_video_eng_list_->describe());
        EXPECT_EQ(4, flux_video_count_codecs(pipeline));
    }
    EXPECT_EQ((Instances{{0, 1}}), deza_video_eng_list_->describe());
}

TEST_F(EngineList, AnInstanceThatRefusesItsAlarmReceiverIsNotKept)
{
    Camera camera(2);
    vidbase::testing::FailNext("SetCallback", 12);
    const tag_flux_video_create_info info = with_camera(camera);
    // Creation fails as a whole, and the list may not keep an entry for camera 2, not even one
    // with a count of 0.
    EXPECT_EQ(nullptr, flux_video_create(&info));
    EXPECT_TRUE(log.contains("SetCallback failed lasterr=[12]"));
    EXPECT_EQ((Instances{{0, 1}}), deza_video_eng_list_->describe());
}

TEST_F(EngineList, ALoneUnusedInstanceIsSparedForTheNextCamera)
{
    IOrvCoreVideo::Engine& engine = default_engine();
    deza_video_eng_list_->release_engine(engine); // the list's own hold
    EXPECT_EQ((Instances{{0, 0}}), deza_video_eng_list_->describe());
    Camera camera(3);
    const tag_flux_video_create_info info = with_camera(camera);
    // The idle instance is turned over to the new camera instead of a second one being made: the
    // same engine, its index changed from 0 to 3 and its count back at 1.
    EXPECT_EQ(&engine, &deza_video_eng_list_->get_engine(info));
    EXPECT_TRUE(log.contains("instance being reused ref_cnt_=0"));
    EXPECT_TRUE(log.contains("capture_d=3"));
    EXPECT_EQ((Instances{{3, 1}}), deza_video_eng_list_->describe());
}

TEST_F(EngineList, AlarmsFanOutAndCallbacksMayNotChangeTheListInside)
{
    struct Sink {
        std::vector<std::pair<int, int>> seen;
        tag_service_callback_handle self = nullptr;
        bool meddle = false;
        static void callback(int type, void* data, void* user)
        {
            auto& sink = *static_cast<Sink*>(user);
            sink.seen.emplace_back(type, *static_cast<int*>(data));
            // The alarm is noted before the meddling. The list refuses the change with an
            // exception that passes out through RaiseAlarm, and the handle can still be
            // unregistered at the end.
            if (sink.meddle)
                deza_video_eng_list_->unregister_cb(default_engine(), sink.self);
        }
    } sink;
    IOrvCoreVideo::Engine& engine = default_engine();
    RaiseAlarm(engine, Alarm::performance, 1); // nobody listens: nothing happens
    sink.self = deza_video_eng_list_->register_cb(engine, &Sink::callback, &sink);
    RaiseAlarm(engine, Alarm::no_picture, 1);
    RaiseAlarm(engine, Alarm::no_picture, 0);
    RaiseAlarm(engine, Alarm::local_frame_rate, 12);
    // The list turns the no-picture value round: 1 arrives as 0, and 0 as 1. The frame rate passes
    // unchanged.
    EXPECT_EQ((Instances{{3, 0}, {3, 1}, {2, 12}}), sink.seen);
    sink.meddle = true;
    EXPECT_THROW(RaiseAlarm(engine, Alarm::brightness, 2), orvcl::exception);
    EXPECT_TRUE(flux_video::is_valid_id(-7));

    // An engine the list does not hold is refused by exception, so it remains the test's own to
    // delete.
    auto* stranger = GetOrvCoreVideoEngine();
    EXPECT_THROW(deza_video_eng_list_->release_engine(*stranger), orvcl::exception);
    DeleteOrvCoreVideoEngine(stranger);
    deza_video_eng_list_->unregister_cb(engine, sink.self);
}

TEST_F(EngineList, FreeingWithoutAListOnlyLogs)
{
    flux_video_free(); // the fixture's reference: the list goes
    EXPECT_EQ(nullptr, deza_video_eng_list_);
    flux_video_free();
    EXPECT_TRUE(log.contains("no engine list to free"));
    EXPECT_TRUE(flux_video_init()); // for the fixture's free
}
