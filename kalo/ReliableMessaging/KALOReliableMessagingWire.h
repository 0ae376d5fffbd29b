#pragma once
// The wire items of reliable messaging and the small text functions that make and read them.
// An instant message carries its sequence identity in field 429 as 16 upper-case hexadecimal
// digits (the sequence ID, then the sequence session, "%08X" each) and its resend count in field
// 450; an acknowledgement is a message of its own (service 251) naming one msgSeq in a 302/303
// list of type 430.

#include "kalo/Core/KALOMessage.h"

#include <array>
#include <string>
#include <string_view>

enum : unsigned int {
    KALO_FLD_MSG_SEQ = 429,
    KALO_FLD_MSG_ACK = 430,
    KALO_FLD_RESEND_COUNT = 450,
    SVC_MSGACK = 251,
};

// What a pair tells the engine's observer: a sequenced message was never acknowledged.
enum KALO_RMNotificationType : int {
    KALO_RMNeverAcknowledged = 0,
};

NyxSharedPtr<NyxString> createMsgSeqString(unsigned int seqID, unsigned int seqSession);
// The same text as bytes, for the paths that run per message.
std::string msgSeqText(unsigned int seqID, unsigned int seqSession);
// The same text in place, with nothing allocated.
using KALOMsgSeqChars = std::array<char, 16>;
KALOMsgSeqChars msgSeqChars(unsigned int seqID, unsigned int seqSession);
// A msgSeq as one number, the sequence ID in the high half: numbers order as the texts do.
using KALOMsgSeqKey = unsigned long long;
inline KALOMsgSeqKey msgSeqKey(unsigned int seqID, unsigned int seqSession)
{
    return (static_cast<KALOMsgSeqKey>(seqID) << 32) | seqSession;
}
inline std::string msgSeqText(KALOMsgSeqKey key)
{
    return msgSeqText(static_cast<unsigned int>(key >> 32), static_cast<unsigned int>(key));
}
// getMsgSeq over bytes.
int parseMsgSeq(std::string_view msgSeq, unsigned int& seqID, unsigned int& seqSession);
// One 8-character half (offset 0 or 8) of a 16-character msgSeq text.
int parseMsgSeqHalf(std::string_view msgSeq, int offset, unsigned int& value);
// Upper-case hexadecimal without leading zeros.
NyxSharedPtr<NyxString> UInt32ToHexString(unsigned int value);
// 1 to 8 hexadecimal digits of either case; value is 0 whenever the result is 0.
int convertStringTo32BitHex(NyxSharedPtr<NyxString const> const& text, unsigned int& value);
// Halves of an exactly 16-character msgSeq text.
int getSeqID(NyxSharedPtr<NyxString const> const& msgSeq, unsigned int& seqID);
int getSeqSession(NyxSharedPtr<NyxString const> const& msgSeq, unsigned int& seqSession);
// Both halves; both outputs are 0 when either is invalid.
int getMsgSeq(NyxSharedPtr<NyxString const> const& msgSeq, unsigned int& seqID, unsigned int& seqSession);

// The acknowledgement of a received msgSeq, from the local user to the peer; field 450 echoes the
// resend value when the acknowledged message carried one.
NyxSharedPtr<KALOMessage> buildMsgAck(std::string const& localUser, std::string const& targetUser,
                                      std::string_view msgSeq, unsigned int resendValue, int hasResendField);

// Reliable-messaging times: microseconds of the monotonic interval clock, which the timers read
// too (a test's manual clock moves both). Never 0, which stands for "not set".
long long KALORMNow();
// (to - from) in seconds.
double DeltaTimeToFloat(long long from, long long to);
// (to - from) as "seconds.milliseconds", both truncated toward zero.
NyxSharedPtr<NyxString> DeltaTimeToString(long long from, long long to);

// The bytes of the message's first field with the key; empty, and present false, when absent.
std::string_view rmFieldBytes(KALOMessage const& message, unsigned int key, bool* present = nullptr);

// The first of each field the send path reads, found in one walk over the message.
struct KALORMSendFields {
    std::string_view sender;  // KALO_FLD_CURRENT_ID
    std::string_view target;  // KALO_FLD_TARGET_USER
    std::string_view msgSeq;
    std::string_view cloud;   // KALO_FLD_CLOUD_ID
    bool hasMsgSeq = false;
    bool hasResendCount = false;

    explicit KALORMSendFields(KALOMessage const& message);
};
// The leading decimal number of the bytes (white space and a sign allowed), 0 when there is none.
long long rmDecimal(std::string_view text);

// The UTF-8 text of a field or string; "" for none.
std::string rmText(NyxSharedPtr<NyxString const> const& text);
NyxSharedPtr<NyxString> rmString(std::string const& text);
