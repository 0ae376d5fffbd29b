/*
 * Exercises the raw transport against a loopback server over real TCP, and against in-memory
 * connections where the exact split of reads and writes matters. A transport gets its address and
 * connection, begins a session, sends a port check and counts as connected once that is echoed.
 * From then on queued messages go out in order, and incoming bytes are cut into packets. The tests
 * observe it through an event log shared with the fixture, so most of them pump events until an
 * expected one appears. The later fixtures deliver read and write events by hand to control when
 * the transport acts.
 */
#include "kalo/Core/KALOErrors.h"
#include "kalo/Transport/KALORawTransport.h"
#include "kalo/Transport/KALOTransportEvents.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/ManualTimerClock.h"
#include "kalo/tests/TransportTestSupport.h"
#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloMemoryConnection.h"

#include <limits>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

using namespace transport_test;

// The two bytes written after each key and each value, used below where a body is assembled by
// hand.
std::string const sep = "\xC0\x80";

class KALORawTransportTest : public net_test::ListeningTest {
protected:
    void SetUp() override
    {
        ListeningTest::SetUp();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        // A test may end before it made a transport. The session is ended and the transport
        // released while the server still runs, and the base fixture comes down last.
        if (transport)
            transport->endSession();
        transport.reset();
        server.stop();
        ListeningTest::TearDown();
    }

    // A transport to the server with port checks, connected once the echo has come back.
    void connect(bool portChecks = true)
    {
        transport = listened(new KALORawTransport);
        transport->setConnectionString(str(server.connectionString()));
        transport->initialize(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection));
        // Has to be chosen before the session begins, because it decides whether connecting waits
        // for an echo.
        transport->enablePortChecks(portChecks);
        NyxError error;
        transport->beginSession(error);
        // No error here means only that connecting was started. The outcome arrives later as an
        // event.
        ASSERT_EQ(error, NyxError(NyxCommonErrors::FND_none));
    }
    // Connected, with the port check written out.
    void connectAndWait()
    {
        connect();
        ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Connect));
        // The port check reports its own successful send. Waiting for it before clearing the log
        // keeps it out of the counts that the tests make of their own messages.
        ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded));
        log->clear();
    }

    std::vector<NyxSharedPtr<KALOMessage>> receivedMessages() const
    {
        std::vector<NyxSharedPtr<KALOMessage>> messages;
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_PacketReceived)
                messages.push_back(event.payload.dynamicCast<KALOMessage>());
        // The cast is unchecked here, so this relies on the payload of a packet event being a
        // message.
        return messages;
    }
    std::vector<std::string> failures() const
    {
        std::vector<std::string> errors;
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_SendFailed)
                errors.push_back(event.payload.dynamicCast<MessageFailureInfo>()->error().error());
        return errors;
    }
    std::array<unsigned, KALOTransport::CounterCount> stats()
    {
        std::array<unsigned, KALOTransport::CounterCount> c{};
        // The ten values come back by reference and are indexed by the Counter enum, so the
        // argument order has to follow the enum. Reading also resets them, which means two calls
        // in a row give different results.
        transport->getStats(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
        return c;
    }

    // Sends far more than a small send buffer holds to a server that has stopped reading; the
    // messages carry their number in field 1.
    static constexpr int count = 40;
    std::string const bigValue = std::string(9000, 'p');
    void fillThePath()
    {
        // An ASSERT inside a helper only leaves the helper, which is why callers wrap this one in
        // ASSERT_NO_FATAL_FAILURE.
        connectAndWait();
        NyxError error;
        transport->connection()->setSendBufferSize(4096, error);
        server.setReading(0, false);
        // A true result means the message was accepted into the queue, not that it was written.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(transport->sendMessage(message(6, {{14, bigValue}, {1, std::to_string(i)}})));
    }

    KaloLoopbackServer server;
    NyxSharedPtr<KALORawTransport> transport;
};

