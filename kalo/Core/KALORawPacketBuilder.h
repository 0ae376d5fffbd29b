#pragma once
// Writes a message in the binary KALO form: the 20-byte header, then per field the decimal key,
// C0 80, the value, C0 80. In size-only mode it writes nothing and only adds up the bytes; in
// writing mode a maximum (payload bytes, 0 for none) refuses the field that would pass it, and
// one refused field spoils the whole packet.

#include "kalo/Core/KALOMessagePacketBuilder.h"
#include "nyx/Common/NyxBuffer.h"

#include <cstdint>
#include <string_view>

class KALOMessage;

class KALORawPacketBuilder : public KALOMessagePacketBuilder {
public:
    static unsigned char const m_separator[2];
    static constexpr unsigned int m_separatorLength = 2;
    // The largest payload a transport builds.
    static constexpr unsigned int s_maxPayload = 10000;

    KALORawPacketBuilder(int sizeOnly, unsigned int maximumSize);

    unsigned int startMessage(KALOMessageHeader const& header) override;
    unsigned int addField(unsigned int key, NyxSharedPtr<KALOBuffer> const& value) override;
    // The same for value bytes, for this builder's own use and the message's fast path.
    unsigned int addFieldBytes(unsigned int key, std::string_view value);
    unsigned int finishMessage() override { return 0; }

    void setPacketTotal(std::uint32_t total) { m_packetTotal = total; }
    std::uint32_t packetTotal() const { return m_packetTotal; }
    void setHeaderByteOrder(KALOHeaderByteOrder order) { m_byteOrder = order; }
    std::uint32_t runningSize() const { return m_runningSize; }

    // The finished packet (the builder's own buffer), or null in size-only mode, after a refused
    // field or without a header.
    NyxSharedPtr<NyxBuffer<char>> packet();

    static unsigned int numberOfDigits(unsigned int key)
    {
        unsigned int digits = 1;
        for (; key >= 10000; key /= 10000)
            digits += 4;
        return digits + (key >= 10) + (key >= 100) + (key >= 1000);
    }
    static unsigned int fieldLength(unsigned int key, unsigned int valueLength)
    {
        return numberOfDigits(key) + 2 * m_separatorLength + valueLength;
    }
    static int getFieldLength(unsigned int key, NyxSharedPtr<NyxString const> const& value);
    // Converts the number fields in place between byte orders; false for a pair it does not do.
    static bool convertHeader(KALOMessageHeader& header, KALOHeaderByteOrder from, KALOHeaderByteOrder to);

    // The two-pass build of a transport: measure, then write with the payload limit. Null when a
    // field passes the limit; measured receives the size the message would take.
    static NyxSharedPtr<NyxBuffer<char>> makePacket(KALOMessage const& message, KALOHeaderByteOrder order,
                                                    std::uint32_t& measured);
    // The size the message encodes to, 0 when that fails.
    static std::uint32_t measure(KALOMessage const& message);

protected:
    int sizeOnly() const { return m_sizeOnly; }
    // Adds the bytes to the running size and returns it.
    std::uint32_t count(std::uint32_t bytes) { return m_runningSize += bytes; }
    // Appends one counted field, or refuses it past the maximum; closed: with the separator after
    // the value.
    unsigned int write(unsigned int key, std::string_view value, bool closed = true);

private:
    NyxBuffer<char>& buffer();

    int m_sizeOnly;
    NyxSharedPtr<NyxBuffer<char>> m_buffer;
    std::uint32_t m_runningSize = 0;
    std::uint32_t m_maximumSize;
    std::uint32_t m_packetTotal = 0;
    KALOHeaderByteOrder m_byteOrder = KALO_NetworkOrder;
    KALOMessageHeader m_header{};
};
