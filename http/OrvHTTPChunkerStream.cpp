#include "http/OrvHTTPChunkerStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char lastChunk[] = "00000000\r\n\r\n";

}  // namespace

OrvHTTPChunkerStream::OrvHTTPChunkerStream(NyxSharedPtr<NyxStream> source)
    : m_source(source), m_chunk(new char[bufferSize]) {
    m_source->setListener(NyxWeakPtr<NyxEventListener>(this));
}

OrvHTTPChunkerStream::~OrvHTTPChunkerStream() = default;

void OrvHTTPChunkerStream::fillChunkBuffer() {
    NyxError error;
    int const count = m_source->read(m_chunk.get() + sizeLineLength, maxChunkData, error);
    if (error != NyxError()) {
        m_sourceFinished = true;
        return;
    }
    if (count < 0) {
        m_sourceFinished = true;
        std::memcpy(m_chunk.get(), lastChunk, sizeof lastChunk - 1);
        m_chunkLength = sizeof lastChunk - 1;
    } else if (count > 0) {
        char sizeLine[sizeLineLength + 1];
        std::snprintf(sizeLine, sizeof sizeLine, "%08x\r\n", static_cast<unsigned int>(count));
        std::memcpy(m_chunk.get(), sizeLine, sizeLineLength);
        std::memcpy(m_chunk.get() + sizeLineLength + count, "\r\n", 2);
        m_chunkLength = static_cast<unsigned int>(count) + 12;
    } else {
        return;
    }
    m_readOffset = 0;
}

int OrvHTTPChunkerStream::readImpl(void* buffer, unsigned int size, NyxError&) {
    if (m_chunkLength == 0) {
        if (m_sourceFinished)
            return -1;
        fillChunkBuffer();
    }
    unsigned int const count = std::min(size, m_chunkLength - m_readOffset);
    std::memcpy(buffer, m_chunk.get() + m_readOffset, count);
    m_readOffset += count;
    if (m_readOffset == m_chunkLength)
        m_chunkLength = m_readOffset = 0;
    if (m_chunkLength == 0 && !m_sourceFinished) {
        fillChunkBuffer();
        if (m_chunkLength > 0 || m_sourceFinished)
            postEvent(ReadEvent);
    } else {
        postEvent(ReadEvent);
    }
    return static_cast<int>(count);
}

void OrvHTTPChunkerStream::processEvent(NyxSharedPtr<NyxEvent> event) {
    postEvent(event->eventCode(), event->eventData(), event->eventParameter());
}
