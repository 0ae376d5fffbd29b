#pragma once
// What the benchmarks that run the program beside a peer share: the libraries started in the
// benchmark's own process, the loopback service and the login service that alice's profile signs
// in to with a saved token, and waiting on the event loops. The including benchmark defines
// PARLANE_PROGRAM.

#include <QCoreApplication>
#include <QProcess>

#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/bench/SharedWorld.h"
#include "kalo/Core/KALOInitialize.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/appframe/RunLoop.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/LoginService.h"
#include "testing/app/ProgramProfile.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

namespace programbench {

// The libraries, before the login service, whose authority this process trusts as it starts (the
// application made first).
inline bool startLibraries()
{
    NyxSSLLib::nyxInit();
    KALOInitialize(100, 16);
    NyxApplication::proxyRun(HostRunLoop::current().get());
    appframe::RunLoop::attachHostRunLoop();
    return true;
}

// The login service takes the saved token.
inline void acceptSavedToken(peer_test::TrustedLoginService& login)
{
    std::string const body = "0\r\nO=o-cookie\r\nT=t-cookie\r\ncrumb=crumb\r\n";
    login.valid.answer("/config/pwtoken_login", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body});
}

// The signal that asked the benchmark to end (INT, TERM or HUP), or 0. Once one has come, the next
// wait ends the benchmark through exit, so that its world, ended with the static objects, takes
// what it started with it; a second signal ends it at once (what it started then ends with the
// guardian of testing/NothingLeftRunning.cpp, without the folders).
inline volatile std::sig_atomic_t endAsked = 0;

inline bool endOnSignals()
{
    struct sigaction action {};
    action.sa_handler = [](int signal) { endAsked = signal; };
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

// Runs the event loops (the protocol library's too) until the check holds or 30 seconds pass.
template <typename Check>
bool waitFor(Check const& check)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!check()) {
        if (endAsked)
            std::exit(128 + endAsked);
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// The program's world: the libraries started (the application made first), the services, the
// profile and the program's process. The buddies go in the relay before start().
struct ProgramWorld {
    explicit ProgramWorld(void (*makeApplication)()) : librariesStarted((makeApplication(), startLibraries())) {}
    ~ProgramWorld() { quitProgram(); }

    // The services started and alice's profile made; false, with the failure said, when not.
    bool start()
    {
        if (!login.skipReason.empty()) {
            failure = login.skipReason;
            return false;
        }
        acceptSavedToken(login);
        server.setService(relay);
        if (!server.start())
            failure = "the loopback service did not start";
        else if (!profile.makeSignInProfile(server.port(), QString::fromStdString(login.valid.host()),
                                            QString::fromStdString(login.certificates.authority)))
            failure = "the saved token could not be stored";
        return failure.empty();
    }

    void quitProgram()
    {
        if (program.state() == QProcess::NotRunning)
            return;  // a kill of pid 0 would end our own process group
        program.terminate();  // SIGTERM
        if (!program.waitForFinished(15000))
            program.kill();
        program.waitForFinished(5000);
    }

    bool const signalsHandled = endOnSignals();
    bool const librariesStarted;
    peer_test::TrustedLoginService login;
    kalo_test::KaloLoopbackServer server;
    std::shared_ptr<kalo_test::KaloRelay> const relay = std::make_shared<kalo_test::KaloRelay>();
    ProgramProfile profile{QStringLiteral(PARLANE_PROGRAM)};
    QProcess program;
    std::string failure;
};

} // namespace programbench
