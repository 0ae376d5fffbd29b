#pragma once
// A binary property list built one object at a time, containers after their elements. libplist
// reads such a list into its tree with each dictionary's entries attached in order: inserting them
// one by one hashes each key into a table of 4,096 buckets, and its binary writer hashes every value
// into another, which keys or values chosen to share a bucket turn into work that grows with the
// square of their number. The readers and writers of outside lists build them here instead.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::preferences {

class BinaryPlistBuilder {
public:
    // References of `referenceWidth` bytes (1, 2, 4 or 8), which must hold every object's number.
    explicit BinaryPlistBuilder(unsigned referenceWidth = 8) : m_referenceWidth(referenceWidth) {}

    // The width of references to that many objects.
    static unsigned widthFor(std::uint64_t objects)
    {
        return objects <= 0xff ? 1 : objects <= 0xffff ? 2 : objects <= 0xffff'ffff ? 4 : 8;
    }

    // A number for an object whose bytes come later (a container, written after its elements).
    std::uint64_t reserve()
    {
        m_offsets.push_back(0);
        return m_offsets.size() - 1;
    }

    // Begins the bytes of the object: its type, with the count of its elements or bytes.
    void begin(std::uint64_t object, unsigned type, std::uint64_t count)
    {
        m_offsets[object] = m_bytes.size();
        if (count < 15) {
            m_bytes += char(type << 4 | count);
        } else {
            m_bytes += char(type << 4 | 0xf);
            unsigned const width = widthFor(count);
            m_bytes += char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
            number(count, width);
        }
    }

    void number(std::uint64_t value, unsigned width)
    {
        for (unsigned shift = 8 * width; shift > 0; shift -= 8)
            m_bytes += char(value >> (shift - 8));
    }

    void reference(std::uint64_t object) { number(object, m_referenceWidth); }

    void bytes(std::string_view text) { m_bytes.append(text); }

    // A value of its marker byte and a big-endian number that follows it.
    std::uint64_t scalar(unsigned char marker, std::uint64_t value, unsigned width)
    {
        std::uint64_t const object = reserve();
        m_offsets[object] = m_bytes.size();
        m_bytes += char(marker);
        number(value, width);
        return object;
    }

    // A text, a key or data: its bytes after its marker.
    std::uint64_t run(unsigned type, std::string_view text)
    {
        std::uint64_t const object = reserve();
        begin(object, type, text.size());
        bytes(text);
        return object;
    }

    // The list with the object at its top, its offsets as wide as the largest needs.
    std::string finish(std::uint64_t top)
    {
        std::uint64_t const table = m_bytes.size();
        unsigned const offsetWidth = widthFor(table);
        for (std::uint64_t const offset : m_offsets)
            number(offset, offsetWidth);
        m_bytes.append(6, '\0');
        m_bytes += char(offsetWidth);
        m_bytes += char(m_referenceWidth);
        number(m_offsets.size(), 8);
        number(top, 8);
        number(table, 8);
        return std::move(m_bytes);
    }

private:
    unsigned const m_referenceWidth;
    std::string m_bytes = "bplist00";
    std::vector<std::uint64_t> m_offsets;
};

} // namespace platform::preferences
