// The component connection handler driven by tests with a system and event queue of their own:
// two handlers on loopback gather, exchange their candidate attributes, connect and carry media
// and keep-alives; the path status reaches the client and the call statistics; the connection's
// results become the machine's events; close waits for a report in progress; sending races close.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "prldm/callstat/callstat.h"
#include "prlsdk/rm_network/connection_handler.h"
#include "prlsdk/rm_network/rm_network_events.h"
#include "prlsdk/tests/p2p_channel_test_support.h"

using namespace std::chrono_literals;
using namespace rm_network;
namespace events = rm_network::fsm::event;

namespace {

// Drives a connection_handler with no state machine behind it: the events it posts land in a
// Component's own queue, where the test pops them, and its client reports land in the Component's
// vectors under the Component's lock. Media flows only after both sides have gathered, swapped
// component lists and connected, which connect_pair does in that order. Tests that need no peer
// call the handler's result and status methods directly.
const std::string s_password = "handlerpassword12345";

// The next event of the queue, waited for with a bound.
orvcl::smx::event_holder_ptr next_event(orvcl::smx::event_queue& queue)
{
    const auto limit = std::chrono::steady_clock::now() + p2p_test::s_bound;
    while (std::chrono::steady_clock::now() < limit) {
        // Popping comes before waiting, so an event already queued returns at once. The wait is
        // sliced so that the deadline is checked again even if no wake-up comes; null means the
        // bound passed.
        if (auto event = queue.pop())
            return event;
        queue.wake_up().wait(100);
    }
    return nullptr;
}

// The cast is unchecked, so compare the event's id with E's first. The result is a reference, so
// the holder has to outlive its use.
template <class E>
const E& as(const orvcl::smx::event_holder_ptr& holder)
{
    return static_cast<const orvcl::smx::detail::event_holder<E>&>(*holder).event();
}

// One media component: its queue, system, handler and the client's view of its reports.
struct Component {
    explicit Component(tag_st_media_component_type component, int media_type = 0)
        : stats(callstat_create()), system(queue, info(stats, media_type))
    {
        system.component_ = component;
        system.add_cb(&Component::report, this);
        handler = std::make_shared<connection_handler>(&system, component, media_type, system.create_info_.ka);
        system.handler_.exchange(handler);
    }
    ~Component()
    {
        // Closing comes first because a report still running may use the stats and this object.
        // Some tests have closed the handler already, so a second close must be harmless.
        handler->close();
        callstat_destroy(stats);
    }
    // Static because it runs in the initializer list, before the system exists. The keep-alive
    // bytes are a string literal, so the pointer stays valid for as long as the system keeps it.
    static tag_rm_network_create_info info(tag_service_handle stats, int media_type)
    {
        tag_rm_network_create_info c{};
        c.keep_alive_length = 2;
        c.keep_alive_data = "KA";
        c.keep_alive_interval = 25000;
        c.media_type = media_type;
        c.stats_handle = stats;
        return c;
    }
    static void report(int code, void* data, void* user)
    {
        auto* self = static_cast<Component*>(user);
        // Waits below release this lock, which lets the test thread change the flags while a
        // report is held inside the callback.
        std::unique_lock lock(self->lock);
        if (code == rm_network_channel_status)
            self->statuses.emplace_back(*static_cast<tag_rm_network_channel_status*>(data));
        if (code == rm_network_data_received) {
            const auto* packet = static_cast<tag_rm_network_raw_data*>(data);
            self->data.emplace_back(packet->data, static_cast<std::size_t>(packet->length));
            // A held report announces itself through inReport and then stays in the callback until
            // released is set or the bound passes, so the handler sees a client that has not
            // returned yet.
            if (self->holdReports) {
                self->inReport = true;
                self->changed.notify_all();
                self->changed.wait_for(lock, p2p_test::s_bound, [&] { return self->released; });
                self->reportEnded = ++self->sequence;
            }
        }
        self->changed.notify_all();
    }
    bool waitData(const std::string& bytes, std::size_t count = 1)
    {
        std::unique_lock guard(lock);
        // Compares whole packets: "p1" does not match a packet that merely contains it.
        return changed.wait_for(guard, p2p_test::s_bound,
                                [&] { return std::size_t(std::count(data.begin(), data.end(), bytes)) >= count; });
    }
    // Gathers on one loopback UDP channel and returns the candidates.
    P2PCEConnectInfoList gather()
    {
        EXPECT_TRUE(handler->startDetection({channel_test::loopbackUdp("tid" + std::to_string(system.component_),
                                                                       s_password)},
                                            5000));
        const auto event = next_event(queue);
        EXPECT_TRUE(event && event->id() == events::detect_ok::id);
        // The id is tested again because EXPECT_TRUE carries on after a failure, and the cast must
        // not see a null or different event. An empty list then makes the size check in
        // connect_pair fail.
        return event && event->id() == events::detect_ok::id ? as<events::detect_ok>(event).list
                                                             : P2PCEConnectInfoList{};
    }
    int send(const std::string& bytes) { return handler->send({static_cast<int32_t>(bytes.size()), bytes.data()}); }

