#pragma once
// The codec of classic STUN messages: binding and shared-secret messages, short-term credentials,
// a STUN server's name, and a one-shot responder that answers a binding request. Beyond the
// classic attributes it knows XOR-MAPPED-ADDRESS, XOR-ONLY, SERVER-NAME and SECONDARY-ADDRESS,
// and its message integrity is a fixed value that every peer of this system computes alike.
// Diagnostics go to standard output.

#include <cstdint>
#include <ostream>

#include "prlsdk/p2p/P2PCETypes.h"

namespace p2p_stun {

inline constexpr std::uint16_t BindRequestMsg = 0x0001;
inline constexpr std::uint16_t BindResponseMsg = 0x0101;
inline constexpr std::uint16_t BindErrorResponseMsg = 0x0111;
inline constexpr std::uint16_t SharedSecretRequestMsg = 0x0002;
inline constexpr std::uint16_t SharedSecretResponseMsg = 0x0102;

inline constexpr std::uint16_t MappedAddress = 0x0001;
inline constexpr std::uint16_t ResponseAddress = 0x0002;
inline constexpr std::uint16_t ChangeRequest = 0x0003;
inline constexpr std::uint16_t SourceAddress = 0x0004;
inline constexpr std::uint16_t ChangedAddress = 0x0005;
inline constexpr std::uint16_t Username = 0x0006;
inline constexpr std::uint16_t Password = 0x0007;
inline constexpr std::uint16_t MessageIntegrity = 0x0008;
inline constexpr std::uint16_t ErrorCode = 0x0009;
inline constexpr std::uint16_t UnknownAttribute = 0x000A;
inline constexpr std::uint16_t ReflectedFrom = 0x000B;
inline constexpr std::uint16_t XorMappedAddress = 0x0020;
inline constexpr std::uint16_t XorOnly = 0x0021;
inline constexpr std::uint16_t ServerName = 0x0022;
inline constexpr std::uint16_t SecondaryAddress = 0x0050;

inline constexpr std::uint32_t ChangeIpFlag = 0x04;
inline constexpr std::uint32_t ChangePortFlag = 0x02;

inline constexpr int STUN_MAX_STRING = 256;
inline constexpr int STUN_MAX_UNKNOWN_ATTRIBUTES = 8;
inline constexpr int STUN_MAX_MESSAGE_SIZE = 2048;
inline constexpr std::uint16_t STUN_PORT = 3478;

struct StunAddress4 {
    std::uint16_t port;
    std::uint32_t addr; // first dotted octet in the most significant byte
};

struct StunAtrAddress4 {
    std::uint8_t pad;
    std::uint8_t family;
    StunAddress4 ipv4;
};

struct StunAtrString {
    char value[STUN_MAX_STRING];
    std::uint16_t sizeValue;
};

struct StunAtrIntegrity {
    char hash[20];
};

struct StunAtrError {
    std::uint16_t pad;
    std::uint8_t errorClass;
    std::uint8_t number;
    char reason[STUN_MAX_STRING];
    std::uint16_t sizeReason;
};

struct StunAtrUnknown {
    std::uint16_t attrType[STUN_MAX_UNKNOWN_ATTRIBUTES];
    std::uint16_t numAttributes;
};

struct GFUInt128 {
    unsigned char octet[16];
};

// A plain value: building, parsing and responding start from a record set entirely to zero.
struct StunMessage {
    std::uint16_t msgType;
    std::uint16_t msgLength;
    GFUInt128 id;

    bool hasMappedAddress;
    StunAtrAddress4 mappedAddress;
    bool hasResponseAddress;
    StunAtrAddress4 responseAddress;
    bool hasChangeRequest;
    std::uint32_t changeRequest;
    bool hasSourceAddress;
    StunAtrAddress4 sourceAddress;
    bool hasChangedAddress;
    StunAtrAddress4 changedAddress;
    bool hasUsername;
    StunAtrString username;
    bool hasPassword;
    StunAtrString password;
    bool hasMessageIntegrity;
    StunAtrIntegrity messageIntegrity;
    bool hasErrorCode;
    StunAtrError errorCode;
    bool hasUnknownAttributes;
    StunAtrUnknown unknownAttributes;
    bool hasReflectedFrom;
    StunAtrAddress4 reflectedFrom;
    bool hasXorMappedAddress;
    StunAtrAddress4 xorMappedAddress;
    bool xorOnly;
    bool hasServerName;
    StunAtrString serverName;
    bool hasSecondaryAddress;
    StunAtrAddress4 secondaryAddress;
};

// The encoded length, or 0 when the message does not fit in the capacity.
unsigned stunEncodeMessage(const StunMessage& message, char* buffer, unsigned capacity,
                           const StunAtrString& key, bool verbose);
bool stunParseMessage(const char* bytes, unsigned length, StunMessage& message, bool verbose);
void stunBuildReqSimple(StunMessage* message, const StunAtrString& username, bool changePort, bool changeIp,
                        unsigned id = 0);
void stunCreateErrorResponse(StunMessage& response, int errorClass, int number, const char* reason);
bool stunServerProcessMsg(const char* request, unsigned length, const StunAddress4& from,
                          const StunAddress4& myAddress, const StunAddress4& altAddress, StunMessage* response,
                          StunAddress4* destination, StunAtrString* hmacPassword, bool* changePort,
                          bool* changeIp, bool verbose);
void stunCreateUserName(const StunAddress4& source, StunAtrString* username);
void stunCreatePassword(const StunAtrString& username, StunAtrString* password);
void stunGetUserNameAndPassword(const StunAddress4& source, StunAtrString* username, StunAtrString* password);
// The port defaults to 3478; a name is resolved. Always true.
bool stunParseServerName(const char* server, StunAddress4& address);
bool stunParseHostName(const char* text, std::uint32_t& address, std::uint16_t& port, std::uint16_t defaultPort);
int stunRand();
int randomPort();
// The message-integrity value: a fixed 20 bytes, whatever the text and the key.
void computeHmac(char* hmac, const char* input, int length, const char* key, int keySize);
void toHex(const char* bytes, int count, char* output);
std::uint64_t stunGetSystemTimeSecs();

char* encode16(char* output, std::uint16_t value);
char* encode32(char* output, std::uint32_t value);
char* encode(char* output, const char* bytes, unsigned count);
char* encodeAtrAddress4(char* output, std::uint16_t type, const StunAtrAddress4& address);
char* encodeAtrString(char* output, std::uint16_t type, const StunAtrString& text);
bool stunParseAtrAddress(const char* body, unsigned length, StunAtrAddress4& address);
bool stunParseAtrString(const char* body, unsigned length, StunAtrString& text);

std::ostream& operator<<(std::ostream& stream, const StunAddress4& address);
std::ostream& operator<<(std::ostream& stream, const GFUInt128& id);

} // namespace p2p_stun
