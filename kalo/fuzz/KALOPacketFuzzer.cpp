// Reads arbitrary bytes as a stream of KALO packets the way the raw transport does: a 20-byte
// header, the header checks, then the payload cut into fields. Every message is printed (its
// secrets masked), its lists are loaded, and it is encoded again; a message that encodes must
// decode to the same fields.
#include "kalo/Core/KALOMessage.h"
#include "kalo/Core/KALORawPacketBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkRoundTrip(KALOMessage const& message)
{
    std::uint32_t measured = 0;
    NyxSharedPtr<NyxBuffer<char>> packet = KALORawPacketBuilder::makePacket(message, KALO_NetworkOrder, measured);
    if (!packet)
        return;
    auto const* bytes = reinterpret_cast<unsigned char const*>(packet->data());
    KALOMessageHeader const header = KALOMessageHeader::readWire(bytes);
    KALOMessage again;
    again.setFromData(header, packet->data() + KALOMessageHeader::SIZE, {}, packet->length() - KALOMessageHeader::SIZE);
    // Values holding a separator or a zero byte cannot survive; the fields before them must.
    for (unsigned i = 0; i < again.fieldCount(); ++i)
        if (again.getFieldTypeAt(i) != message.getFieldTypeAt(i) || again.fieldBytesAt(i) != message.fieldBytesAt(i))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    while (size >= KALOMessageHeader::SIZE) {
        KALOMessageHeader const header = KALOMessageHeader::readWire(data);
        data += KALOMessageHeader::SIZE;
        size -= KALOMessageHeader::SIZE;
        if (!KALOMessage::sanityCheckHeader(header, {}))
            continue;
        std::size_t const length = std::min<std::size_t>(header.length, size);
        char const* payload = reinterpret_cast<char const*>(data);
        KALOMessage::coveredLength(payload, static_cast<unsigned>(length));
        KALOMessage::maskedPayload(payload, static_cast<unsigned>(length));

        // What the transport passes on: the header announces the bytes that actually arrived
        // (a length of 0 tells setFromData to take the header's).
        KALOMessageHeader received = header;
        received.length = static_cast<std::uint16_t>(length);
        KALOMessage message;
        message.setFromData(received, payload, {}, static_cast<unsigned>(length));
        message.printPacket(1);
        for (unsigned i = 0; i < message.fieldCount(); ++i) {
            message.getFieldList(i);
            message.getFieldData(static_cast<int>(message.getFieldTypeAt(i)));
        }
        checkRoundTrip(message);
        data += length;
        size -= length;
    }
    return 0;
}
