// The RTCP BYE of an output: sent once, before the engine's stop returns, when the call ends;
// never when the output goes first, as it does while the call is held.
#include "platform/flux_audio/tests/EngineFixture.h"

#include "platform/flux_audio/Rtp.h"

namespace {

using namespace flux_audio_test;

struct Byes {
    std::atomic<int> seen{0};
    static void count(int code, void* data, void* user)
    {
        auto* event = static_cast<flux_audio_data_event*>(data);
        event->given = event->length;
        if (code != flux_audio_event_rtcp_out)
            return;
        const auto report = flux_audio::read_rtcp({static_cast<const uint8_t*>(event->data), size_t(event->length)});
        if (report && report->bye)
            ++static_cast<Byes*>(user)->seen;
    }
};

TEST_F(EngineTest, AnOutputSaysGoodbyeOnceWhenTheCallEndsAndNeverWhenItIsHeld)
{
    const struct {
        const char* name;
        bool held; // the output goes before the engine stops
        int byes;
    } rows[] = {
        {"the call ends", false, 1},
        {"the call is held", true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Engine engine;
        Leg leg;
        leg.engine = engine;
        leg.make(codec_list({{"PCMU", 8000}}));
        Byes byes;
        flux_audio_pin_register_cb(engine, leg.out, &Byes::count, &byes);
        leg.start();
        ASSERT_TRUE(engine.events.wait([](const auto& seen) { return count_of(seen, flux_audio_event_level) > 0; })) << "it runs";
        if (row.held) {
            ASSERT_TRUE(flux_audio_release_pin(engine, leg.out));
        }
        ASSERT_TRUE(flux_audio_stop(engine));
        EXPECT_EQ(byes.seen, row.byes) << "by the stop's return";
        ASSERT_TRUE(flux_audio_stop(engine));
        engine.release();
        EXPECT_EQ(byes.seen, row.byes) << "and no more";
    }
}

} // namespace
