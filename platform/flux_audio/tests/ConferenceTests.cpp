// Conference mixes: five members, each in a call with a peer playing its own tone, three in one
// conference and two in another. Every peer receives the tones of the other members of its own
// conference, and neither its own nor any of the other conference's.
#include "platform/flux_audio/tests/EngineFixture.h"

namespace {

using namespace flux_audio_test;

// Builds five peer and member engine pairs joined by crossed legs, puts the members into two
// mixes, and lets the calls run until each peer has rendered sound. Calls that must be refused are
// tried along the way, before joining, while joined and after release. Once the engines are gone,
// each peer's recording is searched for all five tones.
TEST_F(EngineTest, EachPeerOfAConferenceHearsTheOtherMembersAndNothingOfAnotherConference)
{
    const std::vector<int> tones{300, 500, 700, 1100, 1300};
    const std::vector<int> conference_of{0, 0, 0, 1, 1};
    const size_t n = tones.size();
    std::string listed;
    for (size_t i = 0; i < n; ++i)
        listed += "tone:" + std::to_string(tones[i]) + ";sink:" + path("p" + std::to_string(i) + ".wav") + ";";
    set_devices(listed);
    tag_flux_audio_conference* mixes[] = {flux_audio_create_conference(), flux_audio_create_conference()};
    ASSERT_NE(mixes[0], nullptr);
    ASSERT_NE(mixes[0], mixes[1]);
    std::vector<std::unique_ptr<Engine>> peers, members;
    // Sized once and never grown, because the legs point at each other and each registers its own
    // address for callbacks.
    std::vector<Leg> peer_legs(n), member_legs(n);
    const auto codecs = codec_list({{"speex", 16000}});
    for (size_t i = 0; i < n; ++i) {
        peers.push_back(std::make_unique<Engine>(device(prldm_device_output, "sink:" + path("p" + std::to_string(i) + ".wav")),
                                                 device(prldm_device_input, "tone:" + std::to_string(tones[i]))));
        members.push_back(std::make_unique<Engine>()); // no devices of their own
        peer_legs[i].engine = *peers[i];
        member_legs[i].engine = *members[i];
        peer_legs[i].peer = &member_legs[i];
        member_legs[i].peer = &peer_legs[i];
        peer_legs[i].make(codecs);
        member_legs[i].make(codecs);
        EXPECT_FALSE(flux_audio_add_to_conference(*members[i], true, true, true)) << "no mix given yet";
        ASSERT_TRUE(flux_audio_set_conference(*members[i], mixes[conference_of[i]]));
        ASSERT_TRUE(flux_audio_add_to_conference(*members[i], true, true, true));
    }
    EXPECT_FALSE(flux_audio_add_to_conference(*members[0], true, false, true));
    // A handle that neither create call returned must be refused.
    EXPECT_FALSE(flux_audio_set_conference(*members[0], reinterpret_cast<tag_flux_audio_conference*>(uintptr_t(1) << 40)));
    for (size_t i = 0; i < n; ++i) {
        member_legs[i].start();
        peer_legs[i].start();
    }
    for (auto& peer : peers)
        ASSERT_TRUE(peer->events.wait([](const auto& seen) {
            // Levels are reported every 100 ms, so eight loud reports mean about 0.8 s of sound,
            // more than the 0.5 s required of the recording below.
            return count_of(seen, flux_audio_event_level, [](const auto& e) { return e.words[0] == FLUX_AUDIO_SIDE_RENDER && e.words[2] > 2; }) >= 8;
        }));
    ASSERT_TRUE(flux_audio_add_to_conference(*members[0], false, false, false));
    // Released while members 1 to 4 are still joined, which must succeed.
    for (auto* mix : mixes)
        EXPECT_TRUE(flux_audio_release_conference(mix));
    EXPECT_FALSE(flux_audio_add_to_conference(*members[1], true, true, true)) << "a released mix takes no one";
    EXPECT_FALSE(flux_audio_release_conference(mixes[0]));
    members.clear();
    peers.clear();
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(tones[i]);
        int rate = 0;
        auto samples = read_samples(path("p" + std::to_string(i) + ".wav"), rate);
        // An unreadable file gives rate 0 and no samples, so it fails here too.
        ASSERT_GT(samples.size(), size_t(rate) / 2);
        // Keeps the last 0.4 s, in which each tone completes whole cycles (300 Hz makes 120), so
        // one tone barely leaks into another's measurement.
        samples.erase(samples.begin(), samples.end() - rate * 2 / 5);
        double heard = -1, unheard = 0; // the weakest tone heard, the strongest not to be heard
        for (size_t j = 0; j < n; ++j) {
            const double power = goertzel(samples, tones[j], rate);
            // For peer 3 only 1300 Hz counts as heard; its own 1100 Hz must be absent.
            if (j != i && conference_of[j] == conference_of[i])
                heard = heard < 0 ? power : std::min(heard, power);
            else
                unheard = std::max(unheard, power);
        }
        // A hundredfold power is 20 dB, or ten times the amplitude.
        EXPECT_GT(heard, 100 * unheard);
    }
}

} // namespace
