#pragma once
// The byte stream that carries HTTP bodies held in memory: writes always append to the shared
// buffer (the write position only counts them), reads consume it from the front and end with -1,
// without an error, once every byte has been read. The length is what is left to read, so an
// HTTP client that sizes a body from it sends exactly the unread bytes. Reads post
// NyxStream::ReadEvent to a listener (none without one); writes post nothing.
//
// It differs from the foundation's NyxBufferStream, whose length is the whole buffer and whose
// reads re-arm on "readable", and which the embedded HTTP code relies on as it is.

#include <climits>

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Streams/NyxStream.h"

class KALOBufferStream : public virtual NyxStream {
public:
    // A null buffer stands for a new empty one.
    explicit KALOBufferStream(NyxSharedPtr<NyxBuffer<char>> buffer);
    ~KALOBufferStream() override;

    NyxSharedPtr<NyxBuffer<char>> buffer() const { return m_buffer; }
    // A write that would grow the buffer past this many bytes fails whole with
    // FND_streamWriteError; none by default.
    void setLimit(unsigned int bytes) { m_limit = bytes; }
    // Whether a write was refused for the limit.
    bool reachedLimit() const { return m_reachedLimit; }

protected:
    int readPositionImpl(NyxError& error) override;
    void readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) override;
    int readImpl(void* destination, unsigned int size, NyxError& error) override;
    int lengthImpl(NyxError& error) override;
    int writePositionImpl(NyxError& error) override;
    void writeSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) override;
    int writeImpl(void const* source, unsigned int size, NyxError& error) override;
    int hintImpl(Hints hint) override;

private:
    int size() const;
    void seek(int& position, NyxOrigin_ origin, int offset, NyxError& error) const;

    NyxSharedPtr<NyxBuffer<char>> m_buffer;
    unsigned int m_limit = INT_MAX;
    bool m_reachedLimit = false;
};
