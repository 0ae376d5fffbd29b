// The STUN codec against a real STUN server: a classic binding request from a socket of ours is
// answered with the address the server saw.

#include <gtest/gtest.h>

#include <cstring>

#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"
#include "prlsdk/p2p/p2p_stun.h"
#include "testing/StunServer.h"

using namespace p2p_stun;

TEST(StunAgainstCoturn, ClassicBindingRequestIsAnsweredWithTheMappedAddress)
{
    peer_test::TempDir dir;
    peer_test::CoturnServer server;
    if (!server.start(dir))
        GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";

    P2PCESocketImp_NSPR socket;
    bool ok = true;
    socket.initialize(P2PCESocketImp_NSPR::Udp, false, ok);
    // Port 0 lets the system pick a free port, which the mapped port is compared with at the end.
    socket.bind("127.0.0.1", 0, ok);
    ASSERT_TRUE(ok);
    P2PString localHost;
    std::uint16_t localPort = 0;
    socket.getLocalInfo(localHost, localPort);

    StunAddress4 stunServer{};
    ASSERT_TRUE(stunParseServerName(("127.0.0.1:" + std::to_string(server.port)).c_str(), stunServer));
    orvnet::socket::NetAddr to{stunServer.addr, stunServer.port};

    StunMessage request;
    StunAtrString noUser{};
    stunBuildReqSimple(&request, noUser, false, false, 7);
    char wire[STUN_MAX_MESSAGE_SIZE];
    const unsigned length = stunEncodeMessage(request, wire, sizeof wire, StunAtrString{}, false);
    ASSERT_GT(length, 0u);

    StunMessage response;
    bool answered = false;
    // Datagrams may be lost: a few tries, each waiting a bounded time for the answer.
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        // Each try resends the same bytes with the same id, so a late answer to an earlier try
        // still passes the id check.
        ASSERT_EQ(socket.writeTo(wire, static_cast<int>(length), to), static_cast<int>(length));
        if (!socket.select(P2PCESocketImp_NSPR::Readable, 2000))
            continue;
        char reply[STUN_MAX_MESSAGE_SIZE];
        orvnet::socket::NetAddr from;
        const int count = socket.readFrom(reply, sizeof reply, from);
        ASSERT_GT(count, 0);
        EXPECT_EQ(from.port, stunServer.port);
        answered = stunParseMessage(reply, static_cast<unsigned>(count), response, false);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(response.msgType, BindResponseMsg);
    EXPECT_EQ(std::memcmp(response.id.octet, request.id.octet, 16), 0);
    ASSERT_TRUE(response.hasMappedAddress);
    EXPECT_EQ(response.mappedAddress.ipv4.addr, 0x7f000001u);
    EXPECT_EQ(response.mappedAddress.ipv4.port, localPort);
}
