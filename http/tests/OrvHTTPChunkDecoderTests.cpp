/*
 * Feeds chunked HTTP bodies to OrvHTTPChunkDecoder and checks its status, the decoded bytes and
 * how much input it took. Most tests go through decode(), which calls one decoder repeatedly and
 * carries the unread input over to the next call. The last test calls the decoder itself, because
 * it has to question the same object after the input has run out.
 */
#include "http/OrvHTTPChunkDecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Status = OrvHTTPChunkDecoder::Status;

struct Outcome {
    Status status;
    std::string body;
    std::size_t consumed;
};

// Feeds the input in pieces of the given size, reading the body through an output of the given size.
Outcome decode(std::string const& input, std::size_t piece = 1 << 20, std::size_t outputSize = 1 << 20) {
    OrvHTTPChunkDecoder decoder;
    Outcome outcome{Status::NeedMore, {}, 0};
    std::string output(outputSize, '\0');
    // A call may take less than it was offered, for instance when the output is full, so the next
    // piece starts at the first byte not yet taken. Without the check for a call that neither
    // takes nor yields anything, a stuck decoder would loop here forever.
    while (outcome.consumed < input.size() && outcome.status == Status::NeedMore) {
        std::size_t const n = std::min(piece, input.size() - outcome.consumed);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        outcome.status = decoder.decode(input.data() + outcome.consumed, n, output.data(), output.size(), consumed,
                                        produced);
        outcome.consumed += consumed;
        outcome.body.append(output.data(), produced);
        if (consumed == 0 && produced == 0)
            break;
    }
    return outcome;
}

// The second size is hexadecimal: 1A is 26, the length of the alphabet, so the body has 5 + 26 =
// 31 bytes. The extension after the semicolon and the trailer line must leave no trace in it.
std::string const wellFormed = "5\r\nhello\r\n1A;ext=v\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: t\r\n\r\n";
std::string const wellFormedBody = "helloabcdefghijklmnopqrstuvwxyz";

TEST(OrvHTTPChunkDecoder, DecodesWholeBodyAndStopsAtItsEnd) {
    // On a kept connection the bytes after the body belong to the next message, so consumed has to
    // stop exactly at the final empty line.
    Outcome const outcome = decode(wellFormed + "GET /next HTTP/1.1\r\n");
    EXPECT_EQ(outcome.status, Status::Done);
    EXPECT_EQ(outcome.body, wellFormedBody);
    EXPECT_EQ(outcome.consumed, wellFormed.size());
}

TEST(OrvHTTPChunkDecoder, AnySplitOfInputOrOutputGivesTheSameBody) {
    for (std::size_t piece = 1; piece <= wellFormed.size(); ++piece)
        for (std::size_t outputSize : {1, 3, 64}) {
            Outcome const outcome = decode(wellFormed, piece, outputSize);
            ASSERT_EQ(outcome.status, Status::Done) << piece << "/" << outputSize;
            ASSERT_EQ(outcome.body, wellFormedBody) << piece << "/" << outputSize;
        }
}

TEST(OrvHTTPChunkDecoder, MalformedFraming) {
    std::string const cases[] = {
        "zz\r\nab\r\n0\r\n\r\n",               // not hex
        "5\r\nhelloEXTRA\r\n0\r\n\r\n",        // data longer than its size
        "100000000\r\n",                        // above 32 bits
        "\r\n",                                 // empty size line
        "0x5\r\nhello\r\n",                     // a prefix is no hex digit
        std::string(5000, '1') + "\r\n",        // size line beyond its limit
        "0\r\n" + std::string(70000, 'T'),      // trailer beyond its limit
    };
    // With pieces of 7 bytes no single call sees an overlong line, so the limits must be counted
    // across calls. 100000000 is 2^32, one more than 32 bits hold.
    for (auto const& input : cases)
        EXPECT_EQ(decode(input, 7).status, Status::Malformed) << input.substr(0, 20);
}

TEST(OrvHTTPChunkDecoder, CutShortBodiesAreNotComplete) {
    struct {
        std::string input;
        bool complete;
    } const cases[] = {
        {"5\r\nhel", false},
        {"5\r\nhello\r\n", false},
        {"5\r\nhello\r\n0", false},
        {"5\r\nhello\r\n0\r\n", true},   // the peer closed instead of sending the empty line
        {"5\r\nhello\r\n0\r\nT: v\r\n", false},
        {"5\r\nhello\r\n0\r\n\r\n", true},
    };
    for (auto const& c : cases) {
        OrvHTTPChunkDecoder decoder;
        char output[16];
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // One call is enough: no case yields more than 5 bytes, and the output holds 16.
        decoder.decode(c.input.data(), c.input.size(), output, sizeof output, consumed, produced);
        EXPECT_EQ(decoder.completeAtEnd(), c.complete) << c.input;
        EXPECT_NE(decoder.status(), Status::Malformed) << c.input;
    }
}

}  // namespace
