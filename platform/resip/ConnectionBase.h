#pragma once

#include "platform/resip/Fifo.h"
#include "platform/resip/SipMessage.h"
#include "platform/resip/Tuple.h"

#include <string>
#include <vector>

namespace resip {

// A complete message on the stream that did not parse: the stack answers a request 400.
struct MalformedMessage : TransactionMessage {
    MalformedMessage(std::string bytes, std::string reason, Tuple source)
        : bytes(std::move(bytes)), reason(std::move(reason)), source(std::move(source))
    {
    }
    std::string bytes;
    std::string reason;
    Tuple source;
};

// Frames SIP messages on a byte stream (RFC 3261 section 18.3): the header block ends at the
// first empty line, Content-Length (or "l") is required and gives the body, CRLF keep-alives
// between messages are skipped, a partial tail waits for more bytes. A header block or body
// over 64 KiB, or a header block without Content-Length, fails the stream.
class ConnectionBase {
public:
    explicit ConnectionBase(const Tuple& who) : who_(who) {}
    virtual ~ConnectionBase() = default;

    // Where the next received bytes go, and how many fit there.
    char* getWriteBuffer();
    size_t getFreeBufferSize() const { return buffer_.size() - used_; }

    // Frames `bytesRead` new bytes written at getWriteBuffer(); each complete message goes to
    // fifo (a SipMessage, or a MalformedMessage when it does not parse). Throws BaseException
    // ("ConnectionException") when the stream cannot go on.
    void preparseNewBytes(size_t bytesRead, Fifo<TransactionMessage>& fifo);

    const Tuple& who() const { return who_; }
    // Bytes of an incomplete message kept for the next call.
    size_t pendingBytes() const { return used_; }

    static constexpr size_t ChunkSize = 4096;

private:
    Tuple who_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    size_t scanned_ = 0;       // bytes of the pending header block searched for its end
    size_t pendingTotal_ = 0;  // length of the pending message once its header block is read
};

} // namespace resip