TEST_F(KALORawTransportTest, ConnectsOnlyWhenThePortCheckComesBack)
{
    server.setAnswerPortChecks(false);
    connect();
    ASSERT_TRUE(pumpUntil([&] { return server.received(0).size() == 1; }));
    EXPECT_EQ(server.received(0)[0].service, 76);
    // The TCP connection is up, but the transport does not call itself connected until the echo
    // arrives.
    ASSERT_TRUE(pumpUntil([&] { return transport->isNetworkConnected(); }));
    EXPECT_FALSE(transport->isConnected());
    EXPECT_FALSE(log->has(ITransport::OrvTE_Connect));

    server.sendPacket(0, packet(76));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Connect));
    EXPECT_TRUE(transport->isConnected());
    // The session id is taken from the echo, which is also swallowed by the transport and not
    // passed on as a received packet.
    EXPECT_EQ(transport->getSessionID(), KaloLoopbackServer::sessionOf(0));
    EXPECT_FALSE(log->has(ITransport::OrvTE_PacketReceived));
}

TEST_F(KALORawTransportTest, WithoutPortChecksConnectsAtOnce)
{
    connect(false);
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Connect));
    EXPECT_TRUE(transport->isConnected());
    // The wait shows that no port check is sent at all, not merely that none is awaited.
    EXPECT_TRUE(staysFalse([&] { return server.received(0).size() > 0; }, 50ms));
}

TEST_F(KALORawTransportTest, SendsAndReceivesWithTheAssignedSession)
{
    // The expectation names fields 5 and 14 only, so the extra field 1 in the message does not
    // count as a script error.
    server.setScript({kalo_test::expect(6, 0, {{5, "bob"}, {14, "hi there"}}),
                      kalo_test::send(packet(6, 1).field(4, "bob").field(14, "hello back"))});
    connectAndWait();
    ASSERT_TRUE(transport->sendMessage(message(6, {{1, "me"}, {5, "bob"}, {14, "hi there"}})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded));
    // The streamed part is evaluated only when the check fails, and then the list has an element
    // to index.
    EXPECT_TRUE(server.scriptErrors().empty()) << server.scriptErrors()[0];
    EXPECT_EQ(server.received(0).back().session, KaloLoopbackServer::sessionOf(0));

    NyxSharedPtr<KALOMessage> reply = receivedMessages().at(0);
    EXPECT_EQ(reply->header.status, 1);
    EXPECT_EQ(utf8(reply->getField(4)), "bob");
    EXPECT_EQ(utf8(reply->getField(14)), "hello back");
    // Clearing the log did not touch the counters, so the echo is still counted.
    EXPECT_EQ(stats()[KALOTransport::ValidPackets], 2u);  // the echo and the reply
}

TEST_F(KALORawTransportTest, CutsCoalescedAndSplitPackets)
{
    connectAndWait();
    // Both packets are handed over in one piece, so the transport must find the boundary from the
    // packets themselves.
    server.sendBytes(0, kalo_test::encode(packet(10).field(7, "a")) + kalo_test::encode(packet(11).field(7, "b")));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived, 2));
    EXPECT_EQ(receivedMessages()[0]->header.service, 10);
    EXPECT_EQ(receivedMessages()[1]->header.service, 11);

    // The packet is sent in three pieces cut after 7 and 27 bytes. Nothing may be delivered until
    // the last piece has come.
    std::string const whole = kalo_test::encode(packet(12).field(7, "split"));
    server.sendBytes(0, whole.substr(0, 7));
    EXPECT_TRUE(staysFalse([&] { return log->count(ITransport::OrvTE_PacketReceived) > 2; }, 50ms));
    server.sendBytes(0, whole.substr(7, 20));
    EXPECT_TRUE(staysFalse([&] { return log->count(ITransport::OrvTE_PacketReceived) > 2; }, 50ms));
    server.sendBytes(0, whole.substr(27));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived, 3));
    EXPECT_EQ(utf8(receivedMessages()[2]->getField(7)), "split");
}

