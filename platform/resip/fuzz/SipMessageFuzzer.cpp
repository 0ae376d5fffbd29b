// Reads any bytes as a SIP message; whatever parses is walked, printed and read again. Every
// header with a URI that the message holds (the Request-URI, From, To, Contact, Route,
// Record-Route and Via) prints into text that the message reads back as an equal header. Each
// line of the bytes is also read alone as a URI, a name-address and a Via: whichever reads prints
// into text that reads as an equal value.
#include "platform/resip/BaseException.h"
#include "platform/resip/SipMessage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// What a header reads as, field by field, with its print: two that give the same are equal.
std::string fields(const resip::Uri& uri)
{
    return uri.scheme() + '\n' + uri.user() + '\n' + uri.host() + '\n' + std::to_string(uri.port()) + '\n'
        + std::to_string(uri.hasHeaders()) + '\n' + uri.str();
}

std::string fields(const resip::NameAddr& addr)
{
    return addr.displayName() + '\n' + addr.tag() + '\n' + fields(addr.uri()) + '\n' + addr.str();
}

std::string fields(const resip::Via& via)
{
    return via.transport() + '\n' + via.host() + '\n' + std::to_string(via.port()) + '\n' + via.branch() + '\n'
        + via.str();
}

// The header's fields, or those of the header that its print reads as.
template <typename Header>
std::string fields(const Header& header, bool fromPrint)
{
    return fields(fromPrint ? Header(header.str()) : header);
}

template <typename Header>
std::string fields(const std::vector<Header>& headers, bool fromPrint)
{
    std::string all;
    for (const Header& header : headers) {
        all += fields(header, fromPrint) + "\n\n";
    }
    return all;
}

// The headers with URIs as the message reads them, or as their prints read; a Contact of "*"
// names none.
std::vector<std::string> typedHeaders(const resip::SipMessage& message, bool fromPrints = false)
{
    std::vector<std::string> read = {
        message.isRequest() ? fields(message.requestUri(), fromPrints) : std::string(),
        fields(message.from(), fromPrints),
        fields(message.to(), fromPrints),
        fields(message.vias(), fromPrints),
        fields(message.routes(), fromPrints),
        fields(message.nameAddrs("Record-Route"), fromPrints),
    };
    try {
        read.push_back(fields(message.contacts(), fromPrints));
    } catch (const resip::ParseException&) {
        read.push_back("*");
    }
    return read;
}

// The message with each of those headers written from its print.
std::string printedHeaders(const resip::SipMessage& message)
{
    resip::SipMessage printed = message;
    if (message.isRequest()) {
        printed.setRequestUri(message.requestUri());
    }
    printed.setFrom(message.from());
    printed.setTo(message.to());
    printed.remove("Via");
    for (const resip::Via& via : message.vias()) {
        printed.add("Via", via.str());
    }
    for (const char* name : {"Route", "Record-Route"}) {
        printed.setNameAddrs(name, message.nameAddrs(name));
    }
    try {
        printed.setNameAddrs("Contact", message.contacts());
    } catch (const resip::ParseException&) {
    }
    return printed.encode();
}

// Says what differs, for the finding's log, and fails.
[[noreturn]] void differs(const char* what, const std::string& expected, const std::string& found)
{
    for (const std::string& part : {std::string(what), "\n--- expected:\n" + expected, "\n--- found:\n" + found + '\n'}) {
        std::fwrite(part.data(), 1, part.size(), stderr);
    }
    std::abort();
}

// The value alone as the header reads it, if it does, reads as an equal header from its print.
template <typename Header>
void readsBackAlone(std::string_view value)
{
    std::optional<Header> header;
    try {
        header.emplace(value);
    } catch (const resip::ParseException&) {
        return;
    }
    std::string const read = fields(*header);
    try {
        std::string const again = fields(*header, true);
        if (again != read) {
            differs("a value reads otherwise from its print", read, again);
        }
    } catch (const resip::ParseException& error) {
        differs("a value's print is refused", std::string(value), header->str() + '\n' + error.what());
    }
}

void valuesReadBackAlone(std::string_view bytes)
{
    while (!bytes.empty()) {
        std::string_view line = bytes.substr(0, bytes.find('\n'));
        bytes.remove_prefix(std::min(bytes.size(), line.size() + 1));
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        readsBackAlone<resip::Uri>(line);
        readsBackAlone<resip::NameAddr>(line);
        readsBackAlone<resip::Via>(line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view const bytes(reinterpret_cast<const char*>(data), size);
    valuesReadBackAlone(bytes);
    std::unique_ptr<resip::SipMessage> message;
    try {
        message = resip::SipMessage::parse(bytes);
    } catch (const resip::ParseException&) {
        return 0;
    }
    try {
        message->to().uri().param("maddr");
        message->topVia().branch();
        message->getTransactionId();
        message->number("Session-Expires");
        message->headerParam("Session-Expires", "refresher");
        message->extensionHeaders();
        message->getContents();
        message->date();
    } catch (const resip::ParseException&) {
    }
    // The message check has read every header with a URI: none of these throws, and each
    // header's print reads as an equal header.
    std::vector<std::string> const read = typedHeaders(*message);
    std::vector<std::string> readAgain;
    try {
        readAgain = typedHeaders(*message, true);
    } catch (const resip::ParseException& error) {
        differs("a header's print is refused", message->encode(), error.what());
    }
    // So does the message with the prints in place of the headers, unless they took its header
    // block past the bound (a line of several Routes prints as a line each).
    std::string const withPrints = printedHeaders(*message);
    if (withPrints.find("\r\n\r\n") + 2 <= resip::MaxHeaderBytes) {
        try {
            std::vector<std::string> const again = typedHeaders(*resip::SipMessage::parse(withPrints));
            readAgain.insert(readAgain.end(), again.begin(), again.end());
        } catch (const resip::ParseException& error) {
            differs("the headers' prints are refused", message->encode(), withPrints + '\n' + error.what());
        }
    }
    for (size_t i = 0; i < readAgain.size(); ++i) {
        if (readAgain[i] != read[i % read.size()]) {
            differs("a header reads otherwise from its print", read[i % read.size()], readAgain[i]);
        }
    }
    std::string printed = message->encode();
    // What this layer prints it reads again.
    auto again = resip::SipMessage::parse(printed);
    if (again->encode() != printed) {
        differs("the message reads otherwise from its print", printed, again->encode());
    }
    return 0;
}
