// Reads any bytes as a SIP message; whatever parses is walked, printed and read again, and the
// URIs of From and To read back their user parts from what they print.
#include "platform/resip/BaseException.h"
#include "platform/resip/SipMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<resip::SipMessage> message;
    try {
        message = resip::SipMessage::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const resip::ParseException&) {
        return 0;
    }
    try {
        // A URI reads back the same user part from what it prints.
        for (const resip::NameAddr& addr : {message->from(), message->to()}) {
            resip::Uri uri = addr.uri();
            if (resip::Uri(uri.str()).user() != uri.user()) {
                std::abort();
            }
        }
        if (message->isRequest()) {
            message->requestUri().str();
        }
        message->to().uri().param("maddr");
        message->topVia().branch();
        message->contacts();
        message->getTransactionId();
        message->number("Session-Expires");
        message->headerParam("Session-Expires", "refresher");
        message->extensionHeaders();
        message->getContents();
        message->date();
    } catch (const resip::ParseException&) {
    }
    std::string printed = message->encode();
    // What this layer prints it reads again.
    auto again = resip::SipMessage::parse(printed);
    if (again->encode() != printed) {
        std::abort();
    }
    return 0;
}
