#include <fcntl.h>
#include <gtest/gtest.h>
#include <prerror.h>
#include <private/pprio.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "nyx/Errors/NyxException.h"
#include "nyx/Network/NyxFastSocketManager.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxSocketImp_NSPR.h"
#include "nyx/Network/NyxSocketManager.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;

namespace {

NyxSharedPtr<NyxString> text(std::string const& value) { return NyxString::make(value.c_str()); }

// Each use with whether it may have left the kind ready.
using Use = std::pair<NyxSocketImp_NSPR::callType, bool>;
std::vector<Use> g_uses;
void recordUse(void*, void*, NyxSocketImp_NSPR::callType use, bool more) { g_uses.emplace_back(use, more); }

// Two ends of a TCP connection on loopback: a blocking listener's accepted socket and a client.
struct SocketPair {
    NyxSharedPtr<NyxSocketImp> listener = NyxSocketImp::create();
    NyxSharedPtr<NyxSocketImp> client = NyxSocketImp::create();
    NyxSharedPtr<NyxSocketImp> server;

    explicit SocketPair(int nonBlocking = 0)
    {
        NyxError error;
        listener->initialize(NyxSocketImp::TCP, error);
        listener->bind(text("127.0.0.1"), error);
        listener->listen(error);
        unsigned short port = listener->localAddress(error)->port();
        client->initialize(NyxSocketImp::TCP, error);
        client->connect(text("127.0.0.1"), port, 2000, error);
        EXPECT_EQ(error, NyxError());
        server = listener->accept();
        EXPECT_TRUE(server);
        if (nonBlocking) {
            // Made non-blocking afterwards, so that the connect above did not go through a lookup.
            PRSocketOptionData option;
            option.option = PR_SockOpt_Nonblocking;
            option.value.non_blocking = PR_TRUE;
            PR_SetSocketOption(native(client), &option);
            PR_SetSocketOption(native(server), &option);
        }
    }
    static PRFileDesc* native(NyxSharedPtr<NyxSocketImp> const& socket)
    {
        return socket.dynamicCast<NyxSocketImp_NSPR>()->rawSocket();
    }
};

// Sockets of the main run loop waited for by the socket thread.
class SocketThreadTest : public NetworkTest {
protected:
    NyxSharedPtr<EventLog> log{new EventLog};

    void SetUp() override
    {
        NetworkTest::SetUp();
        NyxFastSocketManager::setHostLoopWaits(waitsOnHostLoop());
    }
    void TearDown() override
    {
        NetworkTest::TearDown();
        NyxFastSocketManager::setHostLoopWaits(true);
    }
    virtual bool waitsOnHostLoop() const { return false; }

    NyxSharedPtr<NyxSocketImp> watched(NyxSharedPtr<NyxSocketImp> socket)
    {
        socket->setListener(log->weak());
        NyxFastSocketManager::addSocket(socket);
        return socket;
    }
    // A non-blocking socket connecting to the loopback port, watched.
    NyxSharedPtr<NyxSocketImp> connecting(unsigned short port)
    {
        auto socket = NyxSocketImp::create();
        NyxError error;
        socket->initialize(NyxSocketImp::TCP, 1, error);
        socket->connect(text("127.0.0.1"), port, 0, error);
        EXPECT_EQ(error, NyxError());
        return watched(socket);
    }
    void settle() { pumpUntil([] { return false; }, 100ms); }
};

// The same by the socket thread, and by the host loop that pumps the main run loop: what is
// reported, and when, is the same for both.
class SocketWaiterTest : public SocketThreadTest, public ::testing::WithParamInterface<bool> {
protected:
    bool waitsOnHostLoop() const override { return GetParam(); }
};

class HostLoopWaiterTest : public SocketThreadTest {
protected:
    bool waitsOnHostLoop() const override { return true; }
};

INSTANTIATE_TEST_SUITE_P(Waiters, SocketWaiterTest, ::testing::Values(false, true),
    [](auto const& info) { return info.param ? "HostLoop" : "SocketThread"; });

}  // namespace

TEST(SocketTest, InitializeRefusesUnknownKindsAndKeepsTheDescriptor)
{
    auto socket = NyxSocketImp::create().dynamicCast<NyxSocketImp_NSPR>();
    NyxError error;
    socket->initialize(NyxSocketImp::UDP, error);
    PRFileDesc* first = socket->rawSocket();
    ASSERT_TRUE(first);
    for (int kind : {0, 3}) {
        NyxError refused;
        socket->initialize(kind, 1, refused);
        EXPECT_STREQ(refused.error(), "FND.0002");
        EXPECT_EQ(socket->rawSocket(), first);
    }
    EXPECT_THROW(socket->socketHandle(), NyxAbortException);
}

