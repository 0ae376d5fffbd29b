#include "http/OrvHTTPWrapperStream.h"

#include "http/OrvHTTPErrors.h"

#include <algorithm>
#include <limits>

OrvHTTPWrapperStream::OrvHTTPWrapperStream(NyxSharedPtr<OrvHTTPReadLineStream> lines, long long contentLength,
                                           int chunked)
    : m_lines(lines), m_contentLength(chunked ? -1 : contentLength), m_chunked(chunked != 0) {
    m_lines->setListener(NyxWeakPtr<NyxEventListener>(this));
    if (m_contentLength == 0)
        m_ended = true;
}

OrvHTTPWrapperStream::~OrvHTTPWrapperStream() = default;

void OrvHTTPWrapperStream::abort(NyxError const& reason) {
    if (m_ended)
        return;
    m_aborted = reason;
    postEvent(ReadEvent);
}

int OrvHTTPWrapperStream::readImpl(void* buffer, unsigned int size, NyxError& error) {
    if (m_aborted != NyxError() && !m_ended) {
        m_ended = true;
        error = m_failure = m_aborted;
        return -1;
    }
    if (m_ended)
        return -1;
    if (size == 0)
        return 0;
    auto* bytes = static_cast<char*>(buffer);
    int const count = m_chunked ? readChunked(bytes, size, error) : readLength(bytes, size, error);
    if (error != NyxError())
        m_failure = error;
    return count;
}

int OrvHTTPWrapperStream::readLength(char* buffer, unsigned int size, NyxError& error) {
    bool const known = m_contentLength >= 0;
    if (known)
        size = static_cast<unsigned int>(std::min<long long>(size, m_contentLength - m_delivered));
    int const count = m_lines->read(buffer, size, error);
    if (count < 0) {
        m_ended = true;
        if (error == NyxError() && known)
            error = NyxError(OrvHTTPErrors::TruncatedBody);
        else if (error == NyxError() && m_endCheck)
            error = m_endCheck();
        return -1;
    }
    m_delivered += count;
    if (known && m_delivered == m_contentLength) {
        m_ended = true;
        bringReaderBack();  // for the end
    }
    return count;
}

int OrvHTTPWrapperStream::readChunked(char* buffer, unsigned int size, NyxError& error) {
    OrvHTTPLineBuffer& input = m_lines->lines();
    for (;;) {
        if (m_decoder.status() != OrvHTTPChunkDecoder::Status::NeedMore)
            break;
        if (input.length() == 0) {
            int const count = m_lines->tryRead();
            if (count == 0)
                return 0;
            if (count < 0) {
                m_ended = true;
                if (!m_decoder.completeAtEnd())
                    error = NyxError(OrvHTTPErrors::TruncatedBody);
                return -1;
            }
        }
        std::size_t consumed = 0;
        std::size_t produced = 0;
        auto const status = m_decoder.decode(input.data(), input.length(), buffer, size, consumed, produced);
        input.adjust(static_cast<std::uint32_t>(consumed));
        if (produced > 0) {
            // The end or a fault comes with the next read; more may also be buffered already.
            if (status != OrvHTTPChunkDecoder::Status::NeedMore || input.length() > 0)
                bringReaderBack();
            return static_cast<int>(produced);
        }
    }
    m_ended = true;
    if (m_decoder.status() == OrvHTTPChunkDecoder::Status::Malformed)
        error = NyxError(OrvHTTPErrors::MalformedBody);
    return -1;
}

// Only a listening reader needs to be brought back: one that is not listening reads on by itself.
void OrvHTTPWrapperStream::bringReaderBack() {
    if (listener().isValid())
        postEvent(ReadEvent);
}

int OrvHTTPWrapperStream::lengthImpl(NyxError&) {
    return m_contentLength <= std::numeric_limits<int>::max() ? static_cast<int>(m_contentLength) : -1;
}

// Nothing is written through this stream: that its source can take data is news to nobody here.
void OrvHTTPWrapperStream::processEvent(NyxSharedPtr<NyxEvent> event) {
    if (event->eventCode() != NyxStream::WriteEvent)
        orvHTTPPassOn(*this, NyxEventListener::threadId(), event);
}
