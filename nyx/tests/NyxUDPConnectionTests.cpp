#include <gtest/gtest.h>

#include <string>

#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxUDPConnection.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;
using Connection = NyxNetworkConnection;

namespace {

NyxSharedPtr<NyxString const> text(std::string const& value) { return NyxString::make(value.c_str()); }

std::string local(NyxSharedPtr<NyxUDPConnection> const& endpoint)
{
    return nyx_net::utf8(endpoint->localConnectionString());
}

std::string loopback(NyxSharedPtr<NyxUDPConnection> const& endpoint)
{
    std::string address = local(endpoint);
    return "127.0.0.1" + address.substr(address.rfind(':'));
}

class UDPTest : public NetworkTest {
protected:
    NyxSharedPtr<NyxUDPConnection> receiver = NyxUDPConnection::createNetworkConnection();
    NyxSharedPtr<NyxUDPConnection> sender = NyxUDPConnection::createNetworkConnection();
    NyxSharedPtr<EventLog> receiverLog{new EventLog};

    void SetUp() override
    {
        NetworkTest::SetUp();
        NyxError error;
        receiver->setListener(receiverLog->weak());
        receiver->bind(text("127.0.0.1:0"), 1, error);
        sender->bind(text(""), 1, error);
        ASSERT_EQ(error, NyxError());
    }
    // Waits for readability and reads one datagram with its sender.
    int receive(std::string& data, NyxSharedPtr<NyxString>& from)
    {
        char buffer[2048];
        int count = 0;
        bool got = pumpUntil([&] {
            NyxSharedPtr<NyxString> seen;
            count = receiver->readFrom(buffer, sizeof buffer, seen);
            if (!seen)
                return false;
            from = seen;
            return true;
        });
        if (!got)
            return -2;
        data.assign(buffer, count > 0 ? count : 0);
        return count;
    }
};

}  // namespace

TEST_F(UDPTest, BindWithAnEmptyStringTakesAnyAddressAndAFreePort)
{
    EXPECT_TRUE(sender->isBound());
    std::string address = local(sender);
    EXPECT_EQ(address.substr(0, 8), "0.0.0.0:");
    EXPECT_NE(address, "0.0.0.0:0");
}

TEST_F(UDPTest, DatagramsArriveWithTheirSenderAndRaiseReadEvents)
{
    EXPECT_EQ(sender->writeTo("hello", 5, text(loopback(receiver))), 5);
    ASSERT_TRUE(receiverLog->waitFor(Connection::ReadEvent));
    std::string data;
    NyxSharedPtr<NyxString> from;
    ASSERT_EQ(receive(data, from), 5);
    EXPECT_EQ(data, "hello");
    EXPECT_EQ(nyx_net::utf8(from), loopback(sender));
}

TEST_F(UDPTest, AnEmptyDatagramIsDeliveredAndTheEndpointStaysBound)
{
    EXPECT_EQ(sender->writeTo("", 0, text(loopback(receiver))), 0);
    std::string data = "unchanged";
    NyxSharedPtr<NyxString> from;
    EXPECT_EQ(receive(data, from), 0);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(nyx_net::utf8(from), loopback(sender));
    EXPECT_TRUE(receiver->isBound());
    EXPECT_FALSE(receiverLog->has(Connection::DisconnectEvent));
    EXPECT_EQ(sender->writeTo("next", 4, text(loopback(receiver))), 4);
    EXPECT_EQ(receive(data, from), 4);
}