    // Members are built in declaration order, and the system's initializer uses both stats and
    // queue, so these two have to stay ahead of it.
    tag_service_handle stats;
    orvcl::smx::event_queue queue;
    rm_network::system system;
    std::shared_ptr<connection_handler> handler;
    std::mutex lock;
    std::condition_variable changed;
    // A channel status report with copies of its texts, which live only during the report.
    struct Status : tag_rm_network_channel_status {
        explicit Status(const tag_rm_network_channel_status& r)
            : tag_rm_network_channel_status(r), local(r.local_ip, static_cast<std::size_t>(r.local_ip_length)),
              dest(r.dest_ip, static_cast<std::size_t>(r.dest_ip_length))
        {
        }
        // The copied base still holds the report's own pointers, so read these strings later
        // instead of local_ip and dest_ip.
        std::string local, dest;
    };
    std::vector<Status> statuses;
    std::vector<std::string> data;
    bool holdReports = false, inReport = false, released = false;
    // One counter stamps both the end of a held report and the return of close, so comparing the
    // stamps gives their order.
    int sequence = 0, reportEnded = 0;
};

// Gathers on both, hands each the other's attributes and connects them.
void connect_pair(Component& a, Component& b)
{
    const auto listA = a.gather();
    const auto listB = b.gather();
    comp_info infoA, infoB;
    a.system.build_component_list(listA, infoA);
    b.system.build_component_list(listB, infoB);
    ASSERT_TRUE(b.system.set_remote_component_list(infoA, 1));
    ASSERT_TRUE(a.system.set_remote_component_list(infoB, 1));
    // One gathered UDP channel per side gives one remote candidate.
    ASSERT_EQ(a.system.remote_list_.size(), 1u);
    ASSERT_TRUE(a.handler->connect(&a.system.remote_list_, a.system.ice_, 5000));
    ASSERT_TRUE(b.handler->connect(&b.system.remote_list_, b.system.ice_, 5000));
    // Results are awaited only after both connects have been started, so neither side is left
    // waiting for a peer that has not begun.
    for (Component* side : {&a, &b}) {
        const auto event = next_event(side->queue);
        ASSERT_TRUE(event);
        ASSERT_EQ(event->id(), events::connect_ok::id);
    }
}

} // namespace

TEST(ConnectionHandler, TwoComponentsConnectCarryMediaAndFileTheirPath)
{
    // Declared ahead of the components so that it outlives them: the check after the loop also
    // covers what they log while closing.
    channel_test::LogCapture log;
    for (tag_st_media_component_type component : {1, 2}) {
        SCOPED_TRACE(component);
        Component a(component), b(component);
        connect_pair(a, b);
        ASSERT_EQ(a.send("ping"), 4);
        ASSERT_TRUE(b.waitData("ping"));
        ASSERT_EQ(b.send("pong"), 4);
        ASSERT_TRUE(a.waitData("pong"));

        std::unique_lock guard(a.lock);
        ASSERT_FALSE(a.statuses.empty());
        // Copied under the lock, then compared without it, so that later reports are not held up.
        const Component::Status status = a.statuses.back();
        guard.unlock();
        EXPECT_EQ(status.comp, component);
        EXPECT_EQ(status.channel, 1);
        EXPECT_TRUE(status.connected && status.active);
        EXPECT_EQ(status.dest, "127.0.0.1");
        EXPECT_EQ(status.dest_port, a.system.remote_list_[0].port);
        EXPECT_EQ(status.local_port, a.system.local_list_[0].port);
        std::string path, active;
        callstat_getstats_by_name(a.stats, 801, path);
        callstat_getstats_by_name(a.stats, 802, active);
        EXPECT_NE(path.find("channel=1"), std::string::npos) << path;
        EXPECT_EQ(active, component == 1 ? "LocalUdp" : "") << "only the RTP component files its channel type";
    }
    log.expectFreeOf({s_password});
}

