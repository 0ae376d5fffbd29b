#include "platform/preferences/PlistInput.h"

#include "platform/preferences/PlistXml.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace platform::preferences {
namespace {

constexpr std::size_t trailerSize = 32;

std::uint64_t bigEndian(unsigned char const* bytes, unsigned width)
{
    return readBigEndian(bytes, width);
}

// The UTF-8 bytes of a text of 8-bit units as the program writes it again: a unit that does not
// begin a UTF-8 sequence becomes U+FFFD, three bytes.
std::uint64_t rewrittenUtf8(unsigned char const* text, std::uint64_t count)
{
    std::uint64_t bytes = 0;
    for (std::uint64_t i = 0; i < count;) {
        unsigned const lead = text[i];
        unsigned const length = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;
        bool valid = length > 0 && length <= count - i;
        if (valid && length > 2) {
            // No overlong form, no surrogate, nothing past U+10FFFF.
            unsigned const second = text[i + 1];
            valid = !(lead == 0xe0 && second < 0xa0) && !(lead == 0xed && second >= 0xa0) &&
                    !(lead == 0xf0 && second < 0x90) && !(lead == 0xf4 && second >= 0x90);
        }
        for (unsigned k = 1; valid && k < length; ++k)
            valid = (text[i + k] & 0xc0) == 0x80;
        bytes += valid ? length : 3;
        i += valid ? length : 1;
    }
    return bytes;
}

// The UTF-8 bytes of a UTF-16 text (big-endian units), a lone surrogate at three.
std::uint64_t utf8OfUtf16(unsigned char const* units, std::uint64_t count)
{
    std::uint64_t bytes = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t const unit = readBigEndian(units + 2 * i, 2);
        bool const pair = unit >= 0xd800 && unit < 0xdc00 && i + 1 < count &&
                          readBigEndian(units + 2 * i + 2, 2) >= 0xdc00 && readBigEndian(units + 2 * i + 2, 2) < 0xe000;
        bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : pair ? 4 : 3;
        i += pair;
    }
    return bytes;
}

class BinaryPlist {
public:
    BinaryPlist(unsigned char const* data, std::size_t size) : m_data(data), m_body(size - trailerSize)
    {
        unsigned char const* trailer = data + m_body;
        m_offsetWidth = trailer[6];
        m_refWidth = trailer[7];
        m_objects = bigEndian(trailer + 8, 8);
        m_top = bigEndian(trailer + 16, 8);
        m_table = bigEndian(trailer + 24, 8);
    }