TEST_F(UDPTest, ConnectSetsTheDefaultPeerAndDisconnectKeepsReceivingOnTheSamePort)
{
    NyxError error;
    std::string before = local(sender);
    sender->connect(text(loopback(receiver)), 1, error);
    ASSERT_EQ(error, NyxError());
    EXPECT_TRUE(sender->isConnected());
    // The asynchronous endpoint resolves the peer first; the association holds once it has a peer.
    ASSERT_TRUE(pumpUntil([&] { return nyx_net::utf8(sender->remoteConnectionString()) == loopback(receiver); }));
    EXPECT_EQ(sender->write("peer", 4), 4);
    std::string data;
    NyxSharedPtr<NyxString> from;
    ASSERT_EQ(receive(data, from), 4);
    EXPECT_EQ(data, "peer");

    sender->connect(text(""), 1, error);
    ASSERT_EQ(error, NyxError());
    EXPECT_FALSE(sender->isConnected());
    EXPECT_TRUE(sender->isBound());
    EXPECT_EQ(local(sender), before);
    NyxSharedPtr<EventLog> senderLog(new EventLog);
    sender->setListener(senderLog->weak());
    EXPECT_EQ(receiver->writeTo("back", 4, text(loopback(sender))), 4);
    EXPECT_TRUE(senderLog->waitFor(Connection::ReadEvent));
    char buffer[8];
    EXPECT_EQ(sender->read(buffer, sizeof buffer), 4);
}

TEST_F(UDPTest, ConnectOnAnUnboundEndpointBindsItFirst)
{
    NyxSharedPtr<NyxUDPConnection> fresh = NyxUDPConnection::createNetworkConnection();
    NyxError error;
    fresh->connect(text(loopback(receiver)), 0, error);
    ASSERT_EQ(error, NyxError());
    EXPECT_TRUE(fresh->isBound());
    EXPECT_TRUE(fresh->isConnected());
}

TEST_F(UDPTest, RebindingMovesTheEndpointAndTheOldSocketStopsReporting)
{
    NyxError error;
    std::string old = loopback(receiver);
    receiver->bind(text("127.0.0.1:0"), 1, error);
    ASSERT_EQ(error, NyxError());
    EXPECT_NE(loopback(receiver), old);
    receiverLog->clear();
    EXPECT_EQ(sender->writeTo("new", 3, text(loopback(receiver))), 3);
    std::string data;
    NyxSharedPtr<NyxString> from;
    EXPECT_EQ(receive(data, from), 3);
    EXPECT_EQ(sender->writeTo("old", 3, text(old)), 3);
    EXPECT_TRUE(staysFalse([&] { return receiverLog->count(Connection::ReadEvent) > 1; }));
}

TEST_F(UDPTest, BadDestinationsAreReportedAsWriteErrors)
{
    struct Case {
        char const* destination;
        char const* error;
    };
    for (Case c : {Case{"nocolon", "FND.0208"}, Case{"127.0.0.1:0", "FND.0208"}, Case{"127.0.0.1:70000", "FND.0208"}}) {
        NyxSharedPtr<EventLog> log(new EventLog);
        sender->setListener(log->weak());
        EXPECT_EQ(sender->writeTo("x", 1, text(c.destination)), -1) << c.destination;
        ASSERT_EQ(log->count(Connection::ErrorEvent), 1u) << c.destination;
        EXPECT_EQ(log->events()[0].parameter, 2u);
        EXPECT_EQ(nyx_net::utf8(log->events()[0].payload.dynamicCast<NyxString>()), c.error);
    }
    NyxSharedPtr<NyxUDPConnection> unbound = NyxUDPConnection::createNetworkConnection();
    NyxSharedPtr<EventLog> log(new EventLog);
    unbound->setListener(log->weak());
    EXPECT_EQ(unbound->writeTo("x", 1, text(loopback(receiver))), -1);
    EXPECT_EQ(nyx_net::utf8(log->events().at(0).payload.dynamicCast<NyxString>()), "FND.0001");
}

TEST_F(UDPTest, ShutdownUnbindsOnceAndTheEndpointCanBeBoundAgain)
{
    receiver->shutdown();
    receiver->shutdown();
    EXPECT_FALSE(receiver->isBound());
    NyxError error;
    receiver->listen(error);
    EXPECT_EQ(error, NyxError());
    receiver->bind(text("127.0.0.1:0"), 0, error);
    EXPECT_TRUE(receiver->isBound());
    EXPECT_EQ(sender->writeTo("z", 1, text(loopback(receiver))), 1);
    char buffer[4];
    EXPECT_EQ(receiver->read(buffer, sizeof buffer, 2000), 1);
}