// Two calls before a send leave one keep-alive pending: KA goes out ahead of p1, and p2 goes
// alone. The send of p1 answers 2, its own length, not 4 with the KA bytes. Waiting for p2, the
// last packet sent, is enough before comparing the whole list.
TEST(ConnectionHandler, AKeepAliveDueGoesOutOnceAheadOfTheNextPacket)
{
    Component a(1), b(1);
    connect_pair(a, b);
    a.handler->setKeepAlive();
    a.handler->setKeepAlive();
    ASSERT_EQ(a.send("p1"), 2);
    ASSERT_EQ(a.send("p2"), 2);
    ASSERT_TRUE(b.waitData("p2"));
    std::lock_guard guard(b.lock);
    EXPECT_EQ(b.data, (std::vector<std::string>{"KA", "p1", "p2"}));
}

TEST(ConnectionHandler, ResultsBecomeEvents)
{
    Component c(1);
    // Reason and code count only for connect_fail: a timeout gives TIMEOUT with 2, while a plain
    // failure and a missing connection both give UNKNOWN with 1.
    struct Case {
        const char* name;
        std::function<void(connection_handler&)> report;
        int event;
        std::string reason;
        int code;
    } cases[] = {
        {"gathered", [](connection_handler& h) { P2PCEConnectInfoList l(1); h.onLocalConnectInfo(1, &l); },
         events::detect_ok::id, "", 0},
        {"nothing gathered", [](connection_handler& h) { P2PCEConnectInfoList l; h.onLocalConnectInfo(0, &l); },
         events::detect_fail::id, "", 0},
        {"connected", [](connection_handler& h) { h.onConnect(1); }, events::connect_ok::id, "", 0},
        {"timed out", [](connection_handler& h) { h.onConnect(P2PCEErrors::Timeout); }, events::connect_fail::id,
         "TIMEOUT", 2},
        {"failed", [](connection_handler& h) { h.onConnect(0); }, events::connect_fail::id, "UNKNOWN", 1},
        {"connect without a connection", [](connection_handler& h) { h.connect(nullptr, true, 1000); },
         events::connect_fail::id, "UNKNOWN", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.report(*c.handler);
        // Each case's event is popped before the next case runs, so a surplus event would surface
        // as the wrong id in the following case.
        const auto event = next_event(c.queue);
        ASSERT_TRUE(event);
        ASSERT_EQ(event->id(), k.event);
        if (k.event == events::connect_fail::id) {
            EXPECT_EQ(as<events::connect_fail>(event).reason, k.reason);
            EXPECT_EQ(as<events::connect_fail>(event).code, k.code);
        }
    }
    EXPECT_EQ(c.send("x"), -1) << "no connection to send on";
    c.handler->close();
    c.handler->onConnect(1); // close without a connection keeps the system
    EXPECT_TRUE(next_event(c.queue));
}

TEST(ConnectionHandler, ContentTypeAndBufferSizes)
{
    // Media 0 and 1 select audio and video, and the component selects RTP or RTCP. Component 3
    // gives PCCT_Unknown with media 0, component 0 gives PCCT_RtpAudio even with media 1, and
    // media 7 comes back unchanged.
    struct Case {
        int media;
        tag_st_media_component_type component;
        int content;
    } cases[] = {{0, 1, PCCT_RtpAudio}, {0, 2, PCCT_RtcpAudio}, {0, 3, PCCT_Unknown}, {1, 1, PCCT_RtpVideo},
                 {1, 2, PCCT_RtcpVideo}, {1, 0, PCCT_RtpAudio}, {7, 1, 7},            {7, 2, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.media) + "/" + std::to_string(c.component));
        // The system is null here, so constructing, asking for the type and destroying must all
        // work without one.
        EXPECT_EQ(connection_handler(nullptr, c.component, c.media, {}).content_type(), c.content);
    }
    channel_test::LogCapture log;
    {
        Component video(1, 1);
        video.gather();
        // Despite its name this one has media type 1 as well; with component 2 it is logged as
        // RTCPV. Its 2500 becomes 2, as the fraction is dropped, and the 5000 from gather becomes
        // 5.
        Component audio(2, 1);
        audio.handler->startDetection({}, 2500);
    }
    const std::string all = log.text();
    EXPECT_NE(all.find("recv-buf-size=65536, send-buf-size=65536"), std::string::npos);
    EXPECT_NE(all.find("RTCPV - timeout=2"), std::string::npos) << "milliseconds pass on as whole seconds";
    EXPECT_NE(all.find("RTPV - timeout=5"), std::string::npos);
}

