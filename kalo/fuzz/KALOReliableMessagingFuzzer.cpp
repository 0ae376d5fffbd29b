// Feeds arbitrary bytes, cut into KALO packets as the raw transport cuts them, to the receive
// path of a reliable-messaging engine: sequence fields, acknowledgements and presence messages
// from the network must never crash it, whatever they hold. Before the packets the engine sends a
// few instant messages, so that acknowledgements find something to match. The first byte is a
// schedule: after packet k (of the first eight) with bit k set, the link changes in turn, as it
// does under the engine while messages wait: it goes offline, comes back, a second route joins
// and becomes the default, that route leaves, the engine is switched off and on again.
#include "testing/kalo/KaloFuzzPackets.h"
#include "kalo/Core/KALOMessage.h"
#include "kalo/ReliableMessaging/KALOReliableMessaging.h"
#include "nyx/Common/NyxFoundationLib.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>

namespace {

// A route as the network controller is one: what it is given to send goes through the engine
// under its own id; nothing reaches a transport.
class SilentRoute : public INetworkControllerNotifier {
public:
    NyxWeakPtr<KALOReliableMessaging> engine;
    unsigned int id = 7;
    void onSendMessage(NyxSharedPtr<KALOMessage> message) override
    {
        if (auto owner = engine.makeStrong())
            owner->onSendMessage(id, message);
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
    engine->addNotifier(NyxWeakPtr<INetworkControllerNotifier>(route.get()), route->id);
    engine->connectionStateChanged(PrlS_Online);
    for (char const* to : {"bob", "carol"})
        route->onSendMessage(instantMessage(to));
    if (size == 0)
        return 0;
    NyxSharedPtr<SilentRoute> second(new SilentRoute);
    second->engine = route->engine;
    second->id = 8;
    std::function<void()> const changes[] = {
        [&] { engine->connectionStateChanged(PrlS_Offline); },
        [&] { engine->connectionStateChanged(PrlS_Online); },
        [&] {
            engine->addNotifier(NyxWeakPtr<INetworkControllerNotifier>(second.get()), second->id);
            engine->setDefaultNotifierID(second->id);
        },
        [&] { engine->removeNotifier(NyxWeakPtr<INetworkControllerNotifier>(second.get()), second->id); },
        [&] { engine->enable(0); },
        [&] { engine->enable(1); },
    };
    unsigned int const schedule = data[0];
    unsigned int packet = 0, changed = 0;
    kalo_test::forEachFuzzPacket(data + 1, size - 1, [&](NyxSharedPtr<KALOMessage> const& message) {
        engine->receiveMessage(7, message);
        if (packet < 8 && (schedule >> packet++ & 1))
            changes[changed++ % std::size(changes)]();
    });
    engine->getReliableMessagingStats();
    engine->connectionStateChanged(PrlS_Offline);
    return 0;
}
