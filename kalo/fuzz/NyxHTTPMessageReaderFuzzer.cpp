// Arbitrary bytes as what a peer sends on a connection, read by the message transport on both
// sides in pieces of a size the input chooses: heads, fixed and chunked bodies, bodies to the end
// of the connection, refusals. Nothing may read or write out of bounds or loop.
#include "kalo/HTTP/NyxHTTPMessageTransport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Gives the input out in pieces, then ends; takes everything written.
class ScriptedConnection : public NyxNetworkConnection {
public:
    ScriptedConnection(std::string_view input, std::size_t piece) : m_input(input), m_piece(piece) {}

    NyxSharedPtr<NyxString> localConnectionString() const override { return NyxString::make("127.0.0.1:1"); }
    NyxSharedPtr<NyxString> remoteConnectionString() const override { return NyxString::make("127.0.0.1:2"); }
    void shutdown() override { m_connected = false; }
    int isAsynchronous() const override { return 1; }
    int isConnected() const override { return m_connected; }
    int read(char* buffer, int length) override {
        if (m_position == m_input.size()) {
            m_connected = false;
            return -1;
        }
        std::size_t const count = std::min({static_cast<std::size_t>(length), m_piece, m_input.size() - m_position});
        std::memcpy(buffer, m_input.data() + m_position, count);
        m_position += count;
        return static_cast<int>(count);
    }
    int read(char* buffer, int length, unsigned int) override { return read(buffer, length); }
    int write(char const*, int length) override { return length; }
    int write(char const*, int length, unsigned int) override { return length; }
    void processEvent(NyxSharedPtr<NyxEvent>) override {}
    bool exhausted() const { return m_position == m_input.size(); }

private:
    std::string_view m_input;
    std::size_t m_piece;
    std::size_t m_position = 0;
    bool m_connected = true;
};

void readAs(int side, std::string_view input, std::size_t piece) {
    NyxSharedPtr<ScriptedConnection> const connection(new ScriptedConnection(input, piece));
    NyxSharedPtr<NyxHTTPMessageTransport> const transport(new NyxHTTPMessageTransport(connection, side));
    transport->setIdleTimeout(0);
    if (side == NyxHTTPMessageTransport::ClientSide) {
        // A client reads only once it has sent its request.
        NyxSharedPtr<NyxHTTPRequest> const request(new NyxHTTPRequest(NyxHTTPMessage::HTTP_1_1));
        request->SetCommand(NyxHTTPRequest::GET, NyxString::make("/"));
        transport->SetDataTarget(NyxSharedPtr<NyxDataSource>(new NyxBufferDataSource(64)));
        transport->SendMessage(request);
    }
    NyxSharedPtr<NyxEvent> const readable(
        new NyxEvent(NyxWeakPtr<NyxEventEmitter>(connection.get()), NyxNetworkConnection::ReadEvent));
    // Each event reads until nothing is left for now; a bound keeps a stuck reader from spinning.
    for (int round = 0; round < 4096 && connection->isConnected(); ++round)
        transport->processEvent(readable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size == 0)
        return 0;
    std::size_t const piece = 1 + data[0] % 64;
    std::string_view const input(reinterpret_cast<char const*>(data) + 1, size - 1);
    readAs(NyxHTTPMessageTransport::ServerSide, input, piece);
    readAs(NyxHTTPMessageTransport::ClientSide, input, piece);
    return 0;
}
