#pragma once
// A stream over a shared buffer: writes append to the buffer, reads copy from the read position
// (from the start) and end with -1, without an error, once they reach the buffer's end. Every read
// that found bytes is followed by "SME.readable", so a reader driven by events reads on until the
// end. The length is the buffer's; the read side seeks within it. Positions and lengths count
// bytes, whatever the unit type.

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Streams/NyxStream.h"

template <typename T>
class NyxBufferStream : public virtual NyxStream {
public:
    // A null buffer stands for a new empty one.
    explicit NyxBufferStream(NyxSharedPtr<NyxBuffer<T>> buffer)
        : m_buffer(buffer.get() ? std::move(buffer) : NyxSharedPtr<NyxBuffer<T>>(new NyxBuffer<T>()))
    {
    }
    // Over a new buffer holding a copy of `length` bytes at `data`.
    NyxBufferStream(T const* data, std::uint32_t length) : m_buffer(new NyxBuffer<T>())
    {
        m_buffer->append(data, length);
    }
    ~NyxBufferStream() override = default;

    NyxSharedPtr<NyxBuffer<T>> buffer() const { return m_buffer; }

protected:
    int readPositionImpl(NyxError&) override { return m_readPosition; }

    // Any origin; a target outside the buffer sets FND_streamSeekError and leaves the position.
    void readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) override
    {
        long long const length = bufferLength();
        long long target = -1;
        if (origin == NyxOriginStart)
            target = offset;
        else if (origin == NyxOriginCurrent)
            target = static_cast<long long>(m_readPosition) + offset;
        else if (origin == NyxOriginEnd)
            target = length - offset;
        if (target < 0 || target > length)
            error = NyxCommonErrors::FND_streamSeekError;
        else
            m_readPosition = static_cast<int>(target);
    }

    int readImpl(void* buffer, unsigned int size, NyxError& error) override
    {
        if (size == 0)
            return 0;
        if (!buffer) {
            error = NyxCommonErrors::FND_commonInvalidParameter;
            return -1;
        }
        int const left = bufferLength() - m_readPosition;
        if (left <= 0)
            return -1;
        int const count = size < static_cast<unsigned int>(left) ? static_cast<int>(size) : left;
        std::memcpy(buffer, reinterpret_cast<char const*>(m_buffer->data()) + m_readPosition,
                    static_cast<size_t>(count));
        m_readPosition += count;
        postEvent(ReadEvent);
        return count;
    }

    // Positions are ints, so the buffer grows no further than INT_MAX bytes: a write beyond that,
    // or one the heap cannot hold, fails whole with FND_streamWriteError.
    int writeImpl(void const* data, unsigned int size, NyxError& error) override
    {
        if (size == 0)
            return 0;
        if (!data) {
            error = NyxCommonErrors::FND_commonInvalidParameter;
            return -1;
        }
        if (std::uint64_t(m_buffer->length()) + size > INT_MAX) {
            error = NyxCommonErrors::FND_streamWriteError;
            return -1;
        }
        try {
            m_buffer->append(static_cast<T const*>(data), size);
        } catch (std::bad_alloc const&) {
            error = NyxCommonErrors::FND_streamWriteError;
            return -1;
        }
        return static_cast<int>(size);
    }

    int lengthImpl(NyxError&) override { return bufferLength(); }

private:
    // Not the length slot: a subclass may hide the length from readers without changing reads.
    int bufferLength() const
    {
        return m_buffer->length() > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(m_buffer->length());
    }

    NyxSharedPtr<NyxBuffer<T>> m_buffer;
};
