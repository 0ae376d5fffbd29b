// The signalling link and the run loop's framing against a scripted peer on loopback: writes
// queued before the link is up, answers split and joined, partial writes to a peer that reads
// late, malformed and huge messages, a peer that closes (right after its answer too), an
// unanswered REGISTER timing out on the manual clock, and the proxy tunnels through danted and
// tinyproxy.
#include "prlsdk/tests/SignallingFixture.h"

#include "orvcl/sys/clock.h"
#include "testing/HttpPeers.h"
#include "testing/socks/DantedServer.h"

#include <regex>


namespace {

using namespace std::chrono_literals;
using signalling_test::ScriptedPeer;
using signalling_test::Signalling;

class Link : public Signalling {
protected:
    // The service's first REGISTER as the peer reads it; empty when none came.
    std::string firstRegister()
    {
        create();
        login(peer.port);
        return peer.accept() ? peer.next() : std::string();
    }

    // The next code while the manual clock goes on a second at a time, for at most 100 s.
    std::optional<signalling_test::Codes::Seen> next_code_as_time_passes(orvcl::sys::scoped_manual_clock& clock)
    {
        std::optional<signalling_test::Codes::Seen> code;
        for (int step = 0; step < 100 && !code; ++step) {
            clock.advance(1s);
            code = codes.next(20ms);
        }
        return code;
    }

