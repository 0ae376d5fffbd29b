/*
 * Packs a message into the binary form in two passes over the same fields: a size-only builder
 * adds up the bytes, then a writing builder, told that total, lays them into one buffer. When
 * writing, the running size leaves out the header, so the maximum is held against payload bytes
 * alone. The header first goes in as it came, and packet() writes it again with its length and
 * byte order, so that call has to follow the last field.
 */
#include "kalo/Core/KALORawPacketBuilder.h"

#include "kalo/Core/KALOMessage.h"
#include "nyx/Network/NyxNetUtil.h"

#include <cstring>

unsigned char const KALORawPacketBuilder::m_separator[2] = {0xC0, 0x80};

namespace {

// The packet total beyond which the 16-bit length field announces 0.
constexpr std::uint32_t kLargestAnnounced = KALOMessageHeader::SIZE + KALOMessageHeader::LENGTH_NUMERIC_LIMIT;

// Fills the digits from the right, so 127 with three digits is written 7, 2, 1. The count must be
// numberOfDigits(value), as a smaller one would drop leading digits.
char* writeDecimal(char* out, unsigned int value, unsigned int digits)
{
    for (char* digit = out + digits; digit != out; value /= 10)
        *--digit = static_cast<char>('0' + value % 10);
    return out + digits;
}

}  // namespace

KALORawPacketBuilder::KALORawPacketBuilder(int sizeOnly, unsigned int maximumSize)
    : m_sizeOnly(sizeOnly), m_maximumSize(maximumSize)
{
}

unsigned int KALORawPacketBuilder::startMessage(KALOMessageHeader const& header)
{
    if (m_sizeOnly) {
        m_runningSize += KALOMessageHeader::SIZE;
        return m_runningSize;
    }
    // Kept unconverted, since packet() converts a copy of it; the bytes appended below only hold
    // the place.
    m_header = header;
    if (m_packetTotal)
        buffer().allocate(m_packetTotal);
    buffer().append(reinterpret_cast<char const*>(&m_header), KALOMessageHeader::SIZE);
    return m_buffer->length();
}

// Made at the first write, so that a short packet of a known total lies in its buffer's own
// allocation.
NyxBuffer<char>& KALORawPacketBuilder::buffer()
{
    if (!m_buffer)
        m_buffer = m_packetTotal ? NyxBuffer<char>::makeShort(m_packetTotal)
                                 : NyxSharedPtr<NyxBuffer<char>>(new NyxBuffer<char>(1024));
    return *m_buffer;
}

unsigned int KALORawPacketBuilder::addField(unsigned int key, NyxSharedPtr<KALOBuffer> const& value)
{
    if (m_sizeOnly) {
        m_runningSize += fieldLength(key, value ? value->length() : 0);
        return m_runningSize;
    }
    // Count through the virtual slot, so that a derived builder's own counting applies.
    m_sizeOnly = 1;
    m_runningSize = addField(key, value);
    // Back to writing before write(), which sets the flag again itself when it refuses the field.
    m_sizeOnly = 0;
    return write(key, value ? value->view() : std::string_view());
}

unsigned int KALORawPacketBuilder::addFieldBytes(unsigned int key, std::string_view value)
{
    // Counted before it is written, because write() compares a running size that already includes
    // the field.
    m_runningSize += fieldLength(key, static_cast<unsigned int>(value.size()));
    return m_sizeOnly ? m_runningSize : write(key, value);
}

unsigned int KALORawPacketBuilder::write(unsigned int key, std::string_view value, bool closed)
{
    // With a maximum of 10000 and 9995 bytes counted, key 5 with the value abc adds 1 + 2 + 3 + 2
    // = 8, which makes 10003, and is refused.
    if (m_maximumSize && m_runningSize > m_maximumSize) {
        m_sizeOnly = 1;  // later fields only count and there is no packet
        return 0;
    }
    unsigned int const digits = numberOfDigits(key);
    auto const valueLength = static_cast<std::uint32_t>(value.size());
    std::uint32_t const start = buffer().length();
    std::uint32_t const end = start + digits + (closed ? 2 : 1) * m_separatorLength + valueLength;
    if (m_buffer->maxLength() <= end)
        m_buffer->allocate(end);
    char* out = m_buffer->data() + start;
    out = writeDecimal(out, key, digits);
    std::memcpy(out, m_separator, m_separatorLength);
    out += m_separatorLength;
    if (valueLength)
        std::memcpy(out, value.data(), valueLength);
    out += valueLength;
    if (closed)
        std::memcpy(out, m_separator, m_separatorLength);
    // The terminator lies past the counted length, so it is no part of the packet.
    m_buffer->setLength(end);
    m_buffer->data()[end] = 0;
    return end;
}