TEST_F(KALORawTransportTest, CountsSuspiciousPacketsAndStillDeliversThem)
{
    // The body is 6 bytes long: a one-byte key, a one-byte value and two separators of two bytes.
    // The length case below pads it with 9984 bytes to reach 9990.
    std::string const body = "1" + sep + "a" + sep;
    struct Case {
        char const* name;
        std::string bytes;
        KALOTransport::Counter counter;
    } const cases[] = {
        {"one zero byte after the fields", kalo_test::encodeWith(packet(10), body + std::string(1, '\0')),
         KALOTransport::ValidPackets},
        {"two zero bytes", kalo_test::encodeWith(packet(10), body + std::string(2, '\0')), KALOTransport::GapOfZeros},
        {"start of a signature", kalo_test::encodeWith(packet(10), body + "KA"), KALOTransport::GapWithPartialSignature},
        {"other bytes", kalo_test::encodeWith(packet(10), body + "xyz"), KALOTransport::GapUnknown},
        {"length 9990", kalo_test::encodeWith(packet(10), body + std::string(9990 - body.size(), 'x')),
         KALOTransport::InvalidPayloadLength},
        {"service 5001", kalo_test::encodeWith(packet(5001), body), KALOTransport::InvalidServiceCode},
    };
    connectAndWait();
    // Throws away the counts made by the echo, so the first case starts from zero.
    stats();
    std::size_t delivered = 0;
    for (auto const& c : cases) {
        server.sendBytes(0, c.bytes);
        // The log is not cleared between cases, so the number to wait for grows by one each time.
        ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived, ++delivered)) << c.name;
        auto const counters = stats();
        EXPECT_EQ(counters[c.counter], 1u) << c.name;
        // A suspicious packet raises its specific counter and the total of invalid ones. A single
        // zero byte after the fields is tolerated and raises neither.
        EXPECT_EQ(counters[KALOTransport::InvalidPackets], c.counter == KALOTransport::ValidPackets ? 0u : 1u) << c.name;
        EXPECT_EQ(utf8(receivedMessages().back()->getField(1)), "a") << c.name;
    }
    EXPECT_EQ(stats()[KALOTransport::HeadersRead], 0u) << "getStats clears the counters";
}

TEST_F(KALORawTransportTest, ResynchronisesAfterABadHeader)
{
    // The rows cover bytes before a good header, a wrong fourth signature letter, a declared
    // length of 11001 with only 100 bytes behind it, and a long run without a signature. In the
    // length case the transport must not wait for the rest of the announced body.
    struct Case {
        char const* name;
        std::string garbage;
        KALOTransport::Counter counter;
    } const cases[] = {
        {"two stray bytes", "xx" + kalo_test::encode(packet(10)) + "tail", KALOTransport::StrayBytesBeforeHeader},
        {"bad signature", "KALP" + kalo_test::encode(packet(10)).substr(4) + "more", KALOTransport::InvalidHeader},
        {"length 11001", kalo_test::encodeWith(packet(10), std::string(100, 'x'), 11001), KALOTransport::InvalidHeader},
        {"a flood", std::string(600000, 'G'), KALOTransport::InvalidHeader},
    };
    connectAndWait();
    stats();
    std::size_t delivered = 0;
    for (auto const& c : cases) {
        server.sendBytes(0, c.garbage);
        // Reads the counter directly, because stats would reset it at each poll.
        ASSERT_TRUE(pumpUntil([&] { return transport->counter(c.counter) > 0; })) << c.name;
        // Let the rest of a flood drain before the next packet follows.
        pumpUntil([] { return false; }, 100ms);
        // The case name travels in the packet, since the garbage may itself contain a packet that
        // is delivered. The first row does.
        server.sendPacket(0, packet(20).field(14, c.name));
        ASSERT_TRUE(pumpUntil([&] {
            auto const messages = receivedMessages();
            return messages.size() > delivered && utf8(messages.back()->getField(14)) == c.name;
        })) << c.name;
        // Taken from the log and not counted up, because a case can deliver more than one packet.
        delivered = receivedMessages().size();
        // Resets the counters, or the next case would find its counter already raised by this one.
        stats();
    }
    EXPECT_TRUE(transport->isConnected());
}

