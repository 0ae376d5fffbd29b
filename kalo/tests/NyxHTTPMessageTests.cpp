// The embedded HTTP messages: their exact bytes, the status texts, URL encoding and decoding.

#include "kalo/HTTP/NyxHTTPCookie.h"
#include "kalo/HTTP/NyxHTTPMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

NyxSharedPtr<NyxString> str(char const* text) { return NyxString::make(text); }

// Needs a non-null string object, but copes with one whose bytes are null, giving an empty text.
std::string text(NyxSharedPtr<NyxString> const& s) {
    auto const bytes = s->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

// The packet, or "<does not fit: N>" with the length it asked for.
std::string packet(NyxHTTPMessage& message, int capacity = 4096) {
    std::string buffer(static_cast<std::size_t>(capacity), '\0');
    // Goes in as the room available and comes back as the bytes written, or as the length needed
    // when MakePacket fails.
    int length = capacity;
    if (!message.MakePacket(buffer.data(), length, nullptr, 0))
        return "<does not fit: " + std::to_string(length) + ">";
    // Cuts off the unused zero bytes, so tests can compare the exact packet.
    return buffer.substr(0, static_cast<std::size_t>(length));
}

TEST(NyxHTTPRequestTest, WritesTheRequestLineLengthFieldsCookiesAndHost) {
    NyxHTTPRequest request(NyxHTTPMessage::HTTP_1_1);
    request.SetCommand(NyxHTTPRequest::GET, str("/a"));
    request.SetHost(str("h"), 8080);
    EXPECT_EQ(packet(request), "GET /a HTTP/1.1\r\nContent-Length: 0\r\nHost: h:8080\r\n\r\n");
    // Port 80 is the default and disappears from the Host field, while 8080 above was written out.
    request.SetHost(str("h"), 80);
    request.AddHeaderField(str("Date"), str("d"));
    request.AddHeaderField(str("Connection"), str("close"));
    // The name differs only in case from the field before it, so this value is ignored and close
    // stays.
    request.AddHeaderField(str("connection"), str("keep-alive"));
    NyxSharedPtr<NyxHTTPCookie> const cookie(new NyxHTTPCookie(str("T=t1; path=/; domain=.x")));
    request.AddCookie(str("T"), cookie);
    request.AddCookie(str("O"), NyxSharedPtr<NyxHTTPCookie>(new NyxHTTPCookie(str("O=o1"))));
    // The output order does not follow the calls: Connection comes before Date and cookie O before
    // T, though each was added later. Of a cookie only name and value are sent, without path or
    // domain.
    EXPECT_EQ(packet(request),
              "GET /a HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\nDate: d\r\nCookie: O=o1; T=t1\r\n"
              "Host: h\r\n\r\n");
    request.SetVersion(NyxHTTPMessage::HTTP_1_0);
    // The host is still set, but an HTTP/1.0 request does not write it.
    EXPECT_EQ(packet(request).find("Host:"), std::string::npos);
}

TEST(NyxHTTPRequestTest, PlacesABodyThatFitsAndOnlyTheHeadOtherwise) {
    NyxHTTPRequest request(NyxHTTPMessage::HTTP_1_0);
    request.SetCommand(NyxHTTPRequest::POST, str("/u"));
    request.SetContent(NyxSharedPtr<NyxDataSource>(new NyxBufferDataSource("body!", 5)));
    std::string const head = "POST /u HTTP/1.0\r\nContent-Length: 5\r\n\r\n";
    EXPECT_EQ(packet(request), head + "body!");
    // Room for the head and 2 of the 5 body bytes. The body is not split: the call returns false,
    // yet the head is complete in the buffer and length is the head's, so a caller can send the
    // head and then the body by itself.
    std::string buffer(head.size() + 2, '\0');
    int length = static_cast<int>(buffer.size());
    EXPECT_FALSE(request.MakePacket(buffer.data(), length, nullptr, 0));
    EXPECT_EQ(length, static_cast<int>(head.size()));
    EXPECT_EQ(buffer.substr(0, head.size()), head);
}

TEST(NyxHTTPResponseTest, WritesTheStatusLineAndTheFixedFields) {
    NyxHTTPResponse response(NyxHTTPMessage::HTTP_1_1);
    response.SetResponseStatus(404);
    EXPECT_EQ(packet(response),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nContent-Type: application/octet-stream\r\n\r\n");
    response.SetResponseStatus(200);
    response.SetContent(NyxSharedPtr<NyxDataSource>(new NyxBufferDataSource("12345", 5)));
    // The content is hidden from GetContent, but its length is still announced as 5, as the answer
    // to a HEAD request needs.
    response.SetHeaderOnly(1);
    EXPECT_FALSE(response.GetContent());
    EXPECT_EQ(packet(response),
              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: application/octet-stream\r\n\r\n");
    EXPECT_EQ(packet(response, 20), "<does not fit: 78>");
}

TEST(NyxHTTPResponseTest, StatusTextsComeFromTheTable) {
    // A code without an entry gets the fallback text, and that includes the valid code 304 as well
    // as -1.
    struct {
        int code;
        char const* text;
    } const table[] = {{100, "Continue"}, {203, "Partial Information"}, {303, "Method"},
                       {304, "Response Code Unknown"}, {405, "Method Not Allowed"}, {500, "Internal Error"},
                       {501, "Not Implemented"}, {-1, "Response Code Unknown"}};
    for (auto const& row : table) {
        NyxHTTPResponse response(NyxHTTPMessage::HTTP_1_1);
        response.SetResponseStatus(row.code);
        EXPECT_EQ(text(response.GetResponseText()), row.text) << row.code;
    }
}

TEST(NyxHTTPMessageTest, HeaderNamesCompareWithoutCaseAndTheFirstValueStays) {
    NyxHTTPResponse response(NyxHTTPMessage::HTTP_1_1);
    response.AddHeaderField(str("X"), str("first"));
    response.AddHeaderField(str("x"), str("second"));
    EXPECT_EQ(text(response.GetHeaderValue(str("x"))), "first");
    // A missing field gives an empty string object and not null; the helper text would otherwise
    // dereference a null pointer.
    EXPECT_EQ(text(response.GetHeaderValue(str("missing"))), "");
}

TEST(NyxHTTPMessageTest, URLEncodingKeepsItsSetAndEscapesInLowerCase) {
    // The slash is escaped too, so encoding a whole path would lose its separators. Escaping works
    // byte by byte: the last character is two bytes in UTF-8 and becomes %c3%a9.
    EXPECT_EQ(text(NyxHTTPMessage::URLEncode("a b/c~\xC3\xA9")), "a%20b%2fc%7e%c3%a9");
    EXPECT_EQ(text(NyxHTTPMessage::URLEncode("$-_.+!*'(),")), "$-_.+!*'(),");
    EXPECT_EQ(text(NyxHTTPMessage::URLEncode("")), "");
    // Hex digits are read in either case. An escape with wrong digits or cut off at the end stays
    // as it is, and a plus sign is not turned into a blank.
    EXPECT_EQ(text(NyxHTTPMessage::URLDecode("a%2Fb%zz+%4")), "a/b%zz+%4");
    // The decoded zero byte ends the string, so the b after it is lost.
    EXPECT_EQ(text(NyxHTTPMessage::URLDecode("a%00b")), "a");
    EXPECT_EQ(text(NyxHTTPMessage::URLDecode(nullptr)), "");
    EXPECT_EQ(URLHelpers_Hexit('F'), 15);
    // A character that is no hex digit gives 0, the same as the digit 0, so a caller has to check
    // the character itself to tell them apart.
    EXPECT_EQ(URLHelpers_Hexit('g'), 0);
}

TEST(NyxHTTPMessageTest, DatesAreInGMT) {
    // Zero is taken as the start of the epoch and not as a request for the current time. The
    // result is a character pointer, hence the comparison by content.
    EXPECT_STREQ(NyxHTTPMessage::GetDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

}  // namespace
