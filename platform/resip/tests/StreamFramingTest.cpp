/*
 * Checks how a TCP byte stream is cut into SIP messages, whatever the sizes of the pieces it
 * arrives in. A table of chunk lists runs through one helper, which writes them into a
 * connection's buffer and turns the resulting queue into a short string. That string tells three
 * outcomes apart: a parsed message, a framed one that did not parse, and a stream that cannot go
 * on. A separate test looks at the bytes left waiting for the rest of a message.
 */
#include "platform/resip/BaseException.h"
#include "platform/resip/ConnectionBase.h"
#include "platform/resip/tests/Repeated.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using resip::ConnectionBase;
using resip::Fifo;
using resip::TransactionMessage;

// Has no empty line at its end, so each case can add its own length header before closing the
// header block.
const std::string options = "OPTIONS sip:a@h SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bKx\r\n"
                            "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n";
// Uses "l", the compact form of Content-Length, while the message below uses the long form; both
// must be understood.
const std::string withBody = options + "Content-Type: text/plain\r\nl: 5\r\n\r\nhello";
const std::string empty = options + "Content-Length: 0\r\n\r\n";

// Feeds the chunks through the write buffer as the signalling link does; gives the bodies of
// the messages framed ("!" for one that did not parse), or "fail" when the stream failed.
std::string frame(const std::vector<std::string>& chunks, size_t* pending = nullptr)
{
    ConnectionBase connection(resip::Tuple("127.0.0.1", 5061, resip::TCP));
    Fifo<TransactionMessage> fifo;
    std::string framed;
    try {
        for (const std::string& chunk : chunks) {
            size_t at = 0;
            while (at < chunk.size()) {
                char* buffer = connection.getWriteBuffer();
                // A chunk may be larger than the free space, so it is copied in portions, and the
                // buffer is asked for anew each time because handing over bytes can change it.
                size_t n = std::min(connection.getFreeBufferSize(), chunk.size() - at);
                std::memcpy(buffer, chunk.data() + at, n);
                connection.preparseNewBytes(n, fifo);
                at += n;
            }
        }
    } catch (const resip::BaseException& e) {
        EXPECT_EQ(e.name(), "ConnectionException");
        // Messages framed before the failure are dropped from the result, and pending is left as
        // the caller set it.
        return "fail";
    }
    while (auto message = fifo.getNext()) {
        auto* sip = dynamic_cast<resip::SipMessage*>(message.get());
        framed += sip ? "[" + sip->body() + "]" : "!";
    }
    if (pending) {
        *pending = connection.pendingBytes();
    }
    return framed;
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct Case {
    const char* name;
    std::vector<std::string> chunks;
    const char* framed;
};

class StreamFraming : public testing::TestWithParam<Case> {};

TEST_P(StreamFraming, FramesMessages)
{
    EXPECT_EQ(frame(GetParam().chunks), GetParam().framed);
}

// Puts a chunk boundary at every possible place, including inside line ends and between headers
// and body.
std::vector<std::string> bytewise(const std::string& text)
{
    std::vector<std::string> chunks;
    for (char c : text) {
        chunks.emplace_back(1, c);
    }
    return chunks;
}

// A message that does not parse but has a usable length costs only itself: the next one is still
// found, giving "![]". Without a usable length the end of the message is unknown, so the stream
// fails. The oversized cases fail on the announced length or on the unfinished header block,
// without the rest having to arrive.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamFraming,
    testing::Values(Case{"whole", {withBody}, "[hello]"},
                    Case{"joined", {withBody + empty + withBody}, "[hello][][hello]"},
                    Case{"bytewise", bytewise(withBody + empty), "[hello][]"},
                    Case{"split_in_body", {withBody.substr(0, withBody.size() - 2), withBody.substr(withBody.size() - 2)}, "[hello]"},
                    Case{"split_in_end_of_headers", {empty.substr(0, empty.size() - 3), empty.substr(empty.size() - 3)}, "[]"},
                    Case{"keepalives", {"\r\n\r\n\r\n" + empty + "\r\n\r\n", "\r\n" + withBody}, "[][hello]"},
                    Case{"keepalive_cut_in_two", {"\r", "\n" + empty}, "[]"},
                    Case{"malformed_is_framed", {"INVITE nothing\r\nl: 0\r\n\r\n" + empty}, "![]"},
                    Case{"no_content_length", {options + "\r\n"}, "fail"},
                    Case{"bad_content_length", {options + "Content-Length: -1\r\n\r\n"}, "fail"},
                    Case{"body_over_limit", {options + "Content-Length: 65537\r\n\r\n"}, "fail"},
                    Case{"huge_content_length", {options + "Content-Length: 99999999999999999999999\r\n\r\n"}, "fail"},
                    Case{"header_block_over_limit", {options + "X: " + std::string(70000, 'x')}, "fail"},
                    // refused before oSIP, whose reading of them grows with the square of their number
                    Case{"parameters_over_the_bound",
                         {options + "Contact: <sip:a@h>" + resip_test::times(";p", 30000) + "\r\nl: 0\r\n\r\n" + empty},
                         "![]"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(StreamFramingPending, KeepsAPartialTailOnly)
{
    size_t pending = 0;
    // The 20 bytes are "OPTIONS sip:a@h SIP/", the start of a second message. They stay in the
    // connection, and the complete message before them no longer counts.
    EXPECT_EQ(frame({empty + withBody.substr(0, 20)}, &pending), "[]");
    EXPECT_EQ(pending, 20u);
    EXPECT_EQ(frame({empty}, &pending), "[]");
    EXPECT_EQ(pending, 0u);
}

} // namespace
