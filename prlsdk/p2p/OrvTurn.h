#pragma once
// The relay server's request/response messages: a 20-byte header (type, length, 16-byte
// transaction id) and type-length-value attributes, all numbers big-endian. OrvTurn reads and
// writes them; reading returns 0, -1 (malformed) or -2 (incomplete).

#include <cstdint>
#include <memory>

enum OrvTurnMessageType : std::uint16_t {
    AllocateRequestMsg = 0x0003,
    AllocateResponseMsg = 0x0103,
    AllocateErrorResponseMsg = 0x0113,
    SendRequestMsg = 0x9000,
    SendResponseMsg = 0x9001,
    SendErrorResponseMsg = 0x9002,
    OpenSessionRequestMsg = 0x9003,
    OpenSessionResponseMsg = 0x9004,
    OpenSessionErrorResponseMsg = 0x9005,
    AssociateRequestMsg = 0x9006,
    AssociateResponseMsg = 0x9007,
    AssociateErrorResponseMsg = 0x9008,
    CloseSessionRequestMsg = 0x9009,
    CloseSessionResponseMsg = 0x900A,
    CloseSessionErrorResponseMsg = 0x900B,
    EchoRequestMsg = 0x900C,
    ReconnectSendRequestMsg = 0xFFFF,
};

enum OrvTurnAttributeType : std::uint16_t {
    RelayAddressAttr = 0x0001,
    ErrorAttr = 0x0009,
    UnknownAttributesAttr = 0x000A,
    DestinationAttr = 0x0011,
    DataAttr = 0x0013,
    PortParityAttr = 0x1000,
    PortCountAttr = 0x1001,
    TokenAttr = 0x1002,
    ProtocolAttr = 0x1003,
    SessionIdAttr = 0x1004,
    CookieAttr = 0x1006,
    ContentTypeAttr = 0x1008,
    AllocPortAttr = 0x1009,
    FirstTimestampAttr = 0x100A,
    SecondTimestampAttr = 0x100B,
};

struct AttrAddress4 {
    std::uint8_t reserved;
    std::uint8_t family;
    std::uint16_t port;
    std::uint32_t address;
};

struct AttrError {
    std::uint16_t reserved;
    std::uint8_t errorClass;
    std::uint8_t number;
    char reason[512 + 1]; // room for the terminator behind the longest reason
    std::uint16_t reasonLength;
};

struct AttrUnknown {
    std::uint16_t attributes[8];
    std::uint16_t count;
};

struct AttrTimestamp {
    std::uint32_t seconds;
    std::uint32_t microseconds;
};

struct AttrString {
    char text[512];
    std::uint16_t length;
};

struct AttrData {
    char bytes[1024];
    std::uint16_t length;
};

struct AttrProtocol { std::uint32_t value; };
struct AttrPortParity { std::uint32_t value; };
struct AttrPortCount { std::uint32_t value; };
struct AttrContentType { std::uint32_t value; };
struct AttrAllocPort { std::uint32_t value; };

// One message; a default-built record is all zero.
struct OrvTurnMessage {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    unsigned char transactionId[16] = {};
    bool hasToken = false;
    AttrString token{};
    bool hasCookie = false;
    AttrString cookie{};
    bool hasSessionId = false;
    AttrString sessionId{};
    bool hasProtocol = false;
    AttrProtocol protocol{};
    bool hasPortCount = false;
    AttrPortCount portCount{};
    bool hasPortParity = false;
    AttrPortParity portParity{};
    bool hasRelayAddress = false;
    AttrAddress4 relayAddress{};
    bool hasError = false;
    AttrError error{};
    bool hasUnknownAttributes = false;
    AttrUnknown unknownAttributes{};
    bool hasContentType = false;
    AttrContentType contentType{};
    bool hasDestination = false;
    AttrAddress4 destination{};
    bool hasAllocPort = false;
    AttrAllocPort allocPort{};
    bool hasData = false;
    std::shared_ptr<AttrData> data; // shared by the copies of the message
    bool hasFirstTimestamp = false;
    AttrTimestamp firstTimestamp{};
    bool hasSecondTimestamp = false;
    AttrTimestamp secondTimestamp{};
};

class OrvTurn {
public:
    static constexpr unsigned s_headerSize = 20;

    static OrvTurn& Instance();
    virtual ~OrvTurn() = default;

    // 0 when the bytes are exactly one well-formed message, -1 otherwise.
    int ParseOrvTurnMessage(const char* bytes, unsigned length, OrvTurnMessage& message) const;
    // The bytes written, or -1 when the message does not fit in the capacity.
    int EncodeOrvTurnMessage(const OrvTurnMessage& message, char* output, unsigned capacity) const;
    // 20 + the header's length when the bytes hold the whole message, else -2.
    int GetMessageLength(const char* bytes, const unsigned& available) const;
    // The header's length field once 20 bytes are there, else -2.
    int GetPartialMessageLength(const char* bytes, const unsigned& available) const;
    int CreateErrorResponse(OrvTurnMessage& message, unsigned short& type, int errorClass, int number,
                            const char* reason) const;

    static char* Encode16(char* output, std::uint16_t value);
    static char* Encode32(char* output, std::uint32_t value);
    static char* Encode(char* output, const char* bytes, unsigned count);

    static int ParseAttrAddress(const char* body, unsigned length, AttrAddress4& value);
    static int ParseAttrError(const char* body, unsigned length, AttrError& value);
    static int ParseAttrUnknown(const char* body, unsigned length, AttrUnknown& value);
    static int ParseAttrTimestamp(const char* body, unsigned length, AttrTimestamp& value);
    static int ParseAttrString(const char* body, unsigned length, AttrString& value);
    static int ParseAttrData(const char* body, unsigned length, AttrData& value);
    static int ParseAttrProtocol(const char* body, unsigned length, AttrProtocol& value);
    static int ParseAttrPortParity(const char* body, unsigned length, AttrPortParity& value);
    static int ParseAttrPortCount(const char* body, unsigned length, AttrPortCount& value);
    static int ParseAttrContentType(const char* body, unsigned length, AttrContentType& value);
    static int ParseAttrAllocPort(const char* body, unsigned length, AttrAllocPort& value);

    static char* EncodeAttrAddress4(char* output, std::uint16_t type, const AttrAddress4& value);
    static char* EncodeAttrError(char* output, const AttrError& value);
    static char* EncodeAttrUnknown(char* output, const AttrUnknown& value);
    static char* EncodeAttrString(char* output, std::uint16_t type, const AttrString& value);
    static char* EncodeAttrData(char* output, std::uint16_t type, const AttrData& value);
    static char* EncodeAttrProtocol(char* output, const AttrProtocol& value);
    static char* EncodeAttrPortParity(char* output, const AttrPortParity& value);
    static char* EncodeAttrPortCount(char* output, const AttrPortCount& value);
    static char* EncodeAttrContentType(char* output, const AttrContentType& value);
    static char* EncodeAttrAllocPort(char* output, const AttrAllocPort& value);

    // The bytes that EncodeOrvTurnMessage writes for the message.
    static unsigned EncodedSize(const OrvTurnMessage& message);
};
