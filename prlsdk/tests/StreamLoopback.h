// What tests of a call's streams share beside the queue reader, the loopback steps and the
// allocation record of a stream: a caller and a callee on real media network services.
#pragma once

#include <gtest/gtest.h>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/media_stream.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

namespace prlsdk_test {

using namespace prlsdk;
using namespace std::chrono_literals;
namespace rmnet = prlsdk::fsm::event::rmnet;

// A caller and a callee on loopback over real media network services (coturn as STUN server):
// their call queues and readers (the steps between them are in StreamTestSupport.h).
class LoopbackStreamsBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        P2PCEConfig::instance();
        rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort()));
        if (!stun_.start(dir_))
            GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    }

    stream_allocation_info side(bool caller, media_info_ptr media = nullptr)
    {
        stream_allocation_info info = allocation(caller, PRLSDK_MEDIA_MODE_SENDRECV, std::move(media));
        info.stun_port = static_cast<uint16_t>(stun_.port);
        info.sdk_settings = &settings_;
        return info;
    }

    rm_network_test::ScopedNetworkSettings network_{{"127.0.0.1"}};
    peer_test::TempDir dir_;
    peer_test::CoturnServer stun_;
    settings settings_;
    orvcl::smx::event_queue caller_queue_, callee_queue_;
    QueueReader caller_reader_{caller_queue_}, callee_reader_{callee_queue_};
};

} // namespace prlsdk_test
