// The media stream base through a test stream: its network create record, its failures, the
// connection-mode table and media updates; then a caller and a callee on loopback over real media
// network services (coturn as STUN server): candidates, connection, channel reports and packets
// both ways on both components, a custom-data stream in the same call, and a stream destroyed
// while its peer floods it with packets.
#include "prlsdk/prlsdk/media_stream.h"

#include "orvcl/sys/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/rm_network/relay_token.h"
#include "prlsdk/tests/StreamLoopback.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "prlsdk/tests/StreamTestSupport.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/RelayServer.h"
#include "testing/StunServer.h"

namespace {

using namespace prlsdk;
using prlsdk_test::QueueReader;
using prlsdk_test::connected;
using prlsdk_test::discover;
using prlsdk_test::offer_of;
namespace rmnet = prlsdk::fsm::event::rmnet;
using namespace std::chrono_literals;
using prlsdk_test::allocation;

// A stream of the base alone: its network made at construction, packets counted.
class test_stream : public media_stream {
public:
    // The 1 handed to the base comes back as `thread_priority` in the create record. Passing false
    // for `with_network` leaves the stream without services, which suits tests that call its
    // methods directly.
    test_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info, bool with_network = true)
        : media_stream(queue, info, 1)
    {
        // This single codec is what the local description offers, and
        // LocalDescriptionJoinsTheComponentsBlocks expects exactly this object there.
        rcv_codecs.codecs.push_back(std::make_shared<audio_codec>(flux::audio::codec_info(0, "PCMU", 0, 8000, 160, 1)));
        if (with_network)
            create_rm_network(info.caller);
    }
    // The teardown has to happen in this destructor and not be left to the base: packets are
    // written into `received`, `lock` and `packets`, which are gone by the time the base
    // destructor runs. After an explicit `destroy` this is a second call, so the steps in
    // `destroy` must tolerate repetition.
    ~test_stream() override { destroy(); }
    void destroy() override
    {
        stop_media();
        destroy_rm_network();
        // Set only once the network is gone. A packet delivered during the teardown is still
        // acceptable, while one that arrives after this point sets `late_packet`.
        destroyed = true;
    }
    void update_codec_settings(bool) override {}
    void start_media() override
    {
        media_stream::start_media();
        // Counts restarts as well as the first start, since a media update on a started stream
        // comes through here again.
        ++starts;
    }
    // The component numbers used throughout are 0 for RTP and 1 for RTCP. They index `received`
    // and `packets`.
    void on_read_rtp_data(unsigned long length, char* data) override { take(0, length, data); }
    void on_read_rtcp_data(unsigned long length, char* data) override { take(1, length, data); }

    // Makes the services of create_rtp; a replacement may record or refuse.
    std::function<tag_rm_network_rtp_services*(const tag_rm_network_create_info&)> make = [](const auto& info) {
        return rm_network_create_rtp(&info);
    };
    // Atomic because the packet callbacks update these while the test thread polls them without
    // taking `lock`.
    std::atomic<int> received[2] = {0, 0};
    std::atomic<bool> destroyed = false;
    std::atomic<bool> late_packet = false;
    // Guards `packets` only; the counters and flags are atomics.
    std::mutex lock;
    std::vector<std::string> packets[2];
    int starts = 0;

protected:
    // `create_rm_network` reaches this override even from the constructor body, because the object
    // is already a `test_stream` there and `make` has been initialised.
    tag_rm_network_rtp_services* create_rtp(const tag_rm_network_create_info& info) override { return make(info); }

private:
    // Runs for each packet of either component. The count goes up before the lock is taken, so a
    // reader may see a packet counted that is not stored yet.
    void take(int component, unsigned long length, char* data)
    {
        if (destroyed)
            late_packet = true;
        ++received[component];
        std::lock_guard guard(lock);
        // Stores no more than the first 16 packets of a component, so a flood cannot grow the
        // vector, while `received` goes on counting. A test that looks for a packet by content
        // must therefore do so before 16 others have been stored.
        if (packets[component].size() < 16)
            packets[component].emplace_back(data, length);
    }
};

