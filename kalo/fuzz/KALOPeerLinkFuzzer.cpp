// Hands arbitrary bytes, read as a stream of KALO packets, to a peer link in the state that the
// first byte picks (waiting for a hello, waiting for the ping response, established), as its route
// delivers them, and to a service with the peer-to-peer module registered, as the server's packets
// reach it: starts, reverse requests, session ids and the presence notices with their address and
// alias-list fields. Nothing may crash, hang or grow without bound.
#include "kalo/Modules/PeerToPeer/KALOPeerClient.h"
#include "kalo/Transport/ITransport.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "testing/kalo/KaloFuzzPackets.h"
#include "testing/kalo/KaloTestClient.h"

#include <cstdint>

namespace {

constexpr unsigned int s_localSession = 77;

NyxSharedPtr<KALOMessage> control(int command)
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = SVC_SEND_DATA_THRU;
    m->appendFieldBytes(KALO_FLD_SENDER, "bob");
    m->appendFieldBytes(KALO_FLD_TARGET_USER, "alice");
    m->appendFieldBytes(KALO_FLD_CLOUD_ID, "0");
    m->appendFieldBytes(KALO_FLD_APPNAME, "PEERTOPEER");
    m->appendFieldBytes(KALO_FLD_FLAG, std::to_string(command));
    return m;
}

void deliver(KALOPeerClient& link, NyxSharedPtr<KALOMessage> const& message)
{
    link.processEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(), ITransport::OrvTE_PacketReceived,
                                                          message, 0)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static kalo_test::KaloTestClient* const client = [] {
        auto* made = new kalo_test::KaloTestClient("alice", 1);
        made->service->setIdentity(made->identity);
        made->enablePeerLinks();
        return made;
    }();
    if (size == 0)
        return 0;
    NyxSharedPtr<KALOPeerClient> const link(new KALOPeerClient(NyxWeakPtr<KALOService>(client->service.get()), 1,
                                                               client->service->getInstanceId(),
                                                               NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection)));
    NyxError ignored;
    link->connect(KALOIdentity::make(""), s_localSession, KALOIdentity::make(""), 0, NyxString::make(""), 0,
                  client->configuration, ignored);
    int const state = data[0] % 3;
    if (state >= 1)
        deliver(*link, control(KALOPeerClient::Hello));
    if (state >= 2)
        deliver(*link, control(KALOPeerClient::PingResponse));
    kalo_test::forEachFuzzPacket(data + 1, size - 1, [&](NyxSharedPtr<KALOMessage> const& message) { deliver(*link, message); });
    kalo_test::forEachFuzzPacket(data + 1, size - 1, [&](NyxSharedPtr<KALOMessage> const& message) {
        client->service->onReceiveMessage(message);
    });
    link->disconnect();
    client->recorder->events.clear();
    return 0;
}
