#include "kvb/KVBMemorySource.h"

#include "kvb/KVBErrors.h"

#include <algorithm>
#include <climits>
#include <cstring>

int KVBMemorySource::read(void* buffer, unsigned length, NyxError& error)
{
    if (KVBErrors::isSet(error) || m_position == m_bytes.size())
        return -1;
    std::size_t const count = std::min({std::size_t(length), m_bytes.size() - m_position, std::size_t(INT_MAX)});
    if (count > 0)
        std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return static_cast<int>(count);
}

int KVBMemorySource::length(NyxError& error)
{
    if (KVBErrors::isSet(error))
        return -1;
    return static_cast<int>(std::min(m_bytes.size(), std::size_t(INT_MAX)));
}
