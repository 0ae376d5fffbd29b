// Instant messages per second with reliable messaging switched on beside the same set-up with it
// switched off, two ways:
//  - through a route: a network controller on a TCP connection to a peer thread that answers
//    every instant message with an acknowledgement (naming its msgSeq, when it has one) and a
//    small receipt, with up to 64 messages in flight; on, each message is sequenced, tracked and
//    cleared by its acknowledgement; off, the same traffic passes untracked;
//  - the engine alone: an in-process route that only encodes what it writes, the two switches
//    taking turns, one message each per iteration, the peer's acknowledgements made between the
//    turns outside the timing.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALORawPacketBuilder.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/Service/KALOService.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "kalo/Transport/KALONetworkController.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/kalo/KaloLoopbackServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Stands in for a network route: a message sent goes to the engine under this route's id, and what
// is written to the transport is encoded, kept in lastWritten and sent nowhere. The route holds
// the engine by a shared pointer while the engine is given a weak one, so the two do not keep each
// other alive.
class EncodingRoute : public INetworkControllerNotifier {
public:
    NyxSharedPtr<KALOReliableMessaging> engine;
    unsigned int id = 0;
    std::size_t bytes = 0;
    NyxSharedPtr<KALOMessage> lastWritten;

    void onSendMessage(NyxSharedPtr<KALOMessage> message) override { engine->onSendMessage(id, message); }
    void onReceiveMessage(NyxSharedPtr<KALOMessage>) override {}
    void onWriteToTransport(NyxSharedPtr<KALOMessage> message) override
    {
        // A fresh builder takes each message and is thrown away afterwards, so the cost of
        // encoding stays in the figure while no socket is involved.
        KALORawPacketBuilder builder(0, KALORawPacketBuilder::s_maxPayload);
        message->buildPacket(builder);
        bytes += message->fieldCount();
        // Kept for EngineAlone::acknowledge(), which reads the sequence field from the message as
        // it was written.
        lastWritten = message;
    }
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override
    {
        // A resent message takes the same path as a first one; the two identities are not needed.
        engine->onSendMessage(id, message);
    }
    void getStats(unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&,
                  unsigned int&, unsigned int&, unsigned int&) override
    {
    }
};

NyxSharedPtr<KALOMessage> instantMessage()
{
    // Each send gets a message of its own, so nothing added to an earlier one is carried over. No
    // sequence field is set here.
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = SVC_USER_HAS_MSG;
    m->appendField(KALO_FLD_CURRENT_ID, NyxString::make("alice"));
    m->appendField(KALO_FLD_TARGET_USER, NyxString::make("bob"));
    m->appendField(KALO_FLD_MSG, NyxString::make("Are we still on for lunch at noon? I can bring the slides."));
    return m;
}

// A service's engine on an encoding route, switched on or off.
struct EngineAlone {
    explicit EngineAlone(bool reliable) : reliable(reliable)
    {
        // The service has its identity and the route its engine and id before the notifier is
        // registered. The engine is told it is online before it is switched on or off, and both
        // cases go through the same steps.
        service->setIdentity(KALOIdentity::make("alice"));
        route->engine = engine;
        route->id = 4242;
        // The id given here must be the one the route passes with its messages and once() passes
        // with acknowledgements. The route member keeps the object behind the weak pointer alive.
        engine->addNotifier(NyxWeakPtr<INetworkControllerNotifier>(route.get()), route->id);
        engine->connectionStateChanged(PrlS_Online);
        engine->enable(reliable ? 1 : 0);
    }
    // The engine was obtained through a lookup by instance id, so it is also removed by that id.
    // The service member still exists while this body runs, so its id can be read.
    ~EngineAlone() { KALOReliableMessaging::removeInstance(service->getInstanceId()); }
    // Switched on, the peer's acknowledgement of the message before is taken in first.
    void once()
    {
        // Null on the first turn, and for the engine switched off on every turn, as acknowledge()
        // builds one only when reliable is set.
        if (acknowledgement)
            engine->receiveMessage(route->id, acknowledgement);
        route->onSendMessage(instantMessage());
    }
    // The peer's acknowledgement of the message just written, as its transport would decode it.
    void acknowledge()
    {
        // Runs after a message has been written, since it names that message's sequence value. The
        // acknowledgement of message 1 is built here and taken in at the start of the turn that
        // sends message 2, so handling it is timed but building it is not.
        if (reliable)
            acknowledgement = buildMsgAck("bob", "alice", rmFieldBytes(*route->lastWritten, KALO_FLD_MSG_SEQ), 0, 0);
    }

