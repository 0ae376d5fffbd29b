// Feeds arbitrary bytes, cut into KALO packets as the raw transport cuts them, to the receive
// path of a reliable-messaging engine: sequence fields, acknowledgements and presence messages
// from the network must never crash it, whatever they hold. Between the packets the engine also
// sends a few instant messages, so that acknowledgements find something to match.
#include "kalo/Core/KALOMessage.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "testing/kalo/KaloPacketStream.h"

#include <algorithm>
#include <cstdint>

namespace {

class SilentRoute : public INetworkControllerNotifier {
public:
    NyxWeakPtr<KALOReliableMessaging> engine;
    void onSendMessage(NyxSharedPtr<KALOMessage> message) override
    {
        if (auto owner = engine.makeStrong())
            owner->onSendMessage(7, message);
    }
    void onReceiveMessage(NyxSharedPtr<KALOMessage>) override {}
    void onWriteToTransport(NyxSharedPtr<KALOMessage>) override {}
    void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override
    {
        onSendMessage(message);
    }
    void getStats(unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&, unsigned int&,
                  unsigned int&, unsigned int&, unsigned int&) override
    {
    }
};

NyxSharedPtr<KALOMessage> instantMessage(char const* to)
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = SVC_USER_HAS_MSG;
    m->appendFieldBytes(KALO_FLD_CURRENT_ID, "alice");
    m->appendFieldBytes(KALO_FLD_TARGET_USER, to);
    m->appendFieldBytes(KALO_FLD_MSG, "hello");
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool const started = (NyxFoundationLib::nyxInit(), true);
    (void)started;
    NyxSharedPtr<KALOReliableMessaging> engine(new KALOReliableMessaging);
    NyxSharedPtr<SilentRoute> route(new SilentRoute);
    route->engine = NyxWeakPtr<KALOReliableMessaging>(engine.get());
    engine->addNotifier(NyxWeakPtr<INetworkControllerNotifier>(route.get()), 7);
    engine->connectionStateChanged(PrlS_Online);
    for (char const* to : {"bob", "carol"})
        route->onSendMessage(instantMessage(to));
    kalo_test::forEachPacket(data, size, [&](NyxSharedPtr<KALOMessage> const& message) {
        engine->receiveMessage(7, message);
    });
    engine->getReliableMessagingStats();
    engine->connectionStateChanged(PrlS_Offline);
    return 0;
}