// No program the process starts inherits a connection: every socket is close-on-exec from the call
// that made it.
TEST(SocketTest, EverySocketIsCloseOnExec)
{
    SocketPair pair;
    auto udp = NyxSocketImp::create();
    NyxError error;
    udp->initialize(NyxSocketImp::UDP, error);
    ASSERT_EQ(error, NyxError());
    std::pair<char const*, NyxSharedPtr<NyxSocketImp>> const sockets[] = {
        {"TCP", pair.client}, {"UDP", udp}, {"accepted", pair.server}};
    for (auto const& [kind, socket] : sockets) {
        int const flags = ::fcntl(PR_FileDesc2NativeHandle(SocketPair::native(socket)), F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << kind;
    }
}

TEST(SocketTest, ReadsTellTheUseCallbackAndReportTheEndOfTheStream)
{
    SocketPair pair(1);
    auto client = pair.client.dynamicCast<NyxSocketImp_NSPR>();
    g_uses.clear();
    client->registerCallback(&recordUse, nullptr);
    char buffer[8];
    int count = 7;
    NyxError error;
    client->read(buffer, 0, count, error);
    EXPECT_EQ(count, 0);
    client->read(buffer, sizeof buffer, count, error);  // nothing waiting: would block
    EXPECT_EQ(count, 0);
    EXPECT_EQ(error, NyxError());
    pair.server->shutdown();
    EXPECT_EQ(client->select(NyxSocketImp::Readable | NyxSocketImp::Exceptional, 2000) & NyxSocketImp::Readable,
              NyxSocketImp::Readable);
    client->read(buffer, sizeof buffer, count, error);
    EXPECT_STREQ(error.error(), "FND.0103");
    // Asking for nothing and the end of the stream leave the socket readable; would-block does not.
    EXPECT_EQ(g_uses, (std::vector<Use>{{NyxSocketImp_NSPR::Read, true},
                                        {NyxSocketImp_NSPR::Read, false},
                                        {NyxSocketImp_NSPR::Read, true}}));
    NyxError failed;
    client->writeTo("x", 1, count, text(""), 80, failed);
    EXPECT_STREQ(failed.error(), "FND.0201");
    EXPECT_EQ(g_uses.size(), 3u);
    client->registerCallback(nullptr, nullptr);
}

TEST(SocketTest, SelectReportsReadinessWithinItsTimeLimit)
{
    SocketPair pair;
    unsigned int readOrError = NyxSocketImp::Readable | NyxSocketImp::Exceptional;
    EXPECT_EQ(pair.server->select(readOrError, 50), 0);
    int count;
    NyxError error;
    pair.client->write("ab", 2, count, error);
    EXPECT_EQ(pair.server->select(readOrError, 2000), NyxSocketImp::Readable);
    EXPECT_EQ(pair.server->select(0, 10), 0);
}

TEST(SocketTest, BindListenAndAcceptWithNothingPending)
{
    auto socket = NyxSocketImp::create();
    NyxError error;
    socket->initialize(NyxSocketImp::TCP, 1, error);
    socket->bind(text("ADDR_ANY"), 0, error);
    socket->listen(5, error);
    ASSERT_EQ(error, NyxError());
    auto local = socket->localAddress(error);
    EXPECT_EQ(nyx_net::utf8(local->asString(0)), "0.0.0.0");
    EXPECT_NE(local->port(), 0);
    EXPECT_FALSE(socket->accept());
    EXPECT_EQ(error, NyxError());
    auto closed = NyxSocketImp::create();
    closed->localAddress(error);
    EXPECT_STREQ(error.error(), "FND.0213");
}

// A dotted address connects at once; anything else (a name, or a text that only looks numeric)
// goes through a lookup first.
TEST_F(SocketThreadTest, ANonBlockingConnectLooksUpOnlyWhatIsNotADottedAddress)
{
    struct Case {
        char const* host;
        bool lookedUp;
    };
    for (Case const& c : {Case{"127.0.0.1", false}, Case{"localhost", true}, Case{"127.1", true}}) {
        auto socket = NyxSocketImp::create().dynamicCast<NyxSocketImp_NSPR>();
        NyxError error;
        socket->initialize(NyxSocketImp::TCP, 1, error);
        socket->connect(text(c.host), 9, 0, error);
        EXPECT_EQ(error, NyxError()) << c.host;
        EXPECT_EQ(socket->isResolving(), c.lookedUp) << c.host;
    }
}

TEST(SocketTest, AnIPv6AddressWhereIPv4IsNeededIsAnInvalidAddress)
{
    auto socket = NyxSocketImp::create();
    NyxError error;
    socket->initialize(NyxSocketImp::TCP, error);
    // The host text of a socket address may carry a port after its last ":", so this names the
    // IPv6 address 1::2 (and port 3), which an IPv4 socket address cannot hold.
    socket->connect(text("1::2:3"), 80, 1000, error);
    EXPECT_STREQ(error.error(), "FND.0201");
    NyxError sent;
    int count = 0;
    socket->writeTo("x", 1, count, text("1::2:3"), 80, sent);
    EXPECT_STREQ(sent.error(), "FND.0201");
}

TEST(SocketTest, SocketManagerDefersChangesWhileLocked)
{
    NyxSharedPtr<NyxSocketManager> manager(new NyxSocketManager);
    auto a = NyxSocketImp::create(), b = NyxSocketImp::create();
    manager->addSocket(a);
    manager->setSocketLock();
    manager->addSocket(b);
    manager->removeSocket(a);
    EXPECT_EQ(manager->sockets().size(), 1u);
    EXPECT_EQ(manager->sockets().count(a), 1u);
    manager->clearSocketLock();
    manager->socketCleanup();
    EXPECT_EQ(manager->sockets().size(), 1u);
    EXPECT_EQ(manager->sockets().count(b), 1u);
}

TEST_P(SocketWaiterTest, WritabilityIsReportedOnceUntilTheOwnerWrites)
{
    SocketPair pair(1);
    auto client = watched(pair.client);
    NyxFastSocketManager::addSocket(client);  // entered once
    ASSERT_TRUE(log->waitFor(SE_Write));
    settle();
    EXPECT_EQ(log->count(SE_Write), 1u);
    int count;
    NyxError error;
    client->write("x", 1, count, error);
    ASSERT_TRUE(log->waitFor(SE_Write, 2));
    settle();
    EXPECT_EQ(log->count(SE_Write), 2u);
    NyxFastSocketManager::removeSocket(client);
}

TEST_P(SocketWaiterTest, ReadabilityWaitsForARead)
{
    SocketPair pair(1);
    auto server = watched(pair.server);
    int count;
    NyxError error;
    pair.client->write("one", 3, count, error);
    ASSERT_TRUE(log->waitFor(SE_Read));
    pair.client->write("two", 3, count, error);
    settle();
    EXPECT_EQ(log->count(SE_Read), 1u);
    char buffer[2];
    server->read(buffer, sizeof buffer, count, error);  // a partial read is a use
    ASSERT_TRUE(log->waitFor(SE_Read, 2));
    NyxFastSocketManager::removeSocket(server);
}

TEST_P(SocketWaiterTest, AnErrorGatesEveryKindUntilTheNextUse)
{
    auto probe = NyxSocketImp::create();
    NyxError error;
    probe->initialize(NyxSocketImp::TCP, error);
    probe->bind(text("127.0.0.1"), error);
    unsigned short deadPort = probe->localAddress(error)->port();
    probe->close();

    // A refused non-blocking connect: the poll finds the socket in error and writable.
    auto socket = connecting(deadPort);
    ASSERT_TRUE(log->waitFor(SE_Error));
    settle();
    auto codes = log->codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], SE_Error);
    EXPECT_EQ(errorIn(log->events()[0].payload), "FND.0210");
    size_t reported = codes.size();
    settle();
    EXPECT_EQ(log->codes().size(), reported);
    char buffer[4];
    int count;
    NyxError readError;
    socket->read(buffer, sizeof buffer, count, readError);
    EXPECT_TRUE(pumpUntil([&] { return log->codes().size() > reported; }));
    NyxFastSocketManager::removeSocket(socket);
}

