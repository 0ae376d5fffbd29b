#include "kalo/ReliableMessaging/KALOReliableMessagingWire.h"

#include "kalo/Util/KALOStringConversions.h"
#include "orvcl/sys/clock.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr char validUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string rmText(NyxSharedPtr<NyxString const> const& text) { return UTF8Text(text); }

NyxSharedPtr<NyxString> rmString(std::string const& text)
{
    return NyxString::make(text.c_str(), static_cast<unsigned int>(text.size()));
}

NyxSharedPtr<NyxString> createMsgSeqString(unsigned int seqID, unsigned int seqSession)
{
    char buffer[17];
    if (std::snprintf(buffer, sizeof buffer, "%08X%08X", seqID, seqSession) <= 0)
        return {};
    return NyxString::make(buffer);
}

NyxSharedPtr<NyxString> UInt32ToHexString(unsigned int value)
{
    char buffer[9];
    if (std::snprintf(buffer, sizeof buffer, "%X", value) <= 0)
        return {};
    return NyxString::make(buffer);
}

namespace {

// The value of each byte as a hexadecimal digit of either case; 0xFF for the other bytes.
constexpr std::array<unsigned char, 256> hexDigitValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(0xFF);
    for (int i = 0; i < 10; ++i)
        values[static_cast<std::size_t>('0' + i)] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) {
        values[static_cast<std::size_t>('a' + i)] = static_cast<unsigned char>(10 + i);
        values[static_cast<std::size_t>('A' + i)] = static_cast<unsigned char>(10 + i);
    }
    return values;
}();

// 1 to 8 hexadecimal digits of either case and nothing else (no sign, no prefix, no space).
int readHex(std::string_view digits, unsigned int& value)
{
    value = 0;
    if (digits.empty() || digits.size() > 8)
        return 0;
    unsigned int sum = 0;
    for (char const c : digits) {
        unsigned int const digit = hexDigitValues[static_cast<unsigned char>(c)];
        if (digit > 0xF)
            return 0;
        sum = sum << 4 | digit;
    }
    value = sum;
    return 1;
}

// Exactly 8 hexadecimal digits of either case: one test for all of them at the end.
int readHex8(char const* digits, unsigned int& value)
{
    unsigned int sum = 0;
    unsigned int seen = 0;
    for (int i = 0; i < 8; ++i) {
        unsigned int const digit = hexDigitValues[static_cast<unsigned char>(digits[i])];
        seen |= digit;
        sum = sum << 4 | digit;
    }
    if (seen > 0xF)
        return 0;
    value = sum;
    return 1;
}

}  // namespace

int convertStringTo32BitHex(NyxSharedPtr<NyxString const> const& text, unsigned int& value)
{
    value = 0;
    return text ? readHex(rmText(text), value) : 0;
}

int parseMsgSeqHalf(std::string_view msgSeq, int offset, unsigned int& value)
{
    value = 0;
    return msgSeq.size() == 16 && (offset == 0 || offset == 8) ? readHex8(msgSeq.data() + offset, value) : 0;
}

int parseMsgSeq(std::string_view msgSeq, unsigned int& seqID, unsigned int& seqSession)
{
    if (parseMsgSeqHalf(msgSeq, 0, seqID) && parseMsgSeqHalf(msgSeq, 8, seqSession))
        return 1;
    seqID = 0;
    seqSession = 0;
    return 0;
}

int getSeqID(NyxSharedPtr<NyxString const> const& msgSeq, unsigned int& seqID)
{
    seqID = 0;
    return msgSeq ? parseMsgSeqHalf(rmText(msgSeq), 0, seqID) : 0;
}

int getSeqSession(NyxSharedPtr<NyxString const> const& msgSeq, unsigned int& seqSession)
{
    seqSession = 0;
    return msgSeq ? parseMsgSeqHalf(rmText(msgSeq), 8, seqSession) : 0;
}

int getMsgSeq(NyxSharedPtr<NyxString const> const& msgSeq, unsigned int& seqID, unsigned int& seqSession)
{
    seqID = 0;
    seqSession = 0;
    return msgSeq ? parseMsgSeq(rmText(msgSeq), seqID, seqSession) : 0;
}

namespace {

// The two upper-case hexadecimal digits of each byte value.
constexpr std::array<std::array<char, 2>, 256> hexDigitPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {validUpperHexDigits[i >> 4], validUpperHexDigits[i & 0xF]};
    return pairs;
}();

}  // namespace

KALOMsgSeqChars msgSeqChars(unsigned int seqID, unsigned int seqSession)
{
    KALOMsgSeqChars text;
    for (std::size_t i = 0; i < 4; ++i) {
        std::memcpy(text.data() + 6 - 2 * i, hexDigitPairs[(seqID >> (8 * i)) & 0xFF].data(), 2);
        std::memcpy(text.data() + 14 - 2 * i, hexDigitPairs[(seqSession >> (8 * i)) & 0xFF].data(), 2);
    }
    return text;
}

