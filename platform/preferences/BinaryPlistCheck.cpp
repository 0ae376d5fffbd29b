#include "platform/preferences/BinaryPlistCheck.h"

#include <cstdint>
#include <cstring>

namespace platform::preferences {
namespace {

constexpr std::size_t trailerSize = 32;

// Reads a big-endian unsigned number of 1 to 8 bytes.
std::uint64_t bigEndian(unsigned char const* bytes, unsigned width)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

class BinaryPlist {
public:
    BinaryPlist(unsigned char const* data, std::size_t size) : m_data(data), m_body(size - trailerSize)
    {
        unsigned char const* trailer = data + m_body;
        m_offsetWidth = trailer[6];
        m_refWidth = trailer[7];
        m_objects = bigEndian(trailer + 8, 8);
        m_table = bigEndian(trailer + 24, 8);
    }

    bool valid() const
    {
        return m_offsetWidth >= 1 && m_offsetWidth <= 8 && m_refWidth >= 1 && m_refWidth <= 8 && m_objects > 0 &&
               m_table >= 8 && m_table <= m_body && m_objects <= (m_body - m_table) / m_offsetWidth;
    }

    // The object's offset, or 0 when it lies outside the objects' area.
    std::uint64_t offsetOf(std::uint64_t index) const
    {
        std::uint64_t const offset = bigEndian(m_data + m_table + index * m_offsetWidth, m_offsetWidth);
        return offset >= 8 && offset < m_table ? offset : 0;
    }

    // The element count of the object at the offset and where its contents begin; false when the
    // count is malformed.
    bool countOf(std::uint64_t offset, std::uint64_t& count, std::uint64_t& position) const
    {
        count = m_data[offset] & 0x0f;
        position = offset + 1;
        if (count != 0x0f)
            return true;
        // The count follows as an integer object.
        if (position >= m_table || (m_data[position] >> 4) != 0x1)
            return false;
        unsigned const width = 1u << (m_data[position] & 0x0f);
        if (width > 8 || position + 1 + width > m_table)
            return false;
        count = bigEndian(m_data + position + 1, width);
        position += 1 + width;
        return true;
    }

    // A dictionary key must be a text without NUL characters: libplist keeps keys as C strings.
    bool isKeyText(std::uint64_t offset) const
    {
        unsigned const type = m_data[offset] >> 4;
        unsigned const unitWidth = type == 0x6 ? 2 : 1;
        std::uint64_t count = 0, position = 0;
        if ((type != 0x5 && type != 0x6 && type != 0x7) || !countOf(offset, count, position) ||
            count > (m_table - position) / unitWidth)
            return false;
        for (std::uint64_t i = 0; i < count; ++i)
            if (bigEndian(m_data + position + i * unitWidth, unitWidth) == 0)
                return false;
        return true;
    }

    bool dictionaryKeysAreTexts(std::uint64_t offset) const
    {
        std::uint64_t count = 0, position = 0;
        if (!countOf(offset, count, position) || count > (m_table - position) / (2 * m_refWidth))
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t const key = bigEndian(m_data + position + i * m_refWidth, m_refWidth);
            if (key >= m_objects)
                return false;
            std::uint64_t const keyOffset = offsetOf(key);
            if (keyOffset == 0 || !isKeyText(keyOffset))
                return false;
        }
        return true;
    }

    bool wellFormed() const
    {
        if (!valid())
            return false;
        for (std::uint64_t i = 0; i < m_objects; ++i) {
            std::uint64_t const offset = offsetOf(i);
            if (offset == 0)
                return false;
            if ((m_data[offset] >> 4) == 0xd && !dictionaryKeysAreTexts(offset))
                return false;
        }
        return true;
    }

private:
    unsigned char const* const m_data;
    std::uint64_t const m_body;  // the bytes before the trailer
    unsigned m_offsetWidth = 0;
    unsigned m_refWidth = 0;
    std::uint64_t m_objects = 0;
    std::uint64_t m_table = 0;
};

} // namespace

bool binaryPlistIsWellFormed(char const* data, std::size_t size)
{
    if (size < 8 || std::memcmp(data, "bplist00", 8) != 0)
        return true;
    if (size < 8 + trailerSize)
        return false;
    return BinaryPlist(reinterpret_cast<unsigned char const*>(data), size).wellFormed();
}

} // namespace platform::preferences
