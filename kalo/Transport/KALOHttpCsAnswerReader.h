#pragma once
// Reads a server answer of the HTTP client-server form: an XML document that is either an
// "Error" element with a "Message", or a session element with "SessionId", "Channel" (and for
// the server-post channel "ServerSeqno") holding "Kalo" elements, one message each. The reader
// checks the answer against the session the transport holds and hands out the packets; the
// transport applies the session values and passes the packets on.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Core/KALOMessageHeader.h"
#include "nyx/Log/NyxLogLogger.h"

#include <optional>
#include <vector>

struct KALOHttpCsAnswer {
    struct Packet {
        KALOMessageHeader header;  // length 0; the session id is the transport's
        NyxSharedPtr<KALOBuffer> payload;
        bool validCommand;
    };

    bool accepted = false;        // the answer was read to its end
    bool invalidRequest = false;  // "Error" with "invalid request": the session must end
    // The session id string an answer named while the transport held none yet (kept even when
    // the rest is refused), with the number after its first "-".
    NyxSharedPtr<NyxString> newSessionId;
    std::optional<unsigned int> numericSessionId;
    std::optional<int> serverSeqno;
    std::vector<Packet> packets;  // also those before a refused element
};

class KALOHttpCsAnswerReader {
public:
    // The session id string the transport holds (null when none yet) and the numeric one that
    // new headers carry.
    static KALOHttpCsAnswer read(char const* bytes, std::size_t length, NyxSharedPtr<NyxString const> const& sessionId,
                                 unsigned int numericSessionId, NyxSharedPtr<NyxLogLogger> const& logger);
};
