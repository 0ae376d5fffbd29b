/*
 * Converts between OrvTurnMessage and its wire form: a fixed header with type, body length and
 * transaction id, then attributes of a 16-bit type, a 16-bit length and a value, all numbers in
 * network order. Parsing walks the attributes and hands each to parseAttribute, which picks the
 * reader and sets the matching presence flag. Encoding first computes the whole size with
 * EncodedSize, then chains writers that each return the position after their last byte. Those
 * writers check no capacity, so the size computation and the write sequence must change together.
 */
#include "prlsdk/p2p/OrvTurn.h"

#include <algorithm>
#include <cstring>

#include "orvcl/net/socket.h"

namespace sock = orvnet::socket;

namespace {

constexpr unsigned s_maxText = sizeof(AttrString::text);
// One byte less than the array, kept for the terminating zero that ParseAttrError and
// CreateErrorResponse write after the reason.
constexpr unsigned s_maxReason = sizeof(AttrError::reason) - 1;
constexpr unsigned s_maxData = sizeof(AttrData::bytes);

std::uint16_t read16(const char* at)
{
    std::uint16_t value;
    // Copied rather than read through a cast pointer, because attributes can start at any address
    // and an unaligned read would be undefined.
    std::memcpy(&value, at, sizeof value);
    return sock::Ntohs(value);
}

std::uint32_t read32(const char* at)
{
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return sock::Ntohl(value);
}

unsigned textLength(const AttrString& value)
{
    // The length field is set by callers and may exceed the array; clamping here keeps both the
    // size computation and the copy within text.
    return std::min<unsigned>(value.length, s_maxText);
}

unsigned paddedTextLength(const AttrString& value)
{
    // Rounds up to a multiple of four: 5 becomes 8, 8 stays 8, 0 stays 0.
    return (textLength(value) + 3) / 4 * 4;
}

unsigned reasonLength(const AttrError& value)
{
    return std::min<unsigned>(value.reasonLength, s_maxReason);
}

unsigned dataLength(const AttrData& value)
{
    return std::min<unsigned>(value.length, s_maxData);
}

unsigned unknownCount(const AttrUnknown& value)
{
    // Eight types is also the most that ParseAttrUnknown accepts, from a 16-byte value.
    return std::min<unsigned>(value.count, 8);
}

int parse32(const char* body, unsigned length, std::uint32_t& value)
{
    if (length != 4)
        return -1;
    value = read32(body);
    return 0;
}

char* encode32Attr(char* output, std::uint16_t type, std::uint32_t value)
{
    // The innermost call writes first: type, then the length 4, then the value, eight bytes in
    // all. A value of 6 ends in the bytes 00 04 00 00 00 06.
    return OrvTurn::Encode32(OrvTurn::Encode16(OrvTurn::Encode16(output, type), 4), value);
}

// Reads one attribute value into its slot; -1 when the reader refuses it.
int parseAttribute(std::uint16_t type, const char* body, unsigned length, OrvTurnMessage& m)
{
    // The flag follows the latest result, so when an attribute occurs twice the later one decides
    // both the flag and the stored value.
    auto into = [](bool& present, int result) {
        present = result == 0;
        return result;
    };
    switch (type) {
    case RelayAddressAttr:
        return into(m.hasRelayAddress, OrvTurn::ParseAttrAddress(body, length, m.relayAddress));
    case ErrorAttr:
        return into(m.hasError, OrvTurn::ParseAttrError(body, length, m.error));
    case UnknownAttributesAttr:
        return into(m.hasUnknownAttributes, OrvTurn::ParseAttrUnknown(body, length, m.unknownAttributes));
    case DataAttr:
        // Only the presence is noted, with no check of the length; the bytes are not copied into
        // the message. EncodeOrvTurnMessage writes this attribute only when the data pointer is
        // set as well.
        m.hasData = true;
        return 0;
    case PortParityAttr:
        return into(m.hasPortParity, OrvTurn::ParseAttrPortParity(body, length, m.portParity));
    case PortCountAttr:
        return into(m.hasPortCount, OrvTurn::ParseAttrPortCount(body, length, m.portCount));
    case TokenAttr:
        return into(m.hasToken, OrvTurn::ParseAttrString(body, length, m.token));
    case ProtocolAttr:
        return into(m.hasProtocol, OrvTurn::ParseAttrProtocol(body, length, m.protocol));
    case SessionIdAttr:
        return into(m.hasSessionId, OrvTurn::ParseAttrString(body, length, m.sessionId));
    case ContentTypeAttr:
        return into(m.hasContentType, OrvTurn::ParseAttrContentType(body, length, m.contentType));
    case FirstTimestampAttr:
        return into(m.hasFirstTimestamp, OrvTurn::ParseAttrTimestamp(body, length, m.firstTimestamp));
    case SecondTimestampAttr:
        return into(m.hasSecondTimestamp, OrvTurn::ParseAttrTimestamp(body, length, m.secondTimestamp));
    default:
        // Request-only attributes (destination, cookie, port) and unknown ones below 0x8000.
        return type >= 0x8000 ? 0 : -1;
    }
}

} // namespace