// A non-blocking connect is reported once however it ends: one connected by the time the socket
// is entered (on loopback), one refused, and one that waits, here for a listener whose queue is
// full until the test takes its first connection off it; the kernel sends the waiting connect's
// repeated request a second later.
TEST_P(SocketWaiterTest, AConnectIsReportedOnceWhetherItEndsAtOnceIsRefusedOrWaits)
{
    enum Outcome { Connected, Refused, Waits };
    for (Outcome const outcome : {Connected, Refused, Waits}) {
        SCOPED_TRACE(outcome);
        NyxError error;
        auto listener = NyxSocketImp::create();
        listener->initialize(NyxSocketImp::TCP, error);
        listener->bind(text("127.0.0.1"), error);
        unsigned short const port = listener->localAddress(error)->port();
        if (outcome == Refused)
            listener->close();
        else
            listener->listen(0, error);
        auto queued = NyxSocketImp::create();
        if (outcome == Waits) {
            queued->initialize(NyxSocketImp::TCP, error);
            queued->connect(text("127.0.0.1"), port, 2000, error);
        }
        ASSERT_EQ(error, NyxError());

        log->clear();
        auto socket = connecting(port);
        char const* const ending = outcome == Refused ? SE_Error : SE_Write;
        if (outcome == Waits) {
            HostRunLoop::current()->dispatch();
            EXPECT_TRUE(log->codes().empty());
            ASSERT_TRUE(listener->accept());
        }
        ASSERT_TRUE(log->waitFor(ending));
        settle();
        EXPECT_EQ(log->count(ending), 1u);
        EXPECT_EQ(log->codes()[0], ending);
        EXPECT_EQ(socket->getConnectionSuccess(), outcome != Refused);
        if (outcome == Refused) {
            EXPECT_EQ(errorIn(log->events()[0].payload), "FND.0210");
        }
        NyxFastSocketManager::removeSocket(socket);
    }
}

