// The link's proxy handshakes against scripted replies: what each kind sends, which replies open
// the tunnel (the bytes after them left for SIP) and which refuse it.
#include "prlsdk/st_rsip_protocol/ProxyHandshake.h"

#include <gtest/gtest.h>

namespace {

using Result = resip::ProxyHandshake::Result;

// One scripted handshake. The strings hold raw bytes, so those with a zero byte are built with an
// explicit length; a plain literal would end at the first zero.
struct Case {
    const char* name;
    int32_t kind;
    std::string user;
    std::string first;                 // what the link sends first
    std::vector<std::string> replies;  // the proxy's replies, one per step
    // May be shorter than the replies: a step with no entry expects nothing to be sent.
    std::vector<std::string> answers;  // what the link sends after each reply
    Result result;
    // Compared only when the tunnel opens.
    std::string rest; // left after the handshake
};

class ProxyHandshake : public testing::TestWithParam<Case> {};

TEST_P(ProxyHandshake, Steps)
{
    const Case& c = GetParam();
    rmp::proxy_profile proxy;
    proxy.kind = c.kind;
    proxy.user = c.user;
    proxy.password = "pw";
    // The address is in network order as a little-endian machine holds it: 0x0100007f lies in
    // memory as 7f 00 00 01. The port is in host order: 5060 is 0x13c4, sent as 13 c4.
    resip::ProxyHandshake handshake(proxy, 0x0100007f, 5060); // 127.0.0.1
    // An empty first message is how a profile that cannot be used shows: a user of 256 bytes or an
    // unknown kind.
    EXPECT_EQ(handshake.start(), c.first);
    // The input lives across the steps: a reply cut short stays usable when the next piece is
    // appended, and consume takes off what belongs to the handshake.
    std::string input, reply;
    // Stays so for the cases without replies, where the loop never runs.
    Result result = Result::more;
    for (size_t step = 0; step < c.replies.size(); ++step) {
        input += c.replies[step];
        result = handshake.consume(input, reply);
        EXPECT_EQ(reply, step < c.answers.size() ? c.answers[step] : std::string()) << "step " << step;
    }
    EXPECT_EQ(result, c.result);
    if (result == Result::open) {
        EXPECT_EQ(input, c.rest);
    }
}

const std::string connect5("\x05\x01\x00\x01\x7f\x00\x00\x01\x13\xc4", 10);

// Socks4Granted splits the eight-byte reply in two, with SIP bytes behind the second half.
// Socks5Password ends in a reply that names its address as a host, whose length byte 4 must be
// honoured to consume all 11 bytes.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProxyHandshake,
    testing::Values(
        Case{"Socks4Granted", 1, "u", std::string("\x04\x01\x13\xc4\x7f\x00\x00\x01u\x00", 10),
             {std::string("\x00\x5a\x00\x00", 4), std::string("\x00\x00\x00\x00SIP", 7)}, {"", ""}, Result::open, "SIP"},
        Case{"Socks4Refused", 1, "", std::string("\x04\x01\x13\xc4\x7f\x00\x00\x01\x00", 9),
             {std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8)}, {""}, Result::refused, ""},
        Case{"Socks5Password", 2, "u", std::string("\x05\x02\x00\x02", 4),
             {std::string("\x05\x02", 2), std::string("\x01\x00", 2), std::string("\x05\x00\x00\x03\x04host\x13\xc4", 11)},
             {std::string("\x01\x01u\x02pw", 6), connect5, ""}, Result::open, ""},
        Case{"Socks5NoMethod", 2, "", std::string("\x05\x01\x00", 3), {std::string("\x05\xff", 2)}, {""}, Result::refused,
             ""},
        Case{"Socks5ConnectRefused", 2, "", std::string("\x05\x01\x00", 3),
             {std::string("\x05\x00", 2), std::string("\x05\x05\x00\x01", 4)}, {connect5, ""}, Result::refused, ""},
        Case{"HttpOpen", 3, "ignored", "CONNECT 127.0.0.1:5060 HTTP/1.1\r\nHost: 127.0.0.1:5060\r\n\r\n",
             {"HTTP/1.1 200 Connection established\r\n", "\r\nSIP/2.0"}, {"", ""}, Result::open, "SIP/2.0"},
        Case{"HttpRefused", 3, "", "CONNECT 127.0.0.1:5060 HTTP/1.1\r\nHost: 127.0.0.1:5060\r\n\r\n",
             {"HTTP/1.0 403 Forbidden\r\n\r\n"}, {""}, Result::refused, ""},
        Case{"HttpEndlessHead", 3, "", "CONNECT 127.0.0.1:5060 HTTP/1.1\r\nHost: 127.0.0.1:5060\r\n\r\n",
             {std::string(9000, 'h')}, {""}, Result::refused, ""},
        Case{"UserTooLong", 2, std::string(256, 'u'), "", {}, {}, Result::more, ""},
        Case{"UnknownKind", 7, "", "", {}, {}, Result::more, ""}),
    [](const auto& info) { return info.param.name; });

} // namespace
