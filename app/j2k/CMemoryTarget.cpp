/*
 * Collects the codestream by appending each write to one growing buffer, which GetOutput exposes
 * directly and close empties.
 */
#include "app/j2k/CMemoryTarget.h"

bool CMemoryTarget::close()
{
    m_buffer.erase();
    return true;
}

bool CMemoryTarget::write(kdu_byte const* buf, int num_bytes)
{
    if (num_bytes == 0)
        return true;
    return num_bytes > 0 && m_buffer.append(reinterpret_cast<char const*>(buf), num_bytes);
}

char const* CMemoryTarget::GetOutput(int* length) const
{
    if (length)
        *length = m_buffer.GetLength();
    return m_buffer.GetData();
}