TEST_F(KALORawTransportTest, PartialWritesWaitForAPeerThatStopsReading)
{
    ASSERT_NO_FATAL_FAILURE(fillThePath());
    // Some messages may be reported while the peer is not reading, but not all 40.
    EXPECT_TRUE(staysFalse([&] { return log->count(ITransport::OrvTE_SendSucceeded) >= count; }, 100ms));

    server.setReading(0, true);
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded, count))
        << log->count(ITransport::OrvTE_SendSucceeded) << " sent, server has " << server.received(0).size();
    // The extra packet is the port check, which sits at index 0. Message i is therefore at index 1
    // + i.
    ASSERT_TRUE(server.waitForPackets(0, 1 + count));
    auto const received = server.received(0);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(received[1 + i].value(1), std::to_string(i));
        // The full length shows that a message written in several parts lost no bytes, and the
        // numbers above show that none overtook another.
        EXPECT_EQ(received[1 + i].value(14)->size(), bigValue.size());
    }
    EXPECT_TRUE(failures().empty());
}

TEST_F(KALORawTransportTest, EndSessionCancelsEveryQueuedMessageBeforeReturning)
{
    ASSERT_NO_FATAL_FAILURE(fillThePath());
    std::size_t const written = log->count(ITransport::OrvTE_SendSucceeded);
    // Makes sure something is still queued, since otherwise there would be nothing to cancel.
    ASSERT_LT(written, std::size_t(count));
    transport->endSession();
    // The unwritten messages are cancelled before endSession returns, with no pumping in between;
    // those written in full were reported as their last byte went out: every message once.
    std::vector<std::string> const cancelled = failures();
    // Each message ends in one of two events, so the successes still to come follow from the
    // failures. With 33 cancelled, 7 successes are awaited.
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded, count - cancelled.size()));
    std::size_t const sent = log->count(ITransport::OrvTE_SendSucceeded);
    EXPECT_GE(sent, written);
    EXPECT_EQ(failures(), std::vector<std::string>(count - sent, KALO_OperationCancelled))
        << failures().size() << " failures, " << sent << " written";
    // The list has not grown since endSession returned, so no cancellation was reported late.
    EXPECT_EQ(failures(), cancelled);
    EXPECT_FALSE(transport->isConnected());
    // The server has to read again before it can notice that the connection was closed.
    server.setReading(0, true);
    EXPECT_TRUE(server.waitForClosed(0));
}

TEST_F(KALORawTransportTest, ServerClosingReportsOneDisconnect)
{
    connectAndWait();
    server.closeConnection(0);
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    EXPECT_FALSE(transport->isConnected());
    EXPECT_TRUE(staysFalse([&] { return log->count(ITransport::OrvTE_Disconnect) > 1; }, 50ms));
    // After the disconnect a send is refused through the return value.
    EXPECT_FALSE(transport->sendMessage(message(18, {})));
}

