/*
 * Runs a whole video pipeline against simulated machine readings, settings and injected faults,
 * and checks the codec records, the call statistics and the log that result. A codec count of four
 * marks a pipeline whose engine came up, zero one whose setup failed. Several tests close the
 * pipeline's scope before looking, because what they check is written or given back during its
 * destruction. The log belongs to the fixture, so lines gathered from earlier pipelines of a test
 * are still there when it ends.
 */
#include <gtest/gtest.h>

#include "flux/video/tests/PipelineFixture.h"
#include "orvcl/sys/system_info.h"
#include "prldm/callstat/callstat.h"
#include "prldm/video/prldm_video_capt_device.h"

using namespace flux_test;
using flux_video::deza_video_eng_list_;
using vidbase::testing::FailNext;
using Instances = std::vector<std::pair<int, int>>;

namespace {

// Indexes into the engine's codec list, which holds four entries in these tests, so 0 to 3 are
// valid.
constexpr int vizo = 0; // the engine's own codec leads its list
constexpr int h263 = 2;

// Machine readings for one test.
class Readings {
public:
    // The system layer is handed a pointer to the member, not a copy, so this object has to
    // outlive whatever reads the machine. The tests declare it before the Pipeline, which is
    // therefore destroyed first.
    Readings(int cpu, int cores, int memory) : readings_{cpu, cores, std::uint64_t(memory)}
    {
        orvcl::sys::set_machine_readings(&readings_);
    }
    ~Readings() { orvcl::sys::set_machine_readings(nullptr); }

private:
    orvcl::sys::machine_readings readings_;
};

} // namespace

using PipelineSystem = PipelineTest;

// A reading of zero does not count as a weak machine: the all-zero row keeps 640x480 at 30. One
// low reading is enough for the small profile, as 256 of memory does beside a sufficient cpu, or a
// cpu of 999 with the other two at zero. Bit rates and quality stay the same in both profiles.
TEST_F(PipelineSystem, TheEngineCodecGetsTheProfileOfTheMachine)
{
    const struct {
        int cpu, cores, memory;
        bool small;
    } cases[] = {{0, 0, 0, false}, {1000, 4, 512, false}, {1000, 4, 256, true}, {999, 0, 0, true}};
    for (const auto& c : cases) {
        Readings readings(c.cpu, c.cores, c.memory);
        Pipeline pipeline;
        flux_video_codec_info codec{};
        ASSERT_TRUE(flux_video_get_codec_info(pipeline, vizo, &codec));
        EXPECT_STREQ("VIZO", codec.plname);
        EXPECT_EQ(300, codec.bitRate);
        EXPECT_EQ(2000, codec.maxBitRate);
        EXPECT_EQ(c.small ? 352 : 640, codec.width) << c.memory;
        EXPECT_EQ(c.small ? 288 : 480, codec.height);
        EXPECT_EQ(c.small ? 15 : 30, codec.frameRate);
        EXPECT_EQ(2, codec.quality);
        EXPECT_EQ(1, codec.codecSpecific);
    }
    EXPECT_TRUE(log.contains("forcing to CIF, cpu=[1000], memory=[256]"));
    EXPECT_TRUE(log.contains("forcing to CIF, cpu=[999], memory=[0]"));
}