    ScriptedPeer peer;
};

TEST_F(Link, WritesBeforeTheLinkIsUpAllLeaveAndSplitOrJoinedAnswersAreFramed)
{
    // Without a proxy no message carries the proxy header, even when a caller put one on.
    const std::string name = "Orv-Proxy-Info", value = "addr=10.0.0.1:1080; type=socks_v5";
    tag_orvane_extension_data header{signalling_test::pod(name), signalling_test::pod(value)};
    st_custom_params custom{{0, nullptr}, {1, &header}};
    create();
    login(peer.port, &custom);
    ASSERT_TRUE(st_protocol_register_keepalive(handle)); // a second write, queued before connect
    ASSERT_TRUE(peer.accept());
    const std::string reg = peer.next();
    ASSERT_NE(reg.find("REGISTER sip:127.0.0.1:"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\r\nExpires: 3600\r\n"), std::string::npos);
    EXPECT_NE(reg.find("\r\nUser-Agent: Orvane Voice,2.0\r\n"), std::string::npos);
    EXPECT_EQ(reg.find("Orv-Proxy-Info"), std::string::npos);
    // Contact: this end of the link, with what a proxy that supports outbound needs.
    EXPECT_TRUE(std::regex_search(reg, std::regex("\r\nContact: <sip:alice@127\\.0\\.0\\.1:" + std::to_string(peer.client_port) +
                                                  ";transport=tcp;ob>;reg-id=1;\\+sip\\.instance=\"<urn:uuid:[0-9a-f-]{36}>\"\r\n")))
        << reg;
    EXPECT_NE(reg.find("\r\nSupported: outbound\r\n"), std::string::npos);
    EXPECT_EQ(peer.next(), "ZARAVORUD sip:alice@127.0.0.1:" + std::to_string(peer.port) +
                               ";transport=tcp SIP/2.0\r\nContent-Length: 0\r\n\r\n");

    // The challenge in three pieces.
    const std::string challenge = ScriptedPeer::answer(
        reg, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"parlane.test\", nonce=\"abc\", algorithm=MD5\r\n");
    for (size_t at = 0; at < challenge.size(); at += challenge.size() / 3 + 1)
        peer.send(challenge.substr(at, challenge.size() / 3 + 1));
    auto code = codes.next();
    ASSERT_TRUE(code);
    ASSERT_EQ(code->code, ST_PROTOCOL_AUTH_REQUIRED);
    EXPECT_EQ(code->text, "\"abc\"");

    ASSERT_TRUE(st_protocol_register_auth_response(handle, nullptr));
    const std::string authorized = peer.next();
    EXPECT_NE(authorized.find("\r\nAuthorization: Digest username=\"alice\""), std::string::npos) << authorized;
    EXPECT_NE(authorized.find("CSeq: 2 REGISTER"), std::string::npos);
    // A provisional and the final answer in one write, with a keep-alive between them.
    peer.send(ScriptedPeer::answer(authorized, "100 Trying") + "\r\n\r\n" +
              ScriptedPeer::answer(authorized, "200 OK", "Orv-Token: t0ken-value\r\n"));
    code = codes.next();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, ST_PROTOCOL_REGISTER_OK);
    EXPECT_EQ(code->headers, "Orv-Token=t0ken-value;");

    // Two refreshes send one INFO Call-ID with CSeq numbers one apart; a 481 to it is a link failure.
    ASSERT_TRUE(st_protocol_register_refresh(handle));
    ASSERT_TRUE(st_protocol_register_refresh(handle));
    const std::string first = peer.next(), second = peer.next();
    ASSERT_EQ(first.rfind("INFO ", 0), 0u) << first;
    auto callId = [](const std::string& m) { return m.substr(m.find("Call-ID:"), m.find("\r\n", m.find("Call-ID:")) - m.find("Call-ID:")); };
    EXPECT_EQ(callId(first), callId(second));
    EXPECT_NE(second.find("CSeq: 2 INFO"), std::string::npos) << second;
    peer.send(ScriptedPeer::answer(second, "481 Call Does Not Exist"));
    code = codes.next();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, ST_PROTOCOL_CONNECTION_FAIL);
}

// Two large messages meet a peer that reads late: the socket takes a part of the first, the
// rest and the second follow in order when it can, and the peer gets both whole.
TEST_F(Link, PartialWritesAreCompletedInOrderWhenThePeerReads)
{
    peer.shrinkReceiveBuffer();
    const std::string big(3 << 20, 'x');
    const std::string name = "Orv-Big";
    tag_orvane_extension_data header{signalling_test::pod(name), signalling_test::pod(big)};
    st_auth_response custom{{0, nullptr}, {1, &header}};
    create();
    login(peer.port);
    ASSERT_TRUE(peer.accept());
    const std::string reg = peer.next();
    peer.send(ScriptedPeer::answer(reg, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"));
    ASSERT_TRUE(codes.next());
    ASSERT_TRUE(st_protocol_register_auth_response(handle, &custom));
    ASSERT_TRUE(st_protocol_register_auth_response(handle, &custom));
    for (const char* cseq : {"CSeq: 2 REGISTER", "CSeq: 3 REGISTER"}) {
        const std::string message = peer.next();
        EXPECT_NE(message.find(cseq), std::string::npos);
        EXPECT_NE(message.find("\r\nOrv-Big: " + big + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(codes.count(), 1u);
}

// After a minute's worth of stack passes the run loop's traffic report replaces call statistic 701.
TEST_F(Link, TrafficReportBecomesCallStatistic701)
{
    ASSERT_FALSE(firstRegister().empty());
    for (int i = 0; i < 240; ++i)
        ASSERT_TRUE(st_protocol_register_refresh(handle));
    for (int i = 0; i < 240; ++i)
        ASSERT_FALSE(peer.next().empty());
    // A waiting verb returns once everything queued before it has run. The last pass queues the
    // report after its message left, so possibly after the first wait was queued: wait twice.
    st_protocol_destroy_register(handle);
    st_protocol_destroy_register(handle);
    std::string report;
    callstat_getstats_by_name(callstat, 701, report);
    EXPECT_EQ(report.rfind("TU summary: 0 TRANSPORT 0 TRANSACTION 0 CLIENTTX 0 SERVERTX 0 TIMERS 0", 0), 0u) << report;
    EXPECT_NE(report.find("Transaction summary: reqi 0 reqo 241 rspi 0 rspo 0"), std::string::npos) << report;
    EXPECT_NE(report.find("REGo 1/S0/F0"), std::string::npos) << report;
}

// Output beyond the link's buffer limit fails the link instead of growing without bound.
TEST_F(Link, OutputBeyondTheLimitFailsTheLink)
{
    const std::string big(5 << 20, 'x');
    const std::string name = "Orv-Big";
    tag_orvane_extension_data header{signalling_test::pod(name), signalling_test::pod(big)};
    st_custom_params custom{{0, nullptr}, {1, &header}};
    create();
    login(peer.port, &custom);
    auto code = codes.next();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, ST_PROTOCOL_CONNECTION_FAIL);
}

struct BadInput {
    const char* name;
    std::string bytes;
    int code;
};

class LinkBadInput : public Link, public testing::WithParamInterface<BadInput> {};

// Whatever the peer sends, the service neither crashes nor grows without bound.
TEST_P(LinkBadInput, IsReportedOrDropped)
{
    const std::string reg = firstRegister();
    ASSERT_FALSE(reg.empty());
    std::string bytes = GetParam().bytes;
    if (bytes.empty()) {
        peer.close();
    } else {
        peer.send(bytes);
        // A good answer after it still arrives unless the stream is broken.
        peer.send(ScriptedPeer::answer(reg, "200 OK"));
    }
    auto code = codes.next();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Peer, LinkBadInput,
    testing::Values(BadInput{"Closes", "", ST_PROTOCOL_CONNECTION_FAIL},
                    BadInput{"MalformedAnswer", "SIP/2.0 2x0 OK\r\nCSeq: x\r\nContent-Length: 0\r\n\r\n",
                             ST_PROTOCOL_REGISTER_OK},
                    BadInput{"HugeHeaderBlock", "SIP/2.0 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n",
                             ST_PROTOCOL_CONNECTION_FAIL},
                    BadInput{"HeadWithoutLength", std::string("\0\x01\x02\r\n\r\n", 7), ST_PROTOCOL_CONNECTION_FAIL}),
    [](const auto& info) { return info.param.name; });

class LinkClosedAfterAnswer : public Link, public testing::WithParamInterface<bool> {};

// A peer that answers and closes at once, with an end of stream or a reset: the answer is
// handled before the close is reported, however far the service thread lags behind the link's
// reads (a run of provisionals keeps it busy while the link already meets the close).
TEST_P(LinkClosedAfterAnswer, AnswerReadBeforeTheCloseIsHandledFirst)
{
    const std::string reg = firstRegister();
    ASSERT_FALSE(reg.empty());
    std::string answers;
    for (int i = 0; i < 200; ++i)
        answers += ScriptedPeer::answer(reg, "100 Trying");
    peer.send(answers + ScriptedPeer::answer(reg, "403 Forbidden"));
    if (GetParam())
        peer.reset();
    else
        peer.close();
    auto refusal = codes.next();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, ST_PROTOCOL_REGISTER_FAIL);
    EXPECT_EQ(refusal->reason, ST_REGISTER_FAIL_FORBIDDEN);
    auto failure = codes.next();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, ST_PROTOCOL_CONNECTION_FAIL);
    EXPECT_EQ(failure->reason, 0);
}

INSTANTIATE_TEST_SUITE_P(Peer, LinkClosedAfterAnswer, testing::Bool(),
                         [](const auto& info) { return info.param ? "Reset" : "EndOfStream"; });

// An unanswered REGISTER ends in the transaction's 408 once its time-out has passed on the
// manual clock.
TEST_F(Link, UnansweredRegisterTimesOut)
{
    orvcl::sys::scoped_manual_clock clock;
    ASSERT_FALSE(firstRegister().empty());
    const std::optional<signalling_test::Codes::Seen> code = next_code_as_time_passes(clock);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, ST_PROTOCOL_REGISTER_FAIL);
    EXPECT_EQ(code->reason, ST_REGISTER_FAIL_TIMEOUT);
}

// A REGISTER made before the link is up waits for it, but not longer than its transaction would:
// through a proxy that never opens the tunnel, it ends in 408 on the manual clock as well.
TEST_F(Link, RegisterWaitingForALinkThatNeverComesUpTimesOut)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedPeer silent; // takes the connection and never answers the tunnel request
    const std::string proxy_host = "127.0.0.1";
    info.proxy_kind = 2;
    info.proxy_host = signalling_test::pod(proxy_host);
    info.proxy_port = static_cast<uint16_t>(silent.port);
    create();
    login(peer.port);
    ASSERT_TRUE(silent.accept());
    const std::optional<signalling_test::Codes::Seen> code = next_code_as_time_passes(clock);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, ST_PROTOCOL_REGISTER_FAIL);
    EXPECT_EQ(code->reason, ST_REGISTER_FAIL_TIMEOUT);
}

