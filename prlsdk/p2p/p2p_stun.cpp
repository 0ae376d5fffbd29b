#include "prlsdk/p2p/p2p_stun.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"

namespace p2p_stun {
namespace {

constexpr unsigned s_headerSize = 20;
constexpr unsigned s_addressSize = 8;
constexpr unsigned s_integritySize = 20;
// The largest reason an ERROR-CODE value may carry with room left for its terminating zero.
constexpr unsigned s_maxReason = STUN_MAX_STRING - 1;
// The one user name the responder knows for requests with MESSAGE-INTEGRITY.
constexpr char s_knownUser[] = "kofa";
// The fixed message-integrity value.
constexpr char s_integrity[] = "31415926535897932384";
// Built-in keys of the short-term credentials; computeHmac does not read them.
constexpr char s_userNameKey[] = "Knots";
constexpr char s_passwordKey[] = "Reeves";

std::uint16_t read16(const char* at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t read32(const char* at)
{
    return (std::uint32_t{read16(at)} << 16) | read16(at + 2);
}

unsigned stringSize(const StunAtrString& text)
{
    return std::min<unsigned>(text.sizeValue, STUN_MAX_STRING);
}

unsigned reasonSize(const StunAtrError& error)
{
    return std::min<unsigned>(error.sizeReason, STUN_MAX_STRING);
}

unsigned unknownCount(const StunAtrUnknown& unknown)
{
    return std::min<unsigned>(unknown.numAttributes, STUN_MAX_UNKNOWN_ATTRIBUTES);
}

// The bytes that stunEncodeMessage writes for the message.
unsigned encodedSize(const StunMessage& m, const StunAtrString& key)
{
    const unsigned address = 4 + s_addressSize;
    unsigned size = s_headerSize;
    size += (m.hasMappedAddress + m.hasResponseAddress + m.hasSourceAddress + m.hasChangedAddress +
             m.hasReflectedFrom + m.hasXorMappedAddress + m.hasSecondaryAddress) * address;
    if (m.hasChangeRequest)
        size += 8;
    if (m.hasUsername)
        size += 4 + stringSize(m.username);
    if (m.hasPassword)
        size += 4 + stringSize(m.password);
    if (m.hasErrorCode)
        size += 8 + reasonSize(m.errorCode);
    if (m.hasUnknownAttributes)
        size += 4 + 2 * unknownCount(m.unknownAttributes);
    if (m.xorOnly)
        size += 4;
    if (m.hasServerName)
        size += 4 + stringSize(m.serverName);
    if (key.sizeValue > 0)
        size += 4 + s_integritySize;
    return size;
}

void printAddress(const char* name, const StunAtrAddress4& address)
{
    std::cout << name << address.ipv4 << std::endl;
}

char* encodeAddressAttribute(char* at, std::uint16_t type, const StunAtrAddress4& address, const char* name,
                             bool verbose)
{
    if (verbose)
        printAddress(name, address);
    return encodeAtrAddress4(at, type, address);
}

bool parseChangeRequest(const char* body, unsigned length, std::uint32_t& flags)
{
    if (length != 4) {
        std::cout << "hdr length = " << length << " expecting " << 4 << std::endl;
        std::cout << "Incorrect size for ChangeRequest" << std::endl;
        return false;
    }
    flags = read32(body);
    return true;
}

bool parseIntegrity(const char* body, unsigned length, StunAtrIntegrity& integrity)
{
    if (length != s_integritySize) {
        std::cout << "MessageIntegrity must be 20 bytes" << std::endl;
        return false;
    }
    std::memcpy(integrity.hash, body, s_integritySize);
    return true;
}

bool parseError(const char* body, unsigned length, StunAtrError& error)
{
    // Values too short for class and number, or with no room for the reason's terminator, are
    // refused like over-long ones.
    if (length < 4 || length > 4 + s_maxReason) {
        std::cout << "head on Error too large" << std::endl;
        return false;
    }
    error.pad = read16(body);
    error.errorClass = static_cast<std::uint8_t>(body[2]);
    error.number = static_cast<std::uint8_t>(body[3]);
    error.sizeReason = static_cast<std::uint16_t>(length - 4);
    std::memcpy(error.reason, body + 4, error.sizeReason);
    error.reason[error.sizeReason] = 0;
    return true;
}

bool parseUnknown(const char* body, unsigned length, StunAtrUnknown& unknown)
{
    if (length > 2 * STUN_MAX_UNKNOWN_ATTRIBUTES || length % 4 != 0)
        return false;
    unknown.numAttributes = static_cast<std::uint16_t>(length / 2);
    for (unsigned i = 0; i < unknown.numAttributes; ++i)
        unknown.attrType[i] = read16(body + 2 * i);
    return true;
}

// Parses one attribute value into the message; false with "problem parsing" when it is malformed.
bool parseAttribute(std::uint16_t type, const char* body, unsigned length, StunMessage& m, bool verbose)
{
    auto address = [&](bool& present, StunAtrAddress4& value, const char* name) {
        present = true;
        if (!stunParseAtrAddress(body, length, value)) {
            std::cout << "problem parsing " << name << std::endl;
            return false;
        }
        if (verbose && type != ReflectedFrom)
            std::cout << name << " = " << value.ipv4 << std::endl;
        return true;
    };
    auto text = [&](bool& present, StunAtrString& value, const char* name, bool show) {
        present = true;
        if (!stunParseAtrString(body, length, value)) {
            std::cout << "problem parsing " << name << std::endl;
            return false;
        }
        if (verbose && show)
            std::cout << name << " = " << value.value << std::endl;
        return true;
    };
    auto other = [&](bool& present, bool parsed, const char* name) {
        present = true;
        if (!parsed)
            std::cout << "problem parsing " << name << std::endl;
        return parsed;
    };
    switch (type) {
    case MappedAddress:
        return address(m.hasMappedAddress, m.mappedAddress, "MappedAddress");
    case ResponseAddress:
        return address(m.hasResponseAddress, m.responseAddress, "ResponseAddress");
    case ChangeRequest:
        return other(m.hasChangeRequest, parseChangeRequest(body, length, m.changeRequest), "ChangeRequest");
    case SourceAddress:
        return address(m.hasSourceAddress, m.sourceAddress, "SourceAddress");
    case ChangedAddress:
        return address(m.hasChangedAddress, m.changedAddress, "ChangedAddress");
    case Username:
        return text(m.hasUsername, m.username, "Username", true);
    case Password:
        return text(m.hasPassword, m.password, "Password", false);
    case MessageIntegrity:
        return other(m.hasMessageIntegrity, parseIntegrity(body, length, m.messageIntegrity), "MessageIntegrity");
    case ErrorCode:
        return other(m.hasErrorCode, parseError(body, length, m.errorCode), "ErrorCode");
    case UnknownAttribute:
        return other(m.hasUnknownAttributes, parseUnknown(body, length, m.unknownAttributes), "UnknownAttribute");
    case ReflectedFrom:
        return address(m.hasReflectedFrom, m.reflectedFrom, "ReflectedFrom");
    case XorMappedAddress:
        return address(m.hasXorMappedAddress, m.xorMappedAddress, "XorMappedAddress");
    case XorOnly:
        m.xorOnly = true;
        if (verbose)
            std::cout << "xorOnly = true" << std::endl;
        return true;
    case ServerName:
        return text(m.hasServerName, m.serverName, "ServerName", true);
    case SecondaryAddress:
        return address(m.hasSecondaryAddress, m.secondaryAddress, "secondaryAddress");
    default:
        if (verbose)
            std::cout << "Unknown attribute: " << type << std::endl;
        return type > 0x7FFF;
    }
}

void copyString(StunAtrString& to, const StunAtrString& from)
{
    to = from;
    to.sizeValue = static_cast<std::uint16_t>(stringSize(from));
}

// The leading hexadecimal digits of the text (at most eight) as a number.
std::uint32_t leadingHex(const char* text)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 8 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

} // namespace

char* encode16(char* output, std::uint16_t value)
{
    output[0] = static_cast<char>(value >> 8);
    output[1] = static_cast<char>(value);
    return output + 2;
}

char* encode32(char* output, std::uint32_t value)
{
    return encode16(encode16(output, static_cast<std::uint16_t>(value >> 16)), static_cast<std::uint16_t>(value));
}

char* encode(char* output, const char* bytes, unsigned count)
{
    if (count)
        std::memcpy(output, bytes, count);
    return output + count;
}

char* encodeAtrAddress4(char* output, std::uint16_t type, const StunAtrAddress4& address)
{
    output = encode16(output, type);
    output = encode16(output, s_addressSize);
    *output++ = static_cast<char>(address.pad);
    *output++ = 1;
    output = encode16(output, address.ipv4.port);
    return encode32(output, address.ipv4.addr);
}

char* encodeAtrString(char* output, std::uint16_t type, const StunAtrString& text)
{
    const unsigned size = stringSize(text);
    output = encode16(output, type);
    output = encode16(output, static_cast<std::uint16_t>(size));
    return encode(output, text.value, size);
}

unsigned stunEncodeMessage(const StunMessage& m, char* buffer, unsigned capacity, const StunAtrString& key,
                           bool verbose)
{
    if (!buffer || encodedSize(m, key) > capacity)
        return 0;
    if (verbose)
        std::cout << "Encoding stun message: " << std::endl;
    char* at = encode16(buffer, m.msgType);
    char* const lengthField = at;
    at = encode16(at, 0);
    at = encode(at, reinterpret_cast<const char*>(m.id.octet), sizeof m.id.octet);

    if (m.hasMappedAddress)
        at = encodeAddressAttribute(at, MappedAddress, m.mappedAddress, "Encoding MappedAddress: ", verbose);
    if (m.hasResponseAddress)
        at = encodeAddressAttribute(at, ResponseAddress, m.responseAddress, "Encoding ResponseAddress: ", verbose);
    if (m.hasChangeRequest) {
        if (verbose)
            std::cout << "Encoding ChangeRequest: " << m.changeRequest << std::endl;
        at = encode32(encode16(encode16(at, ChangeRequest), 4), m.changeRequest);
    }
    if (m.hasSourceAddress)
        at = encodeAddressAttribute(at, SourceAddress, m.sourceAddress, "Encoding SourceAddress: ", verbose);
    if (m.hasChangedAddress)
        at = encodeAddressAttribute(at, ChangedAddress, m.changedAddress, "Encoding ChangedAddress: ", verbose);
    if (m.hasUsername) {
        if (verbose)
            std::cout << "Encoding Username: " << std::string(m.username.value, stringSize(m.username)) << std::endl;
        at = encodeAtrString(at, Username, m.username);
    }
    if (m.hasPassword) {
        if (verbose)
            std::cout << "Encoding Password: " << std::endl;
        at = encodeAtrString(at, Password, m.password);
    }
    if (m.hasErrorCode) {
        const unsigned reason = reasonSize(m.errorCode);
        if (verbose)
            std::cout << "Encoding ErrorCode: class=" << int(m.errorCode.errorClass)
                      << " number=" << int(m.errorCode.number) << std::endl;
        at = encode16(encode16(at, ErrorCode), static_cast<std::uint16_t>(4 + reason));
        at = encode16(at, m.errorCode.pad);
        *at++ = static_cast<char>(m.errorCode.errorClass);
        *at++ = static_cast<char>(m.errorCode.number);
        at = encode(at, m.errorCode.reason, reason);
    }
    if (m.hasUnknownAttributes) {
        const unsigned count = unknownCount(m.unknownAttributes);
        if (verbose)
            std::cout << "Encoding UnknownAttribute: ???" << std::endl;
        at = encode16(encode16(at, UnknownAttribute), static_cast<std::uint16_t>(2 * count));
        for (unsigned i = 0; i < count; ++i)
            at = encode16(at, m.unknownAttributes.attrType[i]);
    }
    if (m.hasReflectedFrom)
        at = encodeAddressAttribute(at, ReflectedFrom, m.reflectedFrom, "Encoding ReflectedFrom: ", verbose);
    if (m.hasXorMappedAddress)
        at = encodeAddressAttribute(at, XorMappedAddress, m.xorMappedAddress, "Encoding XorMappedAddress: ",
                                    verbose);
    if (m.xorOnly) {
        if (verbose)
            std::cout << "Encoding xorOnly: " << std::endl;
        at = encode16(encode16(at, XorOnly), 0);
    }
    if (m.hasServerName) {
        if (verbose)
            std::cout << "Encoding ServerName: " << std::string(m.serverName.value, stringSize(m.serverName))
                      << std::endl;
        at = encodeAtrString(at, ServerName, m.serverName);
    }
    if (m.hasSecondaryAddress)
        at = encodeAddressAttribute(at, SecondaryAddress, m.secondaryAddress, "Encoding SecondaryAddress: ",
                                    verbose);
    if (key.sizeValue > 0) {
        // The integrity covers the bytes so far, zero-padded to a multiple of 64.
        std::array<char, 2048 + 64> scratch{};
        const auto written = static_cast<unsigned>(at - buffer);
        std::memcpy(scratch.data(), buffer, written);
        const unsigned padded = (written + 63) / 64 * 64;
        char hmac[s_integritySize];
        computeHmac(hmac, scratch.data(), static_cast<int>(padded), key.value, static_cast<int>(stringSize(key)));
        at = encode(encode16(encode16(at, MessageIntegrity), s_integritySize), hmac, s_integritySize);
    }
    const auto total = static_cast<unsigned>(at - buffer);
    encode16(lengthField, static_cast<std::uint16_t>(total - s_headerSize));
    if (verbose)
        std::cout << std::endl;
    return total;
}

bool stunParseAtrAddress(const char* body, unsigned length, StunAtrAddress4& address)
{
    if (length != s_addressSize) {
        std::cout << "hdrLen wrong for Address" << std::endl;
        return false;
    }
    address.pad = static_cast<std::uint8_t>(body[0]);
    address.family = static_cast<std::uint8_t>(body[1]);
    if (address.family == 1) {
        address.ipv4.port = read16(body + 2);
        address.ipv4.addr = read32(body + 4);
        return true;
    }
    if (address.family == 2)
        std::cout << "ipv6 not supported" << std::endl;
    else
        std::cout << "bad address family: " << int(address.family) << std::endl;
    return false;
}

bool stunParseAtrString(const char* body, unsigned length, StunAtrString& text)
{
    if (length >= STUN_MAX_STRING) {
        std::cout << "String is too large" << std::endl;
        return false;
    }
    if (length % 4 != 0) {
        std::cout << "Bad length string " << length << std::endl;
        return false;
    }
    std::memcpy(text.value, body, length);
    text.sizeValue = static_cast<std::uint16_t>(length);
    text.value[length] = 0;
    return true;
}

bool stunParseMessage(const char* bytes, unsigned length, StunMessage& m, bool verbose)
{
    std::memset(&m, 0, sizeof m);
    if (verbose)
        std::cout << "Received stun message: " << length << " bytes" << std::endl;
    if (!bytes || length < s_headerSize) {
        std::cout << "Bad message" << std::endl;
        return false;
    }
    m.msgType = read16(bytes);
    m.msgLength = read16(bytes + 2);
    std::memcpy(m.id.octet, bytes + 4, sizeof m.id.octet);
    if (m.msgLength + s_headerSize != length) {
        std::cout << "Message header length doesn't match message size: " << m.msgLength << " - " << length
                  << std::endl;
        return false;
    }
    const char* at = bytes + s_headerSize;
    unsigned remaining = m.msgLength;
    while (remaining > 0) {
        if (remaining < 4) {
            std::cout << "claims attribute is larger than size of message (attribute type=?)" << std::endl;
            return false;
        }
        const std::uint16_t type = read16(at);
        const unsigned size = read16(at + 2);
        if (size + 4 > remaining) {
            std::cout << "claims attribute is larger than size of message (attribute type=" << type << ")"
                      << std::endl;
            return false;
        }
        if (!parseAttribute(type, at + 4, size, m, verbose))
            return false;
        at += 4 + size;
        remaining -= 4 + size;
    }
    return true;
}

void stunBuildReqSimple(StunMessage* m, const StunAtrString& username, bool changePort, bool changeIp, unsigned id)
{
    std::memset(m, 0, sizeof *m);
    m->msgType = BindRequestMsg;
    for (int word = 0; word < 4; ++word) {
        const auto value = static_cast<std::uint32_t>(stunRand());
        for (int byte = 0; byte < 4; ++byte)
            m->id.octet[4 * word + byte] = static_cast<unsigned char>(value >> (8 * byte));
    }
    if (id != 0)
        m->id.octet[0] = static_cast<unsigned char>(id);
    m->hasChangeRequest = true;
    m->changeRequest = (changeIp ? ChangeIpFlag : 0) | (changePort ? ChangePortFlag : 0);
    if (username.sizeValue > 0) {
        m->hasUsername = true;
        copyString(m->username, username);
    }
}

void stunCreateErrorResponse(StunMessage& response, int errorClass, int number, const char* reason)
{
    response.msgType = BindErrorResponseMsg;
    response.hasErrorCode = true;
    response.errorCode.errorClass = static_cast<std::uint8_t>(errorClass);
    response.errorCode.number = static_cast<std::uint8_t>(number);
    if (reason) {
        std::strncpy(response.errorCode.reason, reason, STUN_MAX_STRING - 1);
        response.errorCode.reason[STUN_MAX_STRING - 1] = 0;
    }
}

bool stunServerProcessMsg(const char* request, unsigned length, const StunAddress4& from,
                          const StunAddress4& myAddress, const StunAddress4&, StunMessage* response,
                          StunAddress4* destination, StunAtrString*, bool* changePort, bool* changeIp, bool verbose)
{
    std::memset(response, 0, sizeof *response);
    *changePort = *changeIp = false;
    StunMessage req;
    if (!stunParseMessage(request, length, req, verbose)) {
        if (verbose)
            std::cout << "Request did not parse" << std::endl;
        return false;
    }
    if (verbose)
        std::cout << "Request parsed ok" << std::endl;

    if (req.msgType == SharedSecretRequestMsg) {
        if (verbose)
            std::cout << "Received SharedSecretRequestMsg on udp. send result 433." << std::endl;
        response->msgType = SharedSecretResponseMsg;
        response->id = req.id;
        response->hasUsername = response->hasPassword = true;
        stunGetUserNameAndPassword(from, &response->username, &response->password);
        return true;
    }
    if (req.msgType != BindRequestMsg) {
        if (verbose)
            std::cout << "Unknown or unsupported request " << std::endl;
        return false;
    }
    if (req.hasMessageIntegrity) {
        if (!req.hasUsername) {
            if (verbose)
                std::cout << "No UserName. Send 432." << std::endl;
            stunCreateErrorResponse(*response, 4, 32, "No UserName and contains MessageIntegrity");
            return true;
        }
        if (verbose)
            std::cout << "Validating username: " << req.username.value << std::endl;
        if (std::strcmp(req.username.value, s_knownUser) != 0) {
            if (verbose)
                std::cout << "Invalid username: " << req.username.value << "Send 430." << std::endl;
            stunCreateErrorResponse(*response, 4, 30, "Unknown username");
            return true;
        }
        if (verbose)
            std::cout << "Validating MessageIntegrity" << std::endl;
        char expected[s_integritySize];
        computeHmac(expected, request, static_cast<int>(length), s_knownUser, sizeof s_knownUser - 1);
        if (std::memcmp(expected, req.messageIntegrity.hash, s_integritySize) != 0) {
            if (verbose)
                std::cout << "MessageIntegrity is bad. Sending " << std::endl;
            stunCreateErrorResponse(*response, 4, 3, "Unknown username");
            return true;
        }
        response->hasMessageIntegrity = true;
        response->hasUsername = true;
        copyString(response->username, req.username);
    } else if (verbose) {
        std::cout << "BindRequest does not contain MessageIntegrity" << std::endl;
    }

    StunAddress4 mapped = req.mappedAddress.ipv4;
    StunAddress4 respondTo = req.responseAddress.ipv4;
    if (respondTo.port == 0)
        respondTo = from;
    if (mapped.port == 0)
        mapped = from;
    *changeIp = (req.changeRequest & ChangeIpFlag) != 0;
    *changePort = (req.changeRequest & ChangePortFlag) != 0;
    if (verbose) {
        std::cout << "Request is valid:" << std::endl
                  << "\t flags=" << req.changeRequest << std::endl
                  << "\t changeIp=" << *changeIp << std::endl
                  << "\t changePort=" << *changePort << std::endl
                  << "\t from = " << from << std::endl
                  << "\t respond to = " << respondTo << std::endl
                  << "\t mapped = " << mapped << std::endl;
    }

    response->msgType = BindResponseMsg;
    response->id = req.id;
    if (!req.xorOnly) {
        response->hasMappedAddress = true;
        response->mappedAddress.family = 1;
        response->mappedAddress.ipv4 = mapped;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(request);
    response->hasXorMappedAddress = true;
    response->xorMappedAddress.family = 1;
    response->xorMappedAddress.ipv4.port = static_cast<std::uint16_t>(mapped.port ^ ((b[11] << 8) | b[10]));
    response->xorMappedAddress.ipv4.addr =
        mapped.addr ^ ((std::uint32_t{b[11]} << 24) | (std::uint32_t{b[10]} << 16) | (b[9] << 8) | b[8]);
    response->hasSourceAddress = response->hasChangedAddress = true;
    response->sourceAddress.family = response->changedAddress.family = 1;
    response->sourceAddress.ipv4 = response->changedAddress.ipv4 = myAddress;
    if (req.username.sizeValue > 0) {
        response->hasUsername = true;
        copyString(response->username, req.username);
    }
    if (req.username.sizeValue > 64) {
        response->hasReflectedFrom = true;
        response->reflectedFrom.family = 1;
        response->reflectedFrom.ipv4.addr = leadingHex(req.username.value);
    }
    *destination = respondTo;
    return true;
}

void stunCreateUserName(const StunAddress4& source, StunAtrString* username)
{
    std::uint64_t time = stunGetSystemTimeSecs();
    time -= 60 * (time % 20);
    char text[STUN_MAX_STRING] = {};
    std::snprintf(text, sizeof text, "%08x:%08x:%08x:", static_cast<unsigned>(source.addr),
                  static_cast<unsigned>(stunRand()), static_cast<unsigned>(time & 0xffffffffu));
    char hmac[s_integritySize];
    computeHmac(hmac, text, static_cast<int>(std::strlen(text)), s_userNameKey, sizeof s_userNameKey - 1);
    char hex[2 * s_integritySize + 1];
    toHex(hmac, s_integritySize, hex);
    std::strncat(text, hex, sizeof text - std::strlen(text) - 1);
    std::memset(username, 0, sizeof *username);
    username->sizeValue = static_cast<std::uint16_t>(std::strlen(text));
    std::memcpy(username->value, text, username->sizeValue);
}

void stunCreatePassword(const StunAtrString& username, StunAtrString* password)
{
    char hmac[s_integritySize];
    computeHmac(hmac, username.value, static_cast<int>(stringSize(username)), s_passwordKey, sizeof s_passwordKey - 1);
    std::memset(password, 0, sizeof *password);
    toHex(hmac, s_integritySize, password->value);
    password->sizeValue = 2 * s_integritySize;
}

void stunGetUserNameAndPassword(const StunAddress4& source, StunAtrString* username, StunAtrString* password)
{
    stunCreateUserName(source, username);
    stunCreatePassword(*username, password);
}

bool stunParseServerName(const char* server, StunAddress4& address)
{
    std::string host = server ? server : "";
    std::uint16_t port = STUN_PORT;
    if (const auto colon = host.find(':'); colon != std::string::npos) {
        port = static_cast<std::uint16_t>(std::atoi(host.c_str() + colon + 1));
        host.resize(colon);
    }
    orvnet::socket::NetAddr resolved;
    P2PCESocketImp_NSPR::createNetAddr(host, port, resolved);
    address.addr = resolved.ip;
    address.port = resolved.port;
    return true;
}

bool stunParseHostName(const char*, std::uint32_t&, std::uint16_t&, std::uint16_t)
{
    return false;
}

int stunRand()
{
    return std::rand();
}

int randomPort()
{
    return (stunRand() | 0x4000) & 0x7FFF;
}

void computeHmac(char* hmac, const char*, int, const char*, int)
{
    std::memcpy(hmac, s_integrity, s_integritySize);
}

void toHex(const char* bytes, int count, char* output)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *output++ = digits[byte >> 4];
        *output++ = digits[byte & 15];
    }
    *output = 0;
}

std::uint64_t stunGetSystemTimeSecs()
{
    const auto now = static_cast<std::int32_t>(orvcl::sys::interval_now());
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(now) * orvcl::sys::ticks_per_second());
}

std::ostream& operator<<(std::ostream& stream, const StunAddress4& address)
{
    const std::uint32_t ip = address.addr;
    return stream << ((ip >> 24) & 255) << '.' << ((ip >> 16) & 255) << '.' << ((ip >> 8) & 255) << '.' << (ip & 255)
                  << ':' << address.port;
}

std::ostream& operator<<(std::ostream& stream, const GFUInt128& id)
{
    for (int i = 0; i < 16; ++i)
        stream << (i ? ":" : "") << int(id.octet[i]);
    return stream;
}

} // namespace p2p_stun
