// The loopback KALO service as a program: it answers port checks on a loopback port of its own
// and prints that port, so that a client can be pointed at it by hand. With --relay it passes
// every packet of one client to the other connected clients. Runs until interrupted.

#include "testing/kalo/KaloLoopbackServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Blocked before the server's thread starts, so that only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kalo_test::KaloLoopbackServer server;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--relay") == 0)
            server.setRelay(true);
    if (!server.start()) {
        std::fprintf(stderr, "kalo_loopback_server: cannot listen on loopback\n");
        return 1;
    }
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
