// A process that loads both device libraries, as one with the SDK and the video pipeline does:
// each library carries its own copy of the collector, and a handle made by one works with the other.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "orvcl/tests/TestSupport.h"
#include "prldm/callstat/callstat.h"

namespace {

// The collector functions of one library's copy.
struct Collector {
    explicit Collector(const char* path) : library(dlopen(path, RTLD_NOW | RTLD_GLOBAL))
    {
        create = reinterpret_cast<decltype(create)>(dlsym(library, "callstat_create"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(library, "callstat_destroy"));
        add = reinterpret_cast<decltype(add)>(dlsym(library, "callstat_addstats"));
        get = reinterpret_cast<decltype(get)>(dlsym(library, "callstat_getstats_by_name"));
    }
    ~Collector()
    {
        if (library)
            dlclose(library);
    }

    void* library;
    decltype(&callstat_create) create = nullptr;
    decltype(&callstat_destroy) destroy = nullptr;
    decltype(&callstat_addstats) add = nullptr;
    decltype(&callstat_getstats_by_name) get = nullptr;
};

} // namespace

TEST(TwoDeviceLibraries, AgreeOnCollectorHandles)
{
    orvcl_test::CapturedLog log;
    Collector audio(PRLDM_AUDIO_LIBRARY), video(PRLDM_VIDEO_LIBRARY);
    ASSERT_NE(nullptr, audio.library) << dlerror();
    ASSERT_NE(nullptr, video.library) << dlerror();
    ASSERT_TRUE(audio.create && audio.destroy && audio.add && audio.get);
    ASSERT_TRUE(video.create && video.destroy && video.add && video.get);
    ASSERT_NE(reinterpret_cast<void*>(audio.add), reinterpret_cast<void*>(video.add)) << "two copies";

    tag_service_handle made_by_audio = audio.create();
    video.add(made_by_audio, 103, "camera");
    audio.add(made_by_audio, 103, "again");
    std::string value;
    video.get(made_by_audio, 103, value);
    EXPECT_EQ("camera; again", value);

    tag_service_handle made_by_video = video.create();
    audio.add(made_by_video, 1, "x");
    value.clear();
    audio.get(made_by_video, 1, value);
    EXPECT_EQ("x", value);

    video.destroy(made_by_audio);
    audio.destroy(made_by_video);
    audio.add(made_by_audio, 5, "late");
    video.add(made_by_video, 6, "late");
    EXPECT_TRUE(log.contains("Ignoring stats 5 - late"));
    EXPECT_TRUE(log.contains("Ignoring stats 6 - late"));
}