// Many sockets come and go while the thread polls and reports them: removal waits for the poll
// in which they may be, so none is polled or reported once closed (the sanitizer build checks).
TEST_P(SocketWaiterTest, SocketsRemovedAndClosedUnderTrafficAreNeverTouchedAgain)
{
    for (int round = 0; round < 20; ++round) {
        std::vector<SocketPair> pairs(5);
        for (auto& pair : pairs) {
            PRSocketOptionData option;
            option.option = PR_SockOpt_Nonblocking;
            option.value.non_blocking = PR_TRUE;
            PR_SetSocketOption(SocketPair::native(pair.server), &option);
            watched(pair.server);
            int count;
            NyxError error;
            pair.client->write("data", 4, count, error);
        }
        for (auto& pair : pairs) {
            NyxFastSocketManager::removeSocket(pair.server);
            pair.server->close();
        }
        pumpUntil([] { return false; }, 5ms);
    }
    SUCCEED();
}

TEST_F(SocketThreadTest, ShutdownStopsTheThreadAndReleasesTheSockets)
{
    SocketPair pair(1);
    auto client = watched(pair.client);
    ASSERT_TRUE(log->waitFor(SE_Write));
    NyxSocketImp* raw = client.get();
    NyxWeakPtr<NyxSocketImp> weak(raw);
    client.reset();
    pair.client.reset();
    EXPECT_TRUE(weak.isValid());  // the manager holds it
    NyxFastSocketManager::nyxInternalDestroy(1);
    EXPECT_FALSE(weak.isValid());
    NyxFastSocketManager::nyxInternalInit();
    // A new manager watches again.
    SocketPair again(1);
    watched(again.client);
    EXPECT_TRUE(log->waitFor(SE_Write, 2));
    NyxFastSocketManager::removeSocket(again.client);
}

TEST_P(SocketWaiterTest, ARemovedSocketReportsNothingMore)
{
    SocketPair pair(1);
    auto server = watched(pair.server);
    ASSERT_TRUE(log->waitFor(SE_Write));  // the thread now polls the socket for readability
    NyxFastSocketManager::removeSocket(server);
    int count;
    NyxError error;
    pair.client->write("late", 4, count, error);
    EXPECT_TRUE(staysFalse([&] { return log->has(SE_Read); }));
}

