#include "kalo/Transport/KALOHttpCsAnswerReader.h"

#include "kalo/Core/KALOMessage.h"
#include "kalo/Transport/KALOHttpCsPacketBuilder.h"
#include "kalo/Util/KALOLogging.h"
#include "kalo/Util/KALOStringConversions.h"
#include "kalo/XML/NyxXMLDocument.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<std::string_view> attribute(NyxXMLNode const& node, char const* key) { return node.attributeView(key); }

long number(std::optional<std::string_view> text) { return text ? std::atol(std::string(*text).c_str()) : 0; }

// The parser takes nothing but well-formed UTF-8, which reads the same as a text made of it: the
// bytes are parsed as they are. Others are parsed as the text that the converter makes of them,
// its substitutes in place of the bytes it cannot read.
NyxSharedPtr<NyxXMLDocument> parsed(char const* bytes, std::size_t length)
{
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument);
    if (document->loadXML(std::string_view(bytes, length), 1, 0))
        return document;
    NyxSharedPtr<NyxString const> const text(NyxString::make(bytes, "UTF-8", static_cast<int>(length)));
    document = NyxSharedPtr<NyxXMLDocument>(new NyxXMLDocument);
    return document->loadXML(text, 1, 0) ? document : NyxSharedPtr<NyxXMLDocument>();
}

}  // namespace

KALOHttpCsAnswer KALOHttpCsAnswerReader::read(char const* bytes, std::size_t length,
                                              NyxSharedPtr<NyxString const> const& sessionId,
                                              unsigned int numericSessionId, NyxSharedPtr<NyxLogLogger> const& logger)
{
    KALOHttpCsAnswer answer;
    if (!bytes || length == 0)
        return answer;
    NyxSharedPtr<NyxXMLDocument> const document = parsed(bytes, length);
    if (!document)
        return answer;

    if (document->nameView() == "Error") {
        answer.invalidRequest = attribute(*document, "Message").value_or(std::string_view()) == "invalid request";
        return answer;
    }

    if (std::optional<std::string_view> const incoming = attribute(*document, "SessionId")) {
        if (!sessionId) {
            answer.newSessionId = NyxString::make(incoming->data(), static_cast<unsigned int>(incoming->size()));
            std::string const digits(*incoming);
            std::size_t const dash = digits.find('-');
            if (dash != std::string::npos) {
                numericSessionId = static_cast<unsigned int>(std::atoi(digits.c_str() + dash + 1));
                answer.numericSessionId = numericSessionId;
            }
        } else if (*incoming != sessionId->utf8View()) {
            KALOLogFormat(logger, NyxLogLevel::Error,
                          "parseMessageData: Incoming SessionId \"%s\" doesn't match stored one \"%s\"",
                          std::string(*incoming).c_str(), UTF8Text(sessionId).c_str());
            return answer;
        }
    }

    std::string_view const channel = attribute(*document, "Channel").value_or(std::string_view());
    if (channel == "ServerPost") {
        std::optional<std::string_view> const seqno = attribute(*document, "ServerSeqno");
        if (!seqno)
            return answer;
        answer.serverSeqno = static_cast<int>(number(seqno));
    } else if (channel != "ClientPost") {
        return answer;
    }

    bool found = false;
    bool refused = false;
    document->forEachChildElement([&](NyxXMLNode const& element) {
        if (refused || element.nameView() != "Kalo")
            return;
        found = true;
        KALOMessageHeader header = KALOMessage::newHeader();
        header.service = static_cast<std::uint16_t>(number(attribute(element, "Command")));
        header.status = static_cast<std::int32_t>(number(attribute(element, "Status")));
        header.version = static_cast<std::uint16_t>(number(attribute(element, "Version")));
        header.vendorId = static_cast<std::uint16_t>(number(attribute(element, "VendorId")));
        header.length = 0;
        header.sessionId = numericSessionId;
        bool const validCommand = KALOMessage::isValidCommandID(header);
        if (!validCommand)
            KALOLogFormat(logger, NyxLogLevel::Error,
                          "Transport protocol: (KALOHttpCsTransport) KALO message header command ID (%d) is invalid.",
                          int(header.service));

        std::string const decoded = HttpCsPayloadDecoder::decodeText(element.valueText());
        auto size = static_cast<std::uint32_t>(std::min<std::size_t>(decoded.size(), UINT32_MAX));
        if (size > KALOMessageHeader::LENGTH_NUMERIC_LIMIT) {
            KALOLogFormat(logger, NyxLogLevel::Error, "parseMessageData: The length of received content is too high at %d.",
                          int(size));
            refused = true;
            return;
        }
        if (size > 0 && decoded[size - 1] == 0)
            --size;
        static char const empty = 0;
        answer.packets.push_back({header, NyxSharedPtr<KALOBuffer>(new KALOBuffer(size ? decoded.data() : &empty, size)),
                                  validCommand});
    });
    answer.accepted = found && !refused;
    return answer;
}
