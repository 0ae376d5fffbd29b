/*
 * Serves reads and writes over one shared buffer. Writes extend its end while reads advance a
 * separate position, so bytes appended after a read reached the end can still be read.
 */
#include "http/OrvHTTPBufferStream.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>
#include <cstring>

OrvHTTPBufferStream::OrvHTTPBufferStream(NyxSharedPtr<NyxBuffer<char>> buffer) : m_buffer(buffer) {}

OrvHTTPBufferStream::~OrvHTTPBufferStream() = default;

int OrvHTTPBufferStream::readImpl(void* buffer, unsigned int size, NyxError&) {
    if (size == 0)
        return 0;
    unsigned int const position = static_cast<unsigned int>(m_readPosition);
    // This test must precede the subtraction below, which would wrap for a position past the end.
    // With 10 bytes and position 8, a read of 5 copies 2, and the next returns -1.
    if (position >= m_buffer->length())
        return -1;
    unsigned int const count = std::min(size, m_buffer->length() - position);
    std::memcpy(buffer, m_buffer->data() + position, count);
    m_readPosition += static_cast<int>(count);
    postEvent(ReadEvent);
    return static_cast<int>(count);
}

int OrvHTTPBufferStream::writeImpl(void const* data, unsigned int size, NyxError&) {
    m_buffer->append(static_cast<char const*>(data), size);
    return static_cast<int>(size);
}

int OrvHTTPBufferStream::lengthImpl(NyxError&) { return static_cast<int>(m_buffer->length()); }

int OrvHTTPBufferStream::readPositionImpl(NyxError&) { return m_readPosition; }

void OrvHTTPBufferStream::readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) {
    // A negative offset becomes a huge unsigned value and fails the same comparison. An offset
    // equal to the length is accepted.
    if (origin != NyxOriginStart || static_cast<unsigned int>(offset) > m_buffer->length()) {
        error = NyxError(NyxCommonErrors::FND_streamSeekError);
        return;
    }
    m_readPosition = offset;
}
