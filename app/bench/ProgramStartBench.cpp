// The program started on a profile whose account signs in automatically with a saved token,
// against the loopback service and the loopback HTTPS login service, until its friend list window
// shows the account's friends with their presence; beside a bare Qt program that starts and shows
// an empty main window, followed by the protocol library's own sign-in against the same service.
// The program quits between runs (untimed) and starts again on the same profile.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <csignal>

#include "kalo/Core/KALOInitialize.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/LoginService.h"
#include "testing/app/ProgramProfile.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

namespace {

QString const shownFriends = QStringLiteral("Friends, bob (Offline), carol (Offline)");
constexpr auto patience = std::chrono::seconds(30);

struct World {
    // The libraries before the login service, whose authority this process trusts as it starts.
    static bool startLibraries()
    {
        ensureApplication();
        NyxSSLLib::nyxInit();
        KALOInitialize(100, 16);
        NyxApplication::proxyRun(HostRunLoop::current().get());
        appframe::RunLoop::attachHostRunLoop();
        return true;
    }

    World()
    {
        if (!login.skipReason.empty()) {
            failure = login.skipReason;
            return;
        }
        std::string const body = "0\r\nO=o-cookie\r\nT=t-cookie\r\ncrumb=crumb\r\n";
        login.valid.answer("/config/pwtoken_login", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body});
        for (char const* account : {"alice", "dave"}) {
            relay->addBuddy(account, "Friends", "bob");
            relay->addBuddy(account, "Friends", "carol");
        }
        server.setService(relay);
        if (!server.start())
            failure = "the loopback service did not start";
        else if (!profile.makeSignInProfile(server.port(), QString::fromStdString(login.valid.host()),
                                            QString::fromStdString(login.certificates.authority)))
            failure = "the saved token could not be stored";
    }

    // Runs the event loops (the protocol library's too) until the check holds or time runs out.
    template <typename Check>
    static bool waitFor(Check const& check)
    {
        auto const end = std::chrono::steady_clock::now() + patience;
        while (!check()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // The program from its start until the friend list shows the friends.
    bool startProgram()
    {
        program.setProcessChannelMode(QProcess::SeparateChannels);
        if (!profile.start(program))
            return false;
        return waitFor([&] {
            program.waitForReadyRead(5);
            return profile.shownFriendList() == shownFriends || program.state() != QProcess::Running;
        }) && program.state() == QProcess::Running;
    }
    void quitProgram()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        if (!program.waitForFinished(15000))
            program.kill();
        program.waitForFinished(5000);
    }

    // The bare window shown, then the library's sign-in as dave (alice is the program's, still
    // signed in), whose friends are alice's.
    bool startPeer()
    {
        QProcess bare;
        bare.setProcessEnvironment(profile.environment());  // offscreen, as the program
        bare.start(QStringLiteral(PARLANE_BARE_WINDOW), {});
        if (!bare.waitForStarted(10000) || !bare.waitForFinished(30000) || !bare.readAllStandardOutput().startsWith("shown"))
            return false;
        client = std::make_unique<kalo_test::KaloTestClient>("dave", server.port());
        client->signIn();
        return waitFor([&] { return client->signedIn(); });
    }
    void signOffPeer()
    {
        client.reset();
        waitFor([&] { return relay->connectionOf("dave") < 0; });
    }

    bool const librariesStarted = startLibraries();
    peer_test::TrustedLoginService login;
    kalo_test::KaloLoopbackServer server;
    std::shared_ptr<kalo_test::KaloRelay> const relay = std::make_shared<kalo_test::KaloRelay>();
    ProgramProfile profile{QStringLiteral(PARLANE_PROGRAM)};
    QProcess program;
    std::unique_ptr<kalo_test::KaloTestClient> client;
    std::string failure;
};

World& world()
{
    static World* const made = new World;
    return *made;
}

void ProgramStart_ToFriendListVsBareWindowAndSignIn(benchmark::State& state)
{
    World& w = world();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    benchpairs::takeTurns(
        state, "program start to the signed-in friend list vs a bare Qt window plus the library's sign-in", "starts/s", 1.0,
        benchpairs::Clock::Wall,
        [&] {
            if (!w.startProgram())
                state.SkipWithError("the program did not show the friend list");
        },
        [&] {
            if (!w.startPeer())
                state.SkipWithError("the bare window or the library's sign-in did not finish");
        },
        [&] {
            w.quitProgram();
            w.signOffPeer();
        });
}
BENCHMARK(ProgramStart_ToFriendListVsBareWindowAndSignIn)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

} // namespace
