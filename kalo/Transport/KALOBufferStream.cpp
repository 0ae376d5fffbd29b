/*
 * Serves stream reads and writes out of one shared character buffer. Reads copy from the read
 * position and move it on; writes append at the buffer's end and add to a separate write position.
 * Both seeks go through one range check against the buffer's size, which is measured anew at each
 * call because the buffer is shared.
 */
#include "kalo/Transport/KALOBufferStream.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "nyx/Errors/NyxCommonErrors.h"

KALOBufferStream::KALOBufferStream(NyxSharedPtr<NyxBuffer<char>> buffer)
    : m_buffer(buffer ? std::move(buffer) : NyxSharedPtr<NyxBuffer<char>>(new NyxBuffer<char>()))
{
}

KALOBufferStream::~KALOBufferStream() = default;

int KALOBufferStream::size() const
{
    // The buffer's length is unsigned, so a value above INT_MAX is capped here instead of turning
    // negative in the cast.
    return m_buffer->length() > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(m_buffer->length());
}

int KALOBufferStream::readPositionImpl(NyxError&) { return m_readPosition; }

int KALOBufferStream::writePositionImpl(NyxError&) { return m_writePosition; }

int KALOBufferStream::lengthImpl(NyxError&) { return size() > m_readPosition ? size() - m_readPosition : 0; }

// Offsets arrive non-negative (the public seeks refuse others); a target outside the buffer
// fails with FND_streamSeekError and leaves the position; an unknown origin changes nothing.
void KALOBufferStream::seek(int& position, NyxOrigin_ origin, int offset, NyxError& error) const
{
    // Sixty-four bits keep position + offset from overflowing an int before the range check sees
    // it.
    long long const end = size();
    long long target;
    switch (origin) {
    case NyxOriginStart: target = offset; break;
    case NyxOriginCurrent: target = static_cast<long long>(position) + offset; break;
    // Offsets from the end count backwards: with 10 bytes, offset 3 gives position 7.
    case NyxOriginEnd: target = end - offset; break;
    default: return;
    }
    if (offset < 0 || target < 0 || target > end)
        error = NyxCommonErrors::FND_streamSeekError;
    else
        position = static_cast<int>(target);
}

void KALOBufferStream::readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error)
{
    seek(m_readPosition, origin, offset, error);
}

void KALOBufferStream::writeSeekImpl(NyxOrigin_ origin, int offset, NyxError& error)
{
    seek(m_writePosition, origin, offset, error);
}

int KALOBufferStream::readImpl(void* destination, unsigned int count, NyxError&)
{
    if (!destination || count == 0)
        return 0;
    // Nothing left gives -1, while a null destination or a zero count gave 0 above, so callers can
    // tell the end from an empty request.
    int const left = size() - m_readPosition;
    if (left <= 0)
        return -1;
    // With 10 bytes, position 8 and count 5, n is 2.
    int const n = count < static_cast<unsigned int>(left) ? static_cast<int>(count) : left;
    std::memcpy(destination, m_buffer->data() + m_readPosition, static_cast<size_t>(n));
    m_readPosition += n;
    if (listener().isValid())
        postEvent(ReadEvent);
    return n;
}

// Positions are ints, so the buffer grows no further than INT_MAX bytes (or the limit): a write
// beyond that, or one the heap cannot hold, fails whole with FND_streamWriteError.
int KALOBufferStream::writeImpl(void const* source, unsigned int count, NyxError& error)
{
    if (!source || count == 0)
        return 0;
    // The sum is taken in 64 bits so that a large count cannot wrap round to below the limit.
    if (std::uint64_t(m_buffer->length()) + count > m_limit) {
        m_reachedLimit = true;
        error = NyxCommonErrors::FND_streamWriteError;
        return -1;
    }
    try {
        m_buffer->append(static_cast<char const*>(source), count);
    } catch (std::bad_alloc const&) {
        error = NyxCommonErrors::FND_streamWriteError;
        return -1;
    }
    m_writePosition += static_cast<int>(count);
    return static_cast<int>(count);
}

int KALOBufferStream::hintImpl(Hints hint) { return hint == HintNone || hint == HintSequential; }
