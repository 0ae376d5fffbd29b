/*
 * Serves take from one block that fill reads again only when it is used up, with m_emptied ending
 * the pass.
 */
#include "kalo/Transport/KALOReadAhead.h"

#include <algorithm>
#include <cstring>

bool KALOReadAhead::fill(NyxNetworkConnection& connection)
{
    if (waiting() > 0)
        return true;
    if (m_emptied)
        return false;
    int const n = connection.read(m_block.get(), s_blockSize);
    m_at = 0;
    // A failed read leaves nothing waiting instead of a negative count.
    m_end = std::max(n, 0);
    m_emptied = n < s_blockSize && connection.shortReadEmpties();
    return n > 0;
}

bool KALOReadAhead::take(NyxNetworkConnection& connection, char* end, int& missing)
{
    while (missing > 0) {
        if (!fill(connection))
            return false;
        int const n = std::min(missing, waiting());
        // With 10 bytes missing and 4 waiting, the 4 go to end - 10 and the next copy starts at
        // end - 6.
        std::memcpy(end - missing, data(), static_cast<std::size_t>(n));
        consume(n);
        missing -= n;
    }
    return true;
}

bool KALOReadAhead::discard(NyxNetworkConnection& connection, int limit)
{
    clear();
    for (int discarded = 0; discarded < limit && !m_emptied;) {
        int const wanted = std::min(s_blockSize, limit - discarded);
        int const n = connection.read(m_block.get(), wanted);
        if (n <= 0)
            return true;
        m_emptied = n < wanted && connection.shortReadEmpties();
        discarded += n;
    }
    return m_emptied;
}
