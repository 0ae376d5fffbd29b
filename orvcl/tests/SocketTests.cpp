/*
 * Drives the socket wrapper over real loopback traffic: address text, a UDP exchange, and TCP
 * connections taken from a small listener fixture. Sockets bind to port 0, and GetSockName then
 * reads back the address that the other end sends or connects to. Success is PR_SUCCESS, and after
 * a failed Accept the reason is read with GetError. Output arguments are often preset to odd
 * values, so that a test can tell a written result from an untouched one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <private/pprio.h>

#include <cstring>

#include "orvcl/net/socket.h"

using namespace orvnet::socket;

TEST(Socket, AddressTextConversions)
{
    char text[32];
    // The ip is a number in host order, highest byte first in the text: 0x7F is 127, so 0x7F000001
    // reads 127.0.0.1. The port 4242 does not appear in the text.
    ASSERT_EQ(PR_SUCCESS, NetAddrToString(NetAddr{0x7F000001, 4242}, text, sizeof text));
    EXPECT_STREQ("127.0.0.1", text);

    NetAddr parsed{1, 1};
    ASSERT_EQ(PR_SUCCESS, StringToNetAddr("10.0.0.1", parsed));
    EXPECT_EQ(0x0A000001u, parsed.ip);
    // The port started as 1, so a 0 here shows that parsing overwrites the whole address and not
    // just the ip.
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
    // Port 0 lets the system choose a free port, so the test cannot clash with a port already in
    // use.
    ASSERT_EQ(PR_SUCCESS, Bind(receiver, NetAddr{0x7F000001, 0}));
    NetAddr bound;
    ASSERT_EQ(PR_SUCCESS, GetSockName(receiver, bound));
    EXPECT_EQ(0x7F000001u, bound.ip);
    EXPECT_NE(0, bound.port);

    char buffer[16];
    NetAddr from{0xDEADBEEF, 7};
    // The time limit is 0, so this returns at once with a negative count.
    EXPECT_LT(RecvFrom(receiver, buffer, sizeof buffer, 0, from, 0), 0) << "nothing to receive yet";
    EXPECT_EQ(0xDEADBEEFu, from.ip);
    EXPECT_EQ(7, from.port);

    ASSERT_EQ(5, SendTo(sender, "hello", 5, 0, bound, 1000));
    ASSERT_EQ(5, RecvFrom(receiver, buffer, sizeof buffer, 0, from, 5000));
    EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));
    // The sender was never bound and gets its port from the system when it sends, so only the ip
    // can be predicted.
    EXPECT_EQ(0x7F000001u, from.ip);

    int flag = -1;
    ASSERT_EQ(PR_SUCCESS, SetReuseAddr(sender, 1));
    ASSERT_EQ(PR_SUCCESS, GetReuseAddr(sender, flag));
    EXPECT_EQ(1, flag);
    unsigned size = 0;
    ASSERT_EQ(PR_SUCCESS, SetRecvBufferSize(receiver, 65536));
    ASSERT_EQ(PR_SUCCESS, GetRecvBufferSize(receiver, size));
    // The system may grant more than was asked (Linux reports double the set value), hence a lower
    // bound and no exact match.
    EXPECT_GE(size, 65536u);

    EXPECT_EQ(PR_SUCCESS, Close(sender));
    EXPECT_EQ(PR_SUCCESS, Close(receiver));
}

namespace {

bool closesOnExec(_FileDesc* fd)
{
    // fcntl gives -1 on failure, which has every bit set; without the sign check a bad descriptor
    // would pass as close-on-exec.
    const int flags = ::fcntl(NativeHandle(fd), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

// A loopback listener in NSPR's blocking mode, with the address it listens on.
struct Listener {
    Listener()
    {
        // The member initialisers below run before this body, so fd is already open. The address
        // is read last because the port is known only after Bind.
        EXPECT_EQ(PR_SUCCESS, Bind(fd, NetAddr{0x7F000001, 0}));
        EXPECT_EQ(PR_SUCCESS, Listen(fd, 4));
        EXPECT_EQ(PR_SUCCESS, GetSockName(fd, address));
    }
    ~Listener() { Close(fd); }
    _FileDesc* fd = NewTCPSocket();
    NetAddr address;
};

} // namespace

TEST(Socket, EverySocketIsCloseOnExecFromItsCreation)
{
    Listener listener;
    _FileDesc* client = NewTCPSocket();
    // The system completes the connection from the listener's backlog before Accept is called, so
    // one thread can play both ends.
    ASSERT_EQ(PR_SUCCESS, Connect(client, listener.address, 5000));
    NetAddr peer;
    _FileDesc* accepted = Accept(listener.fd, peer, 5000);
    ASSERT_NE(nullptr, accepted);
    _FileDesc* udp = NewUDPSocket();
    const std::pair<const char*, _FileDesc*> sockets[] = {
        {"TCP", client}, {"UDP", udp}, {"listening", listener.fd}, {"accepted", accepted}};
    for (const auto& [kind, fd] : sockets)
        EXPECT_TRUE(closesOnExec(fd)) << kind;
    Close(udp);
    Close(accepted);
    Close(client);
}

// The accepted socket is an ordinary one of NSPR's blocking mode, and carries the peer's address.
TEST(Socket, AcceptGivesAWorkingSocketAndThePeersAddress)
{
    Listener listener;
    _FileDesc* client = NewTCPSocket();
    ASSERT_EQ(PR_SUCCESS, Connect(client, listener.address, 5000));
    NetAddr local;
    ASSERT_EQ(PR_SUCCESS, GetSockName(client, local));
    NetAddr peer;
    _FileDesc* accepted = Accept(listener.fd, peer, 5000);
    ASSERT_NE(nullptr, accepted);
    EXPECT_EQ(0x7F000001u, peer.ip);
    EXPECT_EQ(local.port, peer.port);
    EXPECT_EQ(PR_DESC_SOCKET_TCP, PR_GetDescType(accepted));
    int non_blocking = -1;
    ASSERT_EQ(PR_SUCCESS, GetNonBlocking(accepted, non_blocking));
    EXPECT_EQ(0, non_blocking);
    ASSERT_EQ(4, Send(client, "ping", 4, 0, 5000));
    char buffer[8];
    EXPECT_EQ(4, Recv(accepted, buffer, sizeof buffer, 0, 5000));
    EXPECT_EQ(0, std::memcmp(buffer, "ping", 4));
    Close(accepted);
    Close(client);
}

// With nothing to accept, a blocking listener waits out its time limit and a non-blocking one
// fails at once; the peer's address is left alone either way, and no descriptor is made.
TEST(Socket, AcceptWithNothingPendingFailsAsTheListenersModeSays)
{
    Listener listener;
    NetAddr peer{0xDEADBEEF, 7};
    EXPECT_EQ(nullptr, Accept(listener.fd, peer, 20));
    EXPECT_EQ(IO_TIMEOUT_ERROR, GetError());
    ASSERT_EQ(PR_SUCCESS, SetNonBlocking(listener.fd, 1));
    // The limit of 5000 plays no part here: the listener's mode decides, so the error is
    // would-block and not a timeout.
    EXPECT_EQ(nullptr, Accept(listener.fd, peer, 5000));
    EXPECT_EQ(WOULD_BLOCK_ERROR, GetError());
    EXPECT_EQ(0xDEADBEEFu, peer.ip);
    EXPECT_EQ(7, peer.port);
    _FileDesc* udp = NewUDPSocket();
    EXPECT_EQ(nullptr, Accept(udp, peer, 0)) << "a datagram socket accepts nothing";
    EXPECT_NE(WOULD_BLOCK_ERROR, GetError());
    EXPECT_EQ(nullptr, Accept(nullptr, peer, 0));
    EXPECT_EQ(PR_BAD_DESCRIPTOR_ERROR, GetError());
    Close(udp);
}
