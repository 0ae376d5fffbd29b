// Hands arbitrary bytes, read as a stream of KALO packets, to a service with the friend-icon,
// profiles, games-presence and ignore-filtering modules registered and observed, as the server's
// packets reach them: every handler must take whatever arrives without crashing, hanging or
// growing unbounded, and what the observers are given is never null where promised. The games
// server is left unnamed, so that no game's texts are fetched.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/Filters/KALOIgnoreFilteringModule.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconModule.h"
#include "kalo/Modules/PlayBeacon/KALOPlayBeaconModule.h"
#include "kalo/Modules/Profiles/KALOProfilesModule.h"
#include "kalo/Service/KALOService.h"
#include "testing/kalo/KaloFuzzPackets.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Ending the process turns a null pointer into a failure the fuzzer records with its input. It is
// a template because the callbacks pass several pointer types.
template <class Pointer> void present(Pointer const& pointer)
{
    if (!pointer)
        std::abort();
}

// One object serves three modules through three interfaces. The callbacks check only the
// parameters they name. Unnamed ones, such as the second identity of the icon callbacks, are not
// checked, so a null there passes.
class Observer : public KALOFriendIconObserver, public KALOProfilesObserver, public KALOPlayBeaconObserver {
public:
    void onReceiveIcon(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOBuffer>) override
    {
        present(sender);
    }
    void onReceiveIconDownloadRequest(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity>) override
    {
        present(sender);
    }
    void onReceiveIconDownloadResponse(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity>,
                                       NyxSharedPtr<NyxString> url, NyxSharedPtr<KALOBuffer>) override
    {
        // The comma runs the checks left to right, so a null sender aborts before url is looked
        // at.
        present(sender), present(url);
    }
    void onReceiveIconDownloadRefresh(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity>,
                                      NyxSharedPtr<NyxString> url) override
    {
        present(sender), present(url);
    }
    void onReceiveFriendIconFT(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> fileName, NyxSharedPtr<NyxString> url,
                               unsigned int) override
    {
        present(fileName), present(url);
    }
    void onReceiveFriendIconFTError() override {}
    void onProfileList(NyxSharedPtr<KALOIdentityList> profiles, NyxSharedPtr<KALOIdentityList> active) override
    {
        present(profiles), present(active);
    }
    void onConfirmActivateProfile(NyxSharedPtr<KALOIdentity>) override {}
    void onConfirmDeactivateProfile(NyxSharedPtr<KALOIdentity>) override {}
    void onUserGameStatusChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOGameData> data, KALOGameData::GameStatus) override
    {
        present(data);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Built on the first input and kept for the life of the process, so whatever state the service
    // and modules gather carries over to later inputs, and a failure may depend on earlier ones.
    // The handle is on the heap and never deleted, so it does not release the service at exit.
    static NyxSharedPtr<KALOService>* const service = [] {
        auto* configuration = new KALOConfigurationDatabaseUniversal;
        configuration->setGamesServer(NyxString::make(""));
        auto* made = new NyxSharedPtr<KALOService>(new KALOService(configuration));
        // The modules are given weak pointers only. This static is the strong reference that keeps
        // the observer alive once the lambda returns; a plain local would leave them nothing to
        // notify.
        static NyxSharedPtr<Observer> observer(new Observer);
        // These four handles end with the lambda; after that a module lives only by references
        // held elsewhere.
        NyxSharedPtr<KALOFriendIconModule> icons(new KALOFriendIconModule);
        NyxSharedPtr<KALOProfilesModule> profiles(new KALOProfilesModule);
        NyxSharedPtr<KALOPlayBeaconModule> games(new KALOPlayBeaconModule);
        NyxSharedPtr<KALOIgnoreFilteringModule> ignore(new KALOIgnoreFilteringModule);
        (*made)->registerModule(icons);
        (*made)->registerModule(profiles);
        (*made)->registerModule(games);
        (*made)->registerModule(ignore);
        // The same object is passed as a different base each time. The ignore filter gets no
        // observer, as Observer implements no interface for it.
        icons->addObserver(NyxWeakPtr<KALOFriendIconObserver>(observer.get()));
        profiles->addObserver(NyxWeakPtr<KALOProfilesObserver>(observer.get()));
        games->addObserver(NyxWeakPtr<KALOPlayBeaconObserver>(observer.get()));
        return made;
    }();
    // The lambda needs no capture because service is static. Its initialiser has finished by now,
    // so every packet meets all four modules.
    kalo_test::forEachFuzzPacket(data, size, [](NyxSharedPtr<KALOMessage> const& message) {
        (*service)->onReceiveMessage(message);
    });
    return 0;
}
