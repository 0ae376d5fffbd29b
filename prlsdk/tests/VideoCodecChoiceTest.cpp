// How a call chooses its video codecs against what the video pipeline reports ("VIZO", "H264",
// "H263", "I420"): the receive order by the peer's offer and the SDK's ranks, the one send codec
// under the peer's payload type, and the codec that recordings use.
#include <gtest/gtest.h>

#include <stdexcept>

#include "flux/video/tests/PipelineFixture.h"
#include "prlsdk/prlsdk/video_stream.h"

namespace {

using namespace prlsdk;

// Keeps the order of the pairs, which stands for the peer's preference.
codec_list offer(const std::vector<std::pair<int, std::string>>& codecs)
{
    codec_list list(ST_MEDIA_TYPE_VIDEO);
    for (const auto& [payload_type, name] : codecs)
        list.codecs.push_back(std::make_shared<video_codec>(flux::video::codec_info(payload_type, name)));
    return list;
}

std::vector<std::string> names(const codec_list& list)
{
    std::vector<std::string> out;
    for (const auto& codec : list.codecs)
        out.push_back(codec->get_plname() + "/" + std::to_string(codec->get_pltype()));
    return out;
}

class VideoCodecChoice : public flux_test::PipelineTest {
protected:
    // Gives the receive list for a peer's offer; all settings but the engine type keep their
    // defaults.
    codec_list supported(const codec_list& remote, int engine_type = 0)
    {
        settings sdk;
        sdk.video_engine_type = engine_type;
        codec_list out(ST_MEDIA_TYPE_VIDEO);
        get_supported_video_codecs(out, pipeline, sdk, remote);
        return out;
    }
    flux_test::Pipeline pipeline;
};

TEST_F(VideoCodecChoice, ReceiveOrderFollowsThePeersOfferThenTheRanks)
{
    // Each expected list holds all four codecs, as an offer changes their order but removes none.
    // In the last case 34 matches H263 by number despite the name "x", and "i420" matches by name
    // but keeps its own 130, not the peer's 100. The two left over follow by rank.
    const struct {
        const char* what;
        int engine_type;
        codec_list remote;
        std::vector<std::string> expected;
    } cases[] = {
        {"no offer", 0, offer({}), {"VIZO/123", "H264/126", "H263/34", "I420/130"}},
        {"reduced ranking", 1, offer({}), {"H264/126", "H263/34", "I420/130", "VIZO/123"}},
        {"offered first, by payload type or by name", 0, offer({{34, "x"}, {100, "i420"}}),
         {"H263/34", "I420/130", "VIZO/123", "H264/126"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(supported(c.remote, c.engine_type)), c.expected) << c.what;
}

TEST_F(VideoCodecChoice, OneSendCodecUnderThePeersPayloadType)
{
    // In the first case the peer lists H263 first, yet H264 wins by rank and goes out under the
    // peer's 99, not the local 126. In the third, 123 is VIZO's own number, but a dynamic number
    // means nothing without its name. No match leaves the list empty and throws nothing.
    const struct {
        const char* what;
        codec_list remote;
        std::vector<std::string> expected;
    } cases[] = {
        {"the best ranked of several, dynamic by name in any case", offer({{34, "H263"}, {99, "h264"}}), {"H264/99"}},
        {"static by payload type whatever its name", offer({{34, "other"}}), {"H263/34"}},
        {"a dynamic payload type does not match by number", offer({{123, "NONE"}}), {}},
        {"nothing known", offer({{111, "VP71"}}), {}},
    };
    for (const auto& c : cases) {
        codec_list send(ST_MEDIA_TYPE_VIDEO);
        choose_send_video_codec(send, supported(c.remote), c.remote);
        EXPECT_EQ(names(send), c.expected) << c.what;
    }
}

TEST_F(VideoCodecChoice, RecordingCodecFromTheSettingElseVizo)
{
    const codec_list receive = supported(offer({}));
    // VP71 is not in the receive list, so the choice falls back to VIZO.
    const std::vector<std::pair<const char*, const char*>> cases{{"I420", "I420"}, {"VP71", "VIZO"}, {"vizo", "VIZO"}};
    for (const auto& [setting, expected] : cases) {
        set("UseVideoCodecForRecording", setting);
        const flux_video_codec_info record = get_recording_codec(receive);
        EXPECT_STREQ(record.plname, expected) << setting;
        EXPECT_EQ(record.width, 640);
    }
    codec_list without_vizo = receive;
    // Relies on VIZO being first, which holds for an empty offer with engine type 0. Only the copy
    // loses it.
    without_vizo.codecs.erase(without_vizo.codecs.begin());
    set("UseVideoCodecForRecording", "VP71");
    // With VP71 set, neither the setting nor the fallback is found in the first list. An empty
    // list has its own message.
    const std::vector<std::pair<codec_list, const char*>> failures{
        {without_vizo, "could not find recording codec format"},
        {codec_list(ST_MEDIA_TYPE_VIDEO), "there no receive video codec in the list"},
    };
    for (const auto& [list, text] : failures) {
        try {
            get_recording_codec(list);
            ADD_FAILURE() << "no failure for " << text;
        } catch (const std::exception& error) {
            // The whole text is compared, so rewording either message breaks this test.
            EXPECT_STREQ(error.what(), text);
        }
    }
}

} // namespace
