/*
 * Holds a whole codestream in an owned buffer and serves it through a read position that may point
 * anywhere. Bounds are checked when bytes are read, not when the position is set. Loading leaves
 * position and origin as they were; close sets both to zero.
 */
#include "app/j2k/CMemorySrc.h"

#include <algorithm>
#include <cstring>

bool CMemorySrc::SetData(char const* bytes, int length)
{
    if (length < 0 || (length > 0 && !bytes) || !m_buffer.EnsureLen(length, false))
        return false;
    if (length > 0)
        std::memcpy(m_buffer.GetData(), bytes, std::size_t(length));
    m_buffer.Release(length);
    return true;
}

bool CMemorySrc::SetData(std::FILE* file, int length)
{
    if (length < 0 || !file || !m_buffer.EnsureLen(length, false))
        return false;
    if (std::fread(m_buffer.GetData(), 1, std::size_t(length), file) != std::size_t(length)) {
        // A short read may already have written over the buffer, so the length drops to zero
        // instead of describing mixed contents.
        m_buffer.Release(0);
        return false;
    }
    m_buffer.Release(length);
    return true;
}

bool CMemorySrc::close()
{
    m_buffer.erase();
    m_origin = 0;
    m_position = 0;
    return true;
}

int CMemorySrc::read(kdu_byte* buf, int num_bytes)
{
    // A position before the start (a seek below the origin) reads nothing, like one past the end.
    if (m_position < 0 || !m_buffer.GetData())
        return 0;
    kdu_long const available = m_buffer.GetLength() - m_position;
    // With 100 bytes held and the position at 90, a request for 50 gives 10. Past the end
    // `available` is negative and the inner max makes it 0; a negative request also gives 0.
    int const count = int(std::clamp<kdu_long>(num_bytes, 0, std::max<kdu_long>(available, 0)));
    if (count > 0) {
        std::memcpy(buf, m_buffer.GetData() + m_position, std::size_t(count));
        m_position += count;
    }
    return count;
}

bool CMemorySrc::seek(kdu_long offset)
{
    m_position = m_origin + offset;
    return true;
}

bool CMemorySrc::set_seek_origin(kdu_long origin)
{
    m_origin = origin;
    return true;
}
