/*
 * Checks the text side of HTTP/1.x: buffering the bytes of a head, parsing it into a request or
 * response, writing one back and working out how the body is framed. Received bytes go into an
 * OrvHTTPLineBuffer, which tells when the head is complete; the parser then takes the head's lines
 * from its front and leaves the body's bytes there. Requests and responses differ on repeated
 * fields: a request keeps the last value, a response joins them. Text that two readers could
 * understand differently is refused with one error for requests and another for responses.
 */
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPProto.h"
#include "http/OrvHTTPResponseCode.h"
#include "http/tests/HttpTestSupport.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

using namespace http_test;

namespace {

// The buffer may take fewer bytes than offered when it is near its bound, so the count is checked.
// A failed ASSERT leaves just this function; the calling test goes on with what was buffered.
void fill(OrvHTTPLineBuffer& lines, std::string const& head) {
    ASSERT_EQ(lines.append(head.data(), static_cast<std::uint32_t>(head.size())), head.size());
}

// The function passed in decides the message type and the parser. The head must be complete, as
// parsing starts without asking headersComplete(). The line buffer ends with this call, so
// whatever a test reads from the message later must not point into it. The message is returned
// after an error too, so check the error first.
template <class Message>
NyxSharedPtr<Message> parsed(std::string const& head, NyxError& error,
                             void (*parse)(NyxSharedPtr<Message>, OrvHTTPLineBuffer&, NyxError&)) {
    OrvHTTPLineBuffer lines;
    fill(lines, head);
    NyxSharedPtr<Message> message(new Message());
    parse(message, lines, error);
    return message;
}

NyxSharedPtr<OrvHTTPRequest> parsedRequest(std::string const& head, NyxError& error) {
    return parsed(head, error, &OrvHTTPProto::parseRequest);
}

NyxSharedPtr<OrvHTTPResponse> parsedResponse(std::string const& head, NyxError& error) {
    return parsed(head, error, &OrvHTTPProto::parseResponse);
}

TEST(OrvHTTPProtoRequest, RequestLine) {
    NyxError error;
    auto request = parsedRequest("GET /a/b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", error);
    ASSERT_EQ(error, NyxError());
    EXPECT_STREQ(request->method(), "GET");
    EXPECT_STREQ(request->path(), "/a/b");
    EXPECT_STREQ(request->queryString(), "x=1");
    EXPECT_STREQ(request->httpVersion(), "1.1");
    // The request line carries no scheme; the parser supplies "http".
    EXPECT_EQ(text(request->URL()->scheme()), "http");

    request = parsedRequest("POST /a? HTTP/1.0\r\n\r\n", error);
    ASSERT_EQ(error, NyxError());
    EXPECT_STREQ(request->path(), "/a");
    // In a request line a "?" with nothing behind it leaves no query string, while
    // OrvHTTPURL::parse() keeps an empty one. This head also shows that HTTP/1.0 is accepted
    // without a Host field.
    EXPECT_EQ(request->queryString(), nullptr);
    EXPECT_STREQ(request->httpVersion(), "1.0");
}

TEST(OrvHTTPProtoRequest, MalformedHeads) {
    using namespace std::string_literals;
    // The strings are std::string literals because one of them contains a zero byte, at which a
    // plain character pointer would end. The rows before the first remark lack a part: the
    // version, the slash in it, the whole request line, a colon, or the empty line that closes the
    // head.
    std::string const heads[] = {
        "GET /\r\n\r\n"s, "GET /x\r\n\r\n"s, "GET /x HTTP1.1\r\n\r\n"s, "\r\n\r\n"s,
        "GET / HTTP/1.1\r\nNoColon\r\n\r\n"s, "GET / HTTP/1.1\r\nA: b\0c\r\n\r\n"s,
        "GET / HTTP/1.1\r\nA: b\r\n"s,
        // No host, two hosts, two lengths that disagree, a length beside a transfer coding.
        "GET / HTTP/1.1\r\n\r\n"s, "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n"s,
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n"s,
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5, 6\r\n\r\n"s,
        "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"s,
        // White space before a colon or opening a line (an obsolete folded line), a bare CR.
        "GET / HTTP/1.1\r\nHost : h\r\n\r\n"s, "GET / HTTP/1.1\r\nHost: h\r\nA: b\r\n  folded\r\n\r\n"s,
        "GET / HTTP/1.1\r\n Host: h\r\n\r\n"s, "GET / HTTP/1.1\r\nHost: h\rA: b\r\n\r\n"s,
        // Request lines: two spaces, a version that is no HTTP version, a method that is no token.
        "GET  / HTTP/1.1\r\nHost: h\r\n\r\n"s, "GET / HTTP/1.1 \r\nHost: h\r\n\r\n"s,
        "GET / HTTPS/1.1\r\nHost: h\r\n\r\n"s, "GET / HTTP/11\r\nHost: h\r\n\r\n"s,
        "G(T / HTTP/1.1\r\nHost: h\r\n\r\n"s,
    };
    for (auto const& head : heads) {
        NyxError error;
        parsedRequest(head, error);
        // Whatever is wrong with the head, the caller gets the same error.
        EXPECT_EQ(error, NyxError(OrvHTTPErrors::MalformedRequest)) << head;
    }
}

TEST(OrvHTTPProtoRequest, HeaderLines) {
    NyxError error;
    auto const request = parsedRequest(
        "GET / HTTP/1.1\r\nX-Name:  spaced value \t\r\nhost: example.org:8080\r\nX-NAME: later\r\n\r\nbody", error);
    ASSERT_EQ(error, NyxError());
    // The two spellings name one field, and in a request the later line replaces the earlier. The
    // same lines in a response would be joined (see RepeatedFieldsAreJoined).
    EXPECT_EQ(text(request->header(str("x-name"))), "later");
    // Keys are listed by byte value, so the small "h" comes after the capital "X". The kept
    // spelling is the one received first, "X-Name".
    EXPECT_EQ(text(*request->getHeaderKeys().rbegin()), "host");
    EXPECT_EQ(text(*request->getHeaderKeys().begin()), "X-Name");
    // The request's host is the whole value of the Host field, port included.
    EXPECT_EQ(text(request->host()), "example.org:8080");
}

TEST(OrvHTTPProtoRequest, BodyStaysBehindTheHead) {
    OrvHTTPLineBuffer lines;
    fill(lines, "GET / HTTP/1.1\r\nHost: h\r\nA: 1\r\n\r\nbody bytes");
    NyxError error;
    OrvHTTPProto::parseRequest(NyxSharedPtr<OrvHTTPRequest>(new OrvHTTPRequest()), lines, error);
    ASSERT_EQ(error, NyxError());
    // Parsing takes the lines up to and including the empty one and nothing more. What remains at
    // the front of the buffer is the start of the body, which the next reader needs.
    EXPECT_EQ(std::string(lines.data(), lines.length()), "body bytes");
}

TEST(OrvHTTPProtoResponse, StatusLines) {
    // The version is stored without "HTTP/". Spaces around the reason are dropped and those inside
    // it are kept, so "  Moved  there " becomes "Moved  there". A missing reason is an empty
    // string, not null.
    struct {
        char const* line;
        unsigned int code;
        char const* reason;
        char const* version;
    } const cases[] = {
        {"HTTP/1.1 404 Not Found", 404, "Not Found", "1.1"},
        {"HTTP/1.0 200", 200, "", "1.0"},
        {"HTTP/1.1  302   Moved  there ", 302, "Moved  there", "1.1"},
    };
    for (auto const& c : cases) {
        NyxError error;
        auto const response = parsedResponse(std::string(c.line) + "\r\n\r\n", error);
        ASSERT_EQ(error, NyxError()) << c.line;
        EXPECT_EQ(response->code(), c.code) << c.line;
        EXPECT_STREQ(response->codeString(), c.reason) << c.line;
        EXPECT_STREQ(response->httpVersion(), c.version) << c.line;
    }
    // The code must be exactly three digits, so "2000", "20" and "-200" all fail. The version
    // needs the "HTTP/" prefix with digits on both sides of the dot, and nothing may stand before
    // it, not even a space.
    for (char const* bad : {"HTTP 200 OK", "HTTP/1.1", "HTTP/1.1 OK", "HTTP/1.1 -200 x", "HTTP/1.1 2000 x", "",
                            "ICY 200 OK", "HTTP/1.x 200 OK", " HTTP/1.1 200 OK", "HTTP/1.1 20 OK"}) {
        NyxError error;
        parsedResponse(std::string(bad) + "\r\n\r\n", error);
        EXPECT_EQ(error, NyxError(OrvHTTPErrors::MalformedResponse)) << bad;
    }
}

// A reason phrase that is not ASCII is kept in its ASCII form, whatever byte the peer sent, as is
// one that is given directly.
TEST(OrvHTTPProtoResponse, ReasonPhrasesOfAnyByteBecomeAscii) {
    // The counter is an int: an unsigned char would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        std::string const reason = "A" + std::string(1, static_cast<char>(byte)) + "Z";
        NyxError error;
        auto const response = parsedResponse("HTTP/1.1 200 " + reason + "\n\n", error);
        ASSERT_EQ(error, NyxError()) << byte;
        // A stray byte becomes one substitute character, 0x1A. Many of these bytes announce a
        // longer UTF-8 sequence, yet the "Z" after them must survive. The escape in the literal
        // ends before "Z", since that is no hex digit.
        EXPECT_STREQ(response->codeString(), "A\x1AZ") << byte;
        response->setCodeString(reason.c_str());
        EXPECT_STREQ(response->codeString(), "A\x1AZ") << byte;
    }
    OrvHTTPResponse response;
    // Valid UTF-8 is replaced by character, not by byte: the two bytes C3 A9 give one substitute,
    // and so do the three bytes E2 82 AC.
    response.setCodeString("caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_STREQ(response.codeString(), "caf\x1A \x1A");
}

TEST(OrvHTTPProtoResponse, RepeatedFieldsAreJoined) {
    NyxError error;
    auto const response =
        parsedResponse("HTTP/1.1 200 OK\r\nVia: a\r\nvia: b\r\nServer: s\r\n\r\n", error);
    ASSERT_EQ(error, NyxError());
    // The values are joined with a comma and a space in the order received, although the names
    // differ in case.
    EXPECT_EQ(text(response->header(str("Via"))), "a, b");
    EXPECT_EQ(text(response->header(str("server"))), "s");
    parsedResponse("HTTP/1.1 200 OK\r\nbroken line\r\n\r\n", error);
    EXPECT_EQ(error, NyxError(OrvHTTPErrors::MalformedResponse));
}

TEST(OrvHTTPProtoResponse, FieldsThatCouldBeReadTwoWaysAreMalformed) {
    // Each entry has two possible readings: a length of 5 or 7, a name with or without its
    // trailing space, a folded line as a continuation or as a new field, a lone CR as a line end
    // or as part of the value.
    for (char const* fields : {"Content-Length: 5\r\nContent-Length: 7", "Content-Length: 5, 7",
                               "Content-Length : 5", "X-A: 1\r\n folded", "\tX-A: 1", "X-A: 1\rX-B: 2"}) {
        NyxError error;
        parsedResponse(std::string("HTTP/1.1 200 OK\r\n") + fields + "\r\n\r\n", error);
        EXPECT_EQ(error, NyxError(OrvHTTPErrors::MalformedResponse)) << fields;
    }
    NyxError error;
    // Repeated lengths that agree leave no doubt, so the head is accepted and the body length is
    // 5.
    auto const same = parsedResponse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", error);
    ASSERT_EQ(error, NyxError());
    EXPECT_EQ(OrvHTTPProto::bodyFraming(same->headers(), OrvHTTPErrors::MalformedResponse, error).length, 5);
}

// Heads that fill the 64 KiB bound in the shapes that cost the fields' map most, requests and
// answers alike: each line a new field, the names in descending order and in both letter cases
// (which order otherwise once folded); and one name on every line, which a request keeps the last
// value of and an answer joins.
TEST(OrvHTTPProto, HeadsAtTheBoundKeepEveryField) {
    struct {
        char const* shape;
        bool answer;
        bool oneName;
    } const cases[] = {
        {"request of new names", false, false},
        {"answer of new names", true, false},
        {"request of one name", false, true},
        {"answer of one name", true, true},
    };
    for (auto const& c : cases) {
        // A request for HTTP/1.1 is refused without a Host field, so the request cases begin with
        // one. It has to be counted among the expected fields below.
        std::string const start = c.answer ? "HTTP/1.1 200 OK\r\n" : "GET / HTTP/1.1\r\nHost: h\r\n";
        std::string head = start;
        std::vector<std::string> fields;  // the lines without their line ends
        std::string joined;
        // Counts from 5899 down to 0. Five padded digits make the order of the names the same as
        // that of the numbers, and odd numbers get "F", even ones "f": "F05899", "f05898" and so
        // on.
        for (int i = 5900; i-- > 0;) {
            char line[32];
            if (c.oneName)
                std::snprintf(line, sizeof line, "a: %d", i);
            else
                std::snprintf(line, sizeof line, "%c%05d: v", i % 2 ? 'F' : 'f', i);
            fields.push_back(line);
            // Builds the value expected from a response with one repeated name: "5899, 5898, ...,
            // 0", in the order sent.
            joined += (joined.empty() ? "" : ", ") + std::to_string(i);
            head += fields.back() + "\r\n";
        }
        head += "\r\n";
        // Guards the test's own input. With new names each line is 11 bytes, so 5900 lines are
        // 64900; with 25 bytes of request start and the closing line end that makes 64927, just
        // under 65536.
        ASSERT_LE(head.size(), OrvHTTPLineBuffer::maxSize) << c.shape;
        NyxError error;
        // One of the two pointers stays null, depending on the case; read the headers through the
        // reference below.
        NyxSharedPtr<OrvHTTPResponse> const answer = c.answer ? parsedResponse(head, error) : NyxSharedPtr<OrvHTTPResponse>();
        NyxSharedPtr<OrvHTTPRequest> const request = c.answer ? NyxSharedPtr<OrvHTTPRequest>() : parsedRequest(head, error);
        OrvHTTPHeaderMap const& headers = c.answer ? answer->headers() : request->headers();
        ASSERT_EQ(error, NyxError()) << c.shape;
        if (c.oneName) {
            std::string_view value;
            ASSERT_TRUE(headers.bytes("A", value)) << c.shape;
            // The lines count down, so the last one received is "a: 0" and a request keeps "0".
            // The field is looked up as "A" although it was sent as "a".
            EXPECT_EQ(value, c.answer ? joined : "0") << c.shape;
            continue;
        }
        if (!c.answer)
            fields.push_back("Host: h");
        // Sorting by byte value puts the "F" names first, then "Host", then the "f" names. The map
        // must write its lines in this order, although it finds names without regard to case.
        std::sort(fields.begin(), fields.end());
        std::vector<std::string> written;
        // Name and value arrive as views, so they are copied into strings before being kept.
        headers.forEachLine([&](std::string_view name, std::string_view value) {
            written.push_back(std::string(name) + ": " + std::string(value));
        });
        EXPECT_EQ(written, fields) << c.shape;
        EXPECT_EQ(headers.keys().size(), fields.size()) << c.shape;
        // "f05899" was sent with a capital "F" and must still be found. "f05900" is one past the
        // highest number sent.
        EXPECT_TRUE(headers.has("f00000") && headers.has("f05899") && !headers.has("f05900")) << c.shape;
    }
}

TEST(OrvHTTPLineBuffer, HeadsCompleteAtTheFirstEmptyLine) {
    OrvHTTPLineBuffer lines;
    EXPECT_FALSE(lines.headersComplete());
    // Feeding one byte at a time and asking after each shows that the answer does not depend on
    // how the bytes are split. Just the final line feed completes the head.
    for (char const c : std::string("HTTP/1.1 200 OK\r\nA: b\r\n\r")) {
        fill(lines, std::string(1, c));
        EXPECT_FALSE(lines.headersComplete());
    }
    fill(lines, "\n");
    EXPECT_TRUE(lines.headersComplete());

    // A line counts as empty when nothing, or a single CR, stands before its line feed; a space, a
    // tab or a second CR makes it a line with content. Empty lines ahead of the first line don't
    // end a head: they are skipped and removed from the buffer. "\r\n\r\n" therefore leaves
    // nothing buffered, and the last case leaves the text from "GET" on.
    struct {
        char const* bytes;
        bool complete;
        // Null skips the check.
        char const* left;  // what stays buffered
    } const cases[] = {
        {"GET / HTTP/1.1\nA: b\n\n", true, nullptr},
        {"GET / HTTP/1.1\r\nA: b\n\r\n", true, nullptr},
        {"GET / HTTP/1.1\r\nA: b\r\n \r\n", false, nullptr},
        {"GET / HTTP/1.1\r\nA: b\r\n\t\n", false, nullptr},
        {"GET / HTTP/1.1\r\nA: b\r\r\n", false, nullptr},
        {"\r\n\r\n", false, ""},
        {"\r\n\nGET / HTTP/1.1\r\n\r\n", true, "GET / HTTP/1.1\r\n\r\n"},
    };
    for (auto const& c : cases) {
        OrvHTTPLineBuffer buffer;
        fill(buffer, c.bytes);
        EXPECT_EQ(buffer.headersComplete(), c.complete) << c.bytes;
        if (c.left) {
            EXPECT_EQ(std::string(buffer.data(), buffer.length()), c.left) << c.bytes;
        }
    }

    // Lines that end in a bare line feed are accepted by the parser too, not just by the search
    // for the end.
    OrvHTTPLineBuffer bare;
    fill(bare, "GET / HTTP/1.1\nHost: h\nA: b\n\n");
    ASSERT_TRUE(bare.headersComplete());
    NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
    NyxError error;
    OrvHTTPProto::parseRequest(request, bare, error);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(text(request->header(str("A"))), "b");
}

TEST(OrvHTTPLineBuffer, HeadIsBoundedTo64KiB) {
    OrvHTTPLineBuffer lines;
    std::string const filler(1000, 'x');
    std::uint32_t total = 0;
    // append() takes what still fits and returns that count, so the loop ends at the first 0. With
    // a bound of 65536, 65 full pieces of 1000 bytes go in and then 536 bytes of the next.
    while (std::uint32_t n = lines.append(filler.data(), static_cast<std::uint32_t>(filler.size())))
        total += n;
    EXPECT_EQ(total, OrvHTTPLineBuffer::maxSize);
    EXPECT_TRUE(lines.full());
    EXPECT_FALSE(lines.headersComplete());
    // Starts at 1 so that the 0 must have been written by space().
    std::uint32_t room = 1;
    lines.space(room);
    EXPECT_EQ(room, 0u);
    lines.adjust(10);
    EXPECT_FALSE(lines.full());
}

// Lines taken from the front leave the rest in place; the room they leave is taken back, the
// bytes still buffered kept in order, once the buffer's storage is full.
TEST(OrvHTTPLineBuffer, TakenLinesMakeRoomForMore) {
    OrvHTTPLineBuffer lines;
    std::string sent;
    // Whole lines are added until the text reaches the initial size, then it is cut to exactly
    // that size. This fills the storage to its last byte, wherever in a line that falls.
    for (int i = 0; sent.size() < OrvHTTPLineBuffer::initialSize; ++i)
        sent += "X-Field-" + std::to_string(i) + ": " + std::string(40, 'a' + i % 26) + "\r\n";
    sent.resize(OrvHTTPLineBuffer::initialSize);
    ASSERT_EQ(lines.append(sent.data(), static_cast<std::uint32_t>(sent.size())), sent.size());
    EXPECT_FALSE(lines.headersComplete());
    std::string_view line;
    ASSERT_TRUE(lines.getLine(line));
    // A taken line has lost its line feed but keeps the CR, as does the expected text cut at the
    // line feed. The view is copied for the comparison before the next line is taken.
    EXPECT_EQ(std::string(line), sent.substr(0, sent.find('\n')));
    // What should remain is worked out apart from the buffer: the sent text minus the two lines
    // taken.
    std::string rest = sent.substr(sent.find('\n') + 1);
    ASSERT_TRUE(lines.getLine(line));
    rest = rest.substr(rest.find('\n') + 1);

    std::string const more = "\r\n\r\nbody";
    // Eight more bytes are offered while the storage is filled to its end. The lines already taken
    // must not count against them, and all eight have to be accepted.
    EXPECT_EQ(lines.append(more.data(), static_cast<std::uint32_t>(more.size())), more.size());
    rest += more;
    EXPECT_EQ(std::string(lines.data(), lines.length()), rest);
    // The two line ends in the added text close the head, at whatever point the last line was cut.
    EXPECT_TRUE(lines.headersComplete());
}

TEST(OrvHTTPProtoSerialize, RequestHeadByteForByte) {
    NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
    request->setHeader(str("Host"), mstr("h"));
    request->setHeader(str("Connection"), mstr("close"));
    request->setHttpVersion("1.0");
    NyxError error;
    // The version written is 1.1 although the request says 1.0, and the target is the argument,
    // not the request's own path. Fields come in key order, so "Connection" precedes "Host"
    // although it was set later.
    EXPECT_EQ(bytes(OrvHTTPProto::serializeRequest(request, str("/index.html"), error)),
              "GET /index.html HTTP/1.1\r\nConnection: close\r\nHost: h\r\n\r\n");
    // The request is used again for the second case; without clearing, "Connection" would be
    // written once more.
    request->clearHeaders();
    request->setHeader(str("Host"), mstr("h"));
    request->setHeader(str("Content-Length"), mstr("3"));
    request->setMethod("POST");
    EXPECT_EQ(bytes(OrvHTTPProto::serializeRequest(request, str("/"), error)),
              "POST / HTTP/1.1\r\nContent-Length: 3\r\nHost: h\r\n\r\n");
    EXPECT_EQ(error, NyxError());
}

TEST(OrvHTTPProtoSerialize, ResponseHeadUsesTheTableReason) {
    NyxError error;
    EXPECT_EQ(bytes(OrvHTTPProto::serializeResponse(OrvHTTPResponseCode::standardResponse(404), error)),
              "HTTP/1.1 404 Not found\r\nContent-Type: text/html\r\n\r\n");
    NyxSharedPtr<OrvHTTPResponse> response(new OrvHTTPResponse());
    response->setCode(299);
    response->setCodeString("Fine");
    response->setHttpVersion("1.0");
    // The response's own reason "Fine" and version "1.0" are not written: the version is 1.1 and
    // the reason comes from the table, which has no entry for 299.
    EXPECT_EQ(bytes(OrvHTTPProto::serializeResponse(response, error)),
              "HTTP/1.1 299 Unknown response code from server\r\n\r\n");
    EXPECT_EQ(error, NyxError());
}

// No caller's text can end a line early and add header lines of its own.
TEST(OrvHTTPProtoSerialize, RefusesLineBreaksAndAnEmptyMethod) {
    // Each row but the fourth puts a line break in one place: the value, the name, the target or
    // the method. The fourth has an empty method, which would start the line with a space. A line
    // feed alone is enough for a refusal.
    struct {
        char const* method;
        char const* target;
        char const* name;
        char const* value;
    } const cases[] = {
        {"GET", "/", "Location", "/x\r\nSet-Cookie: a=b"},
        {"GET", "/", "X\nY", "v"},
        {"GET", "/a\r\nHost: evil", "A", "b"},
        {"", "/", "A", "b"},
        {"GET\n", "/", "A", "b"},
    };
    for (auto const& c : cases) {
        NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
        request->setMethod(c.method);
        request->setHeader(str(c.name), mstr(c.value));
        NyxError error;
        // Nothing is written in part: the result is null and the error says that a parameter is
        // invalid.
        EXPECT_FALSE(OrvHTTPProto::serializeRequest(request, str(c.target), error)) << c.target;
        EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    }
    NyxSharedPtr<OrvHTTPResponse> response(new OrvHTTPResponse());
    // A CR without a line feed is refused as well, and responses follow the same rule as requests.
    response->setHeader(str("Location"), mstr("/a\rb"));
    NyxError error;
    EXPECT_FALSE(OrvHTTPProto::serializeResponse(response, error));
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
}

TEST(OrvHTTPProto, ChunkMarkers) {
    // Markers are hex numbers: "1a" is 1 * 16 + 10 = 26. Spaces around the number and anything
    // after ";" are ignored. The value is limited, not the number of digits: "0000000000010" is
    // 16, while "100000000" is 2 to the power of 32 and no longer fits. Signs, an "0x" prefix and
    // a missing number are refused.
    struct {
        char const* line;
        bool valid;
        std::uint32_t size;
    } const cases[] = {
        {"1a", true, 26}, {"1A;name=v", true, 26}, {"  ff  ", true, 255}, {"00000000", true, 0},
        {"ffffffff", true, 0xffffffffu}, {"0000000000010", true, 16}, {"", false, 0}, {" ; x", false, 0},
        {"1g", false, 0}, {"0x10", false, 0}, {"-1", false, 0}, {"+1", false, 0}, {"100000000", false, 0},
        {"1 2", false, 0},
    };
    for (auto const& c : cases) {
        std::uint32_t size = 0;
        EXPECT_EQ(OrvHTTPProto::parseChunkMarker(c.line, size), c.valid) << c.line;
        // The size is compared just for valid markers; nothing is expected of it after a refusal.
        if (c.valid) {
            EXPECT_EQ(size, c.size) << c.line;
        }
    }
}

TEST(OrvHTTPProto, BodyFraming) {
    // A length of -1 means that none is given. Chunked coding takes precedence, so "chunked"
    // beside "5" gives -1 and chunked; parseRequest() refuses that pair earlier. With "gzip" alone
    // the length counts. "5, 5" agrees and gives 5, while "5, 6" fails, as does a 20-digit number
    // that is too large for 64 bits.
    struct {
        char const* coding;  // null: no Transfer-Encoding
        char const* length;  // null: no Content-Length
        bool valid;
        long long expectedLength;
        bool chunked;
    } const cases[] = {
        {nullptr, nullptr, true, -1, false},  {nullptr, "5", true, 5, false},
        {nullptr, " 0 ", true, 0, false},     {"chunked", "5", true, -1, true},
        {"Chunked", nullptr, true, -1, true}, {"gzip, CHUNKED", nullptr, true, -1, true},
        {"gzip", "7", true, 7, false},        {nullptr, "abc", false, -1, false},
        {nullptr, "-1", false, -1, false},    {nullptr, "5, 5", true, 5, false},
        {nullptr, "5, 6", false, -1, false},
        {nullptr, "99999999999999999999", false, -1, false},
    };
    for (auto const& c : cases) {
        OrvHTTPHeaderMap headers;
        if (c.coding)
            headers.set(str("transfer-encoding"), mstr(c.coding));
        if (c.length)
            headers.set(str("content-length"), mstr(c.length));
        NyxError error;
        // The caller names the error to report, so the same check can serve requests and
        // responses.
        OrvHTTPBodyFraming const framing = OrvHTTPProto::bodyFraming(headers, OrvHTTPErrors::MalformedResponse, error);
        EXPECT_EQ(error == NyxError(), c.valid) << (c.length ? c.length : "");
        // After an error the framing holds no result to compare.
        if (!c.valid)
            continue;
        EXPECT_EQ(framing.length, c.expectedLength);
        EXPECT_EQ(framing.chunked, c.chunked);
    }
}

}  // namespace
