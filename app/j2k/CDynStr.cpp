/*
 * Holds one heap block with its capacity and content length. Writes go through assign, which has
 * EnsureLen make room, copies the bytes in and puts the zero byte after them; append is an assign
 * at the current end. A refused write, whether for its size or for lack of memory, returns false
 * and leaves the old contents in place.
 */
#include "app/j2k/CDynStr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

std::atomic<int> CDynStr::m_iInstanceCount{0};

CDynStr::CDynStr(char const* text, int length, int initialAlloc, int growBy)
{
    SetAlloc(initialAlloc, growBy);
    if (text)
        assign(text, length, 0);
}

CDynStr::~CDynStr()
{
    Delete();
}

void CDynStr::erase()
{
    assign("", 0, 0);
}

bool CDynStr::assign(char const* bytes, int length, int offset)
{
    if (offset < 0 || !bytes)
        return false;
    // A length below 1 means zero-terminated text to be measured; erase relies on this to store a
    // length of 0.
    if (length < 1)
        length = int(std::strlen(bytes));
    std::int64_t const newLength = std::int64_t(offset) + length;
    if (newLength > kMaxCapacity)
        return false;
    // Bytes from inside this buffer are copied aside before it may move.
    std::vector<char> aside;
    if (m_pData && bytes >= m_pData && bytes < m_pData + m_iCapacity) {
        aside.assign(bytes, bytes + length);
        bytes = aside.data();
    }
    int const oldLength = m_iLength;
    if (!EnsureLen(int(newLength), offset > 0))
        return false;
    // A gap past the old contents holds zeros, never stale memory.
    if (offset > oldLength)
        std::memset(m_pData + oldLength, 0, std::size_t(offset - oldLength));
    std::memcpy(m_pData + offset, bytes, std::size_t(length));
    // The contents end where this write ends: 3 bytes put at offset 2 of a longer text leave a
    // length of 5.
    m_iLength = int(newLength);
    m_pData[m_iLength] = 0;
    return true;
}

bool CDynStr::EnsureLen(int length, bool keep)
{
    std::int64_t const needed = std::int64_t(length) + 1;
    if (needed < 0)
        return false;
    if (needed <= m_iCapacity)
        return true;
    // Whole steps, and half the storage more at least: a text of many appends is copied a number of
    // times logarithmic in its length, not once a step.
    std::int64_t const wanted = std::max(needed, std::int64_t(m_iCapacity) * 3 / 2);
    // With capacity 64, step 16 and 65 bytes needed, wanted is 96, which makes 2 steps and a
    // capacity of 96.
    std::int64_t const steps = (wanted - m_iCapacity + m_iGrowBy - 1) / m_iGrowBy;
    // Growth beyond the need is cut to the limit, so only a need above the limit itself is
    // refused.
    std::int64_t const capacity = std::min(m_iCapacity + steps * m_iGrowBy, std::max(needed, std::int64_t(kMaxCapacity)));
    if (capacity > kMaxCapacity)
        return false;
    char* data = new (std::nothrow) char[std::size_t(capacity)];
    if (!data)
        return false;
    ++m_iInstanceCount;
    if (keep && m_pData)
        std::memcpy(data, m_pData, std::size_t(m_iCapacity));
    else
        m_iLength = 0;
    data[keep ? m_iLength : 0] = 0;
    // The old block is freed only after the copy, since Delete also zeroes the capacity that the
    // copy uses.
    Delete();
    m_pData = data;
    m_iCapacity = int(capacity);
    return true;
}

void CDynStr::Release(int length)
{
    m_iLength = length < 0 ? 0 : (length > m_iCapacity - 1 ? m_iCapacity - 1 : length);
    // Without a block the upper bound above is -1, so the length is brought back to 0.
    if (m_iLength < 0)
        m_iLength = 0;
    NullTerminate();
}

void CDynStr::Delete()
{
    if (m_pData) {
        delete[] m_pData;
        --m_iInstanceCount;
    }
    m_pData = nullptr;
    m_iCapacity = 0;
}

void CDynStr::SetAlloc(int initialAlloc, int growBy)
{
    m_iInitAlloc = initialAlloc > 0 ? initialAlloc : 16;
    m_iGrowBy = growBy > 0 ? growBy : 16;
}

void CDynStr::NullTerminate()
{
    if (m_pData && m_iLength >= 0)
        m_pData[m_iLength] = 0;
}