NyxSharedPtr<NyxBuffer<char>> KALORawPacketBuilder::packet()
{
    if (m_sizeOnly || !m_buffer || m_buffer->length() < KALOMessageHeader::SIZE)
        return {};
    KALOMessageHeader header = m_header;
    // A measured total of 28 announces 8, and 65555 the full 65535. A larger total, or one never
    // set, announces 0 rather than a number cut to 16 bits.
    header.length = m_packetTotal < kLargestAnnounced + 1 && m_packetTotal >= KALOMessageHeader::SIZE
                        ? static_cast<std::uint16_t>(m_packetTotal - KALOMessageHeader::SIZE)
                        : 0;
    if (!convertHeader(header, KALO_HostOrder, m_byteOrder))
        return {};
    std::memcpy(m_buffer->data(), &header, KALOMessageHeader::SIZE);
    return m_buffer;
}

int KALORawPacketBuilder::getFieldLength(unsigned int key, NyxSharedPtr<NyxString const> const& value)
{
    unsigned int length = 0;
    if (value) {
        NyxSharedPtr<NyxBuffer<char> const> utf8 = value->toUTF8();
        // The value ends at its first zero byte, even when the buffer is longer.
        length = utf8 && utf8->data() ? static_cast<unsigned int>(::strnlen(utf8->data(), utf8->length())) : 0;
    }
    return static_cast<int>(fieldLength(key, length));
}

bool KALORawPacketBuilder::convertHeader(KALOMessageHeader& header, KALOHeaderByteOrder from, KALOHeaderByteOrder to)
{
    auto versionVendor = [&] {
        header.version = NyxNetUtil::htons(header.version);
        header.vendorId = NyxNetUtil::htons(header.vendorId);
    };
    auto rest = [&] {
        header.length = NyxNetUtil::htons(header.length);
        header.service = NyxNetUtil::htons(header.service);
        header.status = static_cast<std::int32_t>(NyxNetUtil::htonl(static_cast<std::uint32_t>(header.status)));
        header.sessionId = NyxNetUtil::htonl(header.sessionId);
    };
    if (from == to)
        return from == KALO_HostOrder || from == KALO_NetworkOrder || from == KALO_VersionVendorNetwork;
    if (from == KALO_HostOrder && to == KALO_NetworkOrder) {
        versionVendor();
        rest();
    } else if (from == KALO_HostOrder && to == KALO_VersionVendorNetwork) {
        versionVendor();
    } else if (from == KALO_HostOrder && to == KALO_AllButVersionVendorNetwork) {
        rest();
    } else if (from == KALO_NetworkOrder && to == KALO_HostOrder) {
        versionVendor();  // byte swapping is its own inverse
        rest();
    } else {
        // Nothing has been swapped on this path, so the header is as it came.
        return false;
    }
    return true;
}

std::uint32_t KALORawPacketBuilder::measure(KALOMessage const& message)
{
    // No maximum is given, so the size is known even for a message that the writing pass will
    // refuse.
    KALORawPacketBuilder sizer(1, 0);
    return message.buildPacket(sizer) ? sizer.runningSize() : 0;
}

NyxSharedPtr<NyxBuffer<char>> KALORawPacketBuilder::makePacket(KALOMessage const& message, KALOHeaderByteOrder order,
                                                               std::uint32_t& measured)
{
    measured = measure(message);
    KALORawPacketBuilder writer(0, s_maxPayload);
    // Must come before buildPacket(): the total sizes the buffer at its first use and gives the
    // header its length.
    writer.setPacketTotal(measured);
    writer.setHeaderByteOrder(order);
    if (!message.buildPacket(writer))
        return {};
    return writer.packet();
}