OrvTurn& OrvTurn::Instance()
{
    static OrvTurn instance;
    return instance;
}

char* OrvTurn::Encode16(char* output, std::uint16_t value)
{
    value = sock::Htons(value);
    std::memcpy(output, &value, sizeof value);
    return output + sizeof value;
}

char* OrvTurn::Encode32(char* output, std::uint32_t value)
{
    value = sock::Htonl(value);
    std::memcpy(output, &value, sizeof value);
    return output + sizeof value;
}

char* OrvTurn::Encode(char* output, const char* bytes, unsigned count)
{
    // With a count of zero the source may be null, which memcpy does not allow even for an empty
    // copy.
    if (count)
        std::memcpy(output, bytes, count);
    return output + count;
}

int OrvTurn::ParseAttrAddress(const char* body, unsigned length, AttrAddress4& value)
{
    // The length is tested first because the value may be empty and end at the buffer's last byte.
    // Family 1 is IPv4, the one family accepted.
    if (length != 8 || body[1] != 1)
        return -1;
    value.reserved = static_cast<std::uint8_t>(body[0]);
    value.family = static_cast<std::uint8_t>(body[1]);
    value.port = read16(body + 2);
    value.address = read32(body + 4);
    return 0;
}

int OrvTurn::ParseAttrError(const char* body, unsigned length, AttrError& value)
{
    // Two reserved bytes, the class and the number come before the text, so a length of 16 carries
    // a reason of 12 characters. The upper limit leaves room for the terminator.
    if (length < 4 || length > 4 + s_maxReason)
        return -1;
    value.reserved = read16(body);
    value.errorClass = static_cast<std::uint8_t>(body[2]);
    value.number = static_cast<std::uint8_t>(body[3]);
    value.reasonLength = static_cast<std::uint16_t>(length - 4);
    std::memcpy(value.reason, body + 4, value.reasonLength);
    value.reason[value.reasonLength] = 0;
    return 0;
}

int OrvTurn::ParseAttrUnknown(const char* body, unsigned length, AttrUnknown& value)
{
    if (length % 4 != 0 || length > 16)
        return -1;
    // Each type takes two bytes: a length of 8 gives four entries.
    value.count = static_cast<std::uint16_t>(length / 2);
    for (unsigned i = 0; i < value.count; ++i)
        value.attributes[i] = read16(body + 2 * i);
    return 0;
}

int OrvTurn::ParseAttrTimestamp(const char* body, unsigned length, AttrTimestamp& value)
{
    if (length != 8)
        return -1;
    value.seconds = read32(body);
    value.microseconds = read32(body + 4);
    return 0;
}

int OrvTurn::ParseAttrString(const char* body, unsigned length, AttrString& value)
{
    // A length equal to the array size is refused too, since the terminator needs the last byte.
    // An empty value is accepted and gives an empty text.
    if (length >= s_maxText || length % 4 != 0)
        return -1;
    std::memcpy(value.text, body, length);
    value.text[length] = 0;
    value.length = static_cast<std::uint16_t>(length);
    return 0;
}

int OrvTurn::ParseAttrData(const char* body, unsigned length, AttrData& value)
{
    // The longest value accepted is 508 bytes, the last multiple of four below 512.
    if (length >= 512 || length % 4 != 0)
        return -1;
    std::memcpy(value.bytes, body, length);
    value.length = static_cast<std::uint16_t>(length);
    return 0;
}

int OrvTurn::ParseAttrProtocol(const char* body, unsigned length, AttrProtocol& value)
{
    return parse32(body, length, value.value);
}

int OrvTurn::ParseAttrPortParity(const char* body, unsigned length, AttrPortParity& value)
{
    return parse32(body, length, value.value);
}

int OrvTurn::ParseAttrPortCount(const char* body, unsigned length, AttrPortCount& value)
{
    return parse32(body, length, value.value);
}

int OrvTurn::ParseAttrContentType(const char* body, unsigned length, AttrContentType& value)
{
    return parse32(body, length, value.value);
}

int OrvTurn::ParseAttrAllocPort(const char* body, unsigned length, AttrAllocPort& value)
{
    return parse32(body, length, value.value);
}

