#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Service/KALOService.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxEvent.h"
#include "nyx/Events/NyxEventEmitter.h"

#include <functional>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

std::string text(NyxSharedPtr<NyxString const> const& value)
{
    return value ? value->toUTF8()->data() : "";
}

class FakeModule : public KALOModule {
public:
    FakeModule(char const* name, Journal& journal, unsigned int capability = 0)
        : KALOModule(NyxString::make(name), capability), m_journal(journal), m_tag(name)
    {
    }
    void processMessage(NyxSharedPtr<KALOMessage>) override { m_journal.push_back(m_tag + " message"); }
    void onConnectionStateChanged(KALO_ConnectionState state) override
    {
        m_journal.push_back(m_tag + " state " + std::to_string(state));
        KALOModule::onConnectionStateChanged(state);
    }
    void setService(NyxWeakPtr<KALOService> service) override
    {
        m_journal.push_back(m_tag + " service");
        KALOModule::setService(service);
    }
    void setServiceAccess(NyxWeakPtr<IServiceAccess> access) override
    {
        m_journal.push_back(m_tag + " access");
        this->access = access;
    }
    void processEvent(NyxSharedPtr<NyxEvent>) override { m_journal.push_back(m_tag + " event"); }

    NyxWeakPtr<IServiceAccess> access;

private:
    Journal& m_journal;
    std::string m_tag;
};

class FakeObserver : public KALOServiceObserver {
public:
    FakeObserver(char const* tag, Journal& journal) : tag(tag), journal(journal) {}
    std::function<void()> duringLogoff;
    void onLogoff() override
    {
        journal.push_back(tag);
        if (duringLogoff)
            duringLogoff();
    }
    void onCsPortSelected(short) override {}
    void onPreloginData(NyxSharedPtr<KALOPreloginData>) override {}
    void onLogin(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override {}
    void onLoginFailure(NyxError const&) override {}
    void onLogoffError(NyxError const&, NyxSharedPtr<NyxString>) override {}
    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onNewUser() override {}
    void onMessageSent(NyxSharedPtr<KALOMessage>) override { journal.push_back(tag + " sent"); }
    void onMessageFailed(NyxSharedPtr<KALOMessage> message, NyxError const& error) override
    {
        journal.push_back(tag + " failed " + std::to_string(message->header.service) + " " + error.error());
    }
    void onPreferenceFailed(KALOPreferenceList const&) override {}
    void onPreferences(KALOPreferenceList const&) override {}

    std::string tag;
    Journal& journal;
};

class KALOServiceTest : public ::testing::Test {
protected:
    NyxSharedPtr<KALOService> makeService()
    {
        return NyxSharedPtr<KALOService>(new KALOService(NyxSharedPtr<KALOConfigurationDatabase>(
            new KALOConfigurationDatabaseUniversal())));
    }
    NyxSharedPtr<FakeModule> module(char const* name, unsigned int capability = 0)
    {
        return NyxSharedPtr<FakeModule>(new FakeModule(name, journal, capability));
    }
    NyxSharedPtr<FakeObserver> observer(char const* tag)
    {
        return NyxSharedPtr<FakeObserver>(new FakeObserver(tag, journal));
    }
    void fireLogoff() { service->fireEvent([](KALOServiceObserver& o) { o.onLogoff(); }); }

    Journal journal;
    NyxSharedPtr<KALOService> service = makeService();
};

TEST_F(KALOServiceTest, RegistryPutsTheLoginModuleFirstKeepsTheFirstOfANameAndHidesTheLoginModule)
{
    auto messaging = module("com.orvane.kalo.messaging", 0x1007);
    auto second = module("com.orvane.kalo.messaging");
    EXPECT_EQ(service->registerModule(NyxSharedPtr<KALOModule>()), 0);
    EXPECT_EQ(service->registerModule(messaging), 1);
    EXPECT_EQ(service->registerModule(second), 1);

    EXPECT_EQ(journal, (Journal{"com.orvane.kalo.messaging service", "com.orvane.kalo.messaging access"}));
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.messaging")), NyxSharedPtr<KALOModule>(messaging));
    EXPECT_FALSE(service->getModule(NyxString::make(KALOLoginModule::KALO_MODULE_NAME)));
    EXPECT_FALSE(service->getModule(NyxString::make("com.orvane.kalo.chat")));
    EXPECT_FALSE(service->getModule(NyxSharedPtr<NyxString>()));
    EXPECT_EQ(service->capabilities(), KALOLoginModule::s_initialCapabilities | KALOLoginModule::s_reliableMessagingBit | 0x1007u);
    EXPECT_TRUE(messaging->access.makeStrong());
}

TEST_F(KALOServiceTest, StateChangesReachEveryModuleOnceAndRenewTheirLoggersAtEachLogon)
{
    auto chat = module("com.orvane.kalo.chat");
    service->registerModule(chat);
    EXPECT_EQ(text(chat->logger()->name()), "com.orvane.kalo.chat");
    journal.clear();

    service->setIdentity(KALOIdentity::make("alice"));
    service->setConnectionState(PrlS_Connecting);
    service->setConnectionState(PrlS_Connecting);
    service->setConnectionState(PrlS_LoggingIn);
    EXPECT_EQ(journal, (Journal{"com.orvane.kalo.chat state 1", "com.orvane.kalo.chat state 2"}));
    EXPECT_EQ(text(chat->logger()->name()), "com.orvane.kalo.chat:alice@0");

    struct Unnamed : KALOModule {
        void processMessage(NyxSharedPtr<KALOMessage>) override {}
    };
    NyxSharedPtr<KALOModule> unnamed(new Unnamed);
    service->registerModule(unnamed);
    EXPECT_EQ(text(unnamed->logger()->name()), "NONAME:alice@0");
}

TEST_F(KALOServiceTest, CapabilitiesAreRefusedWhileASignInOrSignOutIsUnderWay)
{
    service->initialize();
    for (KALO_ConnectionState state : {PrlS_Connecting, PrlS_LoggingIn, PrlS_LoggingOff}) {
        service->setConnectionState(state);
        NyxError error;
        service->setCapability(0x8, error);
        EXPECT_EQ(error, NyxError(KALO_InvalidState)) << state;
    }
    service->setConnectionState(PrlS_Online);
    NyxError error;
    service->setCapability(0x8, error);
    service->setCapability(0x200, error);
    service->unsetCapability(0x8, error);
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_none));
    EXPECT_EQ(service->capabilities(), KALOLoginModule::s_initialCapabilities | KALOLoginModule::s_reliableMessagingBit | 0x200u);
}

