// Instant messages between two clients through the loopback service's relay (send, relay,
// receive, observer):
// - in one process without sockets, the library's whole path in turn with the relay's logic
//   alone, so that the relay's own cost reads apart;
// - over loopback TCP, two signed-in library clients beside two bare sockets speaking the packets
//   through the same relay (the library's route sends at most one message per 128 ms, so its rate
//   is that pacing), and the latency of one message sent after the pacing interval (median and
//   99th percentile);
// and the time to take in a buddy list of 5,000 buddies in 100 groups at sign-in.
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Core/KALORawPacketBuilder.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/kalo/KaloLargeLists.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int s_batch = 64;
std::string const s_text = "Hello Bob, are we still on for lunch? \xC3\xA0 bient\xC3\xB4t";

// Pumps the main run loop until the condition holds; false after ten seconds.
template <class Condition>
bool pumpUntil(Condition condition)
{
    auto loop = HostRunLoop::current();
    auto const deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 5);
        loop->dispatch();
    }
    return true;
}

// The relay on a loopback port and two library clients signed in to it.
struct TwoClients {
    std::shared_ptr<kalo_test::KaloRelay> relay = std::make_shared<kalo_test::KaloRelay>();
    kalo_test::KaloLoopbackServer server;
    std::unique_ptr<kalo_test::KaloTestClient> alice;
    std::unique_ptr<kalo_test::KaloTestClient> bob;

    bool start()
    {
        NyxFoundationLib::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
        server.setService(relay);
        if (!server.start())
            return false;
        alice = std::make_unique<kalo_test::KaloTestClient>("alice", server.port());
        bob = std::make_unique<kalo_test::KaloTestClient>("bob", server.port());
        bob->recorder->keepMessages = false;
        alice->signIn();
        bob->signIn();
        return pumpUntil([&] { return alice->signedIn() && bob->signedIn(); });
    }
    ~TwoClients()
    {
        alice.reset();
        bob.reset();
        server.stop();
    }
};

