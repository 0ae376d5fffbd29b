// The one-way latency of an instant message between two signed-in clients over a validated peer
// link, in turn with the same message between the same clients through the loopback service's
// relay (median and 99th percentile). Each message leaves after its route's pacing interval, so
// that it goes out at once. The link saves the service's hop: the ratio (relayed time over link
// time) should be at least 1.
#include "kalo/Modules/KALOModuleSupport.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxNetUtil.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

#include <benchmark/benchmark.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
std::string const s_text = "Hello Bob, are we still on for lunch? \xC3\xA0 bient\xC3\xB4t";

template <class Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto loop = HostRunLoop::current();
    auto const deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 1);
        loop->dispatch();
    }
    return true;
}

// Alice and Bob, buddies with peer links, signed in to the relay and linked.
struct LinkedPair {
    std::shared_ptr<kalo_test::KaloRelay> relay = std::make_shared<kalo_test::KaloRelay>();
    kalo_test::KaloLoopbackServer server;
    std::unique_ptr<kalo_test::KaloTestClient> alice;
    std::unique_ptr<kalo_test::KaloTestClient> bob;

    bool start()
    {
        NyxFoundationLib::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
        NyxError error;
        if (!NyxNetUtil::getLocalIP4Addresses(0, error))
            return false;
        relay->addBuddy("alice", "Friends", "bob");
        relay->addBuddy("bob", "Friends", "alice");
        server.setService(relay);
        if (!server.start())
            return false;
        alice = std::make_unique<kalo_test::KaloTestClient>("alice", server.port());
        bob = std::make_unique<kalo_test::KaloTestClient>("bob", server.port());
        bob->recorder->keepMessages = false;
        for (auto* c : {alice.get(), bob.get()}) {
            c->enablePeerLinks();
            c->signIn();
        }
        if (!pumpUntil([&] { return alice->signedIn() && bob->signedIn() && alice->recorder->has("signed in [bob online 0]"); }))
            return false;
        alice->configuration->setP2PConnectionPort(static_cast<short>(bob->p2p->listeningPort()));
        bob->configuration->setP2PConnectionPort(static_cast<short>(alice->p2p->listeningPort()));
        alice->sendIM("bob", s_text);
        return pumpUntil([&] { return alice->p2p->getConnectionType(bob->identity) != 0; });
    }
    ~LinkedPair()
    {
        alice.reset();
        bob.reset();
        server.stop();
    }

    // The time from sending to Bob's observer, after the pacing interval.
    double oneWay(bool overLink)
    {
        auto const paced = Clock::now() + std::chrono::milliseconds(140);
        pumpUntil([&] { return Clock::now() > paced; });
        std::size_t const target = bob->recorder->messages + 1;
        auto const sent = Clock::now();
        if (overLink)
            alice->sendIM("bob", s_text);
        else
            alice->service->sendMessage(relayedMessage());
        if (!pumpUntil([&] { return bob->recorder->messages >= target; }))
            return -1;
        return std::chrono::duration<double>(Clock::now() - sent).count();
    }
    // The message that sendIM makes, handed to the service's route to the server.
    NyxSharedPtr<KALOMessage> relayedMessage() const
    {
        using namespace kalo_modules;
        NyxSharedPtr<KALOMessage> message = newRequest(SVC_USER_HAS_MSG, SVC_STATUS_KNOWN_USER);
        appendText(*message, KALO_FLD_CURRENT_ID, NyxString::make("alice"));
        appendIdentity(*message, KALO_FLD_TARGET_USER, bob->identity);
        appendText(*message, KALO_FLD_MSG, NyxString::make(s_text.c_str()));
        message->appendFieldWithIntValue(KALO_FLD_MURAL_FLAG, 0);
        message->appendFieldWithIntValue(KALO_FLD_UTF8_FLAG, 1);
        message->appendFieldWithIntValue(KALO_FLD_CONTAINS_TAGS, 0);
        message->appendFieldWithIntValue(KALO_FLD_DISPLAY_TYPE, 0);
        return message;
    }
};

void peerLinkLatency(benchmark::State& state)
{
    LinkedPair pair;
    if (!pair.start()) {
        state.SkipWithError("no link (this host needs an IPv4 address other than loopback)");
        return;
    }
    std::vector<double> link, relayed;
    for (auto _ : state) {
        double const overLink = pair.oneWay(true);
        double const throughService = pair.oneWay(false);
        if (overLink < 0 || throughService < 0) {
            state.SkipWithError("message lost");
            break;
        }
        link.push_back(overLink);
        relayed.push_back(throughService);
    }
    benchpairs::recordLatency("IM one-way latency, peer link vs service relay, median", benchpairs::Side::Ours, link, 0.5);
    benchpairs::recordLatency("IM one-way latency, peer link vs service relay, median", benchpairs::Side::Peer, relayed, 0.5);
    benchpairs::recordLatency("IM one-way latency, peer link vs service relay, p99", benchpairs::Side::Ours, link, 0.99);
    benchpairs::recordLatency("IM one-way latency, peer link vs service relay, p99", benchpairs::Side::Peer, relayed, 0.99);
}

}  // namespace

BENCHMARK(peerLinkLatency)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
