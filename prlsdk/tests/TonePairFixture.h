#pragma once
// Two ends of a call in one process on the engine's virtual devices (a 440 Hz and an 880 Hz tone,
// and one WAVE sink per end) over real media network services on loopback, with coturn as STUN
// server.
#include "prlsdk/p2p/P2PCEConfig.h"
#include "testing/prlsdk/SoundFixture.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

namespace sound_test {

class TonePairTest : public SoundTest {
protected:
    void SetUp() override
    {
        P2PCEConfig::instance();
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        if (!stun_.start(dir_net_))
            GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
        caller_sink = path("caller.wav");
        callee_sink = path("callee.wav");
        set_devices("tone:440;tone:880;sink:" + caller_sink + ";sink:" + callee_sink, std::nullopt);
    }

    rm_network_test::ScopedNetworkSettings network_{{"127.0.0.1"}};
    peer_test::TempDir dir_net_;
    peer_test::CoturnServer stun_;
    std::string caller_sink, callee_sink;
};

} // namespace sound_test
