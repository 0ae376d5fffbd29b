// The socket wrapper and the network manager's poll thread: events from real loopback sockets,
// one-shot timers on the manual clock, and the lifetime rules that keep events away from sockets
// that are gone.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/tests/p2p_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/socks/LoopbackSockets.h"

namespace sock = orvnet::socket;
using namespace std::chrono_literals;

namespace {

using p2p_test::Recorder;
using p2p_test::s_bound;

// Counts its firings; optionally runs something inside the callback.
class CountingTimer : public virtual P2PCETimer {
public:
    void on_timer_event() override
    {
        if (m_inside)
            m_inside();
        std::lock_guard guard(m_lock);
        ++m_fired;
        m_changed.notify_all();
    }
    bool waitFired(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return m_fired >= count; });
    }
    int fired()
    {
        std::lock_guard guard(m_lock);
        return m_fired;
    }
    std::function<void()> m_inside;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_fired = 0;
};

sock::NetAddr loopbackAddress(unsigned short port)
{
    sock::NetAddr address;
    P2PCESocketImp_NSPR::createNetAddr("127.0.0.1", port, address);
    return address;
}

// A loopback listener and a non-blocking TCP socket of the manager connected to it, with the
// peer's end accepted.
struct Connection {
    explicit Connection(P2PCENetManager& manager, Recorder& recorder)
    {
        listener = loopback::listenOnLoopback(port);
        socket.initialize(P2PCESocketImp_NSPR::Tcp, true, ok);
        socket.registerCallback(&recorder);
        socket.connect(loopbackAddress(port), false, ok, sock::INTERVAL_NO_TIMEOUT);
        manager.startProcessing(&socket);
        peer = loopback::acceptOne(listener);
    }
    // Waits for the connected event, unless the connection completed at once.
    bool connected(Recorder& recorder)
    {
        return socket.state() == P2PCESocketImp_NSPR::Connected || recorder.waitFor(PGE_Connected);
    }
    ~Connection()
    {
        if (peer >= 0)
            ::close(peer);
        ::close(listener);
    }
    unsigned short port = 0;
    int listener = -1;
    int peer = -1;
    bool ok = true;
    P2PCESocketImp_NSPR socket;
};

} // namespace

