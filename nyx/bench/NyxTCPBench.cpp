// Bulk transfer over loopback through two NyxTCPConnections, each on a run loop of its own,
// beside the same transfer over plain blocking sockets in two threads (the limit of the machine);
// and connections accepted per second by an asynchronous listening NyxTCPConnection, beside a
// plain blocking accept loop; closing the accepted connections is not measured. The transfers
// report bytes per second and the accepts items per second, so that the figures stand side by side.

#include <benchmark/benchmark.h>
#include "testing/BenchPairs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxTCPConnection.h"

namespace {

// 64 MiB, or 67108864 bytes, which is 256 full chunks of s_chunk.
constexpr long long s_bytesPerIteration = 64ll << 20;
constexpr int s_chunk = 256 << 10;
constexpr int s_connectionsPerIteration = 100;
char const s_receiverLoop[] = "TCPBench.receiver";
char const s_senderLoop[] = "TCPBench.sender";

void startFoundation()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count, and two benchmarks come through here; the static initializer runs once for the
    // process, so each loop is created once.
    static bool started = [] {
        NyxFoundationLib::nyxInit();
        NyxApplication::newRunLoop(s_receiverLoop);
        NyxApplication::newRunLoop(s_senderLoop);
        return true;
    }();
    (void)started;
}

// Counts what has arrived and wakes the benchmark's thread when a target is reached.
class Progress {
public:
    void add(long long amount)
    {
        // The count is raised before the target is read, while waitFor stores the target before it
        // reads the count. Whichever comes first, either this call sees the new target or the
        // waiter sees the new count.
        long long now = m_count.fetch_add(amount) + amount;
        if (now >= m_target.load()) {
            // Taking the mutex keeps the notification from falling between the waiter's check of
            // the count and its going to sleep, where it would be lost.
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        }
    }
    // The target is a running total since construction, as the count is never reset. It returns at
    // once if the total has already been reached.
    void waitFor(long long target)
    {
        std::unique_lock lock(m_mutex);
        m_target = target;
        m_changed.wait(lock, [&] { return m_count.load() >= target; });
    }
    long long count() const { return m_count.load(); }

private:
    std::atomic<long long> m_count{0};
    std::atomic<long long> m_target{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// On the receiver's run loop: a listening connection that accepts, and reads everything that
// reaches the accepted connections.
class Receiver : public virtual NyxEventListener {
public:
    NyxSharedPtr<NyxTCPConnection> server = NyxTCPConnection::createNetworkConnection();
    // Keeps the accepted connections alive after the handler returns. It is touched only on the
    // receiver's run loop, by processEvent and dropPeers, and so has no lock.
    std::vector<NyxSharedPtr<NyxNetworkConnection>> peers;
    Progress received;
    Progress accepted;
    // One buffer serves all peers, because their events are handled one after another on the same
    // loop and the bytes are only counted.
    std::vector<char> buffer = std::vector<char>(s_chunk);

    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (event->eventCode() == NyxNetworkConnection::IncomingConnectionEvent) {
            NyxError error;
            // One event may stand for several waiting connections, so it accepts until there are
            // none left.
            while (auto peer = server->accept(error)) {
                accepted.add(1);
                // The receiver holds its peers strongly; a strong reference back would form a
                // cycle that keeps both alive.
                peer->setListener(NyxWeakPtr<NyxEventListener>(this));
                peers.push_back(peer);
            }
        } else if (event->eventCode() == NyxNetworkConnection::ReadEvent) {
            auto* peer = dynamic_cast<NyxNetworkConnection*>(event->eventSource().unsafeGet());
            int count;
            // Reads until a call yields nothing more; zero and negative results both end the loop.
            while ((count = peer->read(buffer.data(), s_chunk)) > 0)
                received.add(count);
        }
    }
};

// On the sender's run loop: writes whenever the connection can take data, as long as there is
// budget left.
class Sender : public virtual NyxEventListener {
public:
    NyxSharedPtr<NyxTCPConnection> client = NyxTCPConnection::createNetworkConnection();
    // Bytes still to be written. The benchmark's thread adds to it while the sender's run loop
    // subtracts, hence the atomic.
    std::atomic<long long> budget{0};
    std::vector<char> chunk = std::vector<char>(s_chunk, 'x');

    // Runs on the sender's loop, from kick or from a write event. When the connection takes no
    // more data it returns with budget left, and the next write event carries on from there.
    void push()
    {
        while (budget.load() > 0) {
            // Never offers more than the budget, so the bytes sent add up exactly to the target
            // awaited by the benchmark. With 1000 bytes left, 1000 are offered instead of a whole
            // chunk.
            int count = client->write(chunk.data(), static_cast<int>(std::min<long long>(s_chunk, budget.load())));
            if (count <= 0)
                return;
            budget -= count;
        }
    }
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (event->eventCode() == NyxNetworkConnection::WriteEvent)
            push();
    }
};

