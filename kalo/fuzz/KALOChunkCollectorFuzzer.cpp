// Feeds arbitrary chunk sequences to the chunk collector: each record is 2 bytes of service
// code, 1 byte whose low bit says "more chunks follow" and whose next bit picks a second vendor
// id, 2 bytes of length and that many payload bytes. Whatever the order, a joined payload stays
// within the collector's bound, its header tells its length when 16 bits can (0 otherwise), and
// the collector keeps a bounded number of partials.
#include "kalo/Core/KALOMessage.h"
#include "kalo/Transport/KALOChunkCollector.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxSharedPtr<KALOChunkCollector> collector(new KALOChunkCollector);
    while (size >= 5) {
        KALOMessageHeader header = KALOMessage::newHeader();
        header.service = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        header.status = data[2] & 1 ? SVC_STATUS_CHUNKING : SVC_STATUS_OK;
        header.vendorId = data[2] & 2 ? 100 : 0;
        std::size_t const length = std::min<std::size_t>(std::size_t(data[3] << 8 | data[4]), size - 5);
        data += 5;
        size -= 5;
        KALOChunkCollector::Payload const whole = collector->processChunk(header, reinterpret_cast<char const*>(data),
                                                                          static_cast<std::uint32_t>(length), {});
        if (whole) {
            std::size_t const size = whole.bytes.size();
            std::size_t const told = size <= KALOMessageHeader::LENGTH_NUMERIC_LIMIT ? size : 0;
            if (size > KALOChunkCollector::s_maxJoinedLength || header.length != told)
                std::abort();
        }
        if (collector->partialCount() > KALOChunkCollector::s_maxPartials)
            std::abort();
        data += length;
        size -= length;
    }
    return 0;
}