void instantMessagesThroughRelay(benchmark::State& state)
{
    TwoClients clients;
    if (!clients.start()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    for (auto _ : state) {
        std::size_t const target = clients.bob->recorder->messages + s_batch;
        for (int i = 0; i < s_batch; ++i)
            clients.alice->sendIM("bob", s_text);
        if (!pumpUntil([&] { return clients.bob->recorder->messages >= target; })) {
            state.SkipWithError("messages lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * s_batch);
}

void messageLatency(benchmark::State& state)
{
    TwoClients clients;
    if (!clients.start()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        // Past the route's pacing interval the message leaves at once.
        state.PauseTiming();
        auto const paced = Clock::now() + std::chrono::milliseconds(140);
        pumpUntil([&] { return Clock::now() > paced; });
        state.ResumeTiming();
        std::size_t const target = clients.bob->recorder->messages + 1;
        auto const sent = Clock::now();
        clients.alice->sendIM("bob", s_text);
        if (!pumpUntil([&] { return clients.bob->recorder->messages >= target; })) {
            state.SkipWithError("message lost");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// A bare client of the relay: blocking socket, the relay's own packet codec.
class BareClient {
public:
    bool connectTo(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BareClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void send(kalo_test::Packet const& p) { write(kalo_test::encode(p)); }
    void write(std::string const& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t const n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Reads until a packet of the service has arrived; false when the connection ends.
    bool waitFor(std::uint16_t service)
    {
        for (;;) {
            while (auto p = m_decoder.next())
                if (p->service == service)
                    return true;
            char buffer[16384];
            ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_decoder.feed(buffer, static_cast<std::size_t>(n));
        }
    }
    bool signIn(std::string const& name)
    {
        send(kalo_test::packet(SVC_HELO).field(KALO_FLD_CURRENT_ID, name));
        if (!waitFor(SVC_HELO))
            return false;
        send(kalo_test::packet(SVC_USER_LOGIN_2).field(KALO_FLD_CURRENT_ID, name));
        return waitFor(SVC_BUDDY_INFO);
    }

private:
    int m_fd = -1;
    kalo_test::Decoder m_decoder;
};

kalo_test::Packet bareMessage()
{
    return kalo_test::packet(SVC_USER_HAS_MSG, SVC_STATUS_KNOWN_USER)
        .field(KALO_FLD_CURRENT_ID, "alice").field(KALO_FLD_TARGET_USER, "bob").field(KALO_FLD_CLOUD_ID, "0")
        .field(KALO_FLD_MSG, s_text).field(KALO_FLD_MURAL_FLAG, "0").field(KALO_FLD_UTF8_FLAG, "1")
        .field(KALO_FLD_CONTAINS_TAGS, "0").field(KALO_FLD_DISPLAY_TYPE, "0");
}

void bareSocketsThroughRelay(benchmark::State& state)
{
    kalo_test::KaloLoopbackServer server;
    server.setService(std::make_shared<kalo_test::KaloRelay>());
    BareClient alice;
    BareClient bob;
    if (!server.start() || !alice.connectTo(server.port()) || !bob.connectTo(server.port()) || !alice.signIn("alice") ||
        !bob.signIn("bob")) {
        state.SkipWithError("sign-in failed");
        return;
    }
    std::string batch;
    for (int i = 0; i < s_batch; ++i)
        batch += kalo_test::encode(bareMessage());
    for (auto _ : state) {
        alice.write(batch);
        for (int i = 0; i < s_batch; ++i)
            if (!bob.waitFor(SVC_USER_HAS_MSG)) {
                state.SkipWithError("messages lost");
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * s_batch);
}

std::string const s_pair = "instant messages in process: library send, relay, receive, observer vs the relay alone";

// The two accounts signed in to the relay on connections 0 (alice) and 1 (bob).
void signInBoth(kalo_test::KaloRelay& relay)
{
    for (auto const& [connection, name] : {std::pair{0, "alice"}, std::pair{1, "bob"}}) {
        relay.onPacket(connection, kalo_test::packet(SVC_HELO).field(KALO_FLD_CURRENT_ID, name));
        relay.onPacket(connection, kalo_test::packet(SVC_USER_LOGIN_2));
    }
}

// A client whose packets go to the relay in the same process: written with the library's packet
// writer, relayed, and the notices read with the library's reader into the receiving service.
class InProcessClient : public KALOClient {
public:
    InProcessClient(kalo_test::KaloRelay& relay, int connection, std::vector<NyxSharedPtr<KALOService>> const& services)
        : KALOClient(0), m_relay(relay), m_connection(connection), m_services(services)
    {
    }
    void sendMessage(NyxSharedPtr<KALOMessage> message) override
    {
        std::uint32_t measured = 0;
        NyxSharedPtr<NyxBuffer<char> const> bytes = KALORawPacketBuilder::makePacket(*message, KALO_NetworkOrder, measured);
        m_decoder.feed(bytes->data(), bytes->length());
        for (auto const& [connection, p] : m_relay.onPacket(m_connection, *m_decoder.next())) {
            KALOMessageHeader header = KALOMessage::newHeader();
            header.service = p.service;
            header.status = p.status;
            std::string const payload = kalo_test::encodeFields(p);
            header.length = static_cast<std::uint16_t>(payload.size());
            NyxSharedPtr<KALOMessage> received(new KALOMessage);
            received->setFromData(header, payload.data(), {}, header.length);
            m_services[static_cast<std::size_t>(connection)]->onReceiveMessage(received);
        }
    }

private:
    kalo_test::KaloRelay& m_relay;
    int m_connection;
    std::vector<NyxSharedPtr<KALOService>> m_services;
    kalo_test::Decoder m_decoder;
};

// The relay's logic alone: one message's bytes decoded, relayed and the notice encoded.
class RelayAlone {
public:
    RelayAlone() { signInBoth(m_relay); }
    void once()
    {
        kalo_test::Decoder decoder;
        decoder.feed(m_bytes.data(), m_bytes.size());
        auto outgoing = m_relay.onPacket(0, *decoder.next());
        benchmark::DoNotOptimize(kalo_test::encode(outgoing.front().packet));
    }

private:
    kalo_test::KaloRelay m_relay;
    std::string const m_bytes = kalo_test::encode(bareMessage());
};

// Alice's message to bob through the library's whole path in process, in turn with the relay
// alone handling the same message.
void libraryPathInProcess(benchmark::State& state)
{
    kalo_test::KaloRelay relay;
    signInBoth(relay);
    kalo_test::KaloTestClient alice("alice", 1);
    kalo_test::KaloTestClient bob("bob", 1);
    bob.recorder->keepMessages = false;
    std::vector<NyxSharedPtr<KALOService>> const services = {alice.service, bob.service};
    for (int connection : {0, 1}) {
        NyxSharedPtr<KALOService> const& service = services[static_cast<std::size_t>(connection)];
        service->setIdentity(connection ? bob.identity : alice.identity);
        service->setClient(NyxSharedPtr<KALOClient>(new InProcessClient(relay, connection, services)));
        service->setConnectionState(PrlS_Online);
    }
    RelayAlone peer;
    benchpairs::takeTurns(state, s_pair, "messages/s", 1, [&] { alice.sendIM("bob", s_text); }, [&] { peer.once(); });
    if (bob.recorder->messages != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError(("messages lost: " + std::to_string(bob.recorder->messages) + " of " + std::to_string(state.iterations())).c_str());
    state.SetItemsProcessed(state.iterations());
    for (auto const& service : services)
        service->setClient({});
}

// Keeps the list it is handed, as an application's adapter would.
class ListKeeper : public kalo_test::KaloTestRecorder {
public:
    NyxSharedPtr<KALOBuddyListData> list;
    void onBuddyList(NyxSharedPtr<KALOBuddyListData> data) override { list = data; }
};

void buddyListAtSignIn(benchmark::State& state)
{
    NyxSharedPtr<KALOService> service(new KALOService(new KALOConfigurationDatabaseUniversal));
    NyxSharedPtr<KALOBuddyManagementModule> buddies(new KALOBuddyManagementModule);
    NyxSharedPtr<ListKeeper> keeper(new ListKeeper);
    buddies->addObserver(NyxWeakPtr<KALOBuddyManagementObserver>(keeper.get()));
    service->registerModule(buddies);
    NyxSharedPtr<KALOMessage> const list = kalo_test::largeBuddyList(100, 50);
    for (auto _ : state)
        buddies->processMessage(list);
    if (!keeper->list || !service->isBuddy(KALOIdentity::make("buddy4999")))
        state.SkipWithError("the list was not taken in");
    state.SetItemsProcessed(state.iterations() * 5000);
}

BENCHMARK(instantMessagesThroughRelay)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(bareSocketsThroughRelay)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(libraryPathInProcess)->Repetitions(3);
BENCHMARK(messageLatency)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(buddyListAtSignIn)->Unit(benchmark::kMillisecond);

}  // namespace