// A socket removed for its close stays in the epoll set until then, yet reports nothing more; one
// whose close did not follow is watched again when entered again, and once closed its descriptor's
// next owner is watched as any socket.
TEST_P(SocketWaiterTest, ASocketRemovedForItsCloseLeavesTheSetWithTheDescriptor)
{
    SocketPair pair(1);
    auto server = watched(pair.server);
    ASSERT_TRUE(log->waitFor(SE_Write));
    NyxFastSocketManager::removeSocket(server, NyxFastSocketManager::ClosedNext);
    int count;
    NyxError error;
    pair.client->write("late", 4, count, error);
    EXPECT_TRUE(staysFalse([&] { return log->has(SE_Read); }));

    watched(server);
    ASSERT_TRUE(log->waitFor(SE_Read));
    int const native = PR_FileDesc2NativeHandle(SocketPair::native(server));
    NyxFastSocketManager::removeSocket(server, NyxFastSocketManager::ClosedNext);
    server->close();

    auto next = NyxSocketImp::create();
    next->initialize(NyxSocketImp::TCP, 1, error);
    ASSERT_EQ(PR_FileDesc2NativeHandle(SocketPair::native(next)), native);
    next->connect(text("127.0.0.1"), pair.listener->localAddress(error)->port(), 0, error);
    NyxSharedPtr<EventLog> nextLog(new EventLog);
    next->setListener(nextLog->weak());
    NyxFastSocketManager::addSocket(next);
    EXPECT_TRUE(nextLog->waitFor(SE_Write));
    NyxFastSocketManager::removeSocket(next);
}

namespace {

std::atomic<int> g_failingPolls{0};
int failingPoll(int, epoll_event*, int, int)
{
    ++g_failingPolls;
    errno = ENOMEM;
    return -1;
}

// Every cycle sees the wake-up set, on top of what the set reports within a millisecond.
int wakingPoll(int epoll, epoll_event* events, int capacity, int)
{
    int ready = ::epoll_wait(epoll, events, capacity - 1, 1);
    if (ready < 0)
        return ready;
    events[ready].events = EPOLLIN;
    events[ready].data.u64 = 0;
    return ready + 1;
}

int failingWait(int)
{
    errno = EIO;
    return -1;
}

}  // namespace

TEST_F(SocketThreadTest, AFailingPollPausesInsteadOfSpinningAndServesAgainOnceItWorks)
{
    g_failingPolls = 0;
    NyxFastSocketManager::setPollCall(&failingPoll);
    // A thread that an earlier test left in a wait has the failing call from its next cycle on: a
    // socket entered now ends that wait.
    SocketPair warm(1);
    NyxSharedPtr<EventLog> warmLog(new EventLog);
    warm.client->setListener(warmLog->weak());
    NyxFastSocketManager::addSocket(warm.client);
    ASSERT_TRUE(pumpUntil([] { return g_failingPolls.load() > 0; }));
    NyxFastSocketManager::removeSocket(warm.client);
    g_failingPolls = 0;
    SocketPair pair(1);
    auto client = watched(pair.client);
    EXPECT_TRUE(staysFalse([&] { return log->has(SE_Write); }, 300ms));
    EXPECT_GT(g_failingPolls.load(), 0);
    EXPECT_LT(g_failingPolls.load(), 50);
    NyxFastSocketManager::setPollCall(nullptr);
    EXPECT_TRUE(log->waitFor(SE_Write));
    NyxFastSocketManager::removeSocket(client);
}

TEST_F(SocketThreadTest, AWakeUpThatCannotBeClearedIsReportedToTheSocketsAndANewThreadTakesOver)
{
    NyxFastSocketManager::setWaitCall(&failingWait);
    NyxFastSocketManager::setPollCall(&wakingPoll);
    SocketPair pair(1);
    auto client = watched(pair.client);
    // Every wake-up fails to clear; the sixth in the thread's life is the end of it.
    ASSERT_TRUE(log->waitFor(SE_Error));
    NyxFastSocketManager::setWaitCall(nullptr);
    NyxFastSocketManager::setPollCall(nullptr);
    for (auto const& event : log->events()) {
        if (event.code == SE_Error) {
            EXPECT_EQ(errorIn(event.payload), "FND.0210");
        }
    }
    NyxFastSocketManager::removeSocket(client);
    SocketPair again(1);
    NyxSharedPtr<EventLog> second(new EventLog);
    again.client->setListener(second->weak());
    NyxFastSocketManager::addSocket(again.client);
    EXPECT_TRUE(second->waitFor(SE_Write));
    NyxFastSocketManager::removeSocket(again.client);
}

namespace {

// The strong count of one socket (which the test keeps alive) as the latest wait began, and the
// number of waits.
std::atomic<NyxObject*> g_probed{nullptr};
std::atomic<int> g_countInPoll{-1};
std::atomic<int> g_polls{0};
int probingPoll(int epoll, epoll_event* events, int capacity, int limit)
{
    if (NyxObject* probed = g_probed.load())
        g_countInPoll = probed->strongReferenceCount();
    ++g_polls;
    return ::epoll_wait(epoll, events, capacity, limit);
}

}  // namespace

