#include "kalo/Transport/KALOHttpCsAnswerReader.h"

#include "kalo/Core/KALOMessage.h"
#include "kalo/Transport/KALOHttpCsPacketBuilder.h"
#include "kalo/Util/KALOLogging.h"
#include "kalo/Util/KALOStringConversions.h"
#include "kalo/XML/NyxXMLDocument.h"

#include <cstdlib>
#include <cstring>

namespace {

NyxSharedPtr<NyxString const> name(char const* text) { return NyxSharedPtr<NyxString const>(NyxString::make(text)); }

NyxSharedPtr<NyxString> attribute(NyxXMLNode const& node, char const* key) { return node.getAttributeValue(name(key)); }

long number(NyxSharedPtr<NyxString> const& text) { return text ? std::atol(UTF8Text(text).c_str()) : 0; }

}  // namespace

KALOHttpCsAnswer KALOHttpCsAnswerReader::read(char const* bytes, std::size_t length,
                                              NyxSharedPtr<NyxString const> const& sessionId,
                                              unsigned int numericSessionId, NyxSharedPtr<NyxLogLogger> const& logger)
{
    KALOHttpCsAnswer answer;
    if (!bytes || length == 0)
        return answer;
    NyxSharedPtr<NyxString const> text(NyxString::make(bytes, "UTF-8", static_cast<int>(length)));
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument);
    if (!document->loadXML(text, 1, 0))
        return answer;

    if (UTF8Text(document->getName()) == "Error") {
        answer.invalidRequest = UTF8Text(attribute(*document, "Message")) == "invalid request";
        return answer;
    }

    NyxSharedPtr<NyxString> const incoming = attribute(*document, "SessionId");
    if (incoming) {
        if (!sessionId) {
            answer.newSessionId = incoming;
            std::string const digits = UTF8Text(incoming);
            std::size_t const dash = digits.find('-');
            if (dash != std::string::npos) {
                numericSessionId = static_cast<unsigned int>(std::atoi(digits.c_str() + dash + 1));
                answer.numericSessionId = numericSessionId;
            }
        } else if (incoming->compare(*sessionId, 1) != 0) {
            KALOLogFormat(logger, NyxLogLevel::Error,
                          "parseMessageData: Incoming SessionId \"%s\" doesn't match stored one \"%s\"",
                          UTF8Text(incoming).c_str(), UTF8Text(sessionId).c_str());
            return answer;
        }
    }

    std::string const channel = UTF8Text(attribute(*document, "Channel"));
    if (channel == "ServerPost") {
        NyxSharedPtr<NyxString> const seqno = attribute(*document, "ServerSeqno");
        if (!seqno)
            return answer;
        answer.serverSeqno = static_cast<int>(number(seqno));
    } else if (channel != "ClientPost") {
        return answer;
    }

    NyxSharedPtr<NyxXMLNode> element = document->findFirstChildWithName(name("Kalo"));
    if (!element)
        return answer;
    for (; element; element = document->findNextChildWithName(element, name("Kalo"))) {
        KALOMessageHeader header = KALOMessage::newHeader();
        header.service = static_cast<std::uint16_t>(number(attribute(*element, "Command")));
        header.status = static_cast<std::int32_t>(number(attribute(*element, "Status")));
        header.version = static_cast<std::uint16_t>(number(attribute(*element, "Version")));
        header.vendorId = static_cast<std::uint16_t>(number(attribute(*element, "VendorId")));
        header.length = 0;
        header.sessionId = numericSessionId;
        bool const validCommand = KALOMessage::isValidCommandID(header);
        if (!validCommand)
            KALOLogFormat(logger, NyxLogLevel::Error,
                          "Transport protocol: (KALOHttpCsTransport) KALO message header command ID (%d) is invalid.",
                          int(header.service));

        NyxBuffer<char> decoded;
        if (NyxSharedPtr<NyxString> const value = element->getValue())
            HttpCsPayloadDecoder::decodeText(*value, decoded);
        std::uint32_t size = decoded.length();
        if (size > KALOMessageHeader::LENGTH_NUMERIC_LIMIT) {
            KALOLogFormat(logger, NyxLogLevel::Error, "parseMessageData: The length of received content is too high at %d.",
                          int(size));
            return answer;
        }
        if (size > 0 && decoded.data()[size - 1] == 0)
            --size;
        static char const empty = 0;
        answer.packets.push_back({header, NyxSharedPtr<KALOBuffer>(new KALOBuffer(size ? decoded.data() : &empty, size)),
                                  validCommand});
    }
    answer.accepted = true;
    return answer;
}
