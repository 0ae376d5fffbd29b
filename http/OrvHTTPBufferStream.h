#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Streams/NyxStream.h"

// A stream over a shared byte buffer: writes append to it; reads copy from the read position
// (from the start), become readable again after every read that found bytes, and end with -1
// without an error. Its length is the buffer's. Bodies and heads in memory travel through it.
class OrvHTTPBufferStream : public virtual NyxStream {
public:
    explicit OrvHTTPBufferStream(NyxSharedPtr<NyxBuffer<char>> buffer);
    ~OrvHTTPBufferStream() override;

    NyxSharedPtr<NyxBuffer<char>> buffer() const { return m_buffer; }

protected:
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;
    int lengthImpl(NyxError& error) override;
    int readPositionImpl(NyxError& error) override;
    // From the start only; a position beyond the end sets FND_streamSeekError.
    void readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) override;

private:
    NyxSharedPtr<NyxBuffer<char>> m_buffer;
};
