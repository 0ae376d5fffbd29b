// Finding the end of a received head, reading request and status lines and header fields, and
// decoding chunked bodies: all outside input.

#include "kalo/HTTP/NyxHTTPChunkDecoder.h"
#include "kalo/HTTP/NyxHTTPHeaderParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Scanner = NyxHTTPHeaderScanner;

// Reads by length and turns a null data pointer into an empty text, so an unset field can be
// compared with "".
std::string text(NyxSharedPtr<NyxString> const& s) {
    auto const bytes = s->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

// Feeds the pieces one after the other; the result after each.
std::vector<Scanner::Result> scan(std::vector<std::string> const& pieces, std::size_t* length = nullptr) {
    Scanner scanner;
    std::string received;
    std::vector<Scanner::Result> results;
    for (auto const& piece : pieces) {
        // The scanner is handed everything received so far on each call, not just the new piece,
        // so a line end split over two reads can still be recognised.
        received += piece;
        results.push_back(scanner.CheckForResponseHeader(received.data(), received.size()));
    }
    if (length)
        *length = scanner.headerLength();
    return results;
}

TEST(NyxHTTPHeaderScannerTest, FindsTheEndOfAHeadAcrossReads) {
    using R = Scanner::Result;
    std::size_t length = 0;
    EXPECT_EQ(scan({"GET /x HTTP/1.1\r\nHost: h\r", "\n\r", "\n"}, &length),
              (std::vector<R>{R::Incomplete, R::Incomplete, R::Complete}));
    EXPECT_EQ(length, 28u);
    // The first line decides how the head ends. With two tokens it is the whole head; with a
    // version after them an empty line must follow. A lone line feed or a lone carriage return
    // also ends a line. Fewer than two tokens is malformed, while no input at all is merely
    // incomplete.
    struct {
        char const* head;
        R result;
    } const cases[] = {
        {"GET /x\r\n", R::Complete},                           // two tokens: HTTP/0.9
        {"HTTP/1.0 404 Not Found\n\n", R::Complete},
        {"GET /x HTTP/1.1\r\r", R::Complete},
        {"GET /x HTTP/1.1\r\nA: b\r\n", R::Incomplete},
        {"GET\r\n", R::Malformed},
        {"\r\n", R::Malformed},
        {"GET  \r\n", R::Malformed},
        {"GET /x  \r\n", R::Malformed},
        {"", R::Incomplete},
    };
    for (auto const& c : cases)
        EXPECT_EQ(scan({c.head}).back(), c.result) << c.head;
}

// The fields after parses have defaults, so a row for a refused head needs only its first two
// values.
struct RequestCase {
    char const* head;
    bool parses;
    NyxHTTPRequest::RequestCommand command = NyxHTTPRequest::GET;
    char const* path = "";
    char const* query = "";
    NyxHTTPMessage::HTTPVersion version = NyxHTTPMessage::HTTP_1_1;
    char const* host = "";
};

TEST(NyxHTTPHeaderParserTest, ReadsRequestLines) {
    // Path and query are split at the question mark and decoded separately. Method and version are
    // read without regard to case. A full url is accepted with HTTP/1.1 only and needs a path; its
    // host keeps the port text. Dot segments come through unresolved. Two different lengths refuse
    // the head, since the end of the body would be ambiguous.
    RequestCase const cases[] = {
        {"GET /a%20b?x=%41 HTTP/1.0\r\n\r\n", true, NyxHTTPRequest::GET, "/a b", "x=A", NyxHTTPMessage::HTTP_1_0},
        {"GET http://h:81/f HTTP/1.1\r\n\r\n", true, NyxHTTPRequest::GET, "/f", "", NyxHTTPMessage::HTTP_1_1, "h:81"},
        {"get /x hTTp/1.0\r\n\r\n", true, NyxHTTPRequest::GET, "/x", "", NyxHTTPMessage::HTTP_1_0},
        {"HEAD /x HTTP/1.1\r\n\r\n", true, NyxHTTPRequest::HEAD, "/x"},
        {"POST /up HTTP/1.1\r\nContent-Length: 3\r\n\r\n", true, NyxHTTPRequest::POST, "/up"},
        {"PUT /x HTTP/1.1\r\n\r\n", true, NyxHTTPRequest::PUT, "/x"},
        {"GET /x\r\n", true, NyxHTTPRequest::GET, "/x", "", NyxHTTPMessage::HTTP_0_9},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", true, NyxHTTPRequest::GET, "/../etc/passwd"},
        {"GET http://h:81/f HTTP/1.0\r\n\r\n", false},
        {"GET http://h HTTP/1.1\r\n\r\n", false},
        {"DELETE /x HTTP/1.1\r\n\r\n", false},
        {"GET\r\n", false},
        {"GET /x HTTP/1.1\r\nno colon here\r\n\r\n", false},
        {"GET /x HTTP/1.1\r\n: empty name\r\n\r\n", false},
        {"POST /x HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 4\r\n\r\n", false},
    };
    for (auto const& c : cases) {
        // Each row starts from a fresh HTTP/1.1 request, so the 1.0 and 0.9 rows prove that the
        // version comes from the line.
        NyxHTTPRequest request(NyxHTTPMessage::HTTP_1_1);
        ASSERT_EQ(NyxHTTPHeaderParser::ParseRequestHeader(c.head, request), c.parses) << c.head;
        if (!c.parses)
            continue;
        EXPECT_EQ(request.GetCommand(), c.command) << c.head;
        EXPECT_EQ(text(request.GetPath()), c.path) << c.head;
        EXPECT_EQ(text(request.GetQuery()), c.query) << c.head;
        EXPECT_EQ(request.GetVersion(), c.version) << c.head;
        NyxSharedPtr<NyxString> host;
        unsigned short port = 0;
        // The port is fetched because the call fills both outputs; the rows compare the host text
        // only.
        request.GetHost(host, port);
        EXPECT_EQ(text(host), c.host) << c.head;
    }
}

TEST(NyxHTTPHeaderParserTest, ReadsStatusLinesAndFields) {
    NyxHTTPResponse response(NyxHTTPMessage::HTTP_1_1);
    // Blanks before a value are dropped, those after it are kept. A repeated Host keeps its first
    // value. A repeated length is accepted here because both say 7; the request rows above refuse
    // 3 against 4.
    ASSERT_TRUE(NyxHTTPHeaderParser::ParseResponseHeader(
        "HTTP/1.0 404 Not Found\r\nX-A:  b \r\nHost: one\r\nhost: two\r\nContent-Length: 7\r\n"
        "Content-Length: 7\r\n\r\n",
        response));
    EXPECT_EQ(response.GetVersion(), NyxHTTPMessage::HTTP_1_0);
    EXPECT_EQ(response.GetResponseCode(), 404);
    EXPECT_EQ(text(response.GetResponseText()), "Not Found");
    EXPECT_EQ(text(response.GetHeaderValue("X-A")), "b ");
    EXPECT_EQ(text(response.GetHeaderValue("HOST")), "one");
    // The same response object is parsed into again. Its text must be the one from the new line,
    // neither the earlier one nor the standard text for 404.
    ASSERT_TRUE(NyxHTTPHeaderParser::ParseResponseHeader("HTTP/1.1 404 Missing\r\n\r\n", response));
    EXPECT_EQ(text(response.GetResponseText()), "Missing");
    // In order: no code, a code that is no number, one of four digits, a negative one, and a good
    // status line followed by a field without a colon.
    for (char const* bad : {"HTTP/1.1\r\n\r\n", "HTTP/1.1 abc OK\r\n\r\n", "HTTP/1.1 2000 OK\r\n\r\n",
                            "HTTP/1.1 -1 OK\r\n\r\n", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n"})
        EXPECT_FALSE(NyxHTTPHeaderParser::ParseResponseHeader(bad, response)) << bad;
}

TEST(NyxHTTPHeaderParserTest, LengthsAreStrict) {
    // A length is decimal digits and nothing else: no sign, blank, prefix or trailing text. The
    // largest signed 64-bit value is accepted, and one more is refused rather than wrapped to a
    // negative length.
    struct {
        char const* text;
        std::optional<long long> length;
    } const cases[] = {
        {"0", 0},           {"42", 42},       {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt}, {"-1", std::nullopt}, {"+5", std::nullopt},
        {"5 ", std::nullopt}, {"5x", std::nullopt}, {"", std::nullopt}, {"0x10", std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(NyxHTTPHeaderParser::ContentLength(c.text), c.length) << c.text;
    // Chunk sizes are hexadecimal in either case: 1aF is 256 + 160 + 15 = 431.
    EXPECT_EQ(NyxHTTPHeaderParser::ChunkSize("1aF"), 0x1af);
    EXPECT_EQ(NyxHTTPHeaderParser::ChunkSize("-1"), std::nullopt);
    // This is 2 to the power 63, one more than a signed 64-bit number can hold.
    EXPECT_EQ(NyxHTTPHeaderParser::ChunkSize("8000000000000000"), std::nullopt);
}

// Decodes the pieces one after the other: the data and how it ended.
std::pair<std::string, NyxHTTPChunkDecoder::Status> decode(std::vector<std::string> const& pieces) {
    // One decoder serves all pieces, as it has to remember where inside a size line, chunk or
    // trailer the last piece stopped.
    NyxHTTPChunkDecoder decoder;
    std::string data;
    auto status = NyxHTTPChunkDecoder::Status::NeedMore;
    for (auto const& piece : pieces) {
        // Required by the call but not compared, so these tests say nothing about how many bytes
        // the decoder reports as used.
        std::size_t consumed = 0;
        status = decoder.decode(piece.data(), piece.size(), consumed,
                                [&](char const* bytes, std::size_t n) { data.append(bytes, n); });
        // Done and Malformed are both final; pieces after them are not fed.
        if (status != NyxHTTPChunkDecoder::Status::NeedMore)
            break;
    }
    return {data, status};
}

TEST(NyxHTTPChunkDecoderTest, DecodesChunksAndDropsTrailers) {
    using S = NyxHTTPChunkDecoder::Status;
    // Data is delivered as it arrives, so a body that turns out malformed or unfinished still
    // yields what came before: abc, or hel. Chunk extensions, trailer fields and bytes after the
    // end never reach the data. The third row cuts the pieces inside a chunk and between a
    // carriage return and its line feed.
    struct {
        std::vector<std::string> pieces;
        std::string data;
        S status;
    } const cases[] = {
        {{"5\r\nhello\r\n0\r\n\r\n"}, "hello", S::Done},
        {{"5;ext=1\r\nhello\r\n0\r\n\r\n"}, "hello", S::Done},
        {{"3\r\nab", "c\r\n", "2\r\nde\r\n0\r", "\n\r\n"}, "abcde", S::Done},
        {{"1\nx\n0\n\n"}, "x", S::Done},
        {{"2\r\nhi\r\n0\r\nExpires: never\r\nX: y\r\n\r\nafter"}, "hi", S::Done},
        {{"5\r\nhel"}, "hel", S::NeedMore},
        {{"zz\r\nhello\r\n"}, "", S::Malformed},
        {{"-5\r\n"}, "", S::Malformed},
        {{"\r\n"}, "", S::Malformed},
        {{"10000000000000000\r\n"}, "", S::Malformed},
        {{"3\r\nabcd\r\n"}, "abc", S::Malformed},
        {{"3\r\nabc\rX"}, "abc", S::Malformed},
    };
    for (auto const& c : cases) {
        auto const [data, status] = decode(c.pieces);
        // Only the first piece is printed on failure, which is enough to find the row.
        EXPECT_EQ(data, c.data) << c.pieces.front();
        EXPECT_EQ(status, c.status) << c.pieces.front();
    }
}

}  // namespace