// A stream whose network is made by a replaced create function (a subclass constructor calls
// create_rm_network, so the replacement must be in place before it runs).
class scripted_stream : public test_stream {
public:
    using maker = std::function<tag_rm_network_rtp_services*(const tag_rm_network_create_info&)>;
    scripted_stream(orvcl::smx::event_queue& queue, const stream_allocation_info& info, maker m)
        : test_stream(queue, info, false)
    {
        make = std::move(m);
        // If this throws, the `test_stream` part is already complete, so its destructor still runs
        // and calls `destroy` on a stream without services. MissingServicesAreRefusedOrDoneWithout
        // takes that path.
        create_rm_network(info.caller);
    }
};

// Builds a peer description with just a medium and a mode. It carries no candidate blocks, so it
// serves for checks on matching and modes and not for reaching a real peer.
media_connection_info_ptr peer(tag_st_media_type type, tag_st_media_sendrecv_type mode)
{
    auto e = std::make_shared<media_connection_info>();
    e->media_type = type;
    e->mode = mode;
    return e;
}

TEST(MediaStream, CreateRecordCarriesTheAllocation)
{
    orvcl::smx::event_queue queue;
    settings sdk;
    sdk.proxy = {3, "proxy.test", 3128, "user", "secret"};
    // The first pass is an ordinary call and expects ICE version 1 and network choice 2. The
    // second sets both `force_relay` and `old_peer` and expects 0 for each of them.
    for (const bool force_relay : {false, true}) {
        stream_allocation_info info = allocation(true);
        info.force_relay = force_relay;
        info.old_peer = force_relay;
        info.sdk_settings = &sdk;
        std::optional<tag_rm_network_create_info> seen;
        std::string token, proxy_password;
        scripted_stream stream(queue, info, [&](const tag_rm_network_create_info& record) {
            // The record is kept for its plain numbers, but the strings in it are views, so the
            // two that are checked later are copied while the callback runs.
            seen = record;
            token = orvcl::pod::copy(record.local_profile.relay_token);
            proxy_password = orvcl::pod::copy(record.proxy_password);
            return rm_network_create_rtp(&record);
        });
        // Reading `seen` is only valid if the replaced create function ran, hence the assertion
        // before the first access.
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->thread_priority, 1);
        EXPECT_EQ(seen->local_profile.ice_version, force_relay ? 0 : 1);
        EXPECT_EQ(seen->remote_profile.ice_version, force_relay ? 0 : 1);
        // `allocation(true)` describes the caller, so the local profile is not the callee and the
        // remote one is. The token goes into the local profile alone.
        EXPECT_FALSE(seen->local_profile.is_callee);
        EXPECT_TRUE(seen->remote_profile.is_callee);
        EXPECT_EQ(token, "call-token");
        EXPECT_EQ(seen->remote_profile.relay_token.length, 0u);
        EXPECT_EQ(seen->local_profile.nat_type, 1);
        EXPECT_EQ(seen->remote_profile.nat_type, 7);
        EXPECT_EQ(seen->relay_port, 443);
        EXPECT_EQ(seen->network_choice, force_relay ? 0 : 2);
        EXPECT_EQ(seen->proxy_type, 3);
        EXPECT_EQ(seen->proxy_port, 3128);
        EXPECT_EQ(proxy_password, "secret");
        EXPECT_EQ(seen->keep_alive_length, 12);
        EXPECT_EQ(seen->keep_alive_interval, 25000);
        EXPECT_EQ(seen->media_type, 0);
        EXPECT_NE(stream.rtp_service, nullptr);
        EXPECT_NE(stream.rtcp_service, nullptr);
        EXPECT_EQ(stream.service_count, 2);
    }
}