class DroppingFilter : public IKALOMessageFilter {
public:
    int pass = 1;
    int filterMessage(NyxSharedPtr<KALOMessage>) override { return pass; }
};

TEST_F(KALOServiceTest, ReceivedMessagesPassTheFiltersAndPeerMessagesTheSameWay)
{
    auto chat = module("com.orvane.kalo.chat");
    auto sms = module("com.orvane.kalo.sms");
    service->registerModule(sms);
    service->registerModule(chat);
    NyxSharedPtr<DroppingFilter> filter(new DroppingFilter);
    NyxSharedPtr<IServiceAccess>(chat->access)->addMessageFilter(filter);
    journal.clear();

    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    service->onReceiveMessage(message);
    NyxSharedPtr<IServiceAccess>(chat->access)->processMessage(message);
    EXPECT_EQ(journal, (Journal{"com.orvane.kalo.chat message", "com.orvane.kalo.sms message",
                                "com.orvane.kalo.chat message", "com.orvane.kalo.sms message"}));

    journal.clear();
    filter->pass = 0;
    service->onReceiveMessage(message);
    EXPECT_TRUE(journal.empty());
}

TEST_F(KALOServiceTest, ObserversAreCalledInOrderFromACopyOfTheList)
{
    auto first = observer("first");
    auto second = observer("second");
    auto late = observer("late");
    service->addObserver(NyxWeakPtr<KALOServiceObserver>(first.get()));
    service->addObserver(NyxWeakPtr<KALOServiceObserver>(second.get()));
    service->addObserver(NyxWeakPtr<KALOServiceObserver>(first.get()));
    // The first call removes the second observer and adds a late one: neither change counts yet.
    first->duringLogoff = [&] {
        service->removeObserver(NyxWeakPtr<KALOServiceObserver>(second.get()));
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(late.get()));
        first->duringLogoff = nullptr;
    };
    fireLogoff();
    EXPECT_EQ(journal, (Journal{"first", "second", "first"}));

    journal.clear();
    fireLogoff();
    EXPECT_EQ(journal, (Journal{"first", "first", "late"}));

    EXPECT_EQ(service->removeObserver(NyxWeakPtr<KALOServiceObserver>(first.get())), 1);
    EXPECT_EQ(service->removeObserver(NyxWeakPtr<KALOServiceObserver>(first.get())), 0);
    late.reset();
    EXPECT_FALSE(service->isObserved());
    journal.clear();
    fireLogoff();
    EXPECT_TRUE(journal.empty());
}

TEST_F(KALOServiceTest, AnObserverMayRemoveItselfDuringACall)
{
    auto self = observer("self");
    service->addObserver(NyxWeakPtr<KALOServiceObserver>(self.get()));
    self->duringLogoff = [&] { service->removeObserver(NyxWeakPtr<KALOServiceObserver>(self.get())); };
    fireLogoff();
    fireLogoff();
    EXPECT_EQ(journal, (Journal{"self"}));
}

TEST_F(KALOServiceTest, MessagesWrittenOnAPeerLinkAreReportedAsSent)
{
    auto watcher = observer("o");
    service->addObserver(NyxWeakPtr<KALOServiceObserver>(watcher.get()));
    auto p2p = module("com.orvane.kalo.p2p");
    service->registerModule(p2p);
    journal.clear();
    NyxSharedPtr<IServiceAccess>(p2p->access)->sendSucceeded(NyxSharedPtr<KALOMessage>(new KALOMessage));
    EXPECT_EQ(journal, (Journal{"o sent"}));
}