    bool const reliable;
    // Members are initialized in declaration order, so the service has to stand before the engine,
    // which is looked up by the service's instance id.
    NyxSharedPtr<KALOService> service{new KALOService(new KALOConfigurationDatabaseUniversal)};
    NyxSharedPtr<KALOReliableMessaging> engine = KALOReliableMessaging::getInstance(service->getInstanceId());
    NyxSharedPtr<EncodingRoute> route{new EncodingRoute};
    NyxSharedPtr<KALOMessage> acknowledgement;
};

void BM_ReliableMessagingEngine(benchmark::State& state)
{
    NyxFoundationLib::nyxInit();
    EngineAlone on(true);
    EngineAlone off(false);
    // The last callback makes the acknowledgement between the turns. Only the engine switched on
    // needs it; the other one has nothing to take in.
    benchpairs::takeTurns(state, "reliable messaging on vs off, engine alone", "messages/s", 1, [&] { on.once(); },
                          [&] { off.once(); }, [&] { on.acknowledge(); });
    state.counters["pairs"] = static_cast<double>(on.engine->pairCount());
}

}  // namespace

// ---- through a route ----

// Answers every instant message with an acknowledgement and a receipt, on a blocking socket.
class AcknowledgingPeer {
public:
    AcknowledgingPeer()
    {
        sockaddr_in address;
        // The listener is set up before the thread starts and before anyone can ask for the port,
        // which is filled into address in network byte order and converted below.
        m_listener = kalo_bench::loopbackListener(address);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~AcknowledgingPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // Shutting down the listener ends an accept that is still waiting. Once a client is
        // connected, serve() returns only when a read or send on that connection fails or ends, so
        // the client must close its side before this join can finish.
        m_thread.join();
    }
    std::string connectionString() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    void serve()
    {
        int const peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return;
        int const on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Lives outside the read loop because a read can end in the middle of a packet; the
        // decoder keeps the part for the next feed.
        kalo_test::Decoder decoder;
        char buffer[65536];
        for (;;) {
            ssize_t const n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            decoder.feed(buffer, static_cast<std::size_t>(n));
            // Collects the replies to all packets completed by one read: three instant messages
            // give six packets in a single send.
            std::string out;
            while (auto p = decoder.next()) {
                // Anything but an instant message gets no reply, so the number of receipts follows
                // the number of instant messages.
                if (p->service != SVC_USER_HAS_MSG)
                    continue;
                kalo_test::Packet ack = kalo_test::packet(SVC_MSGACK, 0);
                // Field 429 of the message is copied into field 430, which is how the
                // acknowledgement names what it answers. An untracked message has no such field,
                // and sixteen zeros go in its place, so both settings get the same traffic back.
                ack.field(1, "bob").field(5, "alice").field(302, "430").field(430, p->value(429).value_or("0000000000000000")).field(303, "430");
                out += kalo_test::encode(ack) + kalo_test::encode(kalo_test::packet(75, 1).field(14, "ok"));
            }
            if (!out.empty() && ::send(peer, out.data(), out.size(), MSG_NOSIGNAL) <= 0)
                break;
        }
        ::close(peer);
    }

    int m_listener;
    int m_port = 0;
    std::thread m_thread;
};

class ReceiptCounter : public virtual NyxEventListener {
public:
    long long receipts = 0;
    // The comparison adds 1 for a received packet and 0 for any other event.
    void processEvent(NyxSharedPtr<NyxEvent> event) override { receipts += event->eventCode() == ITransport::OrvTE_PacketReceived; }
};

