#pragma once
// The framework against a real SDK instance signed in at kamailio on loopback, with a test
// delegate in the application's role; the far side is a second SDK instance of the whole-call
// fixtures (bob), driven through the C interface. The main thread is pumped while waiting, since
// the controller's handlers run there. Every wait is bounded. Shared by the framework's tests and
// the application's call windows.
#include "mediakit/tests/MediaKitTesting.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Observation.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/prlsdk/SoundFixture.h"
#include "testing/prlsdk/WholeCallParty.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/RelayServer.h"
#include "testing/StunServer.h"
#include "testing/VirtualCameras.h"

#include <regex>

namespace mediakit_test {

using namespace sdk_test;
using appframe::test::pumpUntil;

std::string const s_password = "media-password-5519";

inline QVariantMap cookies()
{
    return {{"orvCookie", QString::fromStdString(s_cookie_o)},
            {"tCookie", QString::fromStdString(s_cookie_t)},
            {"crumbHash", QString::fromStdString(s_crumb)},
            {"token", QStringLiteral("whole-token-of-the-app")}};
}

// The names of the call notifications posted while it lives.
struct PostedNotifications {
    PostedNotifications()
    {
        for (QString const& name :
             {PrlMediaCallWillStartRinging, PrlMediaCallWillStart, PrlMediaCallDidStart, PrlMediaCallDidEnd})
            appframe::NotificationCenter::defaultCenter().addObserver(this, name, {}, [this](appframe::Notification const& posted) {
                names.append(posted.name.mid(QStringLiteral("PrlMediaKit Call ").size()));
            });
    }
    ~PostedNotifications() { appframe::NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
};

class MediaKitWholeCall : public Sdk {
public:
    static std::string camera_name(int seed) { return "pattern:640x480@30,seed=" + std::to_string(seed); }

    void SetUp() override
    {
        if (!peer_test::Kamailio::installed())
            GTEST_SKIP() << "kamailio is not installed";
        if (!stun.start(kamailio.dir))
            GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
        settings.set("CsStunServer", "127.0.0.1:" + std::to_string(stun.port));
        ASSERT_TRUE(relay_udp[1]) << "no two adjacent free UDP ports";
        relay.allocatedPort(relay_udp[0]->port());
        settings.set("CsTurnServer", std::string("127.0.0.1"));
        settings.set("CsTurnPortStr", std::to_string(relay.port()));
        secrets = s_whole_call_secrets;
        secrets.push_back(s_password);
        ASSERT_TRUE(kamailio.start(settings, routes())) << kamailio.log();
        sounds.devices("tone:440;tone:660;sink:" + sounds.path("alice.wav") + ";sink:" + sounds.path("bob.wav"));
        ASSERT_NO_FATAL_FAILURE(bob.start());
        ASSERT_TRUE(bob.next(PRLSDK_CB_STATUS, 2)) << kamailio.log();
    }
    void TearDown() override
    {
        controller.shutdown();
        controller.setDelegate(nullptr);
        if (application)
            application->releaseCalls();
        bob.stop();
    }

    // Script lines of the proxy that run before the whole-call routes.
    virtual std::string routes() const { return {}; }

    // Alice signs in through the controller with the application as its delegate, which the
    // fixture keeps until the controller has shut down.
    template <class Application = TestApplication>
    Application& signIn()
    {
        auto made = std::make_unique<Application>(cookies());
        Application& app = *made;
        application = std::move(made);
        signInWith(app);
        return app;
    }
    void signInWith(TestApplication& app)
    {
        controller.setDelegate(&app);
        controller.setLoginCredentials({{"username", "alice"}, {"password", QString::fromStdString(s_password)}});
        ASSERT_NE(controller.nativeHandle(), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return app.signedIn.has_value(); }, 20s)) << kamailio.log();
    }
    // The next callback of bob's that the test wants, pumping alice's main thread meanwhile.
    std::optional<HostSeen> bobSees(std::function<bool(HostSeen const&)> const& wanted, std::chrono::milliseconds bound = 20s)
    {
        std::optional<HostSeen> seen;
        pumpUntil([&] { return (seen = bob.next_where(wanted, 5ms)).has_value(); }, bound);
        return seen;
    }
    std::optional<HostSeen> bobSeesState(void* call, int32_t state)
    {
        return bobSees([&](HostSeen const& seen) { return seen.code == PRLSDK_CB_CALL_STATE && seen.call == call && seen.status == state; });
    }
    std::optional<HostSeen> bobSeesInfo(int32_t value)
    {
        return bobSees([&](HostSeen const& seen) { return seen.code == PRLSDK_CB_CALL_INFO && seen.words[0] == value; });
    }
    // Bob's handle of the call that reaches him, rung and answered.
    void* bobAnswers()
    {
        std::optional<HostSeen> const told = bobSees([](HostSeen const& seen) { return seen.code == PRLSDK_CB_INCOMING_CALL; });
        if (!told)
            return nullptr;
        prlsdk_process_incoming_call(bob.handle(), told->call);
        prlsdk_accept_in_call(bob.handle(), told->call);
        if (!bobSeesState(told->call, 5))
            return nullptr;
        prlsdk_connect_ack(bob.handle(), told->call, 1);
        return told->call;
    }
    // Bob resumes the call he held and, as a host must, acknowledges the connection it reports
    // (state 5): his streams start only then. Whether he saw that state.
    bool bobResumes(void* call)
    {
        prlsdk_resume_call(bob.handle(), call);
        if (!bobSeesState(call, 5))
            return false;
        prlsdk_connect_ack(bob.handle(), call, 1);
        return true;
    }
    // Bob's end of the call, once it has ended: its release reason.
    int32_t bobEnds(void* call)
    {
        std::optional<HostSeen> const released = bobSeesState(call, 10);
        if (!bobSeesState(call, 11))
            return -1;
        prlsdk_destroy_call(bob.handle(), call);
        return released && !released->words.empty() ? released->words[0] : -1;
    }

    sound_test::VirtualSounds sounds;
    rm_network_test::ScopedNetworkSettings network{{"127.0.0.1"}};
    parlane_test::VirtualCameras cameras{camera_name(40) + ";" + camera_name(170)};
    WholeCallKamailio kamailio;
    peer_test::CoturnServer stun;
    relay_test::RelayServer relay{true};
    std::array<std::unique_ptr<relay_test::RelayServer>, 2> relay_udp = relay_test::adjacentUdpServers();
    Party bob{"bob"};
    std::unique_ptr<TestApplication> application;
    OrvMediaController& controller = OrvMediaController::sharedController();
};

} // namespace mediakit_test