// The server answers and closes at once: the answer's packets arrive, the message that was
// answered counts as written (whether or not its write event came first), and the disconnect
// comes last.
TEST_F(KALORawTransportTest, AServerThatClosesRightAfterItsLastPacketLosesNothing)
{
    server.setScript({kalo_test::expect(6), kalo_test::send(packet(6, 1).field(14, "one")),
                      kalo_test::send(packet(6, 1).field(14, "two")), kalo_test::close()});
    connectAndWait();
    ASSERT_TRUE(transport->sendMessage(message(6, {{14, "question"}})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    EXPECT_EQ(log->events().back().code, ITransport::OrvTE_Disconnect);
    EXPECT_EQ(log->count(ITransport::OrvTE_SendSucceeded), 1u);
    EXPECT_TRUE(failures().empty());
    ASSERT_EQ(receivedMessages().size(), 2u);
    EXPECT_EQ(utf8(receivedMessages()[1]->getField(14)), "two");
}

TEST_F(KALORawTransportTest, RefusesOversizedMessagesWithoutAnEvent)
{
    connectAndWait();
    // The refusal is visible only in the return value. 9000 characters still fit, so the limit
    // lies between the two.
    EXPECT_FALSE(transport->sendMessage(message(6, {{14, std::string(10000, 'x')}})));
    EXPECT_TRUE(transport->sendMessage(message(6, {{14, std::string(9000, 'x')}})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded));
    EXPECT_TRUE(failures().empty());
}

TEST_F(KALORawTransportTest, FailedConnectReportsConnectionFailed)
{
    // Nobody listens on this port, so the attempt fails on the local machine without depending on
    // a remote host.
    int const closedPort = peer_test::freeLoopbackPort();
    transport = listened(new KALORawTransport);
    transport->setConnectionString(str("127.0.0.1:" + std::to_string(closedPort)));
    transport->initialize(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection));
    NyxError error;
    transport->beginSession(error);
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_ConnectionFailed));
    // A connection that was never established reports its failure and does not also report a
    // disconnect.
    EXPECT_FALSE(log->has(ITransport::OrvTE_Disconnect));

    KALORawTransport unconfigured;
    NyxError missing;
    unconfigured.initialize(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection));
    unconfigured.beginSession(missing);
    // Without a connection string beginSession reports the problem at once through its error
    // argument, not by an event.
    EXPECT_EQ(missing, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
}

TEST_F(KALORawTransportTest, NoEchoWithinSixSecondsMeansDisconnect)
{
    // Created before the session begins, so that the transport's timer runs on this clock.
    ManualTimerClock clock;
    server.setAnswerPortChecks(false);
    connect();
    ASSERT_TRUE(pumpUntil([&] { return server.received(0).size() == 1; }));
    // Time may be moved only once the check is out and the connection is up. Otherwise the advance
    // could happen before there is anything to time out.
    ASSERT_TRUE(pumpUntil([&] { return transport->isNetworkConnected(); }));
    clock.advance(5900ms);
    EXPECT_TRUE(staysFalse([&] { return log->has(ITransport::OrvTE_Disconnect); }, 100ms));
    // The two steps add up to 6100 ms, just past the limit, while 5900 ms was just short of it.
    clock.advance(200ms);
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    EXPECT_FALSE(log->has(ITransport::OrvTE_Connect));
    EXPECT_TRUE(server.waitForClosed(0));
    // The session is ended while the manual clock is still in charge, and only then is the real
    // one restored.
    transport->endSession();
    clock.restoreRealClock();
}