    bool valid() const
    {
        return m_offsetWidth >= 1 && m_offsetWidth <= 8 && m_refWidth >= 1 && m_refWidth <= 8 && m_objects > 0 &&
               m_table >= 8 && m_table <= m_body && m_objects <= (m_body - m_table) / m_offsetWidth && m_top < m_objects;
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

    // Checks the list and measures the tree libplist builds from the top object, which copies a
    // shared object at every reference to it. The walk from the top, without recursion, checks each
    // object as it first meets it and finds its height, number of values and bytes once, after those
    // of the objects it refers to, adding them to its container's as it comes back. A reference back
    // into its own path is malformed, as is a leaf that runs past the objects. The objects the walk
    // does not reach are checked after it: the archive reader reads objects by index, and a broken
    // list is malformed whatever bound it also exceeds.
    PlistInputError check(PlistInputLimits const& limits) const
    {
        if (!valid())
            return PlistInputError::Malformed;
        std::vector<bool> keyTexts(m_objects, false);
        std::vector<Measure> measured;
        PlistInputError const found = m_objects > limits.maximumValues ? PlistInputError::TooManyValues
                                      : limits.maximumDepth < 0       ? PlistInputError::TooDeep
                                                                      : measure(limits, keyTexts, measured);
        if (found == PlistInputError::Malformed)
            return found;
        for (std::uint64_t i = 0; i < m_objects; ++i)
            if ((measured.empty() || measured[i].height == unvisited) && soundOffset(i, keyTexts) == 0)
                return PlistInputError::Malformed;
        return found;
    }

private:
    static constexpr std::uint32_t unvisited = 0, onPath = std::numeric_limits<std::uint32_t>::max();
    struct Measure {
        std::uint64_t values = 0;
        std::uint64_t bytes = 0;
        std::uint32_t height = unvisited;  // levels plus one once measured
    };

    PlistInputError measure(PlistInputLimits const& limits, std::vector<bool>& keyTexts, std::vector<Measure>& measured) const
    {
        measured.resize(m_objects);
        struct Step {
            std::uint64_t object;
            std::uint64_t first, count;  // its references
            std::uint64_t next = 0;      // the next reference to follow
            std::uint32_t levels = 1;    // of the references followed so far
            std::uint64_t total = 1;
            std::uint64_t bytes = 0;
        };
        // Sums of bytes stop one past the bound; without a bound there is nothing to sum.
        bool const bounded = limits.maximumBytes < std::numeric_limits<std::uint64_t>::max();
        std::uint64_t const bytesCap = limits.maximumBytes + bounded;
        auto const bytesOfLeaf = [&](std::uint64_t offset, std::uint64_t& leaf) {
            bool const sound = bytesOf(offset, bounded, leaf);
            leaf = std::min(leaf, bytesCap);
            return sound;
        };
        auto const add = [&](Step& step, Measure const& child) {
            step.levels = std::max(step.levels, child.height + 1);
            step.total = std::min(step.total + child.values, limits.maximumValues + 1);
            step.bytes += std::min(child.bytes, bytesCap - step.bytes);
        };
        std::vector<Step> path;
        auto const enter = [&](std::uint64_t object, std::uint64_t offset) {
            std::uint64_t first = 0, count = 0, own = 0;
            if (offset == 0 || !referencesOf(offset, first, count) || !bytesOfLeaf(offset, own))
                return false;
            measured[object].height = onPath;
            path.push_back({object, first, count});
            path.back().bytes = own;
            return true;
        };
        if (!enter(m_top, soundOffset(m_top, keyTexts)))
            return PlistInputError::Malformed;
        while (!path.empty()) {
            Step& step = path.back();
            if (step.next == step.count) {
                if (step.levels > std::uint32_t(limits.maximumDepth) + 1)
                    return PlistInputError::TooDeep;
                if (step.total > limits.maximumValues)
                    return PlistInputError::TooManyValues;
                if (step.bytes > limits.maximumBytes)
                    return PlistInputError::TooManyBytes;
                Measure& done = measured[step.object];
                done = {step.total, step.bytes, step.levels};
                path.pop_back();
                if (!path.empty())
                    add(path.back(), done);
                continue;
            }
            std::uint64_t const child = bigEndian(m_data + step.first + step.next++ * m_refWidth, m_refWidth);
            if (child >= m_objects || measured[child].height == onPath)
                return PlistInputError::Malformed;
            Measure& reached = measured[child];
            if (reached.height == unvisited) {
                std::uint64_t const offset = soundOffset(child, keyTexts);
                if (offset != 0 && isContainerType(m_data[offset] >> 4)) {
                    if (!enter(child, offset))
                        return PlistInputError::Malformed;
                    continue;
                }
                // Any other object is one value, one level: measured at once.
                if (offset == 0 || !bytesOfLeaf(offset, reached.bytes))
                    return PlistInputError::Malformed;
                reached.height = 1;
                reached.values = 1;
            }
            add(step, reached);
        }
        return PlistInputError::None;
    }

    // The object's offset when it lies within the objects' area and, a dictionary, has texts for
    // keys; 0 otherwise. Keys are shared by many dictionaries as a rule: keyTexts keeps those found.
    std::uint64_t soundOffset(std::uint64_t object, std::vector<bool>& keyTexts) const
    {
        std::uint64_t const offset = offsetOf(object);
        return offset != 0 && ((m_data[offset] >> 4) != 0xd || dictionaryKeysAreTexts(offset, keyTexts)) ? offset : 0;
    }

    bool dictionaryKeysAreTexts(std::uint64_t offset, std::vector<bool>& keyTexts) const
    {
        std::uint64_t count = 0, position = 0;
        if (!countOf(offset, count, position) || count > (m_table - position) / (2 * m_refWidth))
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t const key = bigEndian(m_data + position + i * m_refWidth, m_refWidth);
            if (key >= m_objects)
                return false;
            if (keyTexts[key])
                continue;
            std::uint64_t const keyOffset = offsetOf(key);
            if (keyOffset == 0 || !isKeyText(keyOffset))
                return false;
            keyTexts[key] = true;
        }
        return true;
    }

