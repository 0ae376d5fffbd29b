// Feeds arbitrary bytes to a webcam transport's read loop. The first byte picks the session kind;
// then each piece is one byte of length and that many bytes, which arrive as one read event. The
// loop must take whatever comes without crashing, hanging or allocating beyond one record.
#include "kalo/Modules/WebCam/KALOWebcamTransport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A connection whose bytes come from memory, one piece per read event.
class PieceConnection : public NyxNetworkConnection {
public:
    void give(uint8_t const* bytes, size_t size)
    {
        m_bytes = bytes;
        m_left = size;
    }
    NyxSharedPtr<NyxString> localConnectionString() const override { return NyxString::make("127.0.0.1:1"); }
    NyxSharedPtr<NyxString> remoteConnectionString() const override { return NyxString::make("127.0.0.1:2"); }
    void connect(NyxSharedPtr<NyxString const>, int, NyxError&) override { m_connected = true; }
    void shutdown() override { m_connected = false; }
    int isAsynchronous() const override { return 1; }
    int isConnected() const override { return m_connected; }
    int read(char* buffer, int length) override
    {
        if (!m_connected)
            return -1;
        int const n = static_cast<int>(std::min<size_t>(m_left, static_cast<size_t>(length)));
        std::memcpy(buffer, m_bytes, static_cast<size_t>(n));
        m_bytes += n;
        m_left -= static_cast<size_t>(n);
        return n;
    }
    int read(char* buffer, int length, unsigned int) override { return read(buffer, length); }
    int write(char const*, int length) override { return m_connected ? length : -1; }
    int write(char const*, int length, unsigned int) override { return write(nullptr, length); }
    void processEvent(NyxSharedPtr<NyxEvent>) override {}

private:
    uint8_t const* m_bytes = nullptr;
    size_t m_left = 0;
    bool m_connected = false;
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