std::string msgSeqText(unsigned int seqID, unsigned int seqSession)
{
    KALOMsgSeqChars const text = msgSeqChars(seqID, seqSession);
    return std::string(text.data(), text.size());
}

std::string_view rmFieldBytes(KALOMessage const& message, unsigned int key, bool* present)
{
    for (unsigned int i = 0; i < message.fieldCount(); ++i)
        if (message.getFieldTypeAt(i) == key) {
            if (present)
                *present = true;
            return message.fieldBytesAt(i);
        }
    if (present)
        *present = false;
    return {};
}

KALORMSendFields::KALORMSendFields(KALOMessage const& message)
{
    bool haveSender = false;
    bool haveTarget = false;
    bool haveCloud = false;
    auto const first = [&](bool& have, std::string_view& into, unsigned int i) {
        if (!have)
            into = message.fieldBytesAt(i);
        have = true;
    };
    for (unsigned int i = 0; i < message.fieldCount(); ++i) {
        switch (message.getFieldTypeAt(i)) {
        case KALO_FLD_CURRENT_ID:
            first(haveSender, sender, i);
            break;
        case KALO_FLD_TARGET_USER:
            first(haveTarget, target, i);
            break;
        case KALO_FLD_MSG_SEQ:
            first(hasMsgSeq, msgSeq, i);
            break;
        case KALO_FLD_CLOUD_ID:
            first(haveCloud, cloud, i);
            break;
        case KALO_FLD_RESEND_COUNT:
            hasResendCount = true;
            break;
        default:
            break;
        }
    }
}

long long rmDecimal(std::string_view text)
{
    // strtoll's reading (leading white space, a sign, saturation at the limits), without the
    // terminated copy it would need.
    auto const isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The usual case, plain digits first: eighteen of them cannot reach the limits.
    if (!text.empty() && text.size() <= 18 && isDigit(text.front())) {
        unsigned long long plain = 0;
        for (std::size_t i = 0; i < text.size() && isDigit(text[i]); ++i)
            plain = plain * 10 + static_cast<unsigned int>(text[i] - '0');
        return static_cast<long long>(plain);
    }
    auto it = text.begin();
    while (it != text.end() && !isDigit(*it) && std::isspace(static_cast<unsigned char>(*it)))
        ++it;
    bool const negative = it != text.end() && *it == '-';
    if (it != text.end() && (*it == '-' || *it == '+'))
        ++it;
    unsigned long long value = 0;
    unsigned long long const limit = negative ? 0ull - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
    unsigned long long const tenth = limit / 10;
    unsigned int const last = static_cast<unsigned int>(limit % 10);
    for (; it != text.end() && isDigit(*it); ++it) {
        unsigned int const digit = static_cast<unsigned int>(*it - '0');
        value = value > tenth || (value == tenth && digit > last) ? limit : value * 10 + digit;
    }
    return negative ? static_cast<long long>(0ull - value) : static_cast<long long>(value);
}

NyxSharedPtr<KALOMessage> buildMsgAck(std::string const& localUser, std::string const& targetUser,
                                      std::string_view msgSeq, unsigned int resendValue, int hasResendField)
{
    NyxSharedPtr<KALOMessage> ack(new KALOMessage);
    ack->header.service = SVC_MSGACK;
    ack->header.status = 0;
    ack->appendFieldBytes(KALO_FLD_CURRENT_ID, localUser);
    ack->appendFieldBytes(KALO_FLD_TARGET_USER, targetUser);
    ack->appendFieldBytes(KALO_FLD_START_OF_LIST, "430");
    ack->appendFieldBytes(KALO_FLD_MSG_ACK, msgSeq);
    ack->appendFieldBytes(KALO_FLD_END_OF_LIST, "430");
    if (hasResendField)
        ack->appendFieldBytes(KALO_FLD_RESEND_COUNT, std::to_string(resendValue));
    return ack;
}

long long KALORMNow()
{
    // One second past the clock's start, so that a manual clock standing at 0 still gives a time.
    auto const elapsed = std::chrono::duration_cast<std::chrono::microseconds>(orvcl::sys::interval_clock().now());
    return elapsed.count() + 1000000;
}

double DeltaTimeToFloat(long long from, long long to) { return static_cast<double>(to - from) / 1000000.0; }

NyxSharedPtr<NyxString> DeltaTimeToString(long long from, long long to)
{
    long long const d = to - from;
    long long const seconds = d / 1000000;
    long long milliseconds = d / 1000;
    milliseconds = (milliseconds < 0 ? -milliseconds : milliseconds) % 1000;
    char buffer[129];
    if (std::snprintf(buffer, sizeof buffer, "%lld.%03lld", seconds, milliseconds) <= 0)
        return {};
    return NyxString::make(buffer);
}