// A stream built before the relay allocation data takes it when its network was made for the
// same servers and peer kind; the token goes to its relay allocation.
TEST(MediaStream, TakesAnAllocationThatFitsItsNetwork)
{
    orvcl::smx::event_queue queue;
    stream_allocation_info early = allocation(true);
    early.token.clear();
    // Switches between the kinds 0 and 1, so the changed value differs from the early one
    // whichever of the two `allocation` supplied.
    const auto peer_kind = [](stream_allocation_info& i) { i.end_point_type = 1 - i.end_point_type; };
    const struct {
        const char* name;
        std::function<void(stream_allocation_info&)> change;
        bool gathered, fits;
    } cases[] = {
        {"the token alone", [](stream_allocation_info&) {}, true, true},
        {"the peer kind", peer_kind, false, true},
        {"the peer kind after gathering", peer_kind, true, false}, // its codecs were offered
        {"another relay", [](stream_allocation_info& i) { i.relay = "relay-2.test"; }, false, false},
        {"an old peer", [](stream_allocation_info& i) { i.old_peer = true; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_stream stream(queue, early);
        // Gathering is the only difference between the second and third cases. Before it the peer
        // kind may still change; after it the same change is refused.
        if (c.gathered)
            stream.start_local_discovery(nullptr, 2000);
        stream_allocation_info later = early;
        // Each case adds the token and then at most one other change, so a refusal can be traced
        // to that change.
        later.token = "call-token";
        c.change(later);
        const bool fits = c.fits;
        EXPECT_EQ(stream.take_allocation(later), fits);
        // A refused allocation must leave no trace: the token stays empty and the peer kind stays
        // as it was, even though the token alone would have been accepted.
        EXPECT_EQ(stream.allocation.token, fits ? "call-token" : "");
        EXPECT_EQ(stream.allocation.end_point_type, fits ? later.end_point_type : early.end_point_type);
    }
    // Without a service handle there is nothing to give the token to, and the call reports that by
    // returning false.
    EXPECT_FALSE(rm_network::set_relay_token(nullptr, "call-token"));
}

TEST(MediaStream, MissingServicesAreRefusedOrDoneWithout)
{
    orvcl::smx::event_queue queue;
    // No services at all, and an RTCP service without its RTP one (released, not leaked).
    for (const bool rtcp_only : {false, true}) {
        // Keeps the RTCP handle outside the stream, so that it can be probed after the constructor
        // has thrown.
        tag_service_handle orphan = nullptr;
        try {
            scripted_stream stream(queue, allocation(true), [&](const tag_rm_network_create_info& record) {
                // The cast gives both return statements the same type; a plain `nullptr` would
                // make the deduction of the lambda's return type fail.
                if (!rtcp_only)
                    return static_cast<tag_rm_network_rtp_services*>(nullptr);
                auto* made = rm_network_create_rtp(&record);
                // The RTP service is released by hand before its pointer is cleared, since the
                // stream never gets to see it. The RTCP service is left for the stream to release.
                rm_network_release(made->rtp);
                made->rtp = nullptr;
                orphan = made->rtcp;
                return made;
            });
            ADD_FAILURE() << "constructed";
        } catch (const orvcl::exception& error) {
            // Both failures give the same error, because a missing RTP service is fatal whether or
            // not an RTCP one came with it.
            EXPECT_EQ(std::string(error.what()), "Unable to create RTP service");
        }
        if (orphan) {
            // Registering a callback on a released handle returns null, and that is how the
            // release is observed from outside.
            EXPECT_EQ(rm_network_register_callback(orphan, [](int, void*, void*) {}, nullptr), nullptr)
                << "the RTCP service was released";
        }
    }
    // Without an RTCP service the stream works on its RTP one alone.
    scripted_stream stream(queue, allocation(true), [](const tag_rm_network_create_info& record) {
        auto* made = rm_network_create_rtp(&record);
        rm_network_release(made->rtcp);
        made->rtcp = nullptr;
        return made;
    });
    EXPECT_EQ(stream.rtcp_service, nullptr);
    // With RTCP absent, both discovery and `connect` have to skip that component instead of using
    // a null handle.
    stream.start_local_discovery(nullptr, 2000);
    EXPECT_TRUE(stream.connect(peer(ST_MEDIA_TYPE_AUDIO, ST_MEDIA_SENDRECV)));
}

// A discovery whose services never answer (as one that ended without a report did) is bounded:
// once its own time-out and the margin have passed, the stream reports each component failed,
// and a report that comes after that is dropped.
TEST(MediaStream, ADiscoveryWithoutReportsEndsInFailuresAtItsBound)
{
    // The manual clock is installed before the stream exists, so the discovery's bound is measured
    // on it and can be passed at once instead of by waiting for seconds.
    orvcl::sys::scoped_manual_clock clock;
    orvcl::smx::event_queue queue;
    prlsdk_test::QueueReader reader(queue);
    scripted_stream stream(queue, allocation(true), [](const tag_rm_network_create_info& record) {
        auto* made = rm_network_create_rtp(&record);
        // Both services are stopped before the stream gets them, so the only reports that can
        // appear come from the stream's own bound.
        for (auto service : {made->rtp, made->rtcp})
            rm_network_stop(service); // a stopped service reports nothing
        return made;
    });
    stream.start_local_discovery(nullptr, 2000);
    // Starting the discovery must not report a failure by itself; the events may appear only after
    // the clock has moved.
    EXPECT_FALSE(reader.holds<rmnet::connection_info>());
    // The bound is the 2000 ms given to the discovery plus the margin, so advancing by 2000 alone
    // would not be enough to reach it.
    clock.advance(std::chrono::milliseconds(2000 + media_stream::discovery_margin_ms));
    for (int component : {0, 1}) {
        // Selects by component, so that the failure of one cannot be taken for that of the other.
        const auto failed = reader.next<rmnet::connection_info>([&](const rmnet::connection_info& e) { return e.component == component; });
        ASSERT_TRUE(failed) << component;
        EXPECT_EQ(failed->stream, &stream);
        EXPECT_NE(failed->info.status, 0);
        EXPECT_EQ(failed->info.extensions.size(), 0u);
    }
    tag_rm_network_local_connection_info late{0, {0, nullptr}, {9, "127.0.0.1"}, 9000, {0, nullptr}};
    stream.on_rtp_event(rm_network_local_connection_info, &late);
    EXPECT_FALSE(reader.holds<rmnet::connection_info>()) << "the late report is dropped";
}

TEST(MediaStream, ConnectionModeTable)
{
    const struct {
        prlsdk_media_mode own;
        // No value stands for a stream that has no peer description yet; it becomes a null pointer
        // in the loop below, and the mode then follows from the stream's own mode alone.
        std::optional<tag_st_media_sendrecv_type> theirs;
        // The two inputs are not interchangeable. Own send-only against a peer's send-and-receive
        // gives inactive, while own receive-only against the same peer value gives receive-only.
        rm_network_conn_mode expected;
    } cases[] = {
        {PRLSDK_MEDIA_MODE_SENDRECV, std::nullopt, rm_network_conn_send_receive},
        {PRLSDK_MEDIA_MODE_SENDONLY, std::nullopt, rm_network_conn_send_only},
        {PRLSDK_MEDIA_MODE_RECVONLY, std::nullopt, rm_network_conn_receive_only},
        {PRLSDK_MEDIA_MODE_INACTIVE, std::nullopt, rm_network_conn_inactive},
        {PRLSDK_MEDIA_MODE_SENDONLY, ST_MEDIA_SENDONLY, rm_network_conn_send_only},
        {PRLSDK_MEDIA_MODE_SENDONLY, ST_MEDIA_RECVONLY, rm_network_conn_inactive},
        {PRLSDK_MEDIA_MODE_SENDONLY, ST_MEDIA_SENDRECV, rm_network_conn_inactive},
        {PRLSDK_MEDIA_MODE_SENDONLY, ST_MEDIA_INACTIVE, rm_network_conn_send_only},
        {PRLSDK_MEDIA_MODE_RECVONLY, ST_MEDIA_SENDONLY, rm_network_conn_inactive},
        {PRLSDK_MEDIA_MODE_RECVONLY, ST_MEDIA_RECVONLY, rm_network_conn_receive_only},
        {PRLSDK_MEDIA_MODE_RECVONLY, ST_MEDIA_SENDRECV, rm_network_conn_receive_only},
        {PRLSDK_MEDIA_MODE_RECVONLY, ST_MEDIA_INACTIVE, rm_network_conn_receive_only},
        {PRLSDK_MEDIA_MODE_SENDRECV, ST_MEDIA_SENDONLY, rm_network_conn_send_only},
        {PRLSDK_MEDIA_MODE_SENDRECV, ST_MEDIA_RECVONLY, rm_network_conn_inactive},
        {PRLSDK_MEDIA_MODE_SENDRECV, ST_MEDIA_SENDRECV, rm_network_conn_send_receive},
        {PRLSDK_MEDIA_MODE_SENDRECV, ST_MEDIA_SENDRECV_UNDEFINED, rm_network_conn_send_receive},
        {PRLSDK_MEDIA_MODE_INACTIVE, ST_MEDIA_SENDONLY, rm_network_conn_send_only},
        {PRLSDK_MEDIA_MODE_INACTIVE, ST_MEDIA_RECVONLY, rm_network_conn_receive_only},
        {PRLSDK_MEDIA_MODE_NONE, ST_MEDIA_SENDRECV, rm_network_conn_inactive},
        {PRLSDK_MEDIA_MODE_NONE, ST_MEDIA_INACTIVE, rm_network_conn_inactive},
    };
    orvcl::smx::event_queue queue;
    for (const auto& c : cases) {
        // A new stream for each row keeps the result of one from reaching the next. No network is
        // needed, as the mode is worked out from the allocation and the peer description.
        test_stream stream(queue, allocation(true, c.own), false);
        const auto remote = c.theirs ? peer(ST_MEDIA_TYPE_AUDIO, *c.theirs) : nullptr;
        // The 99 appears only in the failure message and marks a row without a peer description.
        EXPECT_EQ(stream.get_connection_mode(remote), c.expected) << c.own << " / " << (c.theirs ? *c.theirs : 99);
    }
}

TEST(MediaStream, StartsAsTcpWithoutPeerAndUpdatesMediaKeepingTheStart)
{
    orvcl::smx::event_queue queue;
    test_stream stream(queue, allocation(true, PRLSDK_MEDIA_MODE_SENDONLY), false);
    EXPECT_TRUE(stream.is_tcp_transport());
    EXPECT_EQ(stream.remote.media_type, ST_MEDIA_TYPE_UNKNOWN);
    EXPECT_EQ(stream.remote.codecs.media_type, ST_MEDIA_TYPE_UNKNOWN);
    EXPECT_EQ(stream.rcv_codecs.media_type, ST_MEDIA_TYPE_AUDIO);
    // The mode is already set by construction, from the allocation's own mode, since no peer is
    // known.
    EXPECT_EQ(stream.connection_mode, rm_network_conn_send_only);
    EXPECT_TRUE(stream.send_dtmf(3));
    stream.set_transport_type(1);
    EXPECT_FALSE(stream.is_tcp_transport());

    auto next = std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_RECVONLY);
    stream.update_stream_media(next);
    EXPECT_EQ(stream.allocation.media, next);
    // An update before the first start only swaps the media; it must not start a stream that
    // nobody has started.
    EXPECT_EQ(stream.starts, 0);
    stream.start_media();
    stream.update_stream_media(std::make_shared<audio_media_info>());
    EXPECT_TRUE(stream.media_started);
    // One start is the explicit call and the other comes from the update, which starts a running
    // stream again so that the new media take effect.
    EXPECT_EQ(stream.starts, 2);
    EXPECT_EQ(stream.connection_mode, rm_network_conn_send_only) << "the mode is not recomputed";
}

TEST(MediaStream, ConnectRefusesAnotherMediumAndChangesOnlyTheConnectedFlag)
{
    orvcl::smx::event_queue queue;
    test_stream stream(queue, allocation(true));
    // Set by hand so that the refused `connect` has something to clear. Otherwise the check below
    // would pass even if the flag were never touched.
    stream.connected = true;
    EXPECT_FALSE(stream.connect(peer(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDONLY)));
    EXPECT_FALSE(stream.connected);
    EXPECT_EQ(stream.connection_mode, rm_network_conn_send_receive);
    EXPECT_EQ(stream.remote.media_type, ST_MEDIA_TYPE_UNKNOWN);
    media_connection_list only_video;
    only_video.entries.push_back(peer(ST_MEDIA_TYPE_VIDEO, ST_MEDIA_SENDRECV));
    // The list form has to find an entry of the stream's own medium. This list has none for audio,
    // so the result is false.
    EXPECT_FALSE(stream.connect(only_video));
}

TEST(MediaStream, ChannelReportsBecomeEventsOnlyForAnActiveConnectedRtpPath)
{
    channel_test::LogCapture log;
    orvcl::smx::event_queue queue;
    QueueReader reader(queue);
    test_stream stream(queue, allocation(true), false);
    // Calls the handler as a service would, with channel 2 throughout, so that only the three
    // conditions vary between the reports.
    const auto report = [&](bool is_rtp, bool connected, bool active) {
        tag_rm_network_channel_status status{};
        status.channel = 2;
        status.connected = connected;
        status.active = active;
        stream.on_event(is_rtp, rm_network_channel_status, &status);
    };
    // Each of these five calls breaks one condition: the RTCP component, not connected, not
    // active, no data, and an event number that is not handled. None may leave an event in the
    // queue.
    report(false, true, true);
    report(true, false, true);
    report(true, true, false);
    stream.on_event(true, rm_network_channel_status, nullptr);
    stream.on_event(true, 9, &stream);
    EXPECT_FALSE(reader.holds<rmnet::comp_status>());
    report(true, true, true);
    // A wait of 0 ms means that the event must be in the queue by the time `on_event` returns.
    const auto event = reader.next<rmnet::comp_status>(0ms);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->stream, &stream);
    EXPECT_EQ(event->component, 0);
    EXPECT_EQ(event->channel, 2);
    EXPECT_STREQ(rmnet::comp_status::name, "rm_network::comp_status");
    // A closed queue drops the report and nothing leaves on_event.
    queue.exit();
    report(true, true, true);
    const std::string text = log.text();
    EXPECT_NE(text.find("firing event: rm_network::comp_status"), std::string::npos);
    EXPECT_NE(text.find("rm_network::comp_status dropped"), std::string::npos);
}

