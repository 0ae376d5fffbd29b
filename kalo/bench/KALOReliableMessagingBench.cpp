// Instant messages per second through one route with reliable messaging switched on (each
// message sequenced, written, acknowledged by the peer and cleared) beside the same route with
// it switched off (queued and written only). The route encodes every packet it writes, as a
// transport would; the peer's acknowledgements are decoded messages handed to the receive path.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALORawPacketBuilder.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "kalo/Service/KALOService.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class EncodingRoute : public INetworkControllerNotifier {
public:
    NyxSharedPtr<KALOReliableMessaging> engine;
    unsigned int id = 0;
    std::size_t bytes = 0;
    NyxSharedPtr<KALOMessage> lastWritten;

    void onSendMessage(NyxSharedPtr<KALOMessage> message) override { engine->onSendMessage(id, message); }
    void onReceiveMessage(NyxSharedPtr<KALOMessage>) override {}
    void onWriteToTransport(NyxSharedPtr<KALOMessage> message) override
    {
        KALORawPacketBuilder builder(0, KALORawPacketBuilder::s_maxPayload);
        message->buildPacket(builder);
        bytes += message->fieldCount();
        lastWritten = message;
    }
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override
    {
        engine->onSendMessage(id, message);
    }
    void getStats(unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&,
                  unsigned int&, unsigned int&, unsigned int&) override
    {
    }
};

NyxSharedPtr<KALOMessage> instantMessage()
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = SVC_USER_HAS_MSG;
    m->appendField(KALO_FLD_CURRENT_ID, NyxString::make("alice"));
    m->appendField(KALO_FLD_TARGET_USER, NyxString::make("bob"));
    m->appendField(KALO_FLD_MSG, NyxString::make("Are we still on for lunch at noon? I can bring the slides."));
    return m;
}

void run(benchmark::State& state, bool reliable)
{
    NyxFoundationLib::nyxInit();
    NyxSharedPtr<KALOService> service(new KALOService(new KALOConfigurationDatabaseUniversal));
    service->setIdentity(KALOIdentity::make("alice"));
    NyxSharedPtr<KALOReliableMessaging> engine = KALOReliableMessaging::getInstance(service->getInstanceId());
    NyxSharedPtr<EncodingRoute> route(new EncodingRoute);
    route->engine = engine;
    route->id = 4242;
    engine->addNotifier(NyxWeakPtr<INetworkControllerNotifier>(route.get()), route->id);
    engine->connectionStateChanged(PrlS_Online);
    engine->enable(reliable ? 1 : 0);
    {
        benchpairs::Timed timed(state, "reliable messaging on vs off", reliable ? benchpairs::Side::Ours : benchpairs::Side::Peer,
                                "messages/s");
        for (auto _ : state) {
            route->onSendMessage(instantMessage());
            if (reliable) {
                // The peer's acknowledgement, as its transport would decode it.
                engine->receiveMessage(route->id, buildMsgAck("bob", "alice", rmFieldBytes(*route->lastWritten, KALO_FLD_MSG_SEQ), 0, 0));
            }
        }
    }
    state.counters["pairs"] = static_cast<double>(engine->pairCount());
    KALOReliableMessaging::removeInstance(service->getInstanceId());
}

void BM_ReliableMessagingOn(benchmark::State& state) { run(state, true); }
void BM_ReliableMessagingOff(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_ReliableMessagingOn);
BENCHMARK(BM_ReliableMessagingOff);
