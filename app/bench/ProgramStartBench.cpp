// The program started on a profile whose account signs in automatically with a saved token,
// against the loopback service and the loopback HTTPS login service, until its friend list window
// shows the account's friends with their presence; beside a bare Qt program that starts and shows
// an empty main window, followed by the protocol library's own sign-in against the same service.
// The program quits between runs (untimed) and starts again on the same profile.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include "app/bench/ProgramBench.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "testing/BenchPairs.h"

namespace {

using programbench::waitFor;

QString const shownFriends = QStringLiteral("Friends, bob (Offline), carol (Offline)");

struct World : programbench::ProgramWorld {
    World() : ProgramWorld(&ensureApplication)
    {
        for (char const* account : {"alice", "dave"}) {
            relay->addBuddy(account, "Friends", "bob");
            relay->addBuddy(account, "Friends", "carol");
        }
        start();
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

    std::unique_ptr<kalo_test::KaloTestClient> client;
};

void ProgramStart_ToFriendListVsBareWindowAndSignIn(benchmark::State& state)
{
    World& w = bench::sharedWorld<World>();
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