TEST_F(KALORawTransportTest, ScriptedCloseAndRelayBetweenTwoClients)
{
    server.setRelay(true);
    connectAndWait();
    // The next connect overwrites the fixture's transport and log. These copies keep the first
    // client alive, and the fresh log keeps the events of the two clients apart.
    NyxSharedPtr<KALORawTransport> first = transport;
    NyxSharedPtr<net_test::EventLog> firstLog = log;
    log = NyxSharedPtr<net_test::EventLog>(new net_test::EventLog);
    connectAndWait();
    ASSERT_TRUE(first->sendMessage(message(6, {{5, "second"}, {14, "relayed"}})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived));
    NyxSharedPtr<KALOMessage> relayed = receivedMessages().at(0);
    EXPECT_EQ(utf8(relayed->getField(14)), "relayed");
    // The relayed packet carries the session of the client that receives it, not that of the
    // sender.
    EXPECT_EQ(relayed->header.sessionId, KaloLoopbackServer::sessionOf(1));
    EXPECT_FALSE(firstLog->has(ITransport::OrvTE_PacketReceived));
    // Has to be ended here, since the fixture's teardown knows only the transport assigned last.
    first->endSession();

    // A script that answers once and closes.
    KaloLoopbackServer scripted;
    scripted.setScript({kalo_test::expect(18), kalo_test::send(packet(18, 1)), kalo_test::close()});
    ASSERT_TRUE(scripted.start());
    // The second client leaves before its pointer is reused for the connection to the scripted
    // server.
    transport->endSession();
    log->clear();
    transport = listened(new KALORawTransport);
    transport->setConnectionString(str(scripted.connectionString()));
    transport->initialize(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection));
    NyxError error;
    transport->beginSession(error);
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Connect));
    ASSERT_TRUE(transport->sendMessage(message(18, {})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    ASSERT_EQ(receivedMessages().size(), 1u);
    EXPECT_EQ(receivedMessages()[0]->header.status, 1);
    EXPECT_TRUE(scripted.scriptErrors().empty());
    // The scripted server is a local object and is gone before the fixture's teardown runs, so the
    // session with it ends first.
    transport->endSession();
    scripted.stop();
}

// Answers each read from the front of its answers, one answer at most per read, then 0; it
// counts the reads. Its short reads empty it only when it says so.
class AnsweringConnection : public KaloMemoryConnection {
public:
    AnsweringConnection(bool shortReadEmpties, std::deque<std::string> answers)
        : m_shortReadEmpties(shortReadEmpties), m_answers(std::move(answers))
    {
    }
    bool shortReadEmpties() const override { return m_shortReadEmpties; }
    int reads = 0;

private:
    int produce(char* buffer, int length) override
    {
        // Counts the read that finds nothing as well, which is what the test below is about.
        ++reads;
        if (m_answers.empty())
            return 0;
        std::string& front = m_answers.front();
        // An answer longer than the buffer stays at the front with its remainder. One of 20 bytes
        // read in blocks of 8 takes three reads, giving 8, 8 and 4.
        std::size_t const n = std::min(static_cast<std::size_t>(length), front.size());
        std::memcpy(buffer, front.data(), n);
        front.erase(0, n);
        if (front.empty())
            m_answers.pop_front();
        return static_cast<int>(n);
    }

    bool m_shortReadEmpties;
    std::deque<std::string> m_answers;
};

class KALORawTransportReadTest : public net_test::ListeningTest {};

TEST_F(KALORawTransportReadTest, OneReadEventTakesEveryPacketWithoutAnEmptyReadWhereAShortReadEmpties)
{
    std::string const a = kalo_test::encode(packet(10).field(7, "a"));
    std::string const b = kalo_test::encode(packet(11).field(7, "b"));
    std::string const big = kalo_test::encode(packet(12).field(14, std::string(9000, 'p')));
    // In the first row the one short read is taken as proof that nothing is left. The second
    // exceeds the read block once, so a second read follows. The third gets one packet per read
    // and needs a third read, returning 0, before it may stop.
    struct Case {
        char const* name;
        bool shortReadEmpties;
        std::deque<std::string> answers;
        int reads;
        std::vector<int> services;
    } const cases[] = {
        {"a short read ends the pass", true, {a + b}, 1, {10, 11}},
        {"a full block reads on", true, {big + big + a}, 2, {12, 12, 10}},
        // A TLS connection answers one record a read and still holds the next.
        {"a short read that leaves bytes behind", false, {a, b}, 3, {10, 11}},
    };
    for (auto const& c : cases) {
        log->clear();
        NyxSharedPtr<AnsweringConnection> const connection(new AnsweringConnection(c.shortReadEmpties, c.answers));
        NyxError error;
        // The connection lives in memory, so the address is only a formality. It is connected
        // before the transport takes it over.
        connection->connect(str("127.0.0.1:2"), 1, error);
        NyxSharedPtr<KALORawTransport> const transport = listened(new KALORawTransport);
        transport->initialize(connection);
        // The event is handed over directly, so the reading is done when the call returns. That is
        // why the read count can be checked before any pumping.
        transport->processEvent(NyxSharedPtr<NyxEvent>(
            new NyxEvent(NyxWeakPtr<NyxEventEmitter>(connection.get()), NyxNetworkConnection::ReadEvent)));
        EXPECT_EQ(connection->reads, c.reads) << c.name;
        // The packets themselves are reported through the event log and have to be waited for.
        ASSERT_TRUE(log->waitFor(ITransport::OrvTE_PacketReceived, c.services.size())) << c.name;
        std::vector<int> services;
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_PacketReceived)
                services.push_back(event.payload.dynamicCast<KALOMessage>()->header.service);
        EXPECT_EQ(services, c.services) << c.name;
    }
}