char* OrvTurn::EncodeAttrAddress4(char* output, std::uint16_t type, const AttrAddress4& value)
{
    // The length 8 covers the reserved byte, the family, the port and the address. The family is
    // written as 1 whatever value.family holds, matching what ParseAttrAddress demands.
    output = Encode16(Encode16(output, type), 8);
    *output++ = static_cast<char>(value.reserved);
    *output++ = 1;
    return Encode32(Encode16(output, value.port), value.address);
}

char* OrvTurn::EncodeAttrError(char* output, const AttrError& value)
{
    const unsigned reason = reasonLength(value);
    // The length counts the four fixed bytes and the reason without filler or terminator, so a
    // reason of 12 characters gives 16.
    output = Encode16(Encode16(output, ErrorAttr), static_cast<std::uint16_t>(4 + reason));
    output = Encode16(output, value.reserved);
    *output++ = static_cast<char>(value.errorClass);
    *output++ = static_cast<char>(value.number);
    return Encode(output, value.reason, reason);
}

char* OrvTurn::EncodeAttrUnknown(char* output, const AttrUnknown& value)
{
    const unsigned count = unknownCount(value);
    output = Encode16(Encode16(output, UnknownAttributesAttr), static_cast<std::uint16_t>(2 * count));
    for (unsigned i = 0; i < count; ++i)
        output = Encode16(output, value.attributes[i]);
    return output;
}

char* OrvTurn::EncodeAttrString(char* output, std::uint16_t type, const AttrString& value)
{
    const unsigned length = textLength(value);
    const unsigned padded = paddedTextLength(value);
    // The length on the wire includes the filler, which is the character '0' and not a zero byte:
    // "abcde" goes out with length 8 as "abcde000", and a reader gets all eight characters as
    // text.
    output = Encode16(Encode16(output, type), static_cast<std::uint16_t>(padded));
    output = Encode(output, value.text, length);
    std::memset(output, '0', padded - length);
    return output + (padded - length);
}

char* OrvTurn::EncodeAttrData(char* output, std::uint16_t type, const AttrData& value)
{
    const unsigned length = dataLength(value);
    // Unlike text, data is written without filler and its length field holds the exact byte count.
    return Encode(Encode16(Encode16(output, type), static_cast<std::uint16_t>(length)), value.bytes, length);
}

char* OrvTurn::EncodeAttrProtocol(char* output, const AttrProtocol& value)
{
    return encode32Attr(output, ProtocolAttr, value.value);
}

char* OrvTurn::EncodeAttrPortParity(char* output, const AttrPortParity& value)
{
    return encode32Attr(output, PortParityAttr, value.value);
}

char* OrvTurn::EncodeAttrPortCount(char* output, const AttrPortCount& value)
{
    return encode32Attr(output, PortCountAttr, value.value);
}

char* OrvTurn::EncodeAttrContentType(char* output, const AttrContentType& value)
{
    return encode32Attr(output, ContentTypeAttr, value.value);
}

char* OrvTurn::EncodeAttrAllocPort(char* output, const AttrAllocPort& value)
{
    return encode32Attr(output, AllocPortAttr, value.value);
}

unsigned OrvTurn::EncodedSize(const OrvTurnMessage& m)
{
    unsigned size = s_headerSize;
    for (const auto* text : {m.hasToken ? &m.token : nullptr, m.hasCookie ? &m.cookie : nullptr,
                             m.hasSessionId ? &m.sessionId : nullptr})
        if (text)
            size += 4 + paddedTextLength(*text);
    // The presence flags add up as 0 or 1. A 32-bit attribute takes 4 + 4 bytes, an address 4 + 8.
    size += 8 * (m.hasProtocol + m.hasContentType + m.hasPortCount + m.hasPortParity + m.hasAllocPort);
    size += 12 * (m.hasRelayAddress + m.hasDestination);
    if (m.hasError)
        size += 8 + reasonLength(m.error);
    if (m.hasUnknownAttributes)
        size += 4 + 2 * unknownCount(m.unknownAttributes);
    // The same double condition as in the encoder; testing the flag alone would dereference a null
    // pointer here.
    if (m.hasData && m.data)
        size += 4 + dataLength(*m.data);
    return size;
}

