#include "prlsdk/p2p/P2PCENonBlockingBufferedIO.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

const std::uint64_t P2PCENonBlockingBufferedIO::m_reclentab[17] = {32, 42, 22, 27, 40, 50,  57, 72, 37,
                                                                   44, 54, 64, 72, 82, 98, 118, 172};

P2PCENonBlockingBufferedIO::P2PCENonBlockingBufferedIO()
    : m_storage(P2PCEMemoryContainer::zeroed(s_size)), m_buffer(static_cast<char*>(m_storage.get()))
{
    init();
}

void P2PCENonBlockingBufferedIO::init()
{
    m_read = m_write = 0;
}

std::uint64_t P2PCENonBlockingBufferedIO::bytesUsed() const
{
    return (m_write + s_size - m_read) % s_size;
}

std::uint64_t P2PCENonBlockingBufferedIO::bytesFree() const
{
    return s_size - 1 - bytesUsed();
}

bool P2PCENonBlockingBufferedIO::isEmpty() const
{
    return m_read == m_write;
}

bool P2PCENonBlockingBufferedIO::isFull() const
{
    return bytesFree() == 0;
}

std::uint64_t P2PCENonBlockingBufferedIO::contigBytesUsed() const
{
    return (m_write < m_read ? s_size : m_write) - m_read;
}

std::uint64_t P2PCENonBlockingBufferedIO::contigBytesFree() const
{
    if (m_read > m_write)
        return m_read - 1 - m_write;
    return s_size - m_write - (m_read == 0 ? 1 : 0);
}

void P2PCENonBlockingBufferedIO::copyOut(std::uint64_t from, char* destination, std::uint64_t count) const
{
    const std::uint64_t first = std::min(count, s_size - from);
    std::memcpy(destination, m_buffer + from, first);
    std::memcpy(destination + first, m_buffer, count - first);
}

int P2PCENonBlockingBufferedIO::put(const char* bytes, std::int32_t length)
{
    if (length < 0 || (length > 0 && !bytes))
        return 1;
    const auto count = static_cast<std::uint64_t>(length);
    if (bytesFree() < count) {
        if (count > s_size - 1)
            return 1;
        std::vector<char> scratch(s_size);
        std::uint64_t discarded = 0;
        while (get(scratch.data(), scratch.size(), discarded) == 0) {
        }
        if (bytesFree() < count)
            return 1;
    }
    const std::uint64_t first = std::min(count, s_size - m_write);
    std::memcpy(m_buffer + m_write, bytes, first);
    std::memcpy(m_buffer, bytes + first, count - first);
    m_write = (m_write + count) % s_size;
    return 0;
}

std::uint64_t P2PCENonBlockingBufferedIO::bytesMissing() const
{
    const std::uint64_t used = bytesUsed();
    if (used < 4)
        return 4 - used;
    const std::uint64_t whole = 4 + recordLength();
    return whole > used ? whole - used : 0;
}

std::uint64_t P2PCENonBlockingBufferedIO::recordLength() const
{
    unsigned char header[4];
    copyOut(m_read, reinterpret_cast<char*>(header), sizeof header);
    return (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
}

int P2PCENonBlockingBufferedIO::get(char* destination, std::uint64_t size, std::uint64_t& payloadLength)
{
    payloadLength = 0;
    if (bytesUsed() < 4)
        return 1;
    const std::uint64_t length = recordLength();
    // A record that can never be whole in the ring is as invalid as one of length 0.
    if (length == 0 || length > size || length + 4 > s_size - 1 || !destination)
        return -1;
    if (length + 4 > bytesUsed())
        return 1;
    copyOut((m_read + 4) % s_size, destination, length);
    m_read = (m_read + 4 + length) % s_size;
    payloadLength = length;
    return 0;
}

bool P2PCENonBlockingBufferedIO::CheckRecordLength(std::uint64_t length)
{
    return std::find(std::begin(m_reclentab), std::end(m_reclentab), length) != std::end(m_reclentab);
}
