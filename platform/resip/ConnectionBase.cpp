#include "platform/resip/ConnectionBase.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/Headers.h"
#include "platform/resip/ParseUtil.h"

#include <cstring>

namespace resip {
namespace {

[[noreturn]] void failStream(const std::string& why)
{
    throw BaseException("stream framing failed: " + why, "ConnectionException");
}

// The Content-Length of a header block, which the stream framing requires.
size_t contentLength(std::string_view block)
{
    std::optional<size_t> found;
    while (!block.empty()) {
        size_t eol = block.find("\r\n");
        std::string_view line = block.substr(0, eol);
        block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !headerNamesEqual(trim(line.substr(0, colon)), "Content-Length")) {
            continue;
        }
        std::optional<unsigned long long> length = parseNumber(trim(line.substr(colon + 1)), MaxBodyBytes);
        if (!length || (found && *found != *length)) {
            failStream("bad Content-Length");
        }
        found = static_cast<size_t>(*length);
    }
    if (!found) {
        failStream("no Content-Length");
    }
    return *found;
}

} // namespace

char* ConnectionBase::getWriteBuffer()
{
    if (buffer_.size() - used_ < ChunkSize) {
        buffer_.resize(used_ + ChunkSize);
    }
    return buffer_.data() + used_;
}

void ConnectionBase::preparseNewBytes(size_t bytesRead, Fifo<TransactionMessage>& fifo)
{
    used_ += std::min(bytesRead, buffer_.size() - used_);
    size_t start = 0;
    while (true) {
        while (start + 1 < used_ && buffer_[start] == '\r' && buffer_[start + 1] == '\n') {
            start += 2;
        }
        std::string_view rest(buffer_.data() + start, used_ - start);
        if (pendingTotal_ > rest.size()) {
            break;  // the body of a framed header block is still coming
        }
        // A message that arrives in small pieces is searched and framed once, not again per piece.
        size_t end = rest.find("\r\n\r\n", scanned_ > start + 3 ? scanned_ - start - 3 : 0);
        if (end == std::string_view::npos) {
            if (rest.size() > MaxHeaderBytes + 3) {
                failStream("header block over the limit");
            }
            scanned_ = rest.size();
            break;
        }
        scanned_ = 0;
        if (end > MaxHeaderBytes) {
            failStream("header block over the limit");
        }
        size_t total = pendingTotal_ ? pendingTotal_ : end + 4 + contentLength(rest.substr(0, end + 2));
        if (rest.size() < total) {
            pendingTotal_ = total;
            break;
        }
        pendingTotal_ = 0;
        std::string_view bytes = rest.substr(0, total);
        try {
            fifo.add(SipMessage::parse(bytes));
        } catch (const ParseException& e) {
            fifo.add(std::make_unique<MalformedMessage>(std::string(bytes), e.getMessage(), who_));
        }
        start += total;
    }
    std::memmove(buffer_.data(), buffer_.data() + start, used_ - start);
    used_ -= start;
}

} // namespace resip
