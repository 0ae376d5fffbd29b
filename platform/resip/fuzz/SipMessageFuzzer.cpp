// Reads any bytes as a SIP message; whatever parses is walked, printed and read again. Every
// header with a URI that the message holds (the Request-URI, From, To, Contact, Route,
// Record-Route and Via) prints into text that the message reads back as an equal header.
#include "platform/resip/BaseException.h"
#include "platform/resip/SipMessage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

template <typename Header>
std::string fields(const std::vector<Header>& headers)
{
    std::string all;
    for (const Header& header : headers) {
        all += fields(header) + "\n\n";
    }
    return all;
}

// The headers with URIs as the message reads them; a Contact of "*" names none.
std::vector<std::string> typedHeaders(const resip::SipMessage& message)
{
    std::vector<std::string> read = {
        message.isRequest() ? fields(message.requestUri()) : std::string(),
        fields(message.from()),
        fields(message.to()),
        fields(message.vias()),
        fields(message.routes()),
        fields(message.nameAddrs("Record-Route")),
    };
    try {
        read.push_back(fields(message.contacts()));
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<resip::SipMessage> message;
    try {
        message = resip::SipMessage::parse(std::string_view(reinterpret_cast<const char*>(data), size));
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
    // The message check has read every header with a URI: none of these throws.
    std::vector<std::string> const read = typedHeaders(*message);
    std::string const withPrints = printedHeaders(*message);
    std::unique_ptr<resip::SipMessage> reprinted;
    try {
        reprinted = resip::SipMessage::parse(withPrints);
    } catch (const resip::ParseException& error) {
        differs("the headers' prints are refused", message->encode(), withPrints + '\n' + error.what());
    }
    std::vector<std::string> const readAgain = typedHeaders(*reprinted);
    for (size_t i = 0; i < read.size(); ++i) {
        if (readAgain[i] != read[i]) {
            differs("a header reads otherwise from its print", read[i], readAgain[i]);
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