    // Where the references of a container (array, set or dictionary: keys, then values) begin and
    // how many there are; none for any other object. False when they run past the objects' area.
    static bool isContainerType(unsigned type) { return type == 0xa || type == 0xc || type == 0xd; }

    bool referencesOf(std::uint64_t offset, std::uint64_t& first, std::uint64_t& count) const
    {
        unsigned const type = m_data[offset] >> 4;
        count = 0;
        if (!isContainerType(type))
            return true;
        if (!countOf(offset, count, first))
            return false;
        std::uint64_t const room = (m_table - first) / m_refWidth;
        if (type == 0xd && count > room / 2)
            return false;
        if (type == 0xd)
            count *= 2;
        return count <= room;
    }

    // The bytes of a text or data object in libplist's tree as the program writes it again (in
    // UTF-8), none for any other object, and none counted without a bound; false when they run past
    // the objects' area.
    bool bytesOf(std::uint64_t offset, bool counted, std::uint64_t& bytes) const
    {
        unsigned const type = m_data[offset] >> 4;
        bytes = 0;
        if (type != 0x4 && type != 0x5 && type != 0x6 && type != 0x7)
            return true;
        std::uint64_t count = 0, position = 0;
        unsigned const unitWidth = type == 0x6 ? 2 : 1;
        if (!countOf(offset, count, position) || count > (m_table - position) / unitWidth)
            return false;
        unsigned char const* const text = m_data + position;
        bytes = !counted ? 0 : type == 0x4 ? count : type == 0x6 ? utf8OfUtf16(text, count) : rewrittenUtf8(text, count);
        return true;
    }

    unsigned char const* const m_data;
    std::uint64_t const m_body;  // the bytes before the trailer
    unsigned m_offsetWidth = 0;
    unsigned m_refWidth = 0;
    std::uint64_t m_objects = 0;
    std::uint64_t m_top = 0;
    std::uint64_t m_table = 0;
};

PlistInputError checkBinary(char const* data, std::size_t size, PlistInputLimits const& limits)
{
    if (size < 8 + trailerSize)
        return PlistInputError::Malformed;
    BinaryPlist const plist(reinterpret_cast<unsigned char const*>(data), size);
    return plist.check(limits);
}

PlistInputError fail(PlistInputError* error, PlistInputError reason)
{
    if (error)
        *error = reason;
    return reason;
}

bool isBinary(char const* data, std::size_t size)
{
    return size >= 8 && std::memcmp(data, "bplist00", 8) == 0;
}

} // namespace

PlistInputError checkPlistInput(char const* data, std::size_t size, PlistInputLimits const& limits)
{
    if (size == 0)
        return PlistInputError::Empty;
    if (isBinary(data, size))
        return checkBinary(data, size, limits);
    PlistInputError problem = PlistInputError::None;
    plist_free(readXmlPlist({data, size}, limits, &problem));
    return problem;
}

plist_t readPlistInput(char const* data, std::size_t size, PlistInputLimits const& limits, PlistInputError* error)
{
    if (size > 0 && !isBinary(data, size)) {
        fail(error, PlistInputError::None);
        return readXmlPlist({data, size}, limits, error);
    }
    if (fail(error, checkPlistInput(data, size, limits)) != PlistInputError::None)
        return nullptr;
    plist_t root = nullptr;
    plist_from_bin(data, static_cast<std::uint32_t>(size), &root);
    if (!root)
        fail(error, PlistInputError::NotAPropertyList);
    return root;
}

} // namespace platform::preferences