TEST(P2PSocket, ConnectsThenReportsReadableDataOnThePollThread)
{
    P2PCENetManager manager(1);
    Recorder recorder;
    Connection c(manager, recorder);
    ASSERT_TRUE(c.ok);
    ASSERT_GE(c.peer, 0);
    ASSERT_TRUE(recorder.waitFor(PGE_Connected));
    EXPECT_EQ(c.socket.state(), P2PCESocketImp_NSPR::Connected);
    EXPECT_EQ(recorder.context(), &c.socket);
    EXPECT_NE(recorder.thread(), std::this_thread::get_id());

    ASSERT_TRUE(loopback::sendAll(c.peer, "hello"));
    ASSERT_TRUE(recorder.waitFor(PGE_Readable));
    char buffer[16];
    EXPECT_EQ(c.socket.read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(recorder.count(PGE_Connected), 1u);

    ASSERT_TRUE(manager.stopProcessing(&c.socket));
    ASSERT_TRUE(manager.waitUntilDropped(&c.socket, 10000));
    EXPECT_EQ(recorder.kinds().back(), PGE_Closed);
    manager.shutdown();
}

TEST(P2PSocket, ReportsAResetOnceConnectedAndTheEndOfAStream)
{
    P2PCENetManager manager(1);
    Recorder recorder;
    {
        Connection c(manager, recorder);
        ASSERT_TRUE(c.connected(recorder));
        // An abortive close sends a reset.
        linger abort{1, 0};
        ::setsockopt(c.peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(std::exchange(c.peer, -1));
        ASSERT_TRUE(recorder.waitFor(PGE_Reset));
        ASSERT_TRUE(manager.stopProcessing(&c.socket));
        ASSERT_TRUE(manager.waitUntilDropped(&c.socket, 10000));
    }
    Recorder second;
    Connection c(manager, second);
    ASSERT_TRUE(c.connected(second));
    ::close(std::exchange(c.peer, -1));
    ASSERT_TRUE(second.waitFor(PGE_Readable));
    char buffer[4];
    EXPECT_EQ(c.socket.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(c.socket.read(buffer, sizeof buffer, 100, 0), -1); // the timed form says -1 for the end
    ASSERT_TRUE(manager.stopProcessing(&c.socket));
    ASSERT_TRUE(manager.waitUntilDropped(&c.socket, 10000));
    manager.shutdown();
}

TEST(P2PSocket, ReportsAFailedConnect)
{
    const auto port = static_cast<unsigned short>(peer_test::freeLoopbackPort()); // nothing listens there
    P2PCENetManager manager(1);
    Recorder recorder;
    P2PCESocketImp_NSPR socket;
    bool ok = true;
    socket.initialize(P2PCESocketImp_NSPR::Tcp, true, ok);
    socket.registerCallback(&recorder);
    socket.connect(loopbackAddress(port), false, ok, sock::INTERVAL_NO_TIMEOUT);
    EXPECT_EQ(socket.state(), P2PCESocketImp_NSPR::Connecting);
    if (ok) { // the refusal came later, through the poll
        manager.startProcessing(&socket);
        ASSERT_TRUE(recorder.waitFor(PGE_Failed));
        EXPECT_EQ(recorder.count(PGE_Connected), 0u);
        manager.stopProcessing(&socket);
        ASSERT_TRUE(manager.waitUntilDropped(&socket, 10000));
    }
    manager.shutdown();
}

TEST(P2PSocket, APeerThatStopsReadingMakesWritesWaitNotFail)
{
    P2PCENetManager manager(1);
    Recorder recorder;
    Connection c(manager, recorder);
    ASSERT_TRUE(c.connected(recorder));
    const std::string chunk(64 * 1024, 'x');
    int written = 0;
    for (int i = 0; i < 10000; ++i) {
        const int count = c.socket.write(chunk.data(), static_cast<int>(chunk.size()));
        if (count < 0) {
            EXPECT_TRUE(P2PCESocketImp_NSPR::wouldBlock());
            break;
        }
        written += count;
    }
    EXPECT_GT(written, 0);
    // The kernel may still make room now and then (it moves what it holds on to the peer, later on
    // a busy machine), but a peer that reads nothing stops taking bytes in the end: the write that
    // finds no room within its time says so, and the connection is left as it was.
    bool waited = false;
    for (int i = 0; i < 1000 && !waited; ++i)
        waited = !c.socket.writeFully(chunk.data(), static_cast<int>(chunk.size()), 20);
    ASSERT_TRUE(waited) << "64 MiB more went to a peer that reads nothing";
    EXPECT_TRUE(P2PCESocketImp_NSPR::wouldBlock());
    EXPECT_EQ(c.socket.state(), P2PCESocketImp_NSPR::Connected);
    manager.stopProcessing(&c.socket);
    ASSERT_TRUE(manager.waitUntilDropped(&c.socket, 10000));
    manager.shutdown();
}

TEST(P2PSocket, SelectsAndReadsWithTimeLimits)
{
    unsigned short port = 0;
    const int listener = loopback::listenOnLoopback(port);
    P2PCESocketImp_NSPR socket;
    bool ok = true;
    socket.initialize(P2PCESocketImp_NSPR::Tcp, false, ok);
    socket.connect(loopbackAddress(port), false, ok, 5000);
    ASSERT_TRUE(ok);
    EXPECT_EQ(socket.state(), P2PCESocketImp_NSPR::Connected);
    const int peer = loopback::acceptOne(listener);
    char buffer[8];
    EXPECT_EQ(socket.read(buffer, sizeof buffer, 10, 0), 0); // timed out
    EXPECT_EQ(socket.select(P2PCESocketImp_NSPR::Readable, 10), 0);
    ASSERT_TRUE(loopback::sendAll(peer, "ab"));
    EXPECT_EQ(socket.select(P2PCESocketImp_NSPR::Readable | P2PCESocketImp_NSPR::Writable, 5000), 0x11);
    EXPECT_EQ(socket.select(0, 10), 0);

    P2PString host;
    std::uint16_t remotePort = 0;
    socket.getRemoteInfo(host, remotePort);
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(remotePort, port);
    socket.close();
    socket.close(); // only logs
    EXPECT_EQ(socket.state(), P2PCESocketImp_NSPR::Closed);
    EXPECT_EQ(socket.select(P2PCESocketImp_NSPR::Readable, 10), 0);
    EXPECT_LT(socket.read(buffer, sizeof buffer), 0);
    bool optionOk = true;
    socket.setNoDelay(true, optionOk);
    EXPECT_FALSE(optionOk);
    ::close(peer);
    ::close(listener);
}

TEST(P2PSocket, BindsAnyAddressAndCarriesDatagrams)
{
    P2PCESocketImp_NSPR receiver, sender;
    bool ok = true;
    receiver.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    receiver.bind("ADDR_ANY", 0, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(receiver.state(), P2PCESocketImp_NSPR::Bound);
    P2PString host;
    std::uint16_t port = 0;
    receiver.getLocalInfo(host, port);
    EXPECT_EQ(host, "0.0.0.0");
    ASSERT_NE(port, 0);
    EXPECT_TRUE(receiver.reuseAddr());
    receiver.setRecvBufferSize(65536, ok);
    EXPECT_TRUE(ok);
    EXPECT_GE(receiver.recvBufferSize(ok), 65536u);

    sender.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    sender.bind("127.0.0.1", 0, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(sender.writeTo("ping", 4, loopbackAddress(port)), 4);
    char buffer[8];
    sock::NetAddr from;
    ASSERT_EQ(receiver.readFrom(buffer, sizeof buffer, from), 4);
    P2PString fromHost;
    std::uint16_t fromPort = 0;
    P2PCESocketImp_NSPR::extractInfoFromNetAddr(from, fromHost, fromPort);
    std::uint16_t senderPort = 0;
    sender.getLocalInfo(host, senderPort);
    EXPECT_EQ(fromHost, "127.0.0.1");
    EXPECT_EQ(fromPort, senderPort);

    bool refused = true;
    P2PCESocketImp_NSPR other;
    other.initialize(7, false, refused);
    EXPECT_FALSE(refused);
}

TEST(P2PSocket, BuildsAddressesFromTextsAndNames)
{
    sock::NetAddr address;
    P2PCESocketImp_NSPR::createNetAddr("10.1.2.3", 99, address);
    EXPECT_EQ(address.ip, 0x0a010203u);
    EXPECT_EQ(address.port, 99);
    P2PCESocketImp_NSPR::createNetAddr("ADDR_ANY", 7, address);
    EXPECT_EQ(address.ip, sock::NET_ADDR_ANY);
    P2PCESocketImp_NSPR::createNetAddr("localhost", 8, address);
    EXPECT_EQ(address.ip, 0x7f000001u);
    P2PCESocketImp_NSPR::createNetAddr("no-such-host.invalid", 9, address);
    EXPECT_EQ(address.ip, 0u);
    EXPECT_EQ(address.port, 9);
}

// A datagram sent to a port where nobody listens comes back as the socket's error: it is reported
// once and cleared, so that the poll goes on to what arrives next instead of reporting the error
// again and again.
TEST(P2PNetManager, ReportsADatagramSocketsErrorOnceAndGoesOnReading)
{
    P2PCENetManager manager(1);
    Recorder recorder;
    const auto closed = static_cast<unsigned short>(peer_test::freeLoopbackPort());
    P2PCESocketImp_NSPR socket;
    bool ok = true;
    socket.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    socket.bind("127.0.0.1", 0, ok);
    socket.connect(loopbackAddress(closed), false, ok, sock::INTERVAL_NO_TIMEOUT);
    ASSERT_TRUE(ok);
    socket.registerCallback(&recorder);
    manager.startProcessing(&socket);
    ASSERT_EQ(socket.write("ping", 4), 4);
    ASSERT_NE(recorder.waitForAny({PGE_Failed, PGE_Reset}), -1) << "the unreachable port is reported";

    // Then someone answers from that port: the socket reads it.
    P2PCESocketImp_NSPR peer;
    peer.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    peer.bind("127.0.0.1", closed, ok);
    ASSERT_TRUE(ok);
    P2PString host;
    std::uint16_t port = 0;
    socket.getLocalInfo(host, port);
    ASSERT_EQ(peer.writeTo("pong", 4, loopbackAddress(port)), 4);
    EXPECT_TRUE(recorder.waitFor(PGE_Readable));
    manager.stopProcessing(&socket);
    EXPECT_EQ(recorder.count(PGE_Failed) + recorder.count(PGE_Reset), 1u);
}

TEST(P2PNetManager, RegistersASocketOnceAndStopsOnlyItsOwn)
{
    P2PCENetManager manager(1);
    P2PCESocketImp_NSPR* socket = manager.create(P2PCENetManager::UDP, true);
    ASSERT_NE(socket, nullptr);
    EXPECT_FALSE(manager.stopProcessing(socket));
    EXPECT_FALSE(socket->isShutdown());
    manager.startProcessing(socket);
    manager.startProcessing(socket);
    EXPECT_TRUE(manager.stopProcessing(socket));
    EXPECT_TRUE(socket->isShutdown());
    EXPECT_TRUE(manager.waitUntilDropped(socket, 10000));
    EXPECT_FALSE(manager.stopProcessing(socket));
    manager.release(socket);
    manager.shutdown();
}

TEST(P2PNetManager, ClosesTheSocketsStillRegisteredWhenItShutsDown)
{
    Recorder recorder;
    P2PCESocketImp_NSPR socket;
    {
        P2PCENetManager manager(1);
        bool ok = true;
        socket.initialize(P2PCESocketImp_NSPR::Udp, true, ok);
        socket.bind("127.0.0.1", 0, ok);
        socket.registerCallback(&recorder);
        manager.startProcessing(&socket);
        manager.shutdown();
    }
    EXPECT_EQ(socket.rawSocket(), nullptr);
    EXPECT_EQ(socket.state(), P2PCESocketImp_NSPR::Closed);
}

// An owner that destroys a registered socket without waiting for its drop, stopped or not: its
// close takes it out of the poll at once, so the poll thread never works on a freed socket or on
// a descriptor number that another socket may own by then.
TEST(P2PNetManager, ASocketDestroyedWhileRegisteredLeavesThePollOnItsClose)
{
    P2PCENetManager manager(1);
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        P2PCESocketImp_NSPR* socket = manager.create(P2PCENetManager::UDP, true);
        ASSERT_NE(socket, nullptr);
        bool ok = true;
        socket->bind("127.0.0.1", 0, ok);
        ASSERT_TRUE(ok);
        manager.startProcessing(socket);
        if (stopped)
            manager.stopProcessing(socket);
        manager.release(socket);
        EXPECT_TRUE(manager.waitUntilDropped(socket, 0));
    }
    manager.shutdown();
}

TEST(P2PNetManager, DeliversNoEventToASocketThatWasStopped)
{
    P2PCENetManager manager(1);
    Recorder recorder;
    P2PCESocketImp_NSPR receiver, sender;
    bool ok = true;
    receiver.initialize(P2PCESocketImp_NSPR::Udp, true, ok);
    receiver.bind("127.0.0.1", 0, ok);
    sender.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    ASSERT_TRUE(ok);
    P2PString host;
    std::uint16_t port = 0;
    receiver.getLocalInfo(host, port);
    receiver.registerCallback(&recorder);
    manager.startProcessing(&receiver);
    ASSERT_EQ(sender.writeTo("x", 1, loopbackAddress(port)), 1);
    ASSERT_TRUE(recorder.waitFor(PGE_Readable));
    // The datagram stays unread, so the socket stays readable while it is being stopped.
    ASSERT_TRUE(manager.stopProcessing(&receiver));
    const std::size_t readable = recorder.count(PGE_Readable);
    ASSERT_TRUE(manager.waitUntilDropped(&receiver, 10000));
    EXPECT_EQ(recorder.count(PGE_Readable), readable);
    EXPECT_EQ(recorder.kinds().back(), PGE_Closed);
    EXPECT_EQ(recorder.count(PGE_Closed), 1u);
    manager.shutdown();
}

// Two sockets readable in one batch, the callback of the first forgetting and destroying the other
// and registering a new socket, which may take over the destroyed one's descriptor number, handle
// and address: the rest of the batch reaches neither of them.
TEST(P2PNetManager, KeepsTheRestOfABatchFromSocketsDestroyedOrReplacedInIt)
{
    P2PCENetManager manager(1);
    struct FirstReadable : IP2PCEGenericCB {
        void processEvent(void* context, int kind) override
        {
            seen.processEvent(context, kind);
            if (kind == PGE_Readable && !std::exchange(done, true))
                run(static_cast<P2PCESocketImp_NSPR*>(context));
        }
        std::function<void(P2PCESocketImp_NSPR*)> run;
        Recorder seen;
        bool done = false;
    } destroyer;
    Recorder replacementEvents;
    P2PCESocketImp_NSPR* sockets[2] = {};
    std::uint16_t ports[2] = {};
    for (int at = 0; at < 2; ++at) {
        sockets[at] = manager.create(P2PCENetManager::UDP, true);
        ASSERT_NE(sockets[at], nullptr);
        bool ok = true;
        sockets[at]->bind("127.0.0.1", 0, ok);
        ASSERT_TRUE(ok);
        P2PString host;
        sockets[at]->getLocalInfo(host, ports[at]);
        sockets[at]->registerCallback(&destroyer);
        manager.startProcessing(sockets[at]);
    }
    P2PCESocketImp_NSPR* first = nullptr;
    P2PCESocketImp_NSPR* replacement = nullptr;
    destroyer.run = [&](P2PCESocketImp_NSPR* self) {
        first = self;
        P2PCESocketImp_NSPR* other = self == sockets[0] ? sockets[1] : sockets[0];
        manager.forget(other);
        manager.release(other);
        replacement = manager.create(P2PCENetManager::UDP, true);
        bool ok = true;
        replacement->bind("127.0.0.1", 0, ok);
        replacement->registerCallback(&replacementEvents);
        manager.startProcessing(replacement);
        char buffer[4];
        self->read(buffer, sizeof buffer);
    };
    P2PCESocketImp_NSPR sender;
    bool ok = true;
    sender.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    ASSERT_TRUE(ok);
    // Sent on the poll thread between two waits, so that the next wait reports both at once.
    CountingTimer send;
    send.m_inside = [&] {
        for (const std::uint16_t port : ports)
            sender.writeTo("x", 1, loopbackAddress(port));
    };
    manager.startTimer(0, &send);
    ASSERT_TRUE(destroyer.seen.waitFor(PGE_Readable));
    p2p_test::Probe probe; // fires only after the rest of that batch went out
    manager.startTimer(0, &probe);
    ASSERT_TRUE(probe.wait());
    EXPECT_EQ(destroyer.seen.count(PGE_Readable), 1u);
    EXPECT_EQ(replacementEvents.count(PGE_Readable), 0u);
    manager.shutdown();
    manager.release(first);
    manager.release(replacement);
}

// Timers run on the manual clock: a probe timer of interval 0 shows that the poll thread has swept
// its timers after the clock moved.
class P2PNetManagerTimers : public testing::Test {
protected:
    void sweep()
    {
        const int before = m_probe.fired();
        m_manager->startTimer(0, &m_probe);
        ASSERT_TRUE(m_probe.waitFired(before + 1));
    }
    orvcl::sys::scoped_manual_clock m_clock;
    std::unique_ptr<P2PCENetManager> m_manager = std::make_unique<P2PCENetManager>(1);
    CountingTimer m_probe;
    void TearDown() override { m_manager->shutdown(); }
};

TEST_F(P2PNetManagerTimers, FiresOnceAtItsDeadline)
{
    CountingTimer timer;
    m_manager->startTimer(1000, &timer);
    m_clock.advance(999ms);
    sweep();
    EXPECT_EQ(timer.fired(), 0);
    m_clock.advance(1ms);
    ASSERT_TRUE(timer.waitFired(1));
    m_clock.advance(5000ms);
    sweep();
    EXPECT_EQ(timer.fired(), 1);
}

TEST_F(P2PNetManagerTimers, ReArmingMovesTheDeadlineAndStoppingCancels)
{
    CountingTimer moved, stopped;
    m_manager->startTimer(100, &moved);
    m_manager->startTimer(100, &stopped);
    m_manager->stopTimer(&stopped);
    m_clock.advance(50ms);
    m_manager->startTimer(100, &moved);
    m_clock.advance(60ms);
    sweep();
    EXPECT_EQ(moved.fired(), 0);
    m_clock.advance(40ms);
    ASSERT_TRUE(moved.waitFired(1));
    EXPECT_EQ(stopped.fired(), 0);
    m_manager->stopTimer(&stopped); // not armed: only wakes the thread
    sweep();
}

TEST_F(P2PNetManagerTimers, ACallbackMayReArmItselfOnTheRecursiveLock)
{
    CountingTimer repeating;
    repeating.m_inside = [&] {
        if (repeating.fired() < 2)
            m_manager->startTimer(10, &repeating);
    };
    m_manager->startTimer(10, &repeating);
    for (int expected = 1; expected <= 3; ++expected) {
        m_clock.advance(10ms);
        ASSERT_TRUE(repeating.waitFired(expected));
    }
    m_clock.advance(100ms);
    sweep();
    EXPECT_EQ(repeating.fired(), 3);
}

// An interval of 2^31 ms or more (up to "no real limit") waits as long as a deadline can, never
// wrapping into one that is due at once.
TEST_F(P2PNetManagerTimers, ClampsIntervalsTooLongForTheClock)
{
    CountingTimer longest, unlimited;
    m_manager->startTimer(0x80000000u, &longest);
    m_manager->startTimer(0xFFFFFFFFu, &unlimited);
    m_clock.advance(std::chrono::milliseconds(P2PCENetManager::maxInterval - 1));
    sweep();
    EXPECT_EQ(longest.fired() + unlimited.fired(), 0);
    m_clock.advance(1ms);
    ASSERT_TRUE(longest.waitFired(1));
    ASSERT_TRUE(unlimited.waitFired(1));
    EXPECT_EQ(P2PCENetManager::secondsToInterval(4294967u), P2PCENetManager::maxInterval);
}

TEST_F(P2PNetManagerTimers, HandlesTheClockWrappingAround)
{
    m_clock.advance(std::chrono::milliseconds(0xFFFFFFFFull - 5));
    CountingTimer timer;
    m_manager->startTimer(10, &timer); // the deadline wraps past zero
    sweep();
    EXPECT_EQ(timer.fired(), 0);
    m_clock.advance(10ms);
    ASSERT_TRUE(timer.waitFired(1));
}
