// Feeds any bytes, in chunks whose sizes the input's first byte chooses, to the stream framing.
#include "platform/resip/BaseException.h"
#include "platform/resip/ConnectionBase.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The sum is an int, so the first byte gives 1 to 256: 255 does not wrap to an empty chunk,
    // with which the loop would never advance.
    size_t chunk = data[0] + 1;
    resip::ConnectionBase connection(resip::Tuple("127.0.0.1", 5061, resip::TCP));
    resip::Fifo<resip::TransactionMessage> fifo;
    try {
        for (size_t at = 1; at < size;) {
            char* buffer = connection.getWriteBuffer();
            // The least of the three bounds the copy: a chunk of 256 with 10 bytes left and 4 free
            // copies 4.
            size_t n = std::min(std::min(chunk, size - at), connection.getFreeBufferSize());
            std::memcpy(buffer, data + at, n);
            connection.preparseNewBytes(n, fifo);
            at += n;
        }
    } catch (const resip::BaseException&) {
    }
    while (fifo.getNext()) {
    }
    return 0;
}