TEST(MediaStream, LocalDescriptionJoinsTheComponentsBlocks)
{
    orvcl::smx::event_queue queue;
    test_stream stream(queue, allocation(true), false);
    stream.ptime = 20;
    stream.maxptime = 60;
    // With neither component reported, the description still carries the medium, mode and packet
    // times, but no blocks.
    media_connection_info none = stream.get_local_connection_info();
    EXPECT_EQ(none.media_type, ST_MEDIA_TYPE_AUDIO);
    EXPECT_EQ(none.mode, ST_MEDIA_SENDRECV);
    EXPECT_EQ(none.extensions.size(), 0u);
    EXPECT_EQ(none.ptime, 20);
    // The component results are filled in directly, in place of a discovery, so each stage of the
    // joining can be looked at alone.
    stream.local_rtp = std::make_unique<network_connection_info>();
    stream.local_rtp->address = "192.0.2.5";
    stream.local_rtp->port = 4000;
    stream.local_rtp->extensions.set(std::string("rtp line"), "candidate", "");
    EXPECT_EQ(stream.get_local_connection_info().extensions.size(), 1u) << "the RTP blocks only, before RTCP reports";
    stream.local_rtcp = std::make_unique<network_connection_info>();
    // The RTCP part gets a block but no address, which shows that the address and port of the
    // joined description come from the RTP part. The blocks add up: one and one make two.
    stream.local_rtcp->extensions.set(std::string("rtcp line"), "candidate", "");
    const media_connection_info both = stream.get_local_connection_info();
    EXPECT_EQ(both.extensions.size(), 2u);
    EXPECT_EQ(both.address, "192.0.2.5");
    EXPECT_EQ(both.port, 4000);
    EXPECT_EQ(both.maxptime, 60);
    EXPECT_EQ(both.bandwidth, 0);
    ASSERT_EQ(both.codecs.codecs.size(), 1u);
    // Compares pointers: the description shares the codec object with the stream instead of
    // cloning it.
    EXPECT_EQ(both.codecs.codecs[0], stream.rcv_codecs.codecs[0]);
}

