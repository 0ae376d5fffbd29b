// What the pipeline's tests share: the library held for a test, a pipeline made and ended with
// it, scratch settings with virtual cameras, and the captured log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flux/video/deza_video_eng.h"
#include "flux/video/flux_video.h"
#include "orvcl/sys/settings.h"
#include "orvcl/tests/TestSupport.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/VirtualCameras.h"

namespace flux_test {

inline tag_flux_video_create_info create_info(int thread_priority = 1, int major = 1)
{
    tag_flux_video_create_info info;
    std::memset(&info, 0, sizeof info);
    info.thread_priority = thread_priority;
    info.required_major = major;
    info.audio_ch = -1;
    return info;
}

// One pipeline: created from the record, stopped and released at the end.
class Pipeline {
public:
    explicit Pipeline(const tag_flux_video_create_info& info, bool start = true) : handle_(flux_video_create(&info))
    {
        if (handle_ != nullptr && start)
            flux_video_start(handle_);
    }
    explicit Pipeline(int thread_priority = 1) : Pipeline(create_info(thread_priority)) {}
    ~Pipeline()
    {
        flux_video_stop(handle_);
        flux_video_release(handle_);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    operator tag_service_handle() const { return handle_; }

private:
    tag_service_handle handle_;
};

// The library, scratch settings and the log for one test; the fault plan is cleared after it.
class PipelineTest : public ::testing::Test {
protected:
    // The CPU-load monitor stays off unless a test turns it on: a busy build machine must not
    // step the pictures of other tests down.
    PipelineTest()
    {
        EXPECT_TRUE(flux_video_init());
        set("FluxVideoDisableCpuLoadMonitor", 1);
    }
    ~PipelineTest() override
    {
        flux_video_free();
        vidbase::testing::ClearFaults();
    }

    static void set(const char* key, int value) { orvcl::sys::settings("CallService").SetIntValue(key, value); }
    static void set(const char* key, const char* value)
    {
        orvcl::sys::settings("CallService").SetStringValue(key, value);
    }
    // The engine of the default instance, which serves camera 0.
    static IOrvCoreVideo::Engine& default_engine()
    {
        const tag_flux_video_create_info info = create_info();
        IOrvCoreVideo::Engine& engine = flux_video::deza_video_eng_list_->get_engine(info);
        flux_video::deza_video_eng_list_->release_engine(engine);
        return engine;
    }
    int count(const std::string& text) const
    {
        const std::string all = log.text();
        int found = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        return found;
    }

    orvcl_test::CapturedLog log;
    parlane_test::VirtualCameras cameras{"pattern:320x240@15"};
};

// Records the service callbacks it receives.
struct Recorder {
    static void callback(int code, void* data, void* user)
    {
        auto& self = *static_cast<Recorder*>(user);
        std::lock_guard hold(self.lock);
        self.codes.push_back(code);
        self.values.push_back(data ? *static_cast<int*>(data) : 0);
    }
    std::vector<int> seen_codes()
    {
        std::lock_guard hold(lock);
        return codes;
    }
    std::mutex lock;
    std::vector<int> codes;
    std::vector<int> values;
};

} // namespace flux_test