// The thread and the owner change a socket's count under one object lock, so the thread keeps its
// changes to the sockets it reports, and the reference it posts with is released after delivery.
TEST_F(SocketThreadTest, ThePollHoldsOnlyTheWatchListsReferenceAndAReportLeavesNoneBehind)
{
    SocketPair pair(1);
    NyxSharedPtr<NyxSocketImp> server = pair.server;
    int const owned = server->strongReferenceCount();
    int count;
    NyxError error;
    pair.client->write("x", 1, count, error);
    // The byte may reach the server's end later than the write returns (a busy machine defers
    // loopback delivery): once it is there, the first poll finds the socket readable and writable
    // at once, and no second poll runs while the first report's reference is still queued.
    PRPollDesc arrived = {SocketPair::native(server), PR_POLL_READ, 0};
    ASSERT_EQ(PR_Poll(&arrived, 1, PR_SecondsToInterval(5)), 1);
    g_countInPoll = -1;
    NyxFastSocketManager::setPollCall(&probingPoll);
    watched(server);
    ASSERT_TRUE(log->waitFor(SE_Read));
    ASSERT_TRUE(log->waitFor(SE_Write));
    EXPECT_EQ(log->events().front().code, std::string(SE_Read));
    settle();  // both reports delivered, and their reference released
    g_probed = server.get();
    // Another socket's report makes the thread wait again: a wait that begins after this point
    // sees the server held by the watch list alone.
    int polls = g_polls.load();
    SocketPair other(1);
    NyxSharedPtr<EventLog> otherLog(new EventLog);
    other.client->setListener(otherLog->weak());
    NyxFastSocketManager::addSocket(other.client);
    ASSERT_TRUE(otherLog->waitFor(SE_Write));
    ASSERT_TRUE(pumpUntil([&] { return g_polls.load() > polls; }));
    EXPECT_EQ(g_countInPoll.load(), owned + 1);
    EXPECT_EQ(server->strongReferenceCount(), owned + 1);
    NyxFastSocketManager::removeSocket(other.client);
    NyxFastSocketManager::removeSocket(server);
    NyxFastSocketManager::setPollCall(nullptr);
    g_probed = nullptr;
    EXPECT_EQ(server->strongReferenceCount(), owned);
}

// The host loop finds the readiness of the main run loop's sockets itself: they are served while
// the socket thread cannot wait at all.
TEST_F(HostLoopWaiterTest, TheHostLoopServesTheMainRunLoopsSocketsWithoutTheThread)
{
    NyxFastSocketManager::setPollCall(&failingPoll);
    SocketPair pair(1);
    auto server = watched(pair.server);
    EXPECT_TRUE(log->waitFor(SE_Write));
    int count;
    NyxError error;
    pair.client->write("x", 1, count, error);
    EXPECT_TRUE(log->waitFor(SE_Read));
    NyxFastSocketManager::setPollCall(nullptr);
    NyxFastSocketManager::removeSocket(server);
}

namespace {

// Counts the reads reported to it on whatever thread delivers them.
class ReadCounter : public virtual NyxEventListener {
public:
    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (event->eventCode() != SE_Read)
            return;
        std::lock_guard lock(m_mutex);
        ++m_reads;
        m_changed.notify_all();
    }
    bool waitForRead()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_reads > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_reads = 0;
};

}  // namespace

// When the main run loop leaves the host loop, its sockets go back to the socket thread: a main
// run loop that is next spun on a thread of its own at the first post gets that post.
TEST_F(HostLoopWaiterTest, SocketsOfTheMainRunLoopAreServedAfterItLeavesItsHostLoop)
{
    NyxSharedPtr<ReadCounter> counter(new ReadCounter);
    SocketPair pair(1);
    pair.server->setListener(NyxWeakPtr<NyxEventListener>(counter.get()));
    NyxFastSocketManager::addSocket(pair.server);
    NyxApplication::shutdown();
    ASSERT_TRUE(NyxApplication::spinMainRunLoopThread());
    int count;
    NyxError error;
    pair.client->write("x", 1, count, error);
    EXPECT_TRUE(counter->waitForRead());
    NyxFastSocketManager::removeSocket(pair.server);
}