// A caller and a callee with an audio stream each, on loopback, and a custom stream beside.
class LoopbackStreams : public prlsdk_test::LoopbackStreamsBase {
protected:
    // Sends the packet again and again until the other side has stored it, since a single datagram
    // may be lost, and gives up after 10 seconds. Receiving is judged by content, so packets left
    // from an earlier step do not count.
    static bool send_until_received(media_stream& from, test_stream& to, int component, const std::string& packet)
    {
        const tag_service_handle service = component == 0 ? from.rtp_handle : from.rtcp_handle;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            tag_rm_network_raw_data raw{static_cast<int32_t>(packet.size()), packet.data()};
            rm_network_send_data(service, &raw);
            {
                // The lock is held only for the search and not during the pause, because the
                // receiving callback needs it to store the packet being waited for.
                std::lock_guard guard(to.lock);
                for (const auto& p : to.packets[component])
                    if (p == packet)
                        return true;
            }
            std::this_thread::sleep_for(5ms); // the pace of the sender, not a check
        }
        return false;
    }
};

TEST_F(LoopbackStreams, CandidatesConnectAndPacketsFlowBothWays)
{
    test_stream caller(caller_queue_, side(true));
    test_stream callee(callee_queue_, side(false));
    auto custom_media = std::make_shared<custom_media_info>(PRLSDK_MEDIA_MODE_SENDRECV, "whiteboard", 115);
    // The custom stream uses the caller's allocation with only the media replaced, so both streams
    // belong to the same call and share one queue.
    stream_allocation_info custom_info = side(true);
    custom_info.media = custom_media;
    custom_stream custom(caller_queue_, custom_info, 1);

    ASSERT_TRUE(discover(caller, caller_reader_));
    custom.start_local_discovery(nullptr, 5000);
    // The filter on `stream` is needed because both streams post to this queue. The custom stream
    // has no candidates to gather, so its report must be there at once, with success, port 0 and
    // no blocks.
    const auto custom_info_event = caller_reader_.next<rmnet::connection_info>(
        [&](const rmnet::connection_info& e) { return e.stream == &custom; }, 0ms);
    ASSERT_TRUE(custom_info_event);
    EXPECT_EQ(custom_info_event->info.status, 0);
    EXPECT_EQ(custom_info_event->info.port, 0);
    EXPECT_EQ(custom_info_event->info.extensions.size(), 0u);

    // The order matters for the checks below: audio is entry 0 and the custom medium is entry 1.
    media_connection_list caller_offer = offer_of(caller);
    caller_offer.add(custom.get_local_connection_info());
    ASSERT_GT(caller_offer.entries[0]->extensions.size(), 0u) << "the candidates travel in the blocks";
    EXPECT_EQ(caller_offer.entries[1]->media_type, ST_MEDIA_TYPE_CUSTOM);
    ASSERT_EQ(caller_offer.entries[1]->codecs.codecs.size(), 1u);
    EXPECT_EQ(caller_offer.entries[1]->codecs.codecs[0]->get_pltype(), 115);

    // The callee gathers with the caller's description in hand, so `remote` is known before
    // `connect` is called.
    ASSERT_TRUE(discover(callee, callee_reader_, caller_offer.entries[0]));
    EXPECT_EQ(callee.remote.media_type, ST_MEDIA_TYPE_AUDIO);
    ASSERT_TRUE(callee.connect(caller_offer));
    // The callee's description exists only after its own discovery, so the caller is the second to
    // connect.
    ASSERT_TRUE(caller.connect(offer_of(callee)));
    // For the custom stream `connect` returns true and yet clears the flag, so the return value
    // alone does not mean that it is connected.
    custom.connected = true;
    EXPECT_TRUE(custom.connect(caller_offer));
    EXPECT_FALSE(custom.connected);

    ASSERT_TRUE(connected(caller, caller_reader_));
    ASSERT_TRUE(connected(callee, callee_reader_));
    const auto path = caller_reader_.next<rmnet::comp_status>();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->component, 0);
    EXPECT_EQ(path->channel, 1) << "direct UDP on loopback";

    for (int component = 0; component < 2; ++component) {
        EXPECT_TRUE(send_until_received(caller, callee, component, "to callee " + std::to_string(component)));
        EXPECT_TRUE(send_until_received(callee, caller, component, "to caller " + std::to_string(component)));
    }
    EXPECT_EQ(caller.connection_mode, rm_network_conn_send_receive);
}

