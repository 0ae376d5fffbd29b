// What tests of a call's streams share: a reader of a call's event queue, the allocation record of
// a stream, and a caller and a callee connected on loopback through real media network services.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "orvcl/smx/event_queue.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/prlsdk/media_stream.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "prlsdk/tests/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

namespace prlsdk_test {

using namespace prlsdk;
using namespace std::chrono_literals;
namespace rmnet = prlsdk::fsm::event::rmnet;

// Takes the events of one call queue, keeping those not asked for yet.
class QueueReader {
public:
    explicit QueueReader(orvcl::smx::event_queue& queue) : queue_(queue) {}

    // The next event of that kind that matches, waiting at most `limit`.
    template <class E, class Match>
    std::optional<E> next(Match match, std::chrono::milliseconds limit = 20s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (auto holder = queue_.pop())
                kept_.push_back(std::move(holder));
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if ((*it)->id() != E::id)
                    continue;
                const E& event = static_cast<const orvcl::smx::detail::event_holder<E>&>(**it).event();
                if (match(event)) {
                    E found = event;
                    kept_.erase(it);
                    return found;
                }
            }
            if (std::chrono::steady_clock::now() > until)
                return std::nullopt;
            queue_.wake_up().wait(20);
        }
    }
    template <class E>
    std::optional<E> next(std::chrono::milliseconds limit = 20s)
    {
        return next<E>([](const E&) { return true; }, limit);
    }
    template <class E>
    bool holds()
    {
        while (auto holder = queue_.pop())
            kept_.push_back(std::move(holder));
        for (const auto& held : kept_)
            if (held->id() == E::id)
                return true;
        return false;
    }

private:
    orvcl::smx::event_queue& queue_;
    std::vector<orvcl::smx::event_holder_ptr> kept_;
};

inline stream_allocation_info allocation(bool caller, prlsdk_media_mode mode = PRLSDK_MEDIA_MODE_SENDRECV,
                                  media_info_ptr media = nullptr)
{
    stream_allocation_info info;
    info.relay = "relay.test";
    info.relay_port = 443;
    info.token = "call-token";
    info.stun = "127.0.0.1";
    info.local_ip = "127.0.0.1";
    info.nat_type = 1;
    info.caller = caller;
    info.media = media ? media : std::make_shared<audio_media_info>(mode);
    return info;
}

// A caller and a callee on loopback over real media network services (coturn as STUN server):
// their call queues, discovery to both components, the offers and the connection.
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

    // Discovery to both components' descriptions, stored as the call context stores them.
    static bool discover(media_stream& stream, QueueReader& reader, media_connection_info_ptr remote = nullptr)
    {
        stream.start_local_discovery(remote, 5000);
        for (int component = 0; component < 2; ++component) {
            const auto info = reader.next<rmnet::connection_info>(
                [&](const rmnet::connection_info& e) { return e.stream == &stream && e.component == component; });
            if (!info || info->info.status != 0)
                return false;
            auto& slot = component == 0 ? stream.local_rtp : stream.local_rtcp;
            slot = std::make_unique<network_connection_info>(info->info);
        }
        return true;
    }
    static media_connection_list offer_of(media_stream& stream)
    {
        media_connection_list list;
        list.add(stream.get_local_connection_info());
        return list;
    }
    static bool connected(media_stream& stream, QueueReader& reader)
    {
        for (int component = 0; component < 2; ++component)
            if (!reader.next<rmnet::connection_status>([&](const rmnet::connection_status& e) {
                    return e.stream == &stream && e.component == component && e.status.code == 0;
                }))
                return false;
        return true;
    }

    rm_network_test::ScopedNetworkSettings network_{{"127.0.0.1"}};
    peer_test::TempDir dir_;
    peer_test::CoturnServer stun_;
    settings settings_;
    orvcl::smx::event_queue caller_queue_, callee_queue_;
    QueueReader caller_reader_{caller_queue_}, callee_reader_{callee_queue_};
};

} // namespace prlsdk_test
