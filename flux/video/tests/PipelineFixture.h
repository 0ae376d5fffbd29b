// What the pipeline's tests share: the library held for a test, a pipeline made and ended with
// it, scratch settings with virtual cameras, and the captured log.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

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

// A host callback on a pipeline for one scope: once the scope has ended it is gone and no call of
// it is running, so that it may write into the test's locals.
class ScopedCallback {
public:
    ScopedCallback(tag_service_handle service, flux_video_callback_fn callback, void* user)
        : service_(service), handle_(flux_video_register_callback(service, callback, user))
    {
    }
    ~ScopedCallback()
    {
        if (handle_ != nullptr)
            flux_video_unregister_callback(service_, handle_);
    }
    ScopedCallback(const ScopedCallback&) = delete;
    ScopedCallback& operator=(const ScopedCallback&) = delete;
    bool registered() const { return handle_ != nullptr; }

private:
    tag_service_handle service_;
    tag_service_callback_handle handle_;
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

// The host's frame callbacks: sizes, byte counts and the pattern's frame numbers.
struct FrameSink {
    static void on_size(int width, int height, int, void* user)
    {
        auto& self = *static_cast<FrameSink*>(user);
        std::lock_guard hold(self.lock);
        self.sizes.emplace_back(width, height);
    }
    static void on_frame(unsigned char* frame, int length, void* user)
    {
        auto& self = *static_cast<FrameSink*>(user);
        std::lock_guard hold(self.lock);
        self.lengths.push_back(length);
        std::uint32_t number = 0;
        std::uint64_t taken = 0;
        if (self.format == 1 && !self.sizes.empty() &&
            vidbase::testing::ReadFrameStamp(frame, self.sizes.back().first, self.sizes.back().second, number, taken))
            self.numbers.push_back(number);
        ++self.frames;
    }
    flux_video_rendering_info record()
    {
        flux_video_rendering_info info{};
        info.render_type = 1;
        info.u.frame = {format, &on_size, &on_frame, this, {}};
        return info;
    }
    template <class Read>
    auto read(Read r)
    {
        std::lock_guard hold(lock);
        return r();
    }

    int format = 1;
    std::mutex lock;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> lengths;
    std::vector<std::uint32_t> numbers;
    std::atomic<int> frames{0};
};

// Feeds the datagrams that come to two UDP sockets into a pipeline's transport input pins (the
// first socket's into the RTP pin, the second's into the RTCP pin) on a thread of its own.
class UdpFeeder {
public:
    UdpFeeder(int rtp_fd, tag_pin_dummy* rtp_pin, int rtcp_fd, tag_pin_dummy* rtcp_pin)
        : thread_([=, this] { run(rtp_fd, rtp_pin, rtcp_fd, rtcp_pin); })
    {
    }
    ~UdpFeeder() { stop(); }
    UdpFeeder(const UdpFeeder&) = delete;
    UdpFeeder& operator=(const UdpFeeder&) = delete;
    void stop()
    {
        ending_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<unsigned long> rtp_fed{0}, rtcp_fed{0}; // datagrams handed to each pin

private:
    void run(int rtp_fd, tag_pin_dummy* rtp_pin, int rtcp_fd, tag_pin_dummy* rtcp_pin)
    {
        std::vector<unsigned char> buffer(65536);
        while (!ending_) {
            pollfd waits[2] = {{rtp_fd, POLLIN, 0}, {rtcp_fd, POLLIN, 0}};
            if (::poll(waits, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(waits[i].revents & POLLIN))
                    continue;
                const ssize_t got = ::recv(waits[i].fd, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    continue;
                const flux_data data{std::uint32_t(got), buffer.data()};
                flux_video_recieved_transport_data(i == 0 ? rtp_pin : rtcp_pin, &data);
                ++(i == 0 ? rtp_fed : rtcp_fed);
            }
        }
    }

    std::atomic<bool> ending_{false};
    std::thread thread_; // last: it starts once the rest is made
};

} // namespace flux_test
