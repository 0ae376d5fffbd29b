// Arbitrary bytes as the body of a polling answer: the control word, then packets, chunked
// pieces among them. The transport reads what is whole and stops at the first packet that is not:
// read alone twice (a second answer continues an unfinished chunked packet), and as the answer
// that a server on loopback gives to both posts of a signed-in transport, the login and the next
// message, which carry what the first answer taught (cookies, web id). Each post ends, and no
// answer delivers more packets than its control word counts.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/HTTP/KALOHTTPTransport.h"
#include "kalo/Transport/KALOTransportConfigurator.h"
#include "http/OrvHTTPClient.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxEvent.h"
#include "testing/AnsweringServer.h"
#include "testing/RunLoopPump.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Counts the transport's reports and sends again what it asks to retry, as the route does.
class Route : public virtual NyxEventListener {
public:
    NyxWeakPtr<KALOHTTPTransport> transport;
    unsigned int packets = 0, ended = 0;
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        char const* const code = event->eventCode();
        packets += code == ITransport::OrvTE_PacketReceived;
        ended += code == ITransport::OrvTE_SendSucceeded || code == ITransport::OrvTE_SendFailed;
        if (code == ITransport::OrvTE_RetryQueueMessage)
            if (NyxSharedPtr<KALOHTTPTransport> const owner = transport.makeStrong())
                owner->sendMessage(event->eventData().dynamicCast<KALOMessage>());
    }
};

struct Server {
    Server()
    {
        NyxFoundationLib::nyxInit();
        OrvHTTPClient::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
    }
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    peer_test::AnsweringServer server;
};

NyxSharedPtr<KALOMessage> message(std::uint16_t service)
{
    NyxSharedPtr<KALOMessage> made(new KALOMessage());
    made->header = KALOMessage::newHeader();
    made->header.service = service;
    made->appendField(1, NyxString::make("someone"));
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static Server* const peer = new Server;
    char const* const bytes = reinterpret_cast<char const*>(data);
    {
        NyxSharedPtr<KALOHTTPTransport> const alone(new KALOHTTPTransport());
        alone->parseAnswer(bytes, size);
        alone->parseAnswer(bytes, size);
    }

    peer->server.setAnswer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
                           std::string(bytes, size));
    NyxSharedPtr<KALOHTTPTransport> const transport(new KALOHTTPTransport());
    NyxSharedPtr<Route> const route(new Route);
    route->transport = NyxWeakPtr<KALOHTTPTransport>(transport.get());
    transport->setListener(NyxWeakPtr<NyxEventListener>(route.get()));
    transport->setPostResource(NyxString::make("/notify"));
    transport->setConfigurator(NyxSharedPtr<KALOTransportConfigurator>(new KALOTransportConfigurator(peer->configuration, {})));
    transport->setConnectionString(NyxString::make(("127.0.0.1:" + std::to_string(peer->server.port)).c_str()));
    NyxError error;
    transport->beginSession(error);
    if (error != NyxError())
        std::abort();
    unsigned int const counted = size > KALOMessageHeader::SIZE ? data[0] : 0;
    for (std::uint16_t const service : {std::uint16_t(SVC_USER_LOGIN), std::uint16_t(6)}) {
        unsigned int const before = route->ended;
        if (!transport->sendMessage(message(service)))
            std::abort();
        if (!net_test::pumpUntil([&] { return route->ended > before; }, std::chrono::seconds(10)))
            std::abort();  // the post never ended
    }
    if (route->packets > 2 * counted)
        std::abort();
    transport->endSession();
    return 0;
}
