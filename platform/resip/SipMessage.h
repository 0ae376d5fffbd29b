#pragma once

#include "platform/resip/Contents.h"
#include "platform/resip/HeaderTypes.h"
#include "platform/resip/MethodTypes.h"
#include "platform/resip/TransactionMessage.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resip {

// The limits on what this layer reads from outside: a header block and a body of 64 KiB each.
inline constexpr size_t MaxHeaderBytes = 64 * 1024;
inline constexpr size_t MaxBodyBytes = 64 * 1024;
// The most values that one Via, Contact, Route or Record-Route field lists, apart by commas: a
// request that crossed as many proxies as the highest Max-Forwards (255) lets it carries 256 Vias.
inline constexpr size_t MaxListItems = 256;

// One SIP request or answer: the start line, the header fields in their order with names as
// written, and the body. A plain value: copying copies everything.
class SipMessage : public TransactionMessage {
public:
    struct Header {
        std::string name;
        std::string value;
    };
    struct CSeq {
        unsigned long sequence = 0;
        std::string method;
    };

    SipMessage() = default;

    // Reads one whole message. A body longer than Content-Length is cut to it (the rest is not
    // this message's). Throws ParseException for anything malformed: a bad start line or
    // Request-URI (one of any scheme is read), a missing or malformed From, To, CSeq, Call-ID or
    // Via, numbers out of range, a body shorter than its Content-Length or over the limit.
    static std::unique_ptr<SipMessage> parse(std::string_view bytes);

    // Start line.
    bool isRequest() const { return kind_ == Kind::Request; }
    bool isResponse() const { return kind_ == Kind::Response; }
    void setRequestLine(const std::string& method, const Uri& uri);
    void setStatusLine(int code, const std::string& reason);
    // The request's method; for an answer the CSeq method.
    MethodTypes method() const;
    std::string methodName() const;
    Uri requestUri() const;
    const std::string& requestUriText() const { return requestUri_; }
    void setRequestUri(const Uri& uri) { requestUri_ = uri.str(); }
    int statusCode() const { return statusCode_; }
    const std::string& reason() const { return reason_; }

    // Header fields by name (no case; compact forms equal their long names). A field holds the
    // value of one header line; `tokens` splits the fields at commas.
    bool exists(std::string_view name) const;
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    std::vector<std::string> tokens(std::string_view name) const;
    // The leading decimal number of the first field ("1800;refresher=uac" gives 1800).
    std::optional<unsigned long> number(std::string_view name) const;
    // A parameter of the first field: "refresher" of "1800;refresher=uac".
    std::optional<std::string> headerParam(std::string_view name, std::string_view param) const;
    void add(std::string name, std::string value);
    // Before the fields already present under that name (or at the end when none is).
    void addFront(std::string name, std::string value);
    // Replaces every field of that name by one.
    void set(std::string name, std::string value);
    void remove(std::string_view name);
    const std::vector<Header>& headers() const { return headers_; }
    // Fields whose names the stack does not know, in message order.
    std::vector<Header> extensionHeaders() const;
    // Removes them and gives their names.
    std::vector<std::string> removeExtensionHeaders();

    // Typed fields. Getters throw ParseException when the field is missing or malformed; check
    // `exists` first for fields that may be missing.
    NameAddr from() const;
    void setFrom(const NameAddr& from) { set("From", from.str()); }
    NameAddr to() const;
    void setTo(const NameAddr& to) { set("To", to.str()); }
    // The Date, which RFC 3261 writes as an RFC 1123 date in GMT. A message is read whatever its
    // Date holds (RFC 4475 "baddate"); only this getter refuses a Date in another form.
    std::chrono::sys_seconds date() const;
    std::string callId() const;
    void setCallId(const std::string& callId) { set("Call-ID", callId); }
    CSeq cseq() const;
    void setCSeq(unsigned long sequence, const std::string& method);
    void setCSeqSequence(unsigned long sequence) { setCSeq(sequence, cseq().method); }
    std::vector<Via> vias() const;
    Via topVia() const;
    void setTopVia(const Via& via);
    std::vector<NameAddr> nameAddrs(std::string_view name) const;
    void setNameAddrs(const std::string& name, const std::vector<NameAddr>& values);
    std::vector<NameAddr> contacts() const { return nameAddrs("Contact"); }
    std::vector<NameAddr> routes() const { return nameAddrs("Route"); }

    // The body. Content-Length is always written from the body's size.
    const std::string& body() const { return body_; }
    std::optional<Mime> contentType() const;
    void setBody(const Mime& type, std::string bytes);
    void setContents(const Contents& contents) { setBody(contents.getType(), contents.encode()); }
    void clearBody();
    // The body as its type reads (nothing without a body, or when it does not parse).
    std::unique_ptr<Contents> getContents() const;

    // The transaction the message belongs to: the top Via's branch with the RFC 3261 cookie,
    // else one made of Call-ID, CSeq and the top Via's sent-by.
    std::string getTransactionId() const;

    std::string encode() const;
    // Whether the message was read from bytes received, rather than made here (as the answers
    // that the stack makes up for a transaction that timed out or lost its transport).
    bool isFromWire() const { return fromWire_; }

private:
    enum class Kind { None, Request, Response };
    std::vector<Header>::iterator find(std::string_view name);
    void parseStartLine(std::string_view line);
    // Also keeps the From and To it parsed, so that their getters need not parse them again.
    void validate();
    void forgetParsed(std::string_view name);

    Kind kind_ = Kind::None;
    std::string method_;
    std::string requestUri_;
    int statusCode_ = 0;
    std::string reason_;
    std::vector<Header> headers_;
    std::string body_;
    // The From and To as a parse read them; dropped when those fields change.
    std::optional<NameAddr> from_;
    std::optional<NameAddr> to_;
    bool fromWire_ = false;
};

} // namespace resip