class FakeManagers : public IBuddyManager, public IProfileManager {
public:
    int isBuddy(NyxSharedPtr<KALOIdentity> identity) override { return text(identity->username()) == "bob"; }
    int isIgnored(NyxSharedPtr<KALOIdentity>, int flags) override { return flags; }
    int isMyProfile(NyxSharedPtr<KALOIdentity> identity) const override { return text(identity->username()) == "alias"; }
    NyxSharedPtr<KALOIdentityList> activeProfiles() const override
    {
        return NyxSharedPtr<KALOIdentityList>(new KALOIdentityList({KALOIdentity::make("alias")}));
    }
};

TEST_F(KALOServiceTest, BuddyAndProfileQuestionsUseTheInstalledManagersOrTheirDefaults)
{
    service->setIdentity(KALOIdentity::make("alice"));
    auto bob = KALOIdentity::make("bob");
    auto carol = KALOIdentity::make("carol");
    EXPECT_EQ(service->isBuddy(carol), 1);
    EXPECT_EQ(service->isIgnored(carol, 1), 0);
    EXPECT_EQ(service->isMyProfile(KALOIdentity::make("alice")), 1);
    EXPECT_EQ(service->isMyProfile(KALOIdentity::make("alias")), 0);
    NyxSharedPtr<NyxString> report = NyxString::make("");
    service->PrintIDInfo(report);
    EXPECT_EQ(text(report), "\nOur primary ID: alice\nNo Profile manager available; idenity list not available\n");

    NyxSharedPtr<FakeManagers> managers(new FakeManagers);
    service->serviceAccess()->setBuddyManager(managers);
    service->serviceAccess()->setProfileManager(managers);
    EXPECT_EQ(service->isBuddy(bob), 1);
    EXPECT_EQ(service->isBuddy(carol), 0);
    EXPECT_EQ(service->isIgnored(carol, 1), 1);
    EXPECT_EQ(service->isMyProfile(KALOIdentity::make("alias")), 1);
    report = NyxString::make("");
    service->PrintIDInfo(report);
    EXPECT_EQ(text(report), "\nOur primary ID: alice\nOur active profiles:\n    Active profile ID: alias\n");
}

TEST_F(KALOServiceTest, UUIDHashesAreTwentyFourOrv64CharactersAndDoNotRepeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        NyxError error;
        std::string hash = text(service->createUUIDHash(error));
        ASSERT_EQ(hash.size(), 24u);
        EXPECT_EQ(hash.substr(22), "--");
        EXPECT_EQ(hash.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._"), 22u);
        seen.insert(hash);
    }
    EXPECT_EQ(seen.size(), 64u);
    NyxError set(NyxCommonErrors::FND_commonUnknownError);
    EXPECT_FALSE(service->createUUIDHash(set));
}

TEST_F(KALOServiceTest, ServicesGetConsecutiveInstanceIdsEachWithItsOwnReliableMessaging)
{
    auto other = makeService();
    EXPECT_EQ(other->getInstanceId(), service->getInstanceId() + 1);
    auto engine = KALOReliableMessaging::getInstance(other->getInstanceId());
    EXPECT_TRUE(engine);
    EXPECT_NE(engine, KALOReliableMessaging::getInstance(service->getInstanceId()));
    unsigned int const id = other->getInstanceId();
    engine.reset();
    other.reset();
    EXPECT_FALSE(KALOReliableMessaging::getInstance(id));
}

TEST_F(KALOServiceTest, AModuleKeepsOneRelayThatDropsEventsOnceTheModuleIsGone)
{
    auto chat = module("com.orvane.kalo.chat");
    NyxSharedPtr<NyxEventListener> relay = chat->listener();
    EXPECT_EQ(relay, chat->listener());
    relay->processEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(), "tick")));
    EXPECT_EQ(journal, (Journal{"com.orvane.kalo.chat event"}));
    chat.reset();
    relay->processEvent(NyxSharedPtr<NyxEvent>(new NyxEvent(NyxWeakPtr<NyxEventEmitter>(), "tick")));
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(KALOServiceTest, AModuleWhoseServiceIsGoneHasNoStateLock)
{
    auto chat = module("com.orvane.kalo.chat");
    service->registerModule(chat);
    EXPECT_TRUE(chat->serviceStateLock());
    service.reset();
    EXPECT_FALSE(chat->serviceStateLock());
}

} // namespace

namespace {

TEST_F(KALOServiceTest, AMessageSentOutsideSigningInAndOnlineIsReportedAsFailed)
{
    auto watcher = observer("o");
    service->addObserver(NyxWeakPtr<KALOServiceObserver>(watcher.get()));
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = 6;
    EXPECT_EQ(service->sendMessage(message), 0);
    EXPECT_EQ(journal, (Journal{"o failed 6 KALO.InvalidState"}));
}

} // namespace
