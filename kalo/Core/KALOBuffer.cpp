#include "kalo/Core/KALOBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

unsigned char* copyWithZero(unsigned char const* first, std::uint32_t firstLength, unsigned char const* second,
                            std::uint32_t secondLength)
{
    std::size_t const total = std::size_t(firstLength) + secondLength;
    auto* block = static_cast<unsigned char*>(std::malloc(total + 1));
    if (!block)
        throw std::bad_alloc();
    if (firstLength)
        std::memcpy(block, first, firstLength);
    if (secondLength)
        std::memcpy(block + firstLength, second, secondLength);
    block[total] = 0;
    return block;
}

}  // namespace

KALOBuffer::KALOBuffer(unsigned char const* bytes, unsigned int length)
{
    if (!bytes)
        return;
    m_owned = copyWithZero(bytes, length, nullptr, 0);
    m_bytes = m_owned;
    m_length = length;
}

KALOBuffer::KALOBuffer(NyxSharedPtr<NyxObject const> owner, unsigned char const* bytes, unsigned int length)
    : m_bytes(bytes), m_length(length), m_owner(std::move(owner))
{
}

KALOBuffer::~KALOBuffer() { std::free(m_owned); }

void KALOBuffer::concatenate(unsigned char const* bytes, unsigned int length)
{
    if (!bytes || length == 0)
        return;
    unsigned char* joined = copyWithZero(m_bytes, m_length, bytes, length);
    std::free(m_owned);
    m_owned = joined;
    m_bytes = joined;
    m_length += length;
    m_owner.reset();
}

NyxSharedPtr<NyxString> KALOBuffer::asString() const
{
    if (!m_bytes)
        return NyxString::make("");
    char const* text = reinterpret_cast<char const*>(m_bytes);
    return NyxString::make(text, static_cast<unsigned int>(::strnlen(text, m_length)));
}

std::uint32_t KALOBuffer::asUInteger() const
{
    if (m_length < 4)
        return 0;
    return std::uint32_t(m_bytes[0]) << 24 | std::uint32_t(m_bytes[1]) << 16 | std::uint32_t(m_bytes[2]) << 8 |
           std::uint32_t(m_bytes[3]);
}
