// The SDK's wrappers of the voice engine: the calls they make and in what order, their failure
// texts (through the engine's refusing seam), dispatch by the payload's pin and the codec lists.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "orvcl/tests/TestSupport.h"
#include "platform/flux_audio/FluxAudioTesting.h"
#include "prlsdk/prlsdk/flux_audio_engine.h"

namespace {

namespace fa = flux::audio;
namespace seam = flux_audio::testing;

class FluxAudioWrapperTest : public ::testing::Test {
protected:
    FluxAudioWrapperTest()
    {
        flux_audio_init();
        ch.info.thread_priority = 1;
        ch.info.speaker_kind = ch.info.microphone_kind = FLUX_AUDIO_DEVICE_DEFAULT;
        ch.handle = flux_audio_create(&ch.info);
        ch.owned = true;
        seam::clear();
    }
    ~FluxAudioWrapperTest() override
    {
        seam::clear();
        flux_audio_free();
    }

    fa::event_function recorder(std::vector<int>& codes)
    {
        return [&codes](int code, void*) { codes.push_back(code); };
    }

    flux_audio_input_pin_info rtp_input{FLUX_AUDIO_PIN_RTP_INPUT, 9, 1, 0, 0, 8};
    flux_audio_output_pin_info output{FLUX_AUDIO_PIN_RTP_OUTPUT, 9, 1, 0, 0, true};
    fa::channel ch;
};

TEST_F(FluxAudioWrapperTest, EngineRefusalsRaiseTheirTextsAndLeaveNoPinOpen)
{
    const fa::event_function none;
    const std::vector<std::tuple<const char*, std::function<void()>, const char*>> cases{
        {"flux_audio_create_capture_pin", [&] { fa::capture(ch, none, {100}); }, "capture: unable to create flux_audio_create_capture_pin"},
        {"flux_audio_register_callback", [&] { fa::capture(ch, none, {100}); }, "capture: unable to register callback"},
        {"flux_audio_create_rendering_pin", [&] { fa::render(ch, none, {100}); }, "render: unable to create flux_audio_create_rendering_pin"},
        {"flux_audio_register_callback", [&] { fa::render(ch, none, {100}); }, "render: unable to register callback"},
        {"flux_audio_create_transport_input_pin", [&] { fa::rtp_in_transport_stream(ch, rtp_input, none).create(); },
         "in_transport_stream: unable to create flux_audio_create_transport_input_pin"},
        {"flux_audio_register_callback", [&] { fa::rtcp_in_transport_stream(ch, rtp_input, none).create(); },
         "in_transport_stream: unable to register callback"},
        {"flux_audio_create_transport_output_pin", [&] { fa::out_transport_stream(ch, output, none).init(false); },
         "out_transport_stream: unable to create flux_audio_create_transport_output_pin"},
        {"flux_audio_register_callback", [&] { fa::out_transport_stream(ch, output, none).init(false); },
         "out_transport_stream: unable to register callback"},
        {"flux_audio_pin_start", [&] { fa::render(ch, none, {100}).start(); }, "render: unable to start"},
        {"flux_audio_pin_start", [&] { fa::rtp_in_transport_stream s(ch, rtp_input, none); s.create(); s.start(); },
         "in_transport_stream: unable to start"},
        {"flux_audio_pin_start", [&] { fa::out_transport_stream s(ch, output, none); s.init(false); s.start(); },
         "out_transport_stream: unable to start"},
    };
    for (const auto& [call, make, text] : cases) {
        SCOPED_TRACE(text);
        seam::clear();
        seam::refuse(call);
        try {
            make();
            ADD_FAILURE() << "nothing raised";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), text);
        }
        EXPECT_EQ(seam::live_pins(ch.handle), 0u);
        EXPECT_EQ(seam::calls("flux_audio_pin_stop"), 0); // a failed start leaves started clear
    }
}

TEST_F(FluxAudioWrapperTest, DestructionStopsOnlyWhatStartedThenUnregistersAndReleases)
{
    {
        fa::render unstarted(ch, {}, {100});
        EXPECT_EQ(seam::live_pins(ch.handle), 1u);
    }
    EXPECT_EQ(seam::calls("flux_audio_pin_stop"), 0);
    EXPECT_EQ(seam::calls("flux_audio_unregister_callback"), 1);
    EXPECT_EQ(seam::calls("flux_audio_release_pin"), 1);
    EXPECT_EQ(seam::live_pins(ch.handle), 0u);
    seam::clear();
    {
        fa::out_transport_stream out(ch, output, {});
        out.init(false);
        out.pin_callback = flux_audio_pin_register_cb(ch.handle, out, &fa::out_transport_stream::static_on_transport_event, &out);
        ASSERT_NE(out.pin_callback, nullptr);
        out.start();
        EXPECT_TRUE(out.started);
    }
    EXPECT_EQ(seam::calls("flux_audio_pin_stop"), 1);
    EXPECT_EQ(seam::calls("flux_audio_unregister_callback"), 1); // the per-pin callback goes with its pin
    EXPECT_EQ(seam::live_pins(ch.handle), 0u);
}