// Takes at most `room` bytes of writes until given more, and keeps what it took.
class NarrowConnection : public KaloMemoryConnection {
public:
    int write(char const* data, int length) override
    {
        if (!isConnected())
            return -1;
        // With no room left the result is 0, meaning nothing was taken for now. Only a closed
        // connection gives -1.
        int const n = std::min(length, room);
        taken.append(data, static_cast<std::size_t>(n));
        room -= n;
        return n;
    }
    int room = std::numeric_limits<int>::max();
    std::string taken;

private:
    int produce(char*, int) override { return 0; }
};

class KALORawTransportWriteTest : public net_test::ListeningTest {
protected:
    // A transport over the connection, connected.
    NyxSharedPtr<KALORawTransport> transportOver(NyxSharedPtr<KaloMemoryConnection> const& connection)
    {
        // Connecting first lets the transport send without a begun session or a port check.
        NyxError error;
        connection->connect(str("127.0.0.1:2"), 1, error);
        NyxSharedPtr<KALORawTransport> const transport = listened(new KALORawTransport);
        transport->initialize(connection);
        return transport;
    }
};

// No write event is needed for a message that went out whole; one cut short waits for the
// connection's write event, and the messages behind it follow in order.
TEST_F(KALORawTransportWriteTest, ReportsEachMessageAsItsLastByteGoesOut)
{
    NyxSharedPtr<NarrowConnection> const connection(new NarrowConnection);
    NyxSharedPtr<KALORawTransport> const transport = transportOver(connection);
    // With nothing queued the transport must not ask for write events.
    EXPECT_FALSE(connection->writeEventsWanted());
    auto const sent = [&] {
        std::vector<int> services;
        for (auto const& event : log->events())
            if (event.code == ITransport::OrvTE_SendSucceeded)
                services.push_back(event.payload.dynamicCast<KALOMessage>()->header.service);
        return services;
    };

    ASSERT_TRUE(transport->sendMessage(message(10, {{14, "first"}})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded));
    int const size = static_cast<int>(connection->taken.size());
    // The four texts have five letters each, so the messages are equally long. The room is enough
    // for message 11 and half of message 12. Were a message 34 bytes, the room would be 51 and the
    // total taken 85.
    connection->room = size + size / 2;
    ASSERT_TRUE(transport->sendMessage(message(11, {{14, "secnd"}})));
    ASSERT_TRUE(transport->sendMessage(message(12, {{14, "third"}})));
    // This message finds no room at all and is accepted nevertheless, queued behind the one that
    // was cut short.
    ASSERT_TRUE(transport->sendMessage(message(13, {{14, "forth"}})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded, 2));
    EXPECT_EQ(sent(), (std::vector<int>{10, 11}));
    EXPECT_EQ(connection->taken.size(), std::size_t(2 * size + size / 2));

    connection->room = std::numeric_limits<int>::max();
    // Stands in for the connection announcing that it can take more, which makes the transport
    // continue its queue.
    transport->processEvent(NyxSharedPtr<NyxEvent>(
        new NyxEvent(NyxWeakPtr<NyxEventEmitter>(connection.get()), NyxNetworkConnection::WriteEvent)));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendSucceeded, 4));
    EXPECT_EQ(sent(), (std::vector<int>{10, 11, 12, 13}));
    // Exactly four message lengths mean that message 12 was continued where it broke off and not
    // started again.
    EXPECT_EQ(connection->taken.size(), std::size_t(4 * size));
    EXPECT_FALSE(log->has(ITransport::OrvTE_SendFailed));
}