// Each limit is tried on both sides of its upper bound, with a reading that falls below the
// setting. A memory limit of 1999 makes a reading of 1000 small, while 2000 is not applied and the
// machine keeps the large profile. At the lower end, 0 still leaves 256 small, but -5 does not.
TEST_F(PipelineSystem, LimitsComeFromTheSettingsWithinTheirBounds)
{
    const struct {
        const char* key;
        int value;
        int cpu, cores, memory;
        bool small;
    } cases[] = {
        {"FluxVideoMemoryLimit", 1999, 0, 0, 1000, true},   {"FluxVideoMemoryLimit", 2000, 0, 0, 1000, false},
        {"FluxVideoMemoryLimit", -5, 0, 0, 256, false},     {"FluxVideoMemoryLimit", 0, 0, 0, 256, true},
        {"FluxVideoCpuSpeedLimit", 2999, 2000, 0, 0, true}, {"FluxVideoCpuSpeedLimit", 3000, 2000, 0, 0, false},
        {"FluxVideoCpuCoreLimit", 15, 0, 8, 0, true},       {"FluxVideoCpuCoreLimit", 16, 0, 8, 0, false},
    };
    for (const auto& c : cases) {
        set(c.key, c.value);
        Readings readings(c.cpu, c.cores, c.memory);
        Pipeline pipeline;
        flux_video_codec_info codec{};
        ASSERT_TRUE(flux_video_get_codec_info(pipeline, vizo, &codec));
        EXPECT_EQ(c.small ? 352 : 640, codec.width) << c.key << "=" << c.value;
        // Removes the row's setting so that the next row is judged by its own key alone.
        orvcl::sys::settings("CallService").DeleteValue(c.key);
    }
}

TEST_F(PipelineSystem, CodecQueriesFailOutsideTheListAndLeaveTheRecord)
{
    Pipeline pipeline;
    // 4 is the first index past the list, and 65536 would turn into the valid index 0 if it were
    // cut to 16 bits.
    for (int index : {4, -1, 65536}) {
        flux_video_codec_info codec;
        // The fill pattern makes a write visible: a failed query has to leave the first name byte
        // at 0x5a, just as it leaves num_sizes at 77 below.
        std::memset(&codec, 0x5a, sizeof codec);
        EXPECT_FALSE(flux_video_get_codec_info(pipeline, index, &codec)) << index;
        EXPECT_EQ(0x5a, static_cast<unsigned char>(codec.plname[0]));
        flux_video_codec_capability capability{};
        capability.num_sizes = 77;
        EXPECT_FALSE(flux_video_get_codec_capability(pipeline, index, &capability));
        EXPECT_EQ(77, capability.num_sizes);
    }
    EXPECT_TRUE(log.contains("get_codec_info, error=12001"));
    EXPECT_TRUE(log.contains("GetCodec error=12001"));
}

TEST_F(PipelineSystem, CapabilityOfTheH263CodecListsThreeSizes)
{
    Pipeline pipeline;
    flux_video_codec_capability capability;
    // Words that the query does not write keep this pattern, so 0x11111111 in the table below
    // stands for "left untouched", as in words 2, 5 and 8 of each entry.
    std::memset(&capability, 0x11, sizeof capability);
    ASSERT_TRUE(flux_video_get_codec_capability(pipeline, h263, &capability));
    EXPECT_STREQ("H263", capability.codec.plname);
    ASSERT_EQ(3, capability.num_sizes);
    const std::int32_t expected[3][14] = {{0, 0, 0x11111111, 0, 128, 0x11111111, 0, 96, 0x11111111, 1, 20, 900, 1, 25},
                                          {0, 0, 0x11111111, 0, 176, 0x11111111, 0, 144, 0x11111111, 1, 32, 2000, 1, 25},
                                          {0, 0, 0x11111111, 0, 352, 0x11111111, 0, 288, 0x11111111, 1, 70, 7000, 1, 25}};
    for (int entry = 0; entry < 3; ++entry) {
        for (int word = 0; word < 14; ++word)
            EXPECT_EQ(expected[entry][word], capability.sizes[entry].words[word]) << entry << ":" << word;
        EXPECT_EQ(30, capability.sizes[entry].words[14]);
    }
    flux_video_codec_capability h264{};
    ASSERT_TRUE(flux_video_get_codec_capability(pipeline, 1, &h264));
    // A codec without a size table is still a successful query; it yields no sizes and a log line.
    EXPECT_EQ(0, h264.num_sizes);
    EXPECT_TRUE(log.contains("unhandled codec=126, plname=H264"));
}

