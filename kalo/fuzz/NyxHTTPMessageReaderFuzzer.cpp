// Arbitrary bytes as what a peer sends on a connection, read by the message transport on both
// sides in pieces of a size the input chooses: heads, fixed and chunked bodies, bodies to the end
// of the connection, refusals. Nothing may read or write out of bounds or loop.
#include "kalo/HTTP/NyxHTTPMessageTransport.h"
#include "testing/kalo/KaloScriptedConnection.h"

#include <cstdint>
#include <string_view>

namespace {

using kalo_test::ScriptedConnection;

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