// The peer keeps sending about 2000 packets a second while the stream is destroyed: no packet
// reaches it once destroy has returned.
TEST_F(LoopbackStreams, DestroyedWhileThePeerSends)
{
    test_stream caller(caller_queue_, side(true));
    // Held by pointer so that the callee can be destroyed completely while the caller and the
    // sending thread carry on.
    auto callee = std::make_unique<test_stream>(callee_queue_, side(false));
    ASSERT_TRUE(discover(caller, caller_reader_));
    ASSERT_TRUE(discover(*callee, callee_reader_, std::make_shared<media_connection_info>(caller.get_local_connection_info())));
    ASSERT_TRUE(callee->connect(offer_of(caller)));
    ASSERT_TRUE(caller.connect(offer_of(*callee)));
    ASSERT_TRUE(connected(caller, caller_reader_));
    ASSERT_TRUE(connected(*callee, callee_reader_));
    ASSERT_TRUE(send_until_received(caller, *callee, 0, "first"));

    std::atomic<bool> sending = true;
    // The thread uses `caller`, `sending` and nothing of the callee. It must be joined before
    // those two go out of scope.
    std::thread sender([&] {
        const std::string packet(172, 'r');
        const tag_rm_network_raw_data raw{static_cast<int32_t>(packet.size()), packet.data()};
        while (sending) {
            // Sends on both components, so the teardown of the RTP and the RTCP service both
            // happen under load.
            rm_network_send_data(caller.rtp_handle, &raw);
            rm_network_send_data(caller.rtcp_handle, &raw);
            std::this_thread::sleep_for(500us); // the sender's pace
        }
    });
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Waits until 50 RTP packets have arrived, which proves that the flow is running before the
    // teardown starts. The 5 second limit keeps a silent path from hanging the test.
    while (callee->received[0] < 50 && std::chrono::steady_clock::now() < until)
        callee_queue_.wake_up().wait(10);
    EXPECT_GE(callee->received[0], 50);
    callee->destroy();
    // Taken after `destroy` has returned, so packets delivered during the teardown are included
    // and any further increase is an error.
    const int after = callee->received[0] + callee->received[1];
    caller_queue_.wake_up().wait(50); // packets keep coming meanwhile
    EXPECT_EQ(callee->received[0] + callee->received[1], after);
    EXPECT_FALSE(callee->late_packet);
    // The destructor calls `destroy` a second time, still with packets arriving, before the sender
    // is told to stop.
    callee.reset();
    // Cleared before the join, because the loop in the thread ends on this flag alone.
    sending = false;
    sender.join();
}

