#include "prlsdk/p2p/OrvTurnRelyClt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned s_textLimit = sizeof(AttrString::text);

void setText(bool& present, AttrString& slot, const char* text)
{
    const auto size = static_cast<unsigned>(std::min<std::size_t>(std::strlen(text), s_textLimit));
    std::memcpy(slot.text, text, size);
    slot.length = static_cast<std::uint16_t>(size);
    present = true;
}

template <typename Attr>
void setValue(bool& present, Attr& slot, unsigned value)
{
    slot.value = value;
    present = true;
}

OrvTurnMessage request(std::uint16_t type, int requestNumber, const char* token)
{
    OrvTurnMessage m;
    m.type = type;
    OrvTurnRelyClt::TransactionId(requestNumber, m.transactionId);
    setText(m.hasToken, m.token, token);
    return m;
}

} // namespace

OrvTurnRelyClt& OrvTurnRelyClt::Instance()
{
    static OrvTurnRelyClt client;
    return client;
}

void OrvTurnRelyClt::SetCookie(const char* cookie)
{
    m_cookie = cookie ? cookie : "";
}

void OrvTurnRelyClt::TransactionId(int requestNumber, unsigned char (&id)[16])
{
    std::fill(std::begin(id), std::end(id), 0);
    const auto number = static_cast<unsigned>(requestNumber);
    for (int i = 0; i < 4; ++i)
        id[i] = static_cast<unsigned char>(number >> (8 * i));
}

int OrvTurnRelyClt::encode(OrvTurnMessage& m, char* output, unsigned& length) const
{
    const int written = OrvTurn::Instance().EncodeOrvTurnMessage(m, output, length);
    if (written < 0)
        return -1;
    length = static_cast<unsigned>(written);
    return 0;
}

int OrvTurnRelyClt::Allocate(char* output, unsigned& length, const char* token, unsigned& portParity,
                             unsigned& portCount, unsigned& protocol, int requestNumber) const
{
    if (!output || !token)
        return -2;
    OrvTurnMessage m = request(AllocateRequestMsg, requestNumber, token);
    setValue(m.hasProtocol, m.protocol, protocol);
    setValue(m.hasPortCount, m.portCount, portCount);
    setValue(m.hasPortParity, m.portParity, portParity);
    return encode(m, output, length);
}

int OrvTurnRelyClt::OpenSession(char* output, unsigned& length, const char* token, unsigned& contentType,
                                int requestNumber, unsigned port) const
{
    if (!output || !token)
        return -2;
    OrvTurnMessage m = request(OpenSessionRequestMsg, requestNumber, token);
    if (contentType != 0)
        setValue(m.hasContentType, m.contentType, contentType);
    setValue(m.hasAllocPort, m.allocPort, port);
    return encode(m, output, length);
}

int OrvTurnRelyClt::Associate(char* output, unsigned& length, const char* token, const char* sessionId,
                              unsigned& contentType, int requestNumber, unsigned port) const
{
    if (!output || !token || !sessionId)
        return -2;
    OrvTurnMessage m = request(AssociateRequestMsg, requestNumber, token);
    setText(m.hasSessionId, m.sessionId, sessionId);
    if (contentType != 0)
        setValue(m.hasContentType, m.contentType, contentType);
    setValue(m.hasAllocPort, m.allocPort, port);
    return encode(m, output, length);
}

int OrvTurnRelyClt::SendRequest(char* output, unsigned& length, const char* token, unsigned port,
                                AttrAddress4& destination, const char* sessionId, int requestNumber,
                                bool reconnect) const
{
    if (!output || !token || !sessionId)
        return -2;
    OrvTurnMessage m = request(SendRequestMsg, requestNumber, token);
    if (reconnect) {
        m.type = ReconnectSendRequestMsg;
        std::fill(std::begin(m.transactionId), std::end(m.transactionId), 0xFF);
    }
    setText(m.hasSessionId, m.sessionId, sessionId);
    setValue(m.hasAllocPort, m.allocPort, port);
    m.hasDestination = true;
    m.destination = AttrAddress4{0, 1, destination.port, destination.address};
    return encode(m, output, length);
}

int OrvTurnRelyClt::CloseSession(char* output, unsigned& length, const char* token, const char* sessionId,
                                 int requestNumber, unsigned port) const
{
    if (!output || !token || !sessionId)
        return -2;
    OrvTurnMessage m = request(CloseSessionRequestMsg, requestNumber, token);
    setText(m.hasCookie, m.cookie, m_cookie.c_str());
    setText(m.hasSessionId, m.sessionId, sessionId);
    setValue(m.hasAllocPort, m.allocPort, port);
    return encode(m, output, length);
}