enum class ProxyServer { danted, danted_password, tinyproxy, tinyproxy_elsewhere };

struct ProxyCase {
    const char* name;
    int32_t kind;
    ProxyServer server;
    std::string user;
    std::string password;
    const char* type; // of the Orv-Proxy-Info header; null when the tunnel must fail
};

class LinkProxy : public Link, public testing::WithParamInterface<ProxyCase> {};

TEST_P(LinkProxy, TunnelsToTheServerOrFails)
{
    const ProxyCase& c = GetParam();
    std::unique_ptr<socks_test::DantedServer> danted;
    peer_test::TinyProxy tinyproxy;
    peer_test::TempDir dir;
    int proxy_port = 0;
    if (c.server == ProxyServer::danted || c.server == ProxyServer::danted_password) {
        if (!socks_test::DantedServer::installed())
            GTEST_SKIP() << "danted (Debian package dante-server) is not installed";
        danted = std::make_unique<socks_test::DantedServer>(c.server == ProxyServer::danted
                                                                ? socks_test::DantedServer::Authentication::None
                                                                : socks_test::DantedServer::Authentication::Password,
                                                            PARLANE_SOCKS_TEST_USERS);
        ASSERT_TRUE(danted->running());
        proxy_port = std::stoi(danted->address().substr(danted->address().find(':') + 1));
    } else {
        if (peer_test::findProgram("tinyproxy").empty())
            GTEST_SKIP() << "tinyproxy is not installed";
        ASSERT_TRUE(tinyproxy.start(dir, {c.server == ProxyServer::tinyproxy ? peer.port : 1}));
        proxy_port = tinyproxy.port;
    }
    const std::string proxy_host = "127.0.0.1";
    info.proxy_kind = c.kind;
    info.proxy_host = signalling_test::pod(proxy_host);
    info.proxy_port = static_cast<uint16_t>(proxy_port);
    info.proxy_user = signalling_test::pod(c.user);
    info.proxy_password = signalling_test::pod(c.password);
    if (!c.password.empty())
        secrets.push_back(c.password);
    create();
    login(peer.port);
    if (c.type == nullptr) {
        auto code = codes.next();
        ASSERT_TRUE(code);
        EXPECT_EQ(code->code, ST_PROTOCOL_CONNECTION_FAIL);
        return;
    }
    ASSERT_TRUE(peer.accept());
    const std::string reg = peer.next();
    EXPECT_NE(reg.find("\r\nOrv-Proxy-Info: addr=127.0.0.1:" + std::to_string(proxy_port) + "; type=" + c.type + "\r\n"),
              std::string::npos)
        << reg;
    peer.send(ScriptedPeer::answer(reg, "200 OK"));
    auto code = codes.next();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, ST_PROTOCOL_REGISTER_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, LinkProxy,
    testing::Values(ProxyCase{"Socks5", 2, ProxyServer::danted, "", "", "socks_v5"},
                    ProxyCase{"Socks5Password", 2, ProxyServer::danted_password, socks_test::s_testUser,
                              socks_test::s_testPassword, "socks_v5"},
                    ProxyCase{"Socks5WrongPassword", 2, ProxyServer::danted_password, socks_test::s_testUser,
                              "not-the-password", nullptr},
                    ProxyCase{"Socks5UserTooLong", 2, ProxyServer::danted, std::string(257, 'u'), "", nullptr},
                    ProxyCase{"Socks4", 1, ProxyServer::danted, "", "", "socks_v4"},
                    ProxyCase{"HttpConnect", 3, ProxyServer::tinyproxy, "ignored", "ignored-too", "https"},
                    ProxyCase{"HttpConnectRefused", 3, ProxyServer::tinyproxy_elsewhere, "", "", nullptr}),
    [](const auto& info) { return info.param.name; });

} // namespace
