#include <gtest/gtest.h>

#include <cstring>

#include "orvcl/net/socket.h"

using namespace orvnet::socket;

TEST(Socket, AddressTextConversions)
{
    char text[32];
    ASSERT_EQ(PR_SUCCESS, NetAddrToString(NetAddr{0x7F000001, 4242}, text, sizeof text));
    EXPECT_STREQ("127.0.0.1", text);

    NetAddr parsed{1, 1};
    ASSERT_EQ(PR_SUCCESS, StringToNetAddr("10.0.0.1", parsed));
    EXPECT_EQ(0x0A000001u, parsed.ip);
    EXPECT_EQ(0, parsed.port);
    ASSERT_EQ(PR_SUCCESS, NetAddrToString(parsed, text, sizeof text));
    EXPECT_STREQ("10.0.0.1", text);

    EXPECT_NE(PR_SUCCESS, StringToNetAddr("not an address", parsed));
    EXPECT_EQ(0x1234u, Ntohs(Htons(0x1234)));
    EXPECT_EQ(0x0102030405060708ull, Ntohll(Htonll(0x0102030405060708ull)));
}

TEST(Socket, UdpRoundTripOnLoopbackAndAFailedReceiveKeepsTheAddress)
{
    _FileDesc* receiver = NewUDPSocket();
    _FileDesc* sender = NewUDPSocket();
    ASSERT_NE(nullptr, receiver);
    ASSERT_NE(nullptr, sender);
    ASSERT_EQ(PR_SUCCESS, Bind(receiver, NetAddr{0x7F000001, 0}));
    NetAddr bound;
    ASSERT_EQ(PR_SUCCESS, GetSockName(receiver, bound));
    EXPECT_EQ(0x7F000001u, bound.ip);
    EXPECT_NE(0, bound.port);

    char buffer[16];
    NetAddr from{0xDEADBEEF, 7};
    EXPECT_LT(RecvFrom(receiver, buffer, sizeof buffer, 0, from, 0), 0) << "nothing to receive yet";
    EXPECT_EQ(0xDEADBEEFu, from.ip);
    EXPECT_EQ(7, from.port);

    ASSERT_EQ(5, SendTo(sender, "hello", 5, 0, bound, 1000));
    ASSERT_EQ(5, RecvFrom(receiver, buffer, sizeof buffer, 0, from, 5000));
    EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));
    EXPECT_EQ(0x7F000001u, from.ip);

    int flag = -1;
    ASSERT_EQ(PR_SUCCESS, SetReuseAddr(sender, 1));
    ASSERT_EQ(PR_SUCCESS, GetReuseAddr(sender, flag));
    EXPECT_EQ(1, flag);
    unsigned size = 0;
    ASSERT_EQ(PR_SUCCESS, SetRecvBufferSize(receiver, 65536));
    ASSERT_EQ(PR_SUCCESS, GetRecvBufferSize(receiver, size));
    EXPECT_GE(size, 65536u);

    EXPECT_EQ(PR_SUCCESS, Close(sender));
    EXPECT_EQ(PR_SUCCESS, Close(receiver));
}