int OrvTurnRelyClt::Echo(int requestNumber, char* output, unsigned& length, const char* data,
                         const std::uint16_t& dataLength) const
{
    if (!output || (!data && dataLength > 0))
        return -2;
    if (dataLength > sizeof(AttrData::bytes))
        return -1;
    OrvTurnMessage m;
    m.type = EchoRequestMsg;
    TransactionId(requestNumber, m.transactionId);
    m.hasData = true;
    m.data = std::make_shared<AttrData>();
    if (dataLength > 0)
        std::memcpy(m.data->bytes, data, dataLength);
    m.data->length = dataLength;
    return encode(m, output, length);
}

int OrvTurnRelyClt::HandleResponseMsg(char*& cursor, unsigned& remaining, OrvTurnMessage& message) const
{
    const OrvTurn& codec = OrvTurn::Instance();
    const int size = codec.GetMessageLength(cursor, remaining);
    if (size < 0)
        return -2;
    const int parsed = codec.ParseOrvTurnMessage(cursor, static_cast<unsigned>(size), message);
    remaining -= static_cast<unsigned>(size);
    cursor = remaining == 0 ? nullptr : cursor + size;
    return parsed == 0 ? 0 : -1;
}

bool OrvTurnRelyClt::ResponseTypes(std::uint16_t requestType, std::uint16_t& success, std::uint16_t& error)
{
    switch (requestType) {
    case AllocateRequestMsg:
        success = AllocateResponseMsg, error = AllocateErrorResponseMsg;
        return true;
    case SendRequestMsg:
    case ReconnectSendRequestMsg:
        success = SendResponseMsg, error = SendErrorResponseMsg;
        return true;
    case OpenSessionRequestMsg:
        success = OpenSessionResponseMsg, error = OpenSessionErrorResponseMsg;
        return true;
    case AssociateRequestMsg:
        success = AssociateResponseMsg, error = AssociateErrorResponseMsg;
        return true;
    case CloseSessionRequestMsg:
        success = CloseSessionResponseMsg, error = CloseSessionErrorResponseMsg;
        return true;
    default:
        return false;
    }
}

OrvTurnMessage OrvTurnRelyClt::Header(const char* bytes)
{
    const auto* head = reinterpret_cast<const unsigned char*>(bytes);
    OrvTurnMessage message;
    message.type = static_cast<std::uint16_t>(head[0] << 8 | head[1]);
    message.length = static_cast<std::uint16_t>(head[2] << 8 | head[3]);
    std::memcpy(message.transactionId, head + 4, sizeof message.transactionId);
    return message;
}

bool OrvTurnRelyClt::IsAnswerTo(const OrvTurnMessage& request, const OrvTurnMessage& answer)
{
    std::uint16_t success = 0, error = 0;
    return ResponseTypes(request.type, success, error) && (answer.type == success || answer.type == error) &&
           std::memcmp(request.transactionId, answer.transactionId, sizeof request.transactionId) == 0;
}

std::string OrvTurnRelyClt::Describe(const OrvTurnMessage& m)
{
    char head[96];
    std::snprintf(head, sizeof head, "type 0x%04x length %u id ", m.type, m.length);
    std::string line = head;
    for (unsigned char byte : m.transactionId) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        line += hex;
    }
    line += " attributes";
    const std::pair<bool, std::uint16_t> present[] = {
        {m.hasToken, TokenAttr},           {m.hasCookie, CookieAttr},
        {m.hasSessionId, SessionIdAttr},   {m.hasProtocol, ProtocolAttr},
        {m.hasContentType, ContentTypeAttr}, {m.hasPortCount, PortCountAttr},
        {m.hasPortParity, PortParityAttr}, {m.hasRelayAddress, RelayAddressAttr},
        {m.hasError, ErrorAttr},           {m.hasUnknownAttributes, UnknownAttributesAttr},
        {m.hasAllocPort, AllocPortAttr},   {m.hasDestination, DestinationAttr},
        {m.hasData, DataAttr},             {m.hasFirstTimestamp, FirstTimestampAttr},
        {m.hasSecondTimestamp, SecondTimestampAttr},
    };
    for (const auto& [has, type] : present)
        if (has) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%04x", type);
            line += hex;
        }
    if (m.hasError) {
        char code[32];
        std::snprintf(code, sizeof code, " error %u", m.error.errorClass * 100u + m.error.number);
        line += code;
    }
    return line;
}
