// Hands arbitrary bytes, read as a stream of KALO packets, to a service with the contact-sharing,
// social-network, widget and plug-in modules registered and observed: every handler must take
// whatever arrives (lists not closed, records missing fields, XML that does not parse, numbers
// that are none) without crashing, hanging or growing unbounded.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/FindAndShare/KALOFindAndShareModule.h"
#include "kalo/Modules/OrvaneWidget/KALOOrvaneWidgetModule.h"
#include "kalo/Modules/Plugin/KALOPluginModule.h"
#include "kalo/Modules/Soiree/KALOSoireeModule.h"
#include "kalo/Service/KALOService.h"
#include "testing/kalo/KaloFuzzPackets.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Reads what each call carries, so that a bad reference in it shows.
class Observers : public KALOFindAndShareObserver, public KALOSoireeObserver, public KALOOrvaneWidgetObserver,
                  public KALOPluginObserver {
public:
    // A running total that gives the callbacks a reason to read their arguments; its value is not
    // checked, and it is set back to 0 after each input.
    std::size_t seen = 0;
    void onShareOtherContacts(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, Details const& d) override
    {
        seen += d.size();
    }
    void onShareMyContacts(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> d,
                           std::int32_t) override
    {
        // There is no null check here or in the callbacks below, so the modules are held to
        // handing over objects that can be read.
        seen += d->length();
    }
    void onShareContactsRequest(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override { ++seen; }
    void onParlaneUsage(Usage const& usage) override { seen += usage.size(); }
    void onSoireeData(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxXMLNode> data) override { seen += data->childNodeCount(); }
    void onPulsefeed(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxXMLNode> data) override { seen += data->childNodeCount(); }
    void onWidgetBuddyList(Widgets const& widgets) override
    {
        // Walks down to each visitor's status, so a broken link at any level of the list is
        // touched.
        for (NyxSharedPtr<KALOOrvaneWidgetInfo> const& w : widgets)
            for (NyxSharedPtr<KALOOrvaneWidgetVisitor> const& v : w->visitors())
                seen += static_cast<std::size_t>(v->status()->awayStatus());
    }
    void onWidgetBuddyInfo(NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOOrvaneWidgetVisitor const> v) override
    {
        seen += static_cast<std::size_t>(v->status()->awayStatus());
    }
    void onWidgetAction(OrvaneWidgetAction a, NyxSharedPtr<KALOIdentity const>, NyxSharedPtr<NyxString const>,
                        NyxSharedPtr<NyxString const>) override
    {
        // Adding 1 makes an action of 0 count as well: it adds 1 to the total, where the bare
        // value would add nothing.
        seen += static_cast<std::size_t>(a + 1);
    }
    void onWidgetActionError(OrvaneWidgetAction a, NyxSharedPtr<KALOIdentity const>, NyxSharedPtr<NyxString const>,
                             NyxSharedPtr<NyxString const>, std::int32_t) override
    {
        seen += static_cast<std::size_t>(a + 1);
    }
    void onPluginPresence(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOPluginInfo> p, int) override
    {
        seen += p->pluginId()->length();
    }
    void onPluginPresenceResult(NyxSharedPtr<KALOPluginInfo> p, int, unsigned int) override { seen += p->locale()->length(); }
    void onApplicationMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>,
                              NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString> text, unsigned int) override
    {
        seen += text->length();
    }
    void onSessionInitiation(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOPluginInfo> p,
                             NyxSharedPtr<NyxString>, int) override
    {
        // The comparison reads the version and adds 1 or 0, so a huge number from a packet does
        // not swell the total.
        seen += static_cast<std::size_t>(p->version() > 1);
    }
    void onHandshakeError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> c,
                          unsigned int) override
    {
        seen += c->length();
    }
};

// Ignores "mallory", and everybody but "bob" while non-friends are blocked.
class Contacts : public IBuddyManager {
public:
    // Set anew for each input from the parity of its size.
    bool blockNonFriends = false;
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) override
    {
        // Going through a pointer to const selects the const form of username().
        NyxSharedPtr<NyxString const> name = NyxSharedPtr<KALOIdentity const>(identity)->username();
        return name->compare(NyxString::make("bob")) == 0;
    }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int listOnly) override
    {
        NyxSharedPtr<NyxString const> name = NyxSharedPtr<KALOIdentity const>(identity)->username();
        // With blocking on and listOnly 0, "carol" is ignored and "bob" is not; with listOnly set,
        // "carol" gets through too, since the name "mallory" is then the sole ground for ignoring.
        return name->compare(NyxString::make("mallory")) == 0 || (!listOnly && blockNonFriends && !isBuddy(identity));
    }
};

// Owns the service, the modules and the objects they call back. The observers are registered
// through weak pointers, so the member here is what keeps them alive.
struct Setup {
    NyxSharedPtr<KALOService> service{new KALOService(new KALOConfigurationDatabaseUniversal)};
    NyxSharedPtr<Observers> observers{new Observers};
    NyxSharedPtr<Contacts> contacts{new Contacts};
    NyxSharedPtr<KALOFindAndShareModule> share{new KALOFindAndShareModule};
    NyxSharedPtr<KALOSoireeModule> soiree{new KALOSoireeModule};
    NyxSharedPtr<KALOOrvaneWidgetModule> widgets{new KALOOrvaneWidgetModule};
    NyxSharedPtr<KALOPluginModule> plugins{new KALOPluginModule};

    Setup()
    {
        // The service is given its identity and online state directly, without a connection or a
        // sign-in, and the contacts are in place before any module is registered.
        service->setIdentity(KALOIdentity::make("alice"));
        service->setConnectionState(PrlS_Online);
        service->serviceAccess()->setBuddyManager(contacts);
        service->registerModule(share);
        service->registerModule(soiree);
        service->registerModule(widgets);
        service->registerModule(plugins);
        // One Observers object listens to all four modules, each through a different base class,
        // so their callbacks add to the same total.
        share->addObserver(NyxWeakPtr<KALOFindAndShareObserver>(observers.get()));
        soiree->addObserver(NyxWeakPtr<KALOSoireeObserver>(observers.get()));
        widgets->addObserver(NyxWeakPtr<KALOOrvaneWidgetObserver>(observers.get()));
        plugins->addObserver(NyxWeakPtr<KALOPluginObserver>(observers.get()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Made on the first input and never destroyed, which spares each run the cost of building a
    // service. Whatever the modules remember therefore carries over, and a result can depend on
    // the inputs that came before.
    static Setup* const setup = new Setup;
    // An odd size turns blocking on and an even one turns it off (7 bytes: on, 8 bytes: off), so
    // both settings are tried without spending a byte of the data on the choice.
    setup->contacts->blockNonFriends = size % 2;
    // Packets from one input go to the service in turn, so a later one meets the state that the
    // earlier ones left.
    kalo_test::forEachFuzzPacket(data, size, [&](NyxSharedPtr<KALOMessage> const& message) {
        setup->service->onReceiveMessage(message);
    });
    // Only the total is cleared; the service and its modules stay as they are.
    setup->observers->seen = 0;
    return 0;
}