// Checks the condition before waiting, so one that already holds returns at once. Each round waits
// at most 5 ms for the loop's descriptor and then dispatches in any case. There is no time limit:
// a condition that never comes true keeps this running.
template <class Condition>
void pumpUntil(Condition condition)
{
    auto loop = HostRunLoop::current();
    while (!condition()) {
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 5);
        loop->dispatch();
    }
}

void throughRoute(benchmark::State& state, bool reliable)
{
    NyxFoundationLib::nyxInit();
    NyxApplication::proxyRun(HostRunLoop::current().get());
    NyxSharedPtr<KALOService> service(new KALOService(new KALOConfigurationDatabaseUniversal));
    service->setIdentity(KALOIdentity::make("alice"));
    // The engine and the network controller below are both obtained with this service's instance
    // id, which ties the switch set on the engine to the traffic of the route.
    NyxSharedPtr<KALOReliableMessaging> engine = KALOReliableMessaging::getInstance(service->getInstanceId());
    {
        // Declared first in this block and so destroyed last: the route and the connection are
        // gone before the peer's destructor joins its thread.
        AcknowledgingPeer peer;
        NyxSharedPtr<NyxNetworkConnection> connection(new NyxTCPConnection);
        NyxError error;
        connection->connect(NyxString::make(peer.connectionString().c_str()), 1, error);
        // The raw transport is created on a connection that is already open, so connecting is not
        // part of the measurement.
        pumpUntil([&] { return connection->isConnected() != 0; });
        NyxSharedPtr<ReceiptCounter> counter(new ReceiptCounter);
        NyxSharedPtr<KALONetworkController> route(new KALONetworkController(service->getInstanceId()));
        // The listener is held weakly; counter is declared before the route and therefore outlives
        // it.
        route->setListener(NyxWeakPtr<NyxEventListener>(counter.get()));
        route->createRawTransport(connection, {});
        route->beginSession(error);
        engine->connectionStateChanged(PrlS_Online);
        engine->enable(reliable ? 1 : 0);
        long long sent = 0;
        {
            // Both settings record under one name, on as ours and off as the peer. The block
            // around this object also takes in the final wait, so the time runs until the last
            // receipt is back.
            benchpairs::Timed timed(state, "reliable messaging on vs off, through a route",
                                    reliable ? benchpairs::Side::Ours : benchpairs::Side::Peer, "messages/s");
            for (auto _ : state) {
                // With 64 sent and none received the difference is 64 and sending pauses; one
                // receipt brings it to 63 and lets the next message out. More than 64 are thus
                // never outstanding.
                pumpUntil([&] { return sent - counter->receipts < 64; });
                route->sendMessage(instantMessage());
                ++sent;
            }
            // Without this wait up to 64 messages would count as sent while their replies were
            // still on the way, and the unacknowledged figure below would include them.
            pumpUntil([&] { return counter->receipts == sent; });
        }
        if (reliable) {
            // The lookup can give null when there is no entry for the two users; the counter then
            // shows 0.
            auto const pair = engine->findReliableMessagingInfo("alice", "bob");
            state.counters["unacknowledged"] = pair ? static_cast<double>(pair->waitingCount()) : 0;
        }
        // Ends the session while the peer is still there to read, ahead of the destructors at the
        // end of this block.
        route->endSession();
    }
    KALOReliableMessaging::removeInstance(service->getInstanceId());
    NyxApplication::shutdown();
}

void BM_ThroughRouteOn(benchmark::State& state) { throughRoute(state, true); }
void BM_ThroughRouteOff(benchmark::State& state) { throughRoute(state, false); }

// Wall-clock time is used because much of each exchange passes in the peer's thread or in waiting,
// which this thread's processor time would leave out.
BENCHMARK(BM_ThroughRouteOn)->UseRealTime();
BENCHMARK(BM_ThroughRouteOff)->UseRealTime();
BENCHMARK(BM_ReliableMessagingEngine);