int OrvTurn::EncodeOrvTurnMessage(const OrvTurnMessage& m, char* output, unsigned capacity) const
{
    const unsigned size = EncodedSize(m);
    // All limits are checked before the first byte is written, so a refused message leaves the
    // output untouched. The last test keeps the body length within its 16-bit field.
    if (!output || size > capacity || size - s_headerSize > 0xFFFF)
        return -1;
    char* at = Encode16(output, m.type);
    // A placeholder for the body length, filled in at the end.
    at = Encode16(at, 0);
    at = Encode(at, reinterpret_cast<const char*>(m.transactionId), sizeof m.transactionId);
    if (m.hasToken)
        at = EncodeAttrString(at, TokenAttr, m.token);
    if (m.hasCookie)
        at = EncodeAttrString(at, CookieAttr, m.cookie);
    if (m.hasSessionId)
        at = EncodeAttrString(at, SessionIdAttr, m.sessionId);
    if (m.hasProtocol)
        at = EncodeAttrProtocol(at, m.protocol);
    if (m.hasContentType)
        at = EncodeAttrContentType(at, m.contentType);
    if (m.hasPortCount)
        at = EncodeAttrPortCount(at, m.portCount);
    if (m.hasPortParity)
        at = EncodeAttrPortParity(at, m.portParity);
    if (m.hasRelayAddress)
        at = EncodeAttrAddress4(at, RelayAddressAttr, m.relayAddress);
    if (m.hasError)
        at = EncodeAttrError(at, m.error);
    if (m.hasUnknownAttributes)
        at = EncodeAttrUnknown(at, m.unknownAttributes);
    if (m.hasAllocPort)
        at = EncodeAttrAllocPort(at, m.allocPort);
    if (m.hasDestination)
        at = EncodeAttrAddress4(at, DestinationAttr, m.destination);
    if (m.hasData && m.data)
        at = EncodeAttrData(at, DataAttr, *m.data);
    // Excludes the header: a message with just a five-character token gets 4 + 8 = 12 here.
    Encode16(output + 2, static_cast<std::uint16_t>(size - s_headerSize));
    return static_cast<int>(at - output);
}

int OrvTurn::ParseOrvTurnMessage(const char* bytes, unsigned length, OrvTurnMessage& m) const
{
    // Clears what an earlier parse left. After a failure the message can hold the fields read up
    // to that point, so callers must go by the result.
    m = OrvTurnMessage{};
    if (!bytes || length < s_headerSize)
        return -1;
    m.type = read16(bytes);
    m.length = read16(bytes + 2);
    std::memcpy(m.transactionId, bytes + 4, sizeof m.transactionId);
    // The buffer must hold exactly one message; missing and trailing bytes are both refused.
    // GetMessageLength gives the count to pass when more bytes may follow.
    if (length != s_headerSize + m.length)
        return -1;
    const char* at = bytes + s_headerSize;
    unsigned remaining = m.length;
    while (remaining > 0) {
        if (remaining < 4)
            return -1;
        const std::uint16_t type = read16(at);
        const unsigned size = read16(at + 2);
        // The claimed size is checked against the rest before a reader touches the value. It comes
        // from 16 bits, so adding 4 cannot overflow.
        if (size + 4 > remaining || parseAttribute(type, at + 4, size, m) != 0)
            return -1;
        // Steps by the stated length without rounding up to four, so the next attribute starts
        // right after the value.
        at += 4 + size;
        remaining -= 4 + size;
    }
    return 0;
}

int OrvTurn::GetMessageLength(const char* bytes, const unsigned& available) const
{
    const int body = GetPartialMessageLength(bytes, available);
    // The negative result has to be tested first, as the cast would turn it into a huge unsigned
    // number. -2 also covers a body that has not fully arrived.
    if (body < 0 || available < s_headerSize + static_cast<unsigned>(body))
        return -2;
    return static_cast<int>(s_headerSize) + body;
}

int OrvTurn::GetPartialMessageLength(const char* bytes, const unsigned& available) const
{
    if (!bytes || available < s_headerSize)
        return -2;
    // Needs just the header, so the body length is known before the body is there.
    return read16(bytes + 2);
}

int OrvTurn::CreateErrorResponse(OrvTurnMessage& m, unsigned short& type, int errorClass, int number,
                                 const char* reason) const
{
    // Other fields and their presence flags stay as they are, so whatever was set in the message
    // before is still encoded with the error.
    m.type = type;
    m.hasError = true;
    m.error.errorClass = static_cast<std::uint8_t>(errorClass);
    m.error.number = static_cast<std::uint8_t>(number);
    // A longer reason is cut to fit with its terminator, and a null one becomes an empty text.
    const std::size_t length = reason ? ::strnlen(reason, s_maxReason) : 0;
    std::memcpy(m.error.reason, reason ? reason : "", length);
    m.error.reason[length] = 0;
    m.error.reasonLength = static_cast<std::uint16_t>(length);
    return 0;
}