// A peer of the old kind takes the relay only: both sides allocate at the scripted relay and the
// packets go through it.
TEST_F(LoopbackStreams, ThroughTheRelayForAPeerOfTheOldKind)
{
    relay_test::RelayServer relay(true);
    const auto udp = relay_test::adjacentUdpServers();
    // The pair is needed as a whole, so the test stops here if the second server could not be had.
    ASSERT_TRUE(udp[1]) << "no two adjacent free UDP ports";
    relay.allocatedPort(udp[0]->port());
    // The relay's port is known only at run time, and it is set before the streams exist because
    // each of them makes its network on construction.
    rm_network_test::set_relay_ports(std::to_string(relay.port()));
    stream_allocation_info caller_info = side(true), callee_info = side(false);
    // Both sides are marked, so both allocate at the relay. Marking one alone would leave the
    // other free to use different network choices.
    caller_info.old_peer = callee_info.old_peer = true;
    test_stream caller(caller_queue_, caller_info);
    test_stream callee(callee_queue_, callee_info);
    ASSERT_TRUE(discover(caller, caller_reader_));
    ASSERT_TRUE(discover(callee, callee_reader_, std::make_shared<media_connection_info>(caller.get_local_connection_info())));
    ASSERT_TRUE(callee.connect(offer_of(caller)));
    ASSERT_TRUE(caller.connect(offer_of(callee)));
    ASSERT_TRUE(connected(caller, caller_reader_));
    ASSERT_TRUE(connected(callee, callee_reader_));
    const auto path = caller_reader_.next<rmnet::comp_status>();
    ASSERT_TRUE(path);
    // Either relay channel is accepted. The direct path would be channel 1, as in the loopback
    // test without a relay, and that must not be chosen here.
    EXPECT_TRUE(path->channel == 3 || path->channel == 4) << "over the relay, not " << path->channel;
    // The relay's own count confirms that an allocation request reached it, independently of what
    // the stream reports.
    EXPECT_GE(relay.received(relay_test::RelayServer::s_allocate), 1);
    EXPECT_TRUE(send_until_received(caller, callee, 0, "relayed to callee"));
    EXPECT_TRUE(send_until_received(callee, caller, 0, "relayed to caller"));
}

} // namespace
