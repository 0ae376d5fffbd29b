// The conference mix: three members, each in a call with a peer playing its own tone; every peer
// receives the other two peers' tones and not its own.
#include "platform/flux_audio/tests/EngineFixture.h"

namespace {

using namespace flux_audio_test;

TEST_F(EngineTest, EachPeerOfAConferenceHearsTheOtherTwo)
{
    const std::vector<int> tones{300, 500, 700};
    std::string listed;
    for (int i = 0; i < 3; ++i)
        listed += "tone:" + std::to_string(tones[i]) + ";sink:" + path("p" + std::to_string(i) + ".wav") + ";";
    set_devices(listed);
    std::vector<std::unique_ptr<Engine>> peers, members;
    std::vector<Leg> peer_legs(3), member_legs(3);
    const auto codecs = codec_list({{"speex", 16000}});
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<Engine>(device(prldm_device_output, "sink:" + path("p" + std::to_string(i) + ".wav")),
                                                 device(prldm_device_input, "tone:" + std::to_string(tones[i]))));
        members.push_back(std::make_unique<Engine>()); // no devices of their own
        peer_legs[i].engine = *peers[i];
        member_legs[i].engine = *members[i];
        peer_legs[i].peer = &member_legs[i];
        member_legs[i].peer = &peer_legs[i];
        peer_legs[i].make(codecs);
        member_legs[i].make(codecs);
        ASSERT_TRUE(flux_audio_add_to_conference(*members[i], true, true, true));
    }
    EXPECT_FALSE(flux_audio_add_to_conference(*members[0], true, false, true));
    for (int i = 0; i < 3; ++i) {
        member_legs[i].start();
        peer_legs[i].start();
    }
    for (auto& peer : peers)
        ASSERT_TRUE(peer->events.wait([](const auto& seen) {
            return count_of(seen, flux_audio_event_level, [](const auto& e) { return e.words[0] == FLUX_AUDIO_SIDE_RENDER && e.words[2] > 2; }) >= 8;
        }));
    ASSERT_TRUE(flux_audio_add_to_conference(*members[0], false, false, false));
    members.clear();
    peers.clear();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(tones[i]);
        int rate = 0;
        auto samples = read_samples(path("p" + std::to_string(i) + ".wav"), rate);
        ASSERT_GT(samples.size(), size_t(rate) / 2);
        samples.erase(samples.begin(), samples.end() - rate * 2 / 5);
        const double own = goertzel(samples, tones[i], rate);
        for (int j = 0; j < 3; ++j) {
            if (j == i)
                continue;
            EXPECT_GT(goertzel(samples, tones[j], rate), 100 * own) << tones[j];
        }
    }
}

} // namespace
