// Hands arbitrary bytes, read as a stream of KALO packets, to a service with the alerts module
// registered and observed: every alert handler must take whatever the server sends without
// crashing or hanging.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/Alerts/KALOAlertsModule.h"
#include "kalo/Service/KALOService.h"
#include "testing/kalo/KaloFuzzPackets.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Feeds packets to one long-lived service and checks what its alerts module hands on. The first
// call builds the service, the module and this observer; later calls reuse them, so what one input
// leaves in them is still there for the next. Callbacks that receive texts or a news record abort
// the process on a null one, while the two without such data do nothing.
class Observer : public KALOAlertsObserver {
public:
    void onReceiveAlert(std::uint32_t, std::uint32_t, NyxSharedPtr<NyxString> data) override { touch(data); }
    void onReceiveMailAlert(std::uint32_t, NyxSharedPtr<NyxString> a, NyxSharedPtr<NyxString> b, NyxSharedPtr<NyxString> c,
                            NyxSharedPtr<NyxString> d) override
    {
        touch(a), touch(b), touch(c), touch(d);
    }
    void onReceiveCalendarAlert(NyxSharedPtr<NyxString> a, NyxSharedPtr<NyxString> b, std::uint32_t) override
    {
        touch(a), touch(b);
    }
    void onReceiveCalendarChanged() override {}
    void onReceivePersonalsAlert(std::uint32_t) override {}
    void onReceiveNewsAlert(NyxSharedPtr<KALONewsAlertData> record) override
    {
        // Only the pointer is checked; the record's own contents are not read.
        if (!record)
            std::abort();
    }
    void onReceiveAuctionAlert(NyxSharedPtr<NyxString> a, std::uint32_t, NyxSharedPtr<NyxString> b,
                               NyxSharedPtr<NyxString> c) override
    {
        touch(a), touch(b), touch(c);
    }

private:
    // The module promises texts, never null ones.
    static void touch(NyxSharedPtr<NyxString> const& text)
    {
        // The abort makes the fuzzer report the input as a crash. The length is read only to touch
        // the string object, so its value is dropped.
        if (!text)
            std::abort();
        (void)text->length();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static NyxSharedPtr<KALOService>* const service = [] {
        auto* made = new NyxSharedPtr<KALOService>(new KALOService(new KALOConfigurationDatabaseUniversal));
        NyxSharedPtr<KALOAlertsModule> module(new KALOAlertsModule);
        (*made)->registerModule(module);
        // The module is given only a weak pointer, so this static has to own the observer while
        // packets arrive.
        static NyxSharedPtr<Observer> observer(new Observer);
        module->addObserver(NyxWeakPtr<KALOAlertsObserver>(observer.get()));
        return made;
    }();
    kalo_test::forEachFuzzPacket(data, size, [](NyxSharedPtr<KALOMessage> const& message) {
        (*service)->onReceiveMessage(message);
    });
    return 0;
}