TEST(ConnectionHandler, CloseWaitsForAReportInProgress)
{
    Component a(1), b(1);
    connect_pair(a, b);
    {
        std::lock_guard guard(b.lock);
        b.holdReports = true;
    }
    ASSERT_EQ(a.send("held"), 4);
    {
        std::unique_lock guard(b.lock);
        ASSERT_TRUE(b.changed.wait_for(guard, p2p_test::s_bound, [&] { return b.inReport; }));
    }
    int closedAt = 0;
    // Close blocks while the report is held, so it runs on its own thread and leaves this one free
    // to release the report.
    std::thread closer([&] {
        b.handler->close();
        // Locked only after close has returned; holding the lock during close would keep the held
        // report from leaving its wait.
        std::lock_guard guard(b.lock);
        closedAt = ++b.sequence;
        b.changed.notify_all();
    });
    {
        std::unique_lock guard(b.lock);
        // An EXPECT, not an ASSERT: returning early would skip the release and the join, and
        // destroying a joinable thread ends the process.
        EXPECT_FALSE(b.changed.wait_for(guard, 300ms, [&] { return closedAt != 0; }))
            << "close returned while a report was running";
        b.released = true;
        b.changed.notify_all();
    }
    closer.join();
    // The report takes stamp 1 and close takes 2. A close that did not wait would take 1 and leave
    // 2 to the report.
    EXPECT_LT(b.reportEnded, closedAt);
}

TEST(ConnectionHandler, SendingWhileTheHandlerCloses)
{
    Component a(1), b(1);
    connect_pair(a, b);
    std::atomic<int> sent{0};
    std::thread sender([&] {
        // The handler's refusal, -1, is what ends this loop, so the join below also shows that
        // sends fail once close has run.
        while (a.send("burst") != -1)
            ++sent;
    });
    // Ten packets out prove that the sender is in its loop before close starts.
    while (sent < 10)
        std::this_thread::yield();
    a.handler->close();
    sender.join();
    EXPECT_EQ(a.send("after"), -1);
}

TEST(ConnectionHandler, PathAddressesOfRelayAndStunPaths)
{
    Component c(1);
    P2PCEChannel_ relay;
    relay.channelType = PCT_RelayTcp;
    relay.host = "127.0.0.2";
    relay.port = 443;
    // The two ports differ so that the cases can tell them apart: the UDP relay path reports 3478
    // and the TCP one 443.
    relay.localPort = 3478;
    relay.localIp = "127.0.0.1";
    ASSERT_TRUE(c.handler->startDetection({relay}, 0));
    ASSERT_TRUE(next_event(c.queue)); // the relay entries offer no candidate of their own
    struct Case {
        const char* name;
        P2PCEChannelType_ type;
        int channel;
        std::string ip;
        std::uint16_t port;
    } cases[] = {{"relay over UDP without a remote relay", PCT_RelayUdp, 3, "127.0.0.2", 3478},
                 {"relay over TCP", PCT_RelayTcp, 4, "127.0.0.2", 443},
                 {"STUN without STUN entries", PCT_Stun, 2, "127.0.0.1", 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The result is read without waiting, so the report has to arrive before this call
        // returns. Take the lock only afterwards, because the callback locks the same
        // non-recursive mutex.
        c.handler->channelStatus(0, k.type, true, false);
        std::lock_guard guard(c.lock);
        ASSERT_FALSE(c.statuses.empty());
        const auto& status = c.statuses.back();
        EXPECT_EQ(status.channel, k.channel);
        EXPECT_EQ(status.local, k.ip);
        EXPECT_EQ(status.dest, k.ip);
        EXPECT_EQ(status.local_port, k.port);
        EXPECT_EQ(status.dest_port, k.port);
    }
    std::string active;
    callstat_getstats_by_name(c.stats, 802, active);
    EXPECT_EQ(active, "") << "no path was active";
}
