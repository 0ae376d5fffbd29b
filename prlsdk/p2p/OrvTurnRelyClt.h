#pragma once
// Builds the relay protocol's requests into a caller's buffer and takes one response from the
// front of received bytes. No input or output, no request state: callers match answers to their
// pending request (IsAnswerTo) and write the bytes themselves.

#include <string>

#include "prlsdk/p2p/OrvTurn.h"

class OrvTurnRelyClt {
public:
    static OrvTurnRelyClt& Instance();

    void SetCookie(const char* cookie);

    // Each builder takes the output buffer and, in `length`, its capacity; on success it returns 0
    // and sets `length` to the encoded size. -2: the buffer or a needed text is null; -1: the
    // request does not fit the capacity. On failure nothing is reported in `length`.
    int Allocate(char* output, unsigned& length, const char* token, unsigned& portParity, unsigned& portCount,
                 unsigned& protocol, int requestNumber) const;
    int OpenSession(char* output, unsigned& length, const char* token, unsigned& contentType, int requestNumber,
                    unsigned port) const;
    int Associate(char* output, unsigned& length, const char* token, const char* sessionId, unsigned& contentType,
                  int requestNumber, unsigned port) const;
    int SendRequest(char* output, unsigned& length, const char* token, unsigned port, AttrAddress4& destination,
                    const char* sessionId, int requestNumber, bool reconnect) const;
    int CloseSession(char* output, unsigned& length, const char* token, const char* sessionId, int requestNumber,
                     unsigned port) const;
    // Data above 1024 bytes (what one data attribute holds) is refused with -1.
    int Echo(int requestNumber, char* output, unsigned& length, const char* data, const std::uint16_t& dataLength) const;

    // 0: one whole message was taken and parsed; -1: one whole message was taken but is
    // malformed; -2: the bytes at the cursor are not a whole message (nothing taken). The cursor
    // becomes null once the count reaches 0.
    int HandleResponseMsg(char*& cursor, unsigned& remaining, OrvTurnMessage& message) const;

    // The response types of a request type (success, error), or false for a type without answers.
    static bool ResponseTypes(std::uint16_t requestType, std::uint16_t& success, std::uint16_t& error);
    // The type, length and transaction id of the encoded message at the bytes (20 at least).
    static OrvTurnMessage Header(const char* bytes);
    // True when the answer is the success or error response of the request with its transaction id.
    static bool IsAnswerTo(const OrvTurnMessage& request, const OrvTurnMessage& answer);
    // The transaction id a builder gives to a request number.
    static void TransactionId(int requestNumber, unsigned char (&id)[16]);
    // A log line for a message that holds no attribute value (tokens, sessions and cookies are
    // secrets): type, length, transaction id and the attribute types present.
    static std::string Describe(const OrvTurnMessage& message);

private:
    OrvTurnRelyClt() = default;
    int encode(OrvTurnMessage& message, char* output, unsigned& length) const;

    std::string m_cookie;
};