// Its first write finds the peer gone: like a socket connection, it closes and tells its
// listener before the write returns.
class ClosedOnWriteConnection : public KaloMemoryConnection {
public:
    int write(char const*, int) override
    {
        // The connection is already down when the disconnect is announced and the write then
        // returns its error, so the transport learns of the loss from two sides during one send.
        shutdown();
        postMessage(DisconnectEvent, NyxSharedPtr<NyxObject>(), 0);
        return -1;
    }

private:
    int produce(char*, int) override { return 0; }
};

TEST_F(KALORawTransportWriteTest, AWriteThatFindsThePeerGoneFailsItsMessageOnce)
{
    NyxSharedPtr<ClosedOnWriteConnection> const connection(new ClosedOnWriteConnection);
    NyxSharedPtr<KALORawTransport> const transport = transportOver(connection);
    // The false result comes together with a failure event, unlike the refusal of an oversized
    // message, which stays silent.
    EXPECT_FALSE(transport->sendMessage(message(10, {{14, "lost"}})));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_SendFailed));
    ASSERT_TRUE(log->waitFor(ITransport::OrvTE_Disconnect));
    std::vector<std::string> errors;
    for (auto const& event : log->events())
        if (event.code == ITransport::OrvTE_SendFailed)
            errors.push_back(event.payload.dynamicCast<MessageFailureInfo>()->error().error());
    // A cancelled message would be sent again on another route; this one met a broken network.
    EXPECT_EQ(errors, std::vector<std::string>{KALO_NetworkFailure});
    // The announced disconnect and the failed write must be folded into one report.
    EXPECT_EQ(log->count(ITransport::OrvTE_Disconnect), 1u);
}

TEST(KALORawTransport, SignatureScan)
{
    // The result is the offset of the first match or no value. With whole set, all four letters
    // must be present. Without it, a beginning of the signature at the end of the data is enough,
    // because the rest may still arrive.
    auto scan = [](std::string const& bytes, bool whole) {
        return KALORawTransport::scanForKaloSignature(reinterpret_cast<unsigned char const*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), whole);
    };
    EXPECT_EQ(scan("KALO", true), 0);
    EXPECT_EQ(scan("xxKALOyy", true), 2);
    // After a mismatch the letter that broke the match may itself begin the signature. Skipping it
    // would miss the one at offset 1 here, and at offset 2 in the next line.
    EXPECT_EQ(scan("KKALO", true), 1);
    EXPECT_EQ(scan("KAKALO", true), 2);
    EXPECT_FALSE(scan("xxKAL", true).has_value());
    EXPECT_EQ(scan("xxKAL", false), 2);
    EXPECT_EQ(scan("xyzK", false), 3);
    EXPECT_FALSE(scan("xyz", false).has_value());
}

TEST(KALORawTransport, LoggerNameTakesTheSuffix)
{
    // The library is initialised before loggers are used, since this plain test has no fixture to
    // do it.
    NyxFoundationLib::nyxInit();
    NyxSharedPtr<KALORawTransport> transport(new KALORawTransport);
    transport->initLogger({}, NyxString::make("2"));
    EXPECT_EQ(utf8(NyxSharedPtr<NyxString const>(transport->logger()->name())), "com.kalo.transport.raw:2");
    // Setting the logger up again replaces the earlier name, and an empty suffix leaves out the
    // colon too.
    transport->initLogger({}, NyxString::make(""));
    EXPECT_EQ(utf8(NyxSharedPtr<NyxString const>(transport->logger()->name())), "com.kalo.transport.raw");
}

}  // namespace
