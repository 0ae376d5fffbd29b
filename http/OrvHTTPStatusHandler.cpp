#include "http/OrvHTTPStatusHandler.h"

#include "http/OrvHTTPResponseCode.h"
#include "http/OrvHTTPServer.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Streams/NyxNetworkStream.h"

#include <string>

namespace {

std::string utf8(NyxSharedPtr<NyxString> const& text) {
    auto const bytes = text ? text->toUTF8() : nullptr;
    return bytes && bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

}  // namespace

OrvHTTPStatusHandler::OrvHTTPStatusHandler(NyxWeakPtr<OrvHTTPServer> server) : m_server(server) {}

OrvHTTPStatusHandler::~OrvHTTPStatusHandler() = default;

void OrvHTTPStatusHandler::timeoutReached(unsigned int, NyxError& error) {
    error = NyxError(NyxCommonErrors::FND_commonNotSupported);
}

void OrvHTTPStatusHandler::handleRequest(unsigned int transactionId, NyxSharedPtr<OrvHTTPRequest>, NyxError& error) {
    NyxSharedPtr<OrvHTTPServer> const server = m_server.makeStrong();
    if (!server) {
        error = NyxError(NyxCommonErrors::FND_commonUnknownError);
        return;
    }
    std::string text = "Listening on " + std::to_string(server->listeners().size()) + " connection(s):\n";
    for (auto const& listener : server->listeners()) {
        NyxSharedPtr<NyxIPAddress> const local = listener->localAddress(error);
        if (error != NyxError())
            return;
        text += "  -> " + (local ? utf8(local->asString(1)) : std::string()) + "\n";
    }
    text += "\n" + std::to_string(server->streams().size()) + " streams are established:\n";
    for (auto const& stream : server->streams()) {
        text += std::string("  -> [") + stream->toString() + "] ";
        if (auto const network = stream.dynamicCast<NyxNetworkStream>())
            text += utf8(network->connection()->localConnectionString()) + " - " +
                    utf8(network->connection()->remoteConnectionString());
        text += "\n";
    }
    text += "\n" + std::to_string(server->mountedHandlers().size()) + " handlers are mounted:\n";
    for (auto const& mounted : server->mountedHandlers())
        text += "  -> id:" + std::to_string(mounted->id) + " [" + mounted->handler->toString() + "] \"" +
                utf8(mounted->pattern->asString()) + "\"\n";
    text += "\n" + std::to_string(server->transactions().size()) + " HTTP transactions are running:\n";
    for (auto const& transaction : server->transactions())
        text += "  -> id:" + std::to_string(transaction->id()) + " [" + transaction->request()->path() + "]\n";
    text += "\n";

    NyxSharedPtr<NyxBuffer<char>> bytes(new NyxBuffer<char>());
    bytes->append(text.data(), static_cast<unsigned int>(text.size()));
    sendEvent(ResponseReadyEvent, OrvHTTPResponseCode::pageResponse(200, bytes, "text/plain"), transactionId);
}