// Has the signature that onLoop passes to the run loop; the argument is not used.
NyxSharedPtr<NyxObject> makeReceiver(NyxSharedPtr<NyxObject>)
{
    NyxSharedPtr<Receiver> receiver(new Receiver);
    receiver->server->setListener(NyxWeakPtr<NyxEventListener>(receiver.get()));
    NyxError error;
    // Port 0 lets the system choose a free port, so the real address has to be read from the
    // server afterwards.
    receiver->server->bind(NyxString::make("127.0.0.1:0"), 1, error);
    receiver->server->listen(error);
    return receiver;
}

// The argument is the receiver's connection string, so the receiver must have been made first.
NyxSharedPtr<NyxObject> makeSender(NyxSharedPtr<NyxObject> target)
{
    NyxSharedPtr<Sender> sender(new Sender);
    sender->client->setListener(NyxWeakPtr<NyxEventListener>(sender.get()));
    NyxError error;
    sender->client->connect(target.dynamicCast<NyxString>(), 1, error);
    return sender;
}

void kick(NyxSharedPtr<NyxObject> sender) { sender.dynamicCast<Sender>()->push(); }

NyxSharedPtr<NyxObject> dropPeers(NyxSharedPtr<NyxObject> receiver)
{
    receiver.dynamicCast<Receiver>()->peers.clear();
    return NyxSharedPtr<NyxObject>();
}

NyxSharedPtr<NyxObject> release(NyxSharedPtr<NyxObject> holder)
{
    holder.reset();
    return NyxSharedPtr<NyxObject>();
}

template <class T>
NyxSharedPtr<T> onLoop(char const* loop, NyxSharedPtr<NyxObject> (*make)(NyxSharedPtr<NyxObject>),
                       NyxSharedPtr<NyxObject> argument = NyxSharedPtr<NyxObject>())
{
    // A local can take the result only because the call waits for the loop to finish; an
    // asynchronous one would leave it empty here and write to it later.
    NyxSharedPtr<NyxObject> result;
    NyxApplication::syncRunOnRunLoop(loop, make, argument, &result);
    return result.dynamicCast<T>();
}

// Objects are dropped on the run loop that owns them.
template <class T>
void dropOnLoop(char const* loop, NyxSharedPtr<T>& object)
{
    NyxSharedPtr<NyxObject> holder(object);
    object.reset();
    NyxApplication::syncRunOnRunLoop(loop, &release, holder, nullptr);
}

void NyxConnectionsBulkTransfer(benchmark::State& state)
{
    startFoundation();
    auto receiver = onLoop<Receiver>(s_receiverLoop, &makeReceiver);
    auto address = receiver->server->localConnectionString();
    auto sender = onLoop<Sender>(s_senderLoop, &makeSender, address);
    // The connection is established before the timing starts, so only the transfer is measured.
    receiver->accepted.waitFor(1);
    // Grows along with the receiver's running count: the third iteration waits for 192 MiB.
    long long target = 0;
    benchpairs::Timed timed(state, "TCP bulk transfer", benchpairs::Side::Ours, "GiB/s", static_cast<double>(s_bytesPerIteration) / (1 << 30));
    for (auto _ : state) {
        target += s_bytesPerIteration;
        // The budget is raised before the kick. In the other order push could find nothing to send
        // and return, and no further kick would follow in this iteration.
        sender->budget += s_bytesPerIteration;
        NyxApplication::asyncRunOnRunLoop(s_senderLoop, &kick, sender);
        // An iteration ends when the receiver has read the bytes, not when the sender has handed
        // them over.
        receiver->received.waitFor(target);
    }
    timed.finish();
    state.SetBytesProcessed(target);
    dropOnLoop(s_senderLoop, sender);
    dropOnLoop(s_receiverLoop, receiver);
}

int connectTo(sockaddr_in const& address)
{
    // The caller owns the descriptor and closes it. The kernel completes a loopback connection
    // from the listener's queue, so connecting does not wait for accept.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address);
    return fd;
}

// A plain listening socket on loopback; its address goes into the argument.
int plainListener(sockaddr_in& address, int backlog)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Passed in as the size of the buffer and overwritten with the size of the address.
    // getsockname is what puts the chosen port into the address.
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, backlog);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    return listener;
}

