// Feeds arbitrary bytes to a webcam transport's read loop. The first byte picks the session kind;
// then each piece is one byte of length and that many bytes, which arrive as one read event. The
// loop must take whatever comes without crashing, hanging or allocating beyond one record.
#include "kalo/Modules/WebCam/KALOWebcamTransport.h"
#include "testing/kalo/KaloMemoryConnection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A connection whose bytes come from memory, one piece per read event.
class PieceConnection : public KaloMemoryConnection {
public:
    void give(uint8_t const* bytes, size_t size)
    {
        m_bytes = bytes;
        m_left = size;
    }

private:
    int produce(char* buffer, int length) override
    {
        int const n = static_cast<int>(std::min<size_t>(m_left, static_cast<size_t>(length)));
        std::memcpy(buffer, m_bytes, static_cast<size_t>(n));
        m_bytes += n;
        m_left -= static_cast<size_t>(n);
        return n;
    }

    uint8_t const* m_bytes = nullptr;
    size_t m_left = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    NyxSharedPtr<PieceConnection> const connection(new PieceConnection);
    NyxSharedPtr<KALOWebcamTransport> const transport(new KALOWebcamTransport(connection));
    transport->BeginSession(NyxString::make("127.0.0.1:5100"), static_cast<KALOWebcamTransport::WebcamSessionType>(data[0] % 4));
    ++data;
    --size;
    while (size > 0 && connection->isConnected()) {
        size_t const piece = std::min<size_t>(data[0], size - 1);
        connection->give(data + 1, piece);
        transport->DoReadEvent();
        data += 1 + piece;
        size -= 1 + piece;
    }
    return 0;
}
