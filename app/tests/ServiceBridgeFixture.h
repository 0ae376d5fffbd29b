#pragma once
// The service bridge signed in to the loopback service's relay as "alice", with the foundation's
// main run loop pumped by the Qt loop of the test program, and a second client "bob" where a
// request must reach someone. The test answers the service's token step itself.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Network/KALOConfigurationDatabaseMacOSX.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "app/Network/PrlService.h"
#include "app/tests/ModelFixture.h"
#include "app/Users/PrlAppUser.h"
#include "kalo/Core/KALOInitialize.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"
#include "testing/LoginService.h"
#include "app/Services/PrlKeyChain.h"

// The loopback HTTPS login service of the process, its authority trusted.
struct LoginServices : peer_test::TrustedLoginService {
    static LoginServices& shared()
    {
        static LoginServices services;
        return services;
    }
};

// A login server's answer with the body.
inline std::string loginReply(std::string const& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Answers the bridge's token step with fixed cookies and crumb, as the token login would, unless
// a test gives its own answer; notes what the service reports.
class TokenStepAnswer : public KALOServiceObserver {
public:
    NyxWeakPtr<KALOService> service;
    std::function<void()> answer;
    std::vector<std::string> events;

    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void answerStep()
    {
        if (answer)
            answer();
        else if (NyxSharedPtr<KALOService> const owner = service.makeStrong())
            owner->continueLogon(NyxString::make("orv"), NyxString::make("tee"), NyxString::make("crumb"));
    }
    void onLogin(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override { events.push_back("login"); }
    void onLoginFailure(NyxError const& error) override { events.push_back(std::string("login failure ") + error.error()); }
    void onLogoff() override { events.push_back("logoff"); }
    void onLogoffError(NyxError const&, NyxSharedPtr<NyxString>) override { events.push_back("logoff error"); }
    void onCsPortSelected(short) override {}
    void onPreloginData(NyxSharedPtr<KALOPreloginData>) override {}
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onNewUser() override {}
    void onMessageSent(NyxSharedPtr<KALOMessage>) override {}
    void onMessageFailed(NyxSharedPtr<KALOMessage>, NyxError const&) override {}
    void onPreferenceFailed(KALOPreferenceList const&) override {}
    void onPreferences(KALOPreferenceList const&) override {}
    bool has(std::string const& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

// Takes the notifiers of the shared queue, as the desktop's notifier would, in place of the
// queue's own modal dialog.
struct TakenNotifiers : PrlNotifierManagerDelegate {
    QStringList shown;
    std::optional<bool> displayPrlNotifier(PrlNotifier& n) override
    {
        shown << n.family() + " | " + n.title() + " | " + n.message();
        return true;
    }
};

// The protocol library started once for the test process, its run loop on this thread's.
inline void attachProtocolLibrary()
{
    static bool const initialized = [] {
        KALOInitialize(100, 16);  // for the process: the foundation is not started twice
        return true;
    }();
    (void)initialized;
    NyxApplication::proxyRun(HostRunLoop::current().get());
    appframe::RunLoop::attachHostRunLoop();
}

// A bridge over the model and the account, with its sign-in machine, the token step answered.
inline void makeBridgeOver(ModelFixture& model, PrlAppUser& account, PrlAppUser& lastAccount,
                           platform::netstatus::SystemProxies proxies, std::unique_ptr<PrlService>& bridge,
                           std::unique_ptr<PrlNetworkStatusHelper>& signInMachine, NyxSharedPtr<TokenStepAnswer> const& tokenStep)
{
    NyxSharedPtr<KALOConfigurationDatabaseMacOSX> const configuration(
        new KALOConfigurationDatabaseMacOSX(model.prefs, [] { return nullptr; }, std::move(proxies), nullptr));
    bridge = std::make_unique<PrlService>(model.prefs, model.registry, account, configuration);
    signInMachine = std::make_unique<PrlNetworkStatusHelper>(*bridge, model.prefs, account, lastAccount, [] { return true; });
    bridge->setNetworkStatusHelper(signInMachine.get());
    bridge->setTokenStep([step = tokenStep.get()](PrlUserPtr const&) { step->answerStep(); });
    tokenStep->service = NyxWeakPtr<KALOService>(bridge->kaloServicePtr().get());
    bridge->kaloServicePtr()->addObserver(NyxWeakPtr<KALOServiceObserver>(tokenStep.get()));
}

class ServiceBridgeFixture : public ModelFixture {
public:
    ServiceBridgeFixture()
    {
        PrlNotifierManager::sharedManager().setDelegate(&notifiers);
        attachProtocolLibrary();
        server.setService(relay);
        started = server.start();
        prefs.setDefaultConnectionServer(QStringLiteral("127.0.0.1"));
        prefs.setObject(server.port(), kPrlPrefKey_DefaultCSPort, prefs.appDomain());
    }
    ~ServiceBridgeFixture()
    {
        PrlNotifierManager::sharedManager().setDelegate(nullptr);
        bob.reset();
        if (bridge)
            bridge->closeAndCleanup();
        bridge.reset();
        signInMachine.reset();
        server.stop();
        appframe::test::pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        NyxApplication::shutdown();
    }

    // The bridge over the fixture's model and the given configuration (none of the system's
    // proxies, no servers feed by default).
    void makeBridge(platform::netstatus::SystemProxies proxies = {})
    {
        makeBridgeOver(*this, account, lastAccount, std::move(proxies), bridge, signInMachine, tokenStep);
    }

    // Signs alice in through the bridge, and bob as a plain client.
    bool signIn()
    {
        if (!bridge)
            makeBridge();
        account.setCurrentUser(alice);
        if (!bridge->logonUser(alice) || !appframe::test::pumpUntil([&] { return tokenStep->has("login"); }))
            return false;
        bob = std::make_unique<kalo_test::KaloTestClient>("bob", server.port());
        bob->signIn();
        return appframe::test::pumpUntil([&] { return bob->signedIn(); });
    }

    int aliceConnection() { return relay->connectionOf("alice"); }

    TakenNotifiers notifiers;
    kalo_test::KaloLoopbackServer server;
    std::shared_ptr<kalo_test::KaloRelay> relay = std::make_shared<kalo_test::KaloRelay>();
    bool started = false;
    PrlAppUser account{prefs, registry, false};
    PrlUserPtr alice = PrlUser::initWithID("alice", 0);
    PrlAppUser lastAccount{prefs, registry, false};
    std::unique_ptr<PrlService> bridge;
    std::unique_ptr<PrlNetworkStatusHelper> signInMachine;
    NyxSharedPtr<TokenStepAnswer> tokenStep{new TokenStepAnswer};
    std::unique_ptr<kalo_test::KaloTestClient> bob;
};