// Plain blocking sockets: one thread writes, the benchmark's thread reads.
void PlainSocketsBulkTransfer(benchmark::State& state)
{
    // Zeroed so that the port is 0 and bind picks a free one.
    sockaddr_in address{};
    int listener = plainListener(address, 1);
    // Connecting and then accepting on one thread works because the pending connection waits in
    // the listener's queue.
    int client = connectTo(address);
    int server = ::accept(listener, nullptr, nullptr);
    std::vector<char> chunk(s_chunk, 'x'), buffer(s_chunk);
    long long total = 0;
    benchpairs::Timed timed(state, "TCP bulk transfer", benchpairs::Side::Peer, "GiB/s", static_cast<double>(s_bytesPerIteration) / (1 << 30));
    for (auto _ : state) {
        // Writing needs a thread of its own: a blocking send of 64 MiB would fill the socket
        // buffers and stall with nobody reading. Starting and joining it is part of each measured
        // iteration.
        std::thread writer([&] {
            for (long long sent = 0; sent < s_bytesPerIteration;) {
                // A send may take less than it was offered, so the loop advances by what was
                // really taken.
                ssize_t count
                    = ::send(client, chunk.data(), std::min<long long>(s_chunk, s_bytesPerIteration - sent), 0);
                if (count <= 0)
                    return;
                sent += count;
            }
        });
        for (long long got = 0; got < s_bytesPerIteration;) {
            ssize_t count = ::recv(server, buffer.data(), s_chunk, 0);
            if (count <= 0)
                break;
            got += count;
        }
        writer.join();
        total += s_bytesPerIteration;
    }
    timed.finish();
    state.SetBytesProcessed(total);
    ::close(client);
    ::close(server);
    ::close(listener);
}

sockaddr_in loopbackAddress(std::string const& connectionString)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port
        = htons(static_cast<unsigned short>(std::stoi(connectionString.substr(connectionString.rfind(':') + 1))));
    return address;
}

void NyxConnectionsAccepted(benchmark::State& state)
{
    startFoundation();
    auto receiver = onLoop<Receiver>(s_receiverLoop, &makeReceiver);
    sockaddr_in address = loopbackAddress(nyx_net::utf8(receiver->server->localConnectionString()));
    long long accepted = 0;
    benchpairs::Timed timed(state, "TCP accept", benchpairs::Side::Ours, "connections/s", s_connectionsPerIteration);
    for (auto _ : state) {
        std::vector<int> clients;
        for (int i = 0; i < s_connectionsPerIteration; ++i)
            clients.push_back(connectTo(address));
        accepted += s_connectionsPerIteration;
        // Another running total: the third iteration waits for 300 connections.
        receiver->accepted.waitFor(accepted);
        // Closing is not accepting: both ends are closed outside the measured time.
        state.PauseTiming();
        // The receiver counts a connection before storing it in peers, so the wait above can end
        // while its handler is still running. Going through the same loop puts the clearing after
        // that handler.
        NyxApplication::syncRunOnRunLoop(s_receiverLoop, &dropPeers, receiver, nullptr);
        for (int fd : clients)
            ::close(fd);
        state.ResumeTiming();
    }
    timed.finish();
    state.SetItemsProcessed(accepted);
    dropOnLoop(s_receiverLoop, receiver);
}

void PlainAcceptLoop(benchmark::State& state)
{
    sockaddr_in address{};
    // A backlog of 128 has room for the 100 connections of an iteration, even if the acceptor has
    // not yet run.
    int listener = plainListener(address, 128);
    Progress accepted;
    // Guards acceptedFds, which the acceptor fills and the benchmark's thread empties.
    std::mutex acceptedMutex;
    std::vector<int> acceptedFds;
    std::thread acceptor([&] {
        for (;;) {
            int fd = ::accept(listener, nullptr, nullptr);
            // A failing accept is the way out of the loop; the shutdown of the listener at the end
            // brings it about.
            if (fd < 0)
                return;
            {
                std::lock_guard lock(acceptedMutex);
                acceptedFds.push_back(fd);
            }
            // Counted only after the descriptor is stored, so when waitFor returns, the whole
            // batch is in the list and gets closed in this round.
            accepted.add(1);
        }
    });
    long long total = 0;
    benchpairs::Timed timed(state, "TCP accept", benchpairs::Side::Peer, "connections/s", s_connectionsPerIteration);
    for (auto _ : state) {
        std::vector<int> clients;
        for (int i = 0; i < s_connectionsPerIteration; ++i)
            clients.push_back(connectTo(address));
        total += s_connectionsPerIteration;
        accepted.waitFor(total);
        state.PauseTiming();
        {
            std::lock_guard lock(acceptedMutex);
            for (int fd : acceptedFds)
                ::close(fd);
            acceptedFds.clear();
        }
        for (int fd : clients)
            ::close(fd);
        state.ResumeTiming();
    }
    timed.finish();
    state.SetItemsProcessed(total);
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    // The thread uses this function's locals by reference, so it must end before they go. On Linux
    // the shutdown wakes an accept that is blocked, which closing the descriptor alone would not
    // do.
    acceptor.join();
}

}  // namespace

// Real time is used because much of the work happens on other threads, which the CPU time of the
// benchmark's own thread would leave out.
BENCHMARK(NyxConnectionsBulkTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(PlainSocketsBulkTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(NyxConnectionsAccepted)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(PlainAcceptLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
