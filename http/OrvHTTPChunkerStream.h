#pragma once

#include "nyx/Streams/NyxStream.h"

#include <memory>

// Encodes a readable stream as a chunked body: each read of the source becomes one chunk with an
// eight-digit size line, and the source's end the last chunk and the empty line. A source that
// fails ends the body without the last chunk, so the receiver sees it cut short.
class OrvHTTPChunkerStream : public virtual NyxStream, public virtual NyxEventListener {
public:
    static constexpr unsigned int bufferSize = 65536;
    static constexpr unsigned int sizeLineLength = 10;           // eight hex digits and CR LF
    static constexpr unsigned int maxChunkData = bufferSize - 12;  // room for the size line and CR LF

    explicit OrvHTTPChunkerStream(NyxSharedPtr<NyxStream> source);
    ~OrvHTTPChunkerStream() override;

    // Encodes the next chunk from one read of the source, when none is waiting.
    void fillChunkBuffer();
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

protected:
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;

private:
    NyxSharedPtr<NyxStream> m_source;
    bool m_sourceFinished = false;
    std::unique_ptr<char[]> m_chunk;
    unsigned int m_chunkLength = 0;
    unsigned int m_readOffset = 0;
};
