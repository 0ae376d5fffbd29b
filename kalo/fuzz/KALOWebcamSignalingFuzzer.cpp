// Hands arbitrary bytes, read as a stream of KALO packets, to a service with the webcam signalling
// module registered and observed: token answers and user messages that lack fields, repeat them or
// carry any bytes must be taken without crashing, and every text handed on must be readable.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/WebCam/KALOWebcamSignalingModule.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Service/KALOServiceHooks.h"
#include "testing/kalo/KaloFuzzPackets.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Dereferences what it is handed without a null check, so a null text or identity stops the run
// here.
class Observer : public KALOWebcamSignalingObserver {
public:
    // Gives the reads below a result to go into; its value is never tested.
    std::size_t seen = 0;
    void onReceiveWebcamToken(NyxSharedPtr<NyxString> token, NyxSharedPtr<KALOIdentity> user,
                              NyxSharedPtr<NyxString> farm) override
    {
        seen += token->length() + farm->length() + NyxSharedPtr<KALOIdentity const>(user)->username()->length();
    }
    void onReceiveWebcamInvite(NyxSharedPtr<KALOIdentity> recipient, NyxSharedPtr<KALOIdentity> sender,
                               NyxSharedPtr<NyxString> message) override
    {
        seen += message->length() + static_cast<std::size_t>(recipient->cloud()) + static_cast<std::size_t>(sender->cloud());
    }
    void onReceiveWebcamInviteResponse(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> sender, int accepted) override
    {
        // A negative answer wraps instead of failing, since the sum is unsigned: accepted = -1
        // lowers seen by one, modulo its range.
        seen += static_cast<std::size_t>(accepted) + NyxSharedPtr<KALOIdentity const>(sender)->username()->length();
    }
};

// Calls everyone a buddy and only the name mallory ignored, so the input's sender name decides
// which answer the ignore check gives.
class IgnoresMallory : public IBuddyManager {
public:
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override
    {
        // compare gives 0 for equal texts, hence the test against 0.
        return NyxSharedPtr<KALOIdentity const>(identity)->username()->compare(NyxString::make("mallory")) == 0;
    }
};

// Members are built in the order declared, so all three exist before the constructor body links
// them. The observer is held here because the module gets only a weak pointer to it.
struct Setup {
    NyxSharedPtr<KALOService> service{new KALOService(new KALOConfigurationDatabaseUniversal)};
    NyxSharedPtr<Observer> observer{new Observer};
    NyxSharedPtr<KALOWebcamSignalingModule> module{new KALOWebcamSignalingModule};

    // Identity, online state and buddy manager are in place before the module is registered, so it
    // never joins a half-prepared service.
    Setup()
    {
        service->setIdentity(KALOIdentity::make("alice"));
        service->setConnectionState(PrlS_Online);
        service->serviceAccess()->setBuddyManager(NyxSharedPtr<IBuddyManager>(new IgnoresMallory));
        service->registerModule(module);
        module->addObserver(NyxWeakPtr<KALOWebcamSignalingObserver>(observer.get()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Made once and never freed, so service and module state lasts from one input to the next.
    static Setup* const setup = new Setup;
    kalo_test::forEachFuzzPacket(data, size, [&](NyxSharedPtr<KALOMessage> const& message) {
        setup->service->onReceiveMessage(message);
    });
    // Only the sum starts afresh for the next input.
    setup->observer->seen = 0;
    return 0;
}