TEST_F(FluxAudioWrapperTest, EachHandlerTakesOnlyItsOwnPinsEvents)
{
    std::vector<int> first_codes, second_codes, out_codes, transport_codes;
    fa::capture first(ch, recorder(first_codes), {100});
    fa::capture second(ch, recorder(second_codes), {100});
    fa::out_transport_stream out(ch, output, recorder(out_codes));
    out.init(false);
    out.transport_fn = recorder(transport_codes);
    orvcl_test::CapturedLog log;

    int32_t for_first[4] = {0, flux_audio_pin_word(first.pin), 5, 0};
    for (void* user : {static_cast<void*>(&first), static_cast<void*>(&second)})
        fa::capture::static_on_event(11, for_first, user);
    fa::out_transport_stream::static_on_event(11, for_first, &out);
    EXPECT_EQ(first_codes, std::vector<int>{11});
    EXPECT_TRUE(second_codes.empty());
    EXPECT_TRUE(out_codes.empty());
    EXPECT_FALSE(log.contains("out_transport_stream:ignoring"));

    int32_t for_out[5] = {0, flux_audio_pin_word(out.pin), 0, 0, 0};
    fa::out_transport_stream::static_on_event(16, for_out, &out);
    fa::out_transport_stream::static_on_transport_event(7, for_out, &out);
    fa::out_transport_stream::static_on_transport_event(7, for_first, &out);
    EXPECT_EQ(out_codes, std::vector<int>{16});
    EXPECT_EQ(transport_codes, std::vector<int>{7});
    EXPECT_TRUE(log.contains("out_transport_stream:ignoring code=16"));
}

TEST_F(FluxAudioWrapperTest, OfferAllSendsTheEnginesCodecsUnlessItHasNone)
{
    {
        fa::out_transport_stream out(ch, output, {});
        out.init(true);
        EXPECT_EQ(seam::calls("flux_audio_get_codec_info"), flux_audio_count_codecs());
        EXPECT_EQ(seam::calls("flux_audio_update_send_codec"), 1);
    }
    for (const char* refused : {"flux_audio_count_codecs", "flux_audio_get_codec_info"}) {
        SCOPED_TRACE(refused);
        seam::clear();
        seam::refuse(refused);
        fa::out_transport_stream out(ch, output, {});
        out.init(true);
        EXPECT_NE(out.pin, nullptr);
        EXPECT_EQ(seam::calls("flux_audio_update_send_codec"), 0);
    }
}

TEST(FluxAudioCodecList, CopiesAtMost32AndCutsLongNamesOnACharacterBoundary)
{
    fa::codec_list many;
    for (int i = 0; i < 40; ++i)
        many.emplace_back(i, "c" + std::to_string(i), 8000, 8000, 160, 1);
    flux_audio_codec_list out;
    EXPECT_EQ(many.get(out), 32);
    EXPECT_EQ(out.count, 32);
    EXPECT_EQ(out.codecs[31].payload_type, 31);
    EXPECT_STREQ(out.codecs[31].payload_name, "c31");
    EXPECT_EQ(out.codecs[0].packet_size, 160);

    EXPECT_EQ(fa::codec_list().get(out), 0);

    fa::codec_list long_name;
    long_name.emplace_back(96, std::string(62, 'x') + "\xc3\xa9" + "tail", 8000, 8000, 160, 1); // é across byte 63
    long_name.get(out);
    EXPECT_EQ(std::string(out.codecs[0].payload_name), std::string(62, 'x'));
}

TEST(FluxAudioEvents, TheBaseNamesTheEventAndLogsOnlyWhenAsked)
{
    orvcl_test::CapturedLog log;
    const prlsdk::fsm::event::fluxch::base quiet("quiet", false);
    EXPECT_EQ(quiet.name(), "flux::quiet");
    EXPECT_FALSE(log.contains("firing event"));
    const prlsdk::fsm::event::fluxch::base loud("loud", true);
    const auto copy = loud;
    EXPECT_EQ(copy.name(), "flux::loud");
    const std::string text = log.text();
    EXPECT_NE(text.find("firing event: flux::loud"), std::string::npos);
    EXPECT_EQ(text.find("firing event: flux::loud"), text.rfind("firing event: flux::loud")); // the copy is silent
    EXPECT_STREQ(fa::get_service_name(), "flux_audio");
}

TEST(FluxAudioChannel, AnOwnedChannelReleasesItsEngineABorrowedOneDoesNot)
{
    flux_audio_init();
    tag_flux_audio_create_info info{};
    info.thread_priority = 1;
    const tag_service_handle kept = flux_audio_create(&info);
    const tag_service_handle dropped = flux_audio_create(&info);
    {
        fa::channel borrowed;
        borrowed.handle = kept;
        fa::channel owned;
        owned.handle = dropped;
        owned.owned = true;
    }
    EXPECT_TRUE(flux_audio_start(kept));
    EXPECT_FALSE(flux_audio_start(dropped));
    EXPECT_TRUE(flux_audio_release(kept));
    flux_audio_free();
}

} // namespace