TEST_F(PipelineSystem, TheCameraIsWrittenToTheCallStatistics)
{
    const tag_prldm_video_capt_device_create_info camera_info{1, 1, 0, 0};
    tag_service_handle camera = prldm_video_capt_device_create(&camera_info);
    ASSERT_NE(nullptr, camera);
    tag_service_handle stats = callstat_create();
    tag_flux_video_create_info info = create_info();
    // The pipeline borrows both handles: the test releases them itself, after the scope below has
    // destroyed the pipeline.
    info.callstat = stats;
    info.capture_kind = 3;
    info.capture_device = camera;
    {
        Pipeline pipeline(info);
        ASSERT_EQ(4, flux_video_count_codecs(pipeline));
    }
    std::string value;
    callstat_getstats_by_name(stats, 103, value);
    EXPECT_EQ("name=Test pattern 320x240 ", value); // the collector keeps the line feed as a blank
    callstat_destroy(stats);
    prldm_video_capt_device_release(camera);

    Pipeline without_camera;
    EXPECT_EQ(4, flux_video_count_codecs(without_camera));
    // The count is still one after a second pipeline without a camera, so only the first one
    // logged a capture device.
    EXPECT_EQ(1, count("capture_device_="));
}

// Each row makes one engine operation fail with error 12. The first two break setup, so no codecs
// are served; DeleteChannel fails only during teardown, so its pipeline still counts four. In all
// three the engine list must end up as the single pair (0, 1).
TEST_F(PipelineSystem, FailuresOfInitAndUninitStillGiveTheEngineBack)
{
    const struct {
        const char* operation;
        const char* line;
        bool serves;
    } cases[] = {{"CreateChannel", "CreateChannel failed error=12", false},
                 {"SetChannelCallback", "SetChannelCallback failed lasterr=[12]", false},
                 {"DeleteChannel", "deleting the channel failed: DeleteChannel failed", true}};
    for (const auto& c : cases) {
        FailNext(c.operation, 12);
        {
            Pipeline pipeline;
            EXPECT_EQ(c.serves ? 4 : 0, flux_video_count_codecs(pipeline)) << c.operation;
        }
        // Checked after the scope, since the DeleteChannel line appears only once the pipeline is
        // destroyed.
        EXPECT_TRUE(log.contains(c.line)) << c.operation;
        EXPECT_EQ((Instances{{0, 1}}), deza_video_eng_list_->describe()) << c.operation;
        // Drops a fault that was not used up, which would otherwise strike the next row's
        // pipeline.
        vidbase::testing::ClearFaults();
    }
    EXPECT_TRUE(log.contains("transition failed"));
}

TEST_F(PipelineSystem, TheStatisticsAreReportedAtShutdown)
{
    {
        Pipeline pipeline;
        ASSERT_EQ(4, flux_video_count_codecs(pipeline));
    }
    // The reports are looked for after the pipeline's scope has closed, because shutdown is what
    // writes them. No media has flowed, hence the zero losses expected below.
    for (const char* report : {"report_stats] enter", "report_frame_stats] enter", "report_local_rtcp] enter",
                               "report_remote_rtcp] enter", "report_send_codec] enter", "report_recv_codec] enter"})
        EXPECT_TRUE(log.contains(report)) << report;
    EXPECT_TRUE(log.contains("local rtcp  fraction_lost_=0 cum_lost_=0"));
}

TEST_F(PipelineSystem, AudioInfoLinksTheChannelUnlessLipSyncIsOff)
{
    flux_audio_eng_info audio{};
    audio.audio_ch = 3;
    {
        Pipeline pipeline;
        EXPECT_TRUE(flux_video_set_audio_info(pipeline, &audio));
        EXPECT_EQ(4, flux_video_count_codecs(pipeline));
        EXPECT_TRUE(log.contains("deza_audio_ch_=3"));
    }
    set("FluxVideoLipSync", 0);
    {
        Pipeline pipeline;
        // This fault is a probe: with lip sync off the voice engine must not be linked, so the
        // failure waits unused and its message never reaches the log, which the last line of the
        // test confirms.
        FailNext("SetVoiceEngine", 12);
        EXPECT_TRUE(flux_video_set_audio_info(pipeline, &audio));
        EXPECT_EQ(4, flux_video_count_codecs(pipeline));
        EXPECT_TRUE(log.contains("Lipsync disable in registry"));
    }
    EXPECT_FALSE(log.contains("SetVoiceEngine failed"));
}
