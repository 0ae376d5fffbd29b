/*
 * Runs TCP connections against each other over the loopback interface and checks the events,
 * return values and error codes they produce. The fixture owns a listening server, a client and
 * the accepted peer, each with its own event log. A test acts on one end, then waits on a log or
 * repeats a check until it holds; a log may also carry a reaction that reads or writes as events
 * come in. Calls report problems they can see at once through an error argument, while the outcome
 * of an asynchronous connect comes later as an event. The last tests cover stored options, the
 * connection factory and a client object that shares its connection.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Network/NyxNetworkClient.h"
#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;
using Connection = NyxNetworkConnection;

namespace {

NyxSharedPtr<NyxString const> text(std::string const& value) { return NyxString::make(value.c_str()); }

std::string portOf(NyxSharedPtr<NyxNetworkConnection> const& connection)
{
    std::string local = nyx_net::utf8(connection->localConnectionString());
    return local.substr(local.rfind(':') + 1);
}

class TCPTest : public NetworkTest {
protected:
    // Connections are handed weak references to these logs, so the fixture has to own them for as
    // long as events may arrive.
    NyxSharedPtr<EventLog> serverLog{new EventLog};
    NyxSharedPtr<EventLog> clientLog{new EventLog};
    NyxSharedPtr<EventLog> peerLog{new EventLog};
    NyxSharedPtr<NyxTCPConnection> server = NyxTCPConnection::createNetworkConnection();
    NyxSharedPtr<NyxTCPConnection> client = NyxTCPConnection::createNetworkConnection();
    NyxSharedPtr<NyxNetworkConnection> peer;  // the server's end of the client's connection

    // Reactions refer to the test's locals, which are gone once the test body has ended.
    void TearDown() override
    {
        // This comes before the base teardown, so an event delivered during that teardown finds no
        // reaction to run.
        for (auto const& log : {serverLog, clientLog, peerLog})
            log->react = nullptr;
        NetworkTest::TearDown();
    }

    // Binds to a port of the system's choosing and listens asynchronously. One error object passes
    // through both calls and is checked at the end. A failed ASSERT leaves only this helper; the
    // test that called it runs on.
    void listen()
    {
        NyxError error;
        server->setListener(serverLog->weak());
        server->bind(text("127.0.0.1:0"), 1, error);
        server->listen(error);
        ASSERT_EQ(error, NyxError());
    }
    // Connects the client asynchronously and accepts its peer on the server.
    void connectPair(std::string const& host = "127.0.0.1")
    {
        // The server must listen before its port can be put into the client's target string.
        listen();
        NyxError error;
        client->setListener(clientLog->weak());
        // A clean error here means only that the attempt has begun. Success is known once
        // ConnectEvent arrives.
        client->connect(text(host + ":" + portOf(server)), 1, error);
        ASSERT_EQ(error, NyxError());
        ASSERT_TRUE(clientLog->waitFor(Connection::ConnectEvent));
        ASSERT_TRUE(serverLog->waitFor(Connection::IncomingConnectionEvent));
        // Accepting has to wait for IncomingConnectionEvent: on this asynchronous server, accept
        // returns an empty pointer when nobody is waiting.
        peer = server->accept(error);
        ASSERT_TRUE(peer);
        peer->setListener(peerLog->weak());
    }
    // Calls connectPair itself, so a test must not have connected already. The send function
    // returns the count taken, 0 when the connection can take no more for now, or a negative
    // number on failure.
    void sendWithBackPressure(std::string const& data, std::function<int(size_t, int)> const& send);
};

}  // namespace

// Runs the same test with a literal address and with a name, so that the name lookup path is
// covered too.
class TCPConnectByHost : public TCPTest, public ::testing::WithParamInterface<char const*> {};

TEST_P(TCPConnectByHost, ConnectsThenReportsWritableAndTheServerAccepts)
{
    connectPair(GetParam());
    // The order matters here, not just the presence: the connect must be reported before the first
    // chance to write.
    auto codes = clientLog->codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], Connection::ConnectEvent);
    EXPECT_EQ(codes[1], Connection::WriteEvent);
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(peer->isConnected());
    EXPECT_TRUE(peer->isAsynchronous());
    // Each end must name the other: what the peer sees as remote is the client's own local address
    // and port.
    EXPECT_EQ(nyx_net::utf8(peer->remoteConnectionString()), nyx_net::utf8(client->localConnectionString()));
    // The remote string is numeric even when the client was given "localhost".
    EXPECT_EQ(nyx_net::utf8(client->remoteConnectionString()), "127.0.0.1:" + portOf(server));
}

INSTANTIATE_TEST_SUITE_P(AddressAndName, TCPConnectByHost, ::testing::Values("127.0.0.1", "localhost"));

// 4 MiB through a small send buffer, sent by the given call (offset, length: the count taken) each
// time the connection reports it writable; every byte arrives in order.
void TCPTest::sendWithBackPressure(std::string const& data, std::function<int(size_t, int)> const& send)
{
    connectPair();
    NyxError error;
    // With a small send buffer 4 MiB cannot be swallowed at once, so the sender is sure to run
    // into a full connection. The check of blocked below relies on that.
    client->setSendBufferSize(16 * 1024, error);
    size_t sent = 0;
    std::string received;
    bool blocked = false;
    // Sends from the current offset until all is taken or the connection answers 0. It then simply
    // returns, and the next WriteEvent calls it again to go on from the same offset. A call may
    // take fewer bytes than offered, so the offset moves by the returned count.
    auto pushMore = [&] {
        while (sent < data.size()) {
            // Offers at most 65536 bytes a call, which also keeps the cast to int in range;
            // 4194304 bytes therefore need at least 64 calls.
            int count = send(sent, static_cast<int>(std::min<size_t>(data.size() - sent, 65536)));
            ASSERT_GE(count, 0);
            if (count == 0) {
                blocked = true;
                return;
            }
            sent += count;
        }
    };
    clientLog->react = [&](auto const& event) {
        if (event->eventCode() == Connection::WriteEvent)
            pushMore();
    };
    peerLog->react = [&](auto const& event) {
        if (event->eventCode() != Connection::ReadEvent)
            return;
        char buffer[8192];
        int count;
        // Reads until nothing is left, because one ReadEvent can stand for far more than a single
        // 8192-byte buffer.
        while ((count = peer->read(buffer, sizeof buffer)) > 0)
            received.append(buffer, count);
    };
    // The first push is made by hand, since the WriteEvent that follows connecting may have been
    // delivered before the reaction was set.
    pushMore();
    ASSERT_TRUE(pumpUntil([&] { return received.size() == data.size(); }, 20s));
    EXPECT_TRUE(blocked);
    // One WriteEvent follows the connect, and at least one more must follow the blocked send, or
    // the transfer could not have finished.
    EXPECT_GE(clientLog->count(Connection::WriteEvent), 2u);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 4 MiB.
    EXPECT_TRUE(received == data);
}

// Fills 4 MiB with a pattern that shows lost or swapped blocks. With i * 7 alone the bytes would
// repeat every 256; the i / 251 term shifts them. Offsets 0, 256 and 65536 give 0, 1 and 5, so
// even whole send chunks differ from their neighbours.
std::string bulkData()
{
    std::string data(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

TEST_F(TCPTest, BulkWriteMeetsBackPressureAndEveryByteArrivesInOrder)
{
    std::string const data = bulkData();
    sendWithBackPressure(data, [&](size_t offset, int length) { return client->write(data.data() + offset, length); });
}

TEST_F(TCPTest, SendFileMeetsBackPressureAndEveryByteOfTheFileArrivesInOrder)
{
    std::string const data = bulkData();
    FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    // sendFile works on the descriptor and cannot see bytes still held in the stdio buffer, so
    // they must be flushed first.
    std::fflush(file);
    int descriptor = fileno(file);
    sendWithBackPressure(data, [&](size_t offset, int length) {
        // The offset goes along with each call, so the file position, which fwrite left at the
        // end, needs no rewinding.
        return client->sendFile(descriptor, static_cast<long long>(offset), length);
    });
    std::fclose(file);
}

TEST_F(TCPTest, SendFileFailsWithoutAConnectionOrAReadableFile)
{
    EXPECT_EQ(client->sendFile(0, 0, 10), -1);  // not connected
    connectPair();
    EXPECT_EQ(client->sendFile(-1, 0, 10), -1);
    // Only the bad descriptor is counted: the earlier call failed before the log was attached to
    // the client.
    EXPECT_EQ(clientLog->count(Connection::ErrorEvent), 1u);
}

TEST_F(TCPTest, PeerCloseEndsReadingWithDisconnectInsideTheReadAndLaterReadsFailQuietly)
{
    connectPair();
    // The bytes are written before the shutdown, so the client must still get them ahead of the
    // end of the stream.
    EXPECT_EQ(peer->write("hi", 2), 2);
    peer->shutdown();
    ASSERT_TRUE(clientLog->waitFor(Connection::ReadEvent));
    char buffer[16];
    EXPECT_EQ(client->read(buffer, sizeof buffer), 2);
    int result = 0;
    // Read answers 0 while nothing has arrived, so it is repeated until it gives something else.
    // That must be -1 for the end, not more data.
    ASSERT_TRUE(pumpUntil([&] { return (result = client->read(buffer, sizeof buffer)) != 0; }));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(clientLog->count(Connection::DisconnectEvent), 1u);
    // Only reading has ended: a peer that has stopped sending may still read an answer.
    EXPECT_EQ(client->state(), NyxTCPConnection::Connected);
    // The end is reported once. Further reads fail with -1 but add no second DisconnectEvent.
    EXPECT_EQ(client->read(buffer, sizeof buffer), -1);
    EXPECT_EQ(client->write("x", 1), 1);
    EXPECT_EQ(clientLog->count(Connection::DisconnectEvent), 1u);
    client->shutdown();
    // After the client's own shutdown, writing is over as well.
    EXPECT_EQ(client->write("x", 1), -1);
}

// The peer's end that comes in the same edge as its last bytes brings no edge of its own: a reader
// that stops at a short read is sent back for it.
TEST_F(TCPTest, AReaderThatStopsAtAShortReadStillHearsThePeerEndThatCameWithTheLastBytes)
{
    connectPair();
    // Asserted first because the case under test depends on it: a reader may take a short read as
    // a sign that the socket is empty.
    ASSERT_TRUE(client->shortReadEmpties());
    std::string received;
    clientLog->react = [&](auto const& event) {
        if (event->eventCode() != Connection::ReadEvent)
            return;
        char buffer[64];
        // One read per event, on purpose without a loop. Two bytes into a 64-byte buffer make a
        // short read, after which this reader does not ask again by itself.
        int const count = client->read(buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, count);
    };
    EXPECT_EQ(peer->write("hi", 2), 2);
    // Follows the write with no wait between, so the end can reach the client together with the
    // bytes.
    peer->shutdown();
    ASSERT_TRUE(clientLog->waitFor(Connection::DisconnectEvent));
    EXPECT_EQ(received, "hi");
}

TEST_F(TCPTest, ReadWithNothingWaitingAnswersZeroAndWritingToAResetPeerDisconnects)
{
    connectPair();
    char buffer[16];
    // Zero means nothing is waiting yet and is not an error; -1 is kept for failure and for the
    // end of the stream.
    EXPECT_EQ(client->read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(clientLog->has(Connection::ErrorEvent));
    NyxError error;
    // Must be set while the peer still exists, as dropping the reference on the next line is what
    // closes it.
    peer->setLinger(1, 0, error);  // closing with linger 0 resets the connection
    peer.reset();
    std::string chunk(65536, 'x');
    // The first writes may still be taken before the reset is noticed, so writing goes on until
    // one fails.
    ASSERT_TRUE(pumpUntil([&] { return client->write(chunk.data(), static_cast<int>(chunk.size())) < 0; }));
    EXPECT_TRUE(clientLog->has(Connection::DisconnectEvent) || clientLog->has(Connection::ErrorEvent));
    // If a DisconnectEvent was reported, the client must no longer call itself connected. With
    // only an ErrorEvent either state passes.
    EXPECT_FALSE(client->isConnected() && clientLog->has(Connection::DisconnectEvent));
}

TEST_F(TCPTest, RefusedConnectFailsLeavesTheConnectionClosedAndItConnectsAgain)
{
    // The server keeps its port throughout, so the dead port found below cannot be the same one.
    listen();
    std::string port = portOf(server);
    NyxSharedPtr<NyxTCPConnection> unused = NyxTCPConnection::createNetworkConnection();
    NyxError error;
    unused->bind(text("127.0.0.1:0"), 1, error);
    std::string deadPort = portOf(unused);
    // Binding and then shutting down leaves a port that was free a moment ago and has no listener,
    // so a connect to it is refused.
    unused->shutdown();

    client->setListener(clientLog->weak());
    client->connect(text("127.0.0.1:" + deadPort), 1, error);
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(clientLog->waitFor(Connection::ConnectionFailureEvent));
    EXPECT_FALSE(clientLog->has(Connection::ConnectEvent));
    EXPECT_EQ(client->state(), NyxTCPConnection::Closed);

    client->connect(text("127.0.0.1:" + port), 1, error);
    ASSERT_EQ(error, NyxError());
    // No ConnectEvent had been logged after the first attempt, so this one can only belong to the
    // second.
    EXPECT_TRUE(clientLog->waitFor(Connection::ConnectEvent));
}

TEST_F(TCPTest, UnknownHostFailsThroughTheResolver)
{
    NyxError error;
    client->setListener(clientLog->weak());
    // The .invalid domain is reserved and never resolves. The call itself still succeeds, since
    // the lookup's failure arrives as an event.
    client->connect(text("no-such-host.invalid:80"), 1, error);
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(clientLog->waitFor(Connection::ConnectionFailureEvent, 1));
    std::string code = errorIn(clientLog->events().back().payload);
    // Either code will do, as resolvers differ in how they fail; the second is also what the time
    // limit test expects.
    EXPECT_TRUE(code == "FND.0200" || code == "FND.0203") << code;
    EXPECT_EQ(client->state(), NyxTCPConnection::Closed);
}

// A listener with a backlog of 0 that never accepts takes one connection; the handshakes of
// later ones go unanswered, so their connects hang.
TEST_F(TCPTest, AsynchronousConnectEndsAtItsTimeLimit)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0, so the system chooses one, which getsockname then reads
    // back for the target string.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    NyxError error;
    NyxSharedPtr<NyxTCPConnection> filler = NyxTCPConnection::createNetworkConnection();
    // A blocking connect that takes up the listener's single place, so the client's attempt
    // afterwards gets no answer.
    filler->connect(text(target), 0, 2000, error);
    ASSERT_EQ(error, NyxError());

    client->setListener(clientLog->weak());
    client->connect(text(target), 1, 300, error);
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(clientLog->waitFor(Connection::ConnectionFailureEvent));
    EXPECT_EQ(errorIn(clientLog->events().back().payload), "FND.0203");
    EXPECT_EQ(client->state(), NyxTCPConnection::Closed);
    // The failure must be final: no late ConnectEvent may follow it.
    EXPECT_TRUE(staysFalse([&] { return clientLog->has(Connection::ConnectEvent); }));
    ::close(listener);
}

TEST_F(TCPTest, ConnectionStringsAreParsedStrictlyForPorts)
{
    struct Case {
        char const* text;
        char const* error;
        char const* host;
        unsigned short port;
    };
    // The host ends at the first colon, so "a:b:c" gives host "a", and the rest, not being a
    // number, counts as port 0. An empty or non-numeric port is likewise 0 without error. A
    // missing colon, a negative number or one above 65535 is refused: 65535 passes, 70000 does
    // not.
    Case const cases[] = {
        {"host:80", "FND.0000", "host", 80},   {":80", "FND.0000", "", 80},
        {"host:", "FND.0000", "host", 0},      {"host:abc", "FND.0000", "host", 0},
        {"a:b:c", "FND.0000", "a", 0},         {"host:65535", "FND.0000", "host", 65535},
        {"host", "FND.0208", "", 0},           {"host:70000", "FND.0208", "", 0},
        {"host:-1", "FND.0208", "", 0},        {"host:99999999999999999999", "FND.0208", "", 0},
    };
    for (auto const& c : cases) {
        NyxSharedPtr<NyxString> host;
        unsigned short port = 0;
        NyxError error;
        NyxTCPConnection::parseConnectionString(text(c.text), host, port, error);
        EXPECT_STREQ(error.error(), c.error) << c.text;
        // Host and port are compared only on success; the table makes no promise about them after
        // an error.
        if (error == NyxError()) {
            EXPECT_EQ(nyx_net::utf8(host), c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    EXPECT_EQ(nyx_net::utf8(NyxTCPConnection::createConnectionString(text("example.org"), 8080)), "example.org:8080");
    EXPECT_EQ(nyx_net::utf8(NyxTCPConnection::createConnectionString(NyxSharedPtr<NyxString const>(), 80)), ":80");
}

TEST_F(TCPTest, ConnectRefusesPortZeroAndABusyConnection)
{
    NyxError error;
    // The parser accepts port 0, but connect turns it down at once. The client stays usable, as
    // connectPair shows next.
    client->connect(text("127.0.0.1:0"), 1, error);
    EXPECT_STREQ(error.error(), "FND.0208");
    connectPair();
    // Cleared so that the code checked next can only come from the second connect.
    error = NyxError();
    client->connect(text("127.0.0.1:80"), 1, error);
    EXPECT_STREQ(error.error(), "FND.0213");
    EXPECT_TRUE(client->isConnected());
}

TEST_F(TCPTest, StatesGuardListenAcceptReadAndShutdown)
{
    NyxError error;
    char buffer[4];
    EXPECT_EQ(client->read(buffer, 4), -1);
    client->listen(error);
    EXPECT_STREQ(error.error(), "FND.0213");
    error = NyxError();
    EXPECT_FALSE(client->accept(error));
    EXPECT_STREQ(error.error(), "FND.0213");
    listen();
    error = NyxError();
    // With nobody waiting, accept gives an empty pointer and no error, unlike the call above on a
    // connection that isn't listening.
    EXPECT_FALSE(server->accept(error));
    EXPECT_EQ(error, NyxError());
    EXPECT_FALSE(server->accept(50, error));
    error = NyxError();
    client->setNoDelay(1, error);
    EXPECT_STREQ(error.error(), "FND.0213");
    server->shutdown();
    // A second shutdown must do no harm and leave the state at Closed.
    server->shutdown();
    EXPECT_EQ(server->state(), NyxTCPConnection::Closed);
    EXPECT_TRUE(clientLog->events().empty());
}

TEST_F(TCPTest, BlockingConnectionsMoveDataWithTimedCalls)
{
    NyxError error;
    server->bind(text(""), 0, error);
    server->listen(error);
    ASSERT_EQ(error, NyxError());
    // This overload takes no asynchronous flag and blocks, so the connection is ready for use when
    // it returns.
    client->connect(text("127.0.0.1:" + portOf(server)), error);
    ASSERT_EQ(error, NyxError());
    NyxSharedPtr<NyxNetworkConnection> accepted = server->accept(1000, error);
    ASSERT_TRUE(accepted);
    char buffer[8];
    // Nothing has been sent yet, so the timed read runs out and answers 0 rather than -1.
    EXPECT_EQ(accepted->read(buffer, sizeof buffer, 50), 0);
    EXPECT_EQ(client->write("abc", 3, 1000), 3);
    EXPECT_EQ(accepted->read(buffer, sizeof buffer, 1000), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(client->isAsynchronous(), 0);
}

TEST_F(TCPTest, FactoryCreatesByTypeAndByNameAndKnowsNothingElse)
{
    auto byType = NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection));
    std::string plain = "NyxTCPConnection";
    auto byName = NyxNetworkConnectionFactory::createConnection(plain.c_str());
    // The text of typeid's name is up to the implementation and may differ from the plain class
    // name, so the factory has to know both.
    auto byTypeName = NyxNetworkConnectionFactory::createConnection(typeid(NyxTCPConnection).name());
    ASSERT_TRUE(byType && byName && byTypeName);
    EXPECT_TRUE(byType.dynamicCast<NyxTCPConnection>() && byName.dynamicCast<NyxTCPConnection>());
    // Each call makes a new connection; the factory hands out no shared instance.
    EXPECT_NE(byType.get(), byName.get());
    EXPECT_FALSE(byName->isConnected());
    EXPECT_FALSE(NyxNetworkConnectionFactory::createConnection("NyxSSLConnection"));
}

TEST_F(TCPTest, FactoryKeepsTheFirstCreatorOfAName)
{
    // The factory gets plain pointers to these locals, so the name must be unregistered before
    // they go out of scope.
    NyxConnectionCreator<NyxTCPConnection> first, second;
    static char const name[] = "TestConnectionName";
    NyxNetworkConnectionFactory::registerNetworkConnectionType(name, &first);
    NyxNetworkConnectionFactory::registerNetworkConnectionType(name, &second);
    EXPECT_EQ(NyxNetworkConnectionFactory::unregisterNetworkConnectionType(name), &first);
    // The second creator was dropped, not kept in reserve: after one removal the name is unknown.
    EXPECT_EQ(NyxNetworkConnectionFactory::unregisterNetworkConnectionType(name), nullptr);
}

// A write that takes every byte is followed by WriteEvent unless the writer turned write events
// off, before its socket existed or after; the reader's ReadEvent for the bytes comes later in the
// same queue than that WriteEvent would, so it bounds the wait.
TEST_F(TCPTest, AWholeWriteIsFollowedByWriteEventUnlessTheWriterTurnedThemOff)
{
    // Set before connecting, so the choice has to be stored and applied once the socket is made.
    client->setWriteEventsWanted(false);
    connectPair();
    ASSERT_TRUE(peerLog->waitFor(Connection::WriteEvent));  // the accepted socket's first writability
    // Keeps the reader's socket empty so that the next byte brings a new ReadEvent. The lambda
    // holds its connection by strong reference until the reaction is cleared.
    auto drain = [](NyxSharedPtr<NyxNetworkConnection> const& connection) {
        return [connection](auto const& event) {
            char buffer[64];
            if (event->eventCode() == Connection::ReadEvent)
                while (connection->read(buffer, sizeof buffer) > 0) {
                }
        };
    };
    clientLog->react = drain(client);
    peerLog->react = drain(peer);
    struct Step {
        char const* name;
        NyxNetworkConnection* writer;
        EventLog* writerLog;
        EventLog* readerLog;
        std::size_t writeEvents;
    };
    // Clears both logs, sends one byte and waits for the reader to hear of it. By then a
    // WriteEvent for that write would have been logged, so the count is final, even when it should
    // be 0.
    auto step = [&](Step const& s) {
        SCOPED_TRACE(s.name);
        clientLog->clear();
        peerLog->clear();
        ASSERT_EQ(s.writer->write("x", 1), 1);
        ASSERT_TRUE(s.readerLog->waitFor(Connection::ReadEvent));
        EXPECT_EQ(s.writerLog->count(Connection::WriteEvent), s.writeEvents);
    };
    step({"turned off before connecting", client.get(), clientLog.get(), peerLog.get(), 0});
    step({"by default", peer.get(), peerLog.get(), clientLog.get(), 1});
    client->setWriteEventsWanted(true);
    peer->setWriteEventsWanted(false);
    step({"turned on again", client.get(), clientLog.get(), peerLog.get(), 1});
    step({"turned off on an accepted connection", peer.get(), peerLog.get(), clientLog.get(), 0});
}

TEST_F(TCPTest, OptionsAreKeptBeforeASocketExists)
{
    NyxError error;
    // Starts at 99 to show that linger overwrites it with 0 when the option is off.
    unsigned int seconds = 99;
    EXPECT_EQ(client->linger(seconds), 0);
    EXPECT_EQ(seconds, 0u);
    client->setReuseAddr(1, error);
    client->setLinger(1, 5, error);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(client->reuseAddr(), 1);
    EXPECT_EQ(client->linger(seconds), 1);
    EXPECT_EQ(seconds, 5u);
    // Unlike linger and address reuse, keep-alive is not answered from a stored value: without a
    // socket it gives 0 and an error.
    EXPECT_EQ(client->keepAlive(error), 0);
    EXPECT_STREQ(error.error(), "FND.0213");
}

namespace {

class TestClient : public NyxNetworkClient {
public:
    void processEvent(NyxSharedPtr<NyxEvent>) override {}
};

}  // namespace

TEST_F(TCPTest, ACopiedNetworkClientSharesItsConnection)
{
    // Hides the fixture's client within this test.
    TestClient client;
    EXPECT_FALSE(client.connection());
    client.setConnection(server);
    TestClient copy(client);
    // The copy holds the same connection object, not one of its own.
    EXPECT_EQ(copy.connection().get(), server.get());
}
