// The STUN client: NAT type detection against a scripted loopback responder (answers per test,
// other mapped addresses, malformed, truncated, forged and missing answers) and against Debian's
// stund with two loopback addresses; binding-lifetime detection over UDP against the responder
// and over TCP against coturn. Every timer runs on the manual clock.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvcl/sys/clock.h"
#include "prlsdk/p2p/P2PCEStunClient.h"
#include "prlsdk/p2p/p2p_stun.h"
#include "prlsdk/tests/p2p_stun_responder.h"
#include "prlsdk/tests/p2p_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"
#include "testing/socks/LoopbackSockets.h"

using namespace p2p_stun;
using namespace std::chrono_literals;
using p2p_test::answersBindingRequests;
using p2p_test::askForBinding;
using p2p_test::Probe;
using p2p_test::Reply;
using p2p_test::Request;
using p2p_test::Stund;
using p2p_test::s_bound;
using p2p_test::ScriptedStunServer;
using p2p_test::stunAddress;
using p2p_test::localPort;
using p2p_test::udpSocket;

namespace {

// ---- the client's side ----

struct NatReport {
    P2PCENatType_ type;
    std::string address;
    bool ok;
};

// Collects what the client reports on its own thread for the test's thread to wait for and read.
// Every report is kept, not just the latest, so that a test can prove that there was exactly one.
class Listener : public IP2PCEStunClientCB {
public:
    void onNatDetected(const P2PCENatType_& type, P2PString address, const bool& ok) override
    {
        // The action is copied under the lock and run after its release. It wakes the server, and
        // waits on the server in driveToReport call reported(), which takes this same lock;
        // running it inside the guard could deadlock. The copy also stays valid if setOnReport
        // replaces the action meanwhile.
        std::function<void()> report;
        {
            std::lock_guard guard(m_lock);
            m_nat.push_back({type, address, ok});
            m_changed.notify_all();
            report = m_onReport;
        }
        report();
    }
    // Keeps the result and wakes waitPinhole. The action of setOnReport runs for NAT reports
    // alone.
    void onPinholeDetected(const unsigned& seconds, const bool& ok) override
    {
        std::lock_guard guard(m_lock);
        m_pinhole.emplace_back(seconds, ok);
        m_changed.notify_all();
    }
    bool waitNat()
    {
        std::unique_lock lock(m_lock);
        // The bound is real time, whatever the manual clock shows. The predicate also accepts a
        // report that came before the wait began, so no wakeup can be missed.
        return m_changed.wait_for(lock, s_bound, [&] { return !m_nat.empty(); });
    }
    bool waitPinhole()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return !m_pinhole.empty(); });
    }
    std::vector<NatReport> nat()
    {
        // Returns a copy, since the client's thread may append to the vector while the test still
        // looks at the result.
        std::lock_guard guard(m_lock);
        return m_nat;
    }
    std::vector<std::pair<unsigned, bool>> pinhole()
    {
        std::lock_guard guard(m_lock);
        return m_pinhole;
    }
    // What every report does besides being kept (e.g. wake a waiter on something else); set from
    // the test's thread while the client's thread may be reporting.
    void setOnReport(std::function<void()> action)
    {
        std::lock_guard guard(m_lock);
        m_onReport = std::move(action);
    }
    bool reported()
    {
        std::lock_guard guard(m_lock);
        return !m_nat.empty() || !m_pinhole.empty();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<NatReport> m_nat;
    std::vector<std::pair<unsigned, bool>> m_pinhole;
    // Starts as a function that does nothing, because onNatDetected calls it without a check and
    // calling an empty std::function throws.
    std::function<void()> m_onReport = [] {};
};

// A client whose mapped address counts as this host's own or not, as the test says: loopback
// addresses are always our own, so a NAT is only to be had this way.
class TestClient : public P2PCEStunClient {
public:
    // The poll thread ends before this object does, so it never calls into a half-destroyed one.
    ~TestClient() override { close(); }
    // Empty leaves the decision to the client's own check. No lock guards it, so set it before a
    // detection starts.
    std::optional<bool> ownAddress;

    // Returns once the client has handled every datagram and event that had reached it.
    bool settle()
    {
        // The first probe may fire in a pass of the poll thread that was already under way and had
        // missed the latest datagram. The second one then stands for a pass that began later.
        for (int pass = 0; pass < 2; ++pass) {
            Probe probe;
            netManager()->startTimer(0, &probe);
            // A probe that does not fire within its bound makes settle return false, so callers
            // must check the result.
            if (!probe.wait())
                return false;
        }
        return true;
    }

protected:
    bool isOwnAddress(const StunAddress4& address) override
    {
        // value_or evaluates its argument first, so the client's own check runs even when the test
        // has decided the answer.
        return ownAddress.value_or(P2PCEStunClient::isOwnAddress(address));
    }
};

// A standalone client on any local ports, reporting to its listener.
struct Standalone {
    // The argument overrides the own-address check: true or false forces it, empty keeps the real
    // one. Failure to initialize shows in ok, which the tests hand on to the detection call.
    explicit Standalone(std::optional<bool> own = {})
    {
        client.ownAddress = own;
        client.initialize("127.0.0.1", 0, &listener, ok);
    }
    // Declared before the client and therefore destroyed after it: the client's destructor closes
    // it while the listener can still take a report.
    Listener listener;
    TestClient client;
    bool ok = true;
};

// A script that sends no reply. The request still counts in the server's totals, which is how the
// tests follow the retries.
std::vector<Reply> silence(const ScriptedStunServer&, const Request&)
{
    return {};
}

// Uses the client's own formatter, so a comparison with a reported address depends on the address
// alone and not on how it is written.
std::string text(const StunAddress4& address)
{
    std::string out;
    P2PCEStunClient::convertAddressToString(address.addr, address.port, out);
    return out;
}

// Moves the clock on by the longest retry delay until a report arrived, each time waiting for
// the requests that the evaluation re-sends.
void driveToReport(orvcl::sys::scoped_manual_clock& clock, Listener& listener, ScriptedStunServer& server)
{
    // A report must wake the server's waiter too, or waitForMore below would not look at its
    // condition again. The action keeps a reference to the server after this function returns, so
    // the server has to outlive the client; the tests declare it first.
    listener.setOnReport([&] { server.wake(); });
    clock.advance(10ms);
    // Retry delays grow to 1600 ms at most, so each round makes the pending one due. The 40 rounds
    // only bound a run that never reports; a detection without answers needs about a dozen.
    for (int round = 0; round < 40 && !listener.reported(); ++round) {
        const auto seen = server.total();
        server.waitForMore(seen, [&] { return listener.reported(); });
        clock.advance(1600ms);
    }
    // Gives a late report one last bounded wait. The result is dropped, since the callers check
    // the number of reports themselves.
    listener.waitNat();
}

// ---- NAT type, standalone ----

struct NatCase {
    std::string name;
    bool own;                 // the mapped address is this host's
    // In the responder's numbering: 1, 2 and 3 are tests I, II and III, and 10 is test I2.
    std::set<int> answered;   // the tests the responder answers
    bool otherI2Mapping;      // test I2 sees another mapped port
    P2PCENatType_ expected;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes
    // of the struct.
    friend void PrintTo(const NatCase& c, std::ostream* out) { *out << c.name; }
};

class StunClientNatType : public testing::TestWithParam<NatCase> {};

} // namespace

// The tests read what the responder received once the client has its answer: a request must be
// on record by then, however the threads are scheduled.
TEST(ScriptedStunServer, HasTheRequestOnRecordWhenItsAnswerArrives)
{
    ScriptedStunServer server([](const ScriptedStunServer& self, const Request& request) {
        return std::vector<Reply>{{0, self.answer(request)}};
    });
    const int fd = udpSocket("127.0.0.1");
    const int timeout_ms = static_cast<int>(std::chrono::milliseconds(s_bound).count());
    // One exchange could pass by luck of scheduling, so it is repeated 2000 times. The count must
    // equal n exactly: each round sends one request, and its answer must not overtake the record
    // of it.
    for (std::size_t n = 1; n <= 2000; ++n) {
        ASSERT_TRUE(askForBinding(fd, server.port(), timeout_ms)) << "request " << n;
        ASSERT_EQ(server.total(), n);
    }
    ::close(fd);
}

TEST_P(StunClientNatType, ClassifiesByTheAnsweredTests)
{
    const NatCase& c = GetParam();
    // Declared first and so destroyed last, after the client and the server that may still ask for
    // the time.
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server([&](const ScriptedStunServer& self, const Request& request) -> std::vector<Reply> {
        if (!c.answered.count(request.test))
            return {};
        std::optional<StunAddress4> mapped;
        if (request.test == 10 && c.otherI2Mapping)
            mapped = StunAddress4{static_cast<std::uint16_t>(ntohs(request.from.sin_port) + 1), 0x7f000001u};
        return {{request.test == 1 ? 0 : 1, self.answer(request, mapped)}};
    });
    Standalone a(c.own);
    a.client.detectNATType(server.server(), a.ok);
    ASSERT_TRUE(a.ok);
    driveToReport(clock, a.listener, server);

    auto reports = a.listener.nat();
    // Exactly one report: retries and late answers must not produce a second.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].type, c.expected);
    EXPECT_EQ(reports[0].ok, c.expected != PNT_Error);
    if (c.expected == PNT_Error) {
        EXPECT_EQ(reports[0].address, "0.0.0.0:0");
    } else {
        // The first request on record is test I. Its answer maps the sender to itself, so the
        // reported address must be the one that this request came from.
        auto first = server.requests().front();
        EXPECT_EQ(reports[0].address, text(stunAddress(first.from)));
    }
    // Tests II and III ask for the other address and port, from the second socket; test I2 goes
    // to the changed address from the first.
    const auto primaryPort = server.requests().front().from.sin_port;
    // Goes through retries as well, since each re-sent request must keep its flag, its source
    // socket and its destination.
    for (const auto& request : server.requests()) {
        if (request.test == 2 || request.test == 3) {
            EXPECT_EQ(request.message.changeRequest, request.test == 2 ? ChangeIpFlag : ChangePortFlag);
            EXPECT_NE(request.from.sin_port, primaryPort);
        } else if (request.test == 10 && request.from.sin_port == primaryPort) {
            EXPECT_EQ(request.socket, 1);
        }
    }
}

// With an own address, an answer to test II means no NAT, and its absence a firewall. Behind a
// NAT, test II answered gives a full cone, only test III a restricted cone. With neither, I2
// decides: the same mapped port gives port restricted, another one symmetric.
INSTANTIATE_TEST_SUITE_P(
    Answers, StunClientNatType,
    testing::Values(NatCase{"open internet", true, {1, 2, 3, 10}, false, PNT_None},
                    NatCase{"symmetric firewall", true, {1, 3, 10}, false, PNT_SymmetricFirewall},
                    NatCase{"full cone", false, {1, 2}, false, PNT_FullCone},
                    NatCase{"restricted cone", false, {1, 3, 10}, false, PNT_RestrictedCone},
                    NatCase{"port restricted cone", false, {1, 10}, false, PNT_PortRestrictedCone},
                    NatCase{"symmetric", false, {1, 10}, true, PNT_Symmetric},
                    NatCase{"no answer", false, {}, false, PNT_Error}),
    p2p_test::caseName<testing::TestParamInfo<NatCase>>);

// Asked off the poll thread, the client sends test I before the call returns: the first request
// waits for no turn of the poll thread.
TEST(StunClient, SendsTestOneBeforeTheDetectionCallReturns)
{
    orvcl::sys::scoped_manual_clock clock;
    // A bare socket that never answers. Nothing moves the clock in this test, so no timer can be
    // what sends the request.
    const int server = udpSocket("127.0.0.1");
    Standalone a(false);
    a.client.detectNATType("127.0.0.1:" + std::to_string(localPort(server)), a.ok);
    ASSERT_TRUE(a.ok);
    char datagram[STUN_MAX_MESSAGE_SIZE];
    // Without MSG_DONTWAIT the call would wait for a request sent later and hide the delay that
    // this test rules out.
    EXPECT_GT(::recv(server, datagram, sizeof datagram, MSG_DONTWAIT), 0) << "test I is on its way";
    ::close(server);
}

TEST(StunClient, ReportsAFullConeOnceWhenTestTwoIsAnsweredBeforeTestOne)
{
    orvcl::sys::scoped_manual_clock clock;
    // Shared with the server's script by reference, so it is declared before the server and
    // outlives it.
    std::optional<Request> held;
    ScriptedStunServer server([&](const ScriptedStunServer& self, const Request& request) -> std::vector<Reply> {
        // Holds back only the first test I; its retries are answered normally further down.
        if (request.test == 1 && !held) {
            held = request;
            return {};
        }
        if (request.test == 2 && held)
            return {{1, self.answer(request)}, {0, self.answer(*held)}};
        return request.test == 1 || request.test == 2 ? std::vector<Reply>{{0, self.answer(request)}}
                                                      : std::vector<Reply>{};
    });
    Standalone a(false);
    a.client.detectNATType(server.server(), a.ok);
    driveToReport(clock, a.listener, server);
    ASSERT_EQ(a.listener.nat().size(), 1u);
    EXPECT_EQ(a.listener.nat()[0].type, PNT_FullCone);
    // Later answers and timer expiries report nothing more.
    for (int i = 0; i < 8; ++i)
        clock.advance(1600ms);
    // Eight steps of 1600 ms are 12.8 s, longer than the whole retry schedule of about 11 s, so a
    // timer left running would have fired by now.
    EXPECT_EQ(a.listener.nat().size(), 1u);
}

TEST(StunClient, KeepsTheFirstAnswerToTestOne)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server([&](const ScriptedStunServer& self, const Request& request) -> std::vector<Reply> {
        if (request.test != 1)
            return {{1, self.answer(request)}};
        return {{0, self.answer(request)}, {0, self.answer(request, StunAddress4{9, 0x7f000009u})}};
    });
    // No override: the client's own check takes the loopback address as this host's, hence no NAT.
    Standalone a;
    a.client.detectNATType(server.server(), a.ok);
    driveToReport(clock, a.listener, server);
    ASSERT_EQ(a.listener.nat().size(), 1u);
    EXPECT_EQ(a.listener.nat()[0].type, PNT_None);
    EXPECT_EQ(a.listener.nat()[0].address, text(stunAddress(server.requests().front().from)));
}

TEST(StunClient, RetriesOnTheDoublingScheduleThenGivesUp)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server(silence);
    Standalone a;
    a.client.detectNATType(server.server(), a.ok);
    // The first send at 10 ms, then one evaluation after each delay: 100, 200, 400, 800 and 1600.
    const int delays[] = {10, 100, 200, 400, 800, 1600, 1600, 1600, 1600, 1600};
    // Counts the sends of test I, one for each entry in delays: ten sends, the last at 9510 ms.
    // One more delay without an answer ends the detection at 11110 ms.
    std::size_t sends = 0;
    for (int delay : delays) {
        clock.advance(std::chrono::milliseconds(delay));
        ASSERT_TRUE(server.waitFor(1, ++sends)) << "after " << delay << " ms";
        ASSERT_TRUE(server.waitFor(3, sends - 1));
    }
    EXPECT_FALSE(a.listener.reported());
    clock.advance(1600ms);
    ASSERT_TRUE(a.listener.waitNat());
    EXPECT_EQ(a.listener.nat()[0].type, PNT_Error);
    EXPECT_FALSE(a.listener.nat()[0].ok);
    EXPECT_EQ(server.count(1), 10u);
}

TEST(StunClient, NeverStartsWhenOkIsFalseOnEntry)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server(silence);
    Standalone a;
    a.ok = false;
    // The call must leave a false ok alone and schedule nothing. The 19.2 s that pass next exceed
    // a full retry schedule, so a detection begun by mistake would have sent its requests and
    // reported.
    a.client.detectNATType(server.server(), a.ok);
    for (int i = 0; i < 12; ++i)
        clock.advance(1600ms);
    // A detection started afterwards is the first thing the server hears.
    a.ok = true;
    a.client.detectNATType(server.server(), a.ok);
    clock.advance(10ms);
    ASSERT_TRUE(server.waitFor(1, 1));
    // Any request from the refused call would be counted here too, so the total must be exactly
    // one.
    EXPECT_EQ(server.total(), 1u);
    EXPECT_FALSE(a.listener.reported());
}

// ---- NAT type, attached to a channel's socket ----

namespace {

// A client that borrows a socket and a poll thread instead of making its own, as when a channel
// lends it its socket.
struct Attached {
    Attached()
    {
        socket.initialize(P2PCESocketImp_NSPR::Udp, true, ok);
        socket.bind("127.0.0.1", 0, ok);
        client.initialize(&socket, &manager, &listener, ok);
    }
    ~Attached()
    {
        // Shuts the manager down while everything it serves still exists. The members then go in
        // reverse order: client, listener, socket and last the manager.
        manager.shutdown();
    }
    P2PCENetManager manager{1};
    P2PCESocketImp_NSPR socket;
    Listener listener;
    TestClient client;
    bool ok = true;
};

struct JunkCase {
    std::string name;
    // Builds the reply from the live request, because most cases are a correct answer with a
    // single defect.
    std::function<std::string(const ScriptedStunServer&, const Request&)> reply;
    friend void PrintTo(const JunkCase& c, std::ostream* out) { *out << c.name; }
};

class StunClientJunk : public testing::TestWithParam<JunkCase> {};

} // namespace

TEST(StunClientAttached, ReportsNoNatWithTheMappedAddressOnTheFirstAnswer)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server([&](const ScriptedStunServer& self, const Request& request) {
        return std::vector<Reply>{{0, self.answer(request, StunAddress4{40000, 0x7f000042u})}};
    });
    Attached a;
    a.client.ownAddress = false;
    a.client.detectNATType(server.server(), a.ok);
    ASSERT_TRUE(a.ok);
    clock.advance(10ms);
    ASSERT_TRUE(a.listener.waitNat());
    EXPECT_EQ(a.listener.nat()[0].type, PNT_None);
    EXPECT_EQ(a.listener.nat()[0].address, "127.0.0.66:40000");
    EXPECT_TRUE(a.listener.nat()[0].ok);
    EXPECT_EQ(server.requests().front().test, 1);
    EXPECT_EQ(server.requests().front().message.changeRequest, 0u);
}

TEST(StunClientAttached, GivesUpAfterTwoRetries)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server(silence);
    Attached a;
    a.client.detectNATType(server.server(), a.ok);
    std::size_t sends = 0;
    // Sends fall at 10, 110 and 310 ms; the next evaluation, at 710 ms, gives up. Waiting for each
    // send keeps the clock from running ahead of the client.
    for (int delay : {10, 100, 200}) {
        clock.advance(std::chrono::milliseconds(delay));
        ASSERT_TRUE(server.waitFor(1, ++sends));
    }
    EXPECT_FALSE(a.listener.reported());
    clock.advance(400ms);
    ASSERT_TRUE(a.listener.waitNat());
    EXPECT_EQ(a.listener.nat()[0].type, PNT_Error);
    EXPECT_EQ(a.listener.nat()[0].address, "");
    EXPECT_FALSE(a.listener.nat()[0].ok);
    EXPECT_EQ(server.total(), 3u) << "attached, only test I is sent";
}

TEST_P(StunClientJunk, AnAnswerThatIsNotOneCountsAsNone)
{
    orvcl::sys::scoped_manual_clock clock;
    ScriptedStunServer server([&](const ScriptedStunServer& self, const Request& request) {
        return std::vector<Reply>{{0, GetParam().reply(self, request)}};
    });
    Attached a;
    a.client.detectNATType(server.server(), a.ok);
    std::size_t sends = 0;
    for (int delay : {10, 100, 200, 400}) {
        clock.advance(std::chrono::milliseconds(delay));
        // The fourth delay brings the report and no send, so only the first three have a request
        // to wait for.
        if (++sends <= 3) {
            ASSERT_TRUE(server.waitFor(1, sends));
        }
    }
    ASSERT_TRUE(a.listener.waitNat());
    EXPECT_EQ(a.listener.nat()[0].type, PNT_Error);
    EXPECT_EQ(server.total(), 3u) << "junk must not trigger re-sends of its own";
}

namespace {

// Takes the bytes by value and changes one of them. The position must lie within the string, as
// operator[] does not check it.
std::string patched(std::string bytes, std::size_t at, char value)
{
    bytes[at] = value;
    return bytes;
}

// A well-formed response with the right transaction id that carries only the changed address, so
// the absent mapped address is the one reason to reject it.
std::string withoutMapped(const ScriptedStunServer& server, const Request& request)
{
    StunMessage response{};
    response.msgType = BindResponseMsg;
    response.id = request.message.id;
    response.hasChangedAddress = true;
    response.changedAddress.family = 1;
    response.changedAddress.ipv4 = server.address(1);
    char wire[STUN_MAX_MESSAGE_SIZE];
    // The length is passed on because the encoded message contains zero bytes.
    return std::string(wire, stunEncodeMessage(response, wire, sizeof wire, StunAtrString{}, false));
}

} // namespace

// A STUN header has 20 bytes, so 19 is one short, and 30 ends inside the first attribute. Byte 10
// is part of the transaction id. The first two bytes are the type, 01 01 for a binding response:
// 11 in the second makes it an error response, 00 in the first a request.
INSTANTIATE_TEST_SUITE_P(
    Replies, StunClientJunk,
    testing::Values(
        JunkCase{"truncated header", [](auto& s, auto& r) { return s.answer(r).substr(0, 19); }},
        JunkCase{"truncated attribute", [](auto& s, auto& r) { return s.answer(r).substr(0, 30); }},
        JunkCase{"not STUN", [](auto&, auto&) { return std::string(64, '\x01'); }},
        JunkCase{"foreign transaction", [](auto& s, auto& r) { return patched(s.answer(r), 10, '\x55' ^ s.answer(r)[10]); }},
        JunkCase{"error response", [](auto& s, auto& r) { return patched(s.answer(r), 1, '\x11'); }},
        JunkCase{"request echoed", [](auto& s, auto& r) { return patched(s.answer(r), 0, '\x00'); }},
        JunkCase{"no mapped address", [](auto& s, auto& r) { return withoutMapped(s, r); }}),
    p2p_test::caseName<testing::TestParamInfo<JunkCase>>);

// ---- NAT type against real STUN servers ----

TEST(StunClientAgainstStund, FindsNoNatOnLoopback)
{
    // Declared before the server so that the directory is removed only after the server has gone.
    peer_test::TempDir dir;
    Stund stund;
    if (!stund.start(dir))
        GTEST_SKIP() << "stund (stun-server) is not installed or did not start";
    orvcl::sys::scoped_manual_clock clock;
    Standalone a;
    a.client.detectNATType("127.0.0.1:" + std::to_string(stund.port), a.ok);
    ASSERT_TRUE(a.ok);
    // Tests II and III follow test I's answer at once; all three answered end the detection.
    clock.advance(10ms);
    ASSERT_TRUE(a.listener.waitNat());
    EXPECT_EQ(a.listener.nat()[0].type, PNT_None);
    EXPECT_TRUE(a.listener.nat()[0].ok);
    // Finding the prefix at position 0 means that the text starts with it. The port is left open
    // because the system chose it.
    EXPECT_EQ(a.listener.nat()[0].address.rfind("127.0.0.1:", 0), 0u) << a.listener.nat()[0].address;
}

// ---- binding lifetime ----

namespace {



struct PinholeCase {
    std::string name;
    unsigned minimum, maximum, step;
    // 99 is more than any case sends, so it stands for a server that answers every request.
    std::size_t answered;        // requests the server answers, from the first
    std::vector<unsigned> waits; // the idle intervals in seconds, in order
    unsigned expected;
    friend void PrintTo(const PinholeCase& c, std::ostream* out) { *out << c.name; }
};

class StunClientPinhole : public testing::TestWithParam<PinholeCase> {};

// Starts the test, then lets each wait pass once `sent(n)` says that the n-th request went out
// and its answer, if any, is there, and the client has taken it in.
void runWaits(orvcl::sys::scoped_manual_clock& clock, TestClient& client, const std::vector<unsigned>& waits,
              const std::function<bool(std::size_t)>& sent)
{
    // Failed assertions here end only this function, not the test that called it; the caller's own
    // checks then fail on the absent or wrong report.
    clock.advance(10ms);
    for (std::size_t n = 1; n <= waits.size(); ++n) {
        ASSERT_TRUE(sent(n)) << "request " << n;
        // The answer has to be handled before the clock jumps. Otherwise the wait would end with
        // the answer still unread and count as unanswered.
        ASSERT_TRUE(client.settle());
        clock.advance(std::chrono::seconds(waits[n - 1]));
    }
}

} // namespace

TEST_P(StunClientPinhole, ReportsTheLongestAnsweredWait)
{
    const PinholeCase& c = GetParam();
    orvcl::sys::scoped_manual_clock clock;
    std::atomic<std::size_t> seen{0};
    ScriptedStunServer server([&](const ScriptedStunServer& self, const Request& request) {
        // The count goes up before the comparison: with 3 answered, requests 1 to 3 get a reply
        // and the fourth gets none.
        return ++seen <= c.answered ? std::vector<Reply>{{0, self.answer(request)}} : std::vector<Reply>{};
    });
    Listener listener;
    TestClient client;
    bool ok = true;
    client.initialize("127.0.0.1", 0, &listener, ok);
    // The flag before ok selects the transport: true is UDP, false is TCP, as the tests further
    // down use it.
    client.detectPinholeDuration(c.minimum, c.maximum, c.step, "127.0.0.1", server.port(), true, ok);
    ASSERT_TRUE(ok);
    runWaits(clock, client, c.waits, [&](std::size_t n) { return server.waitFor(1, n); });
    ASSERT_TRUE(listener.waitPinhole());
    EXPECT_EQ(listener.pinhole(), (std::vector<std::pair<unsigned, bool>>{{c.expected, true}}));
    // One request for each wait and none besides: an unanswered request is not sent again.
    EXPECT_EQ(server.count(1), c.waits.size());
}

// The wait grows by the step up to the maximum, so 100, 200 and 300 become 100, 200 and 250. An
// unanswered wait reports one step less: 240 gives 180, and 120 gives 60. With 60 and a step of 60
// the result stays 60 rather than 0. A zero step goes from the minimum straight to the maximum.
INSTANTIATE_TEST_SUITE_P(
    Waits, StunClientPinhole,
    testing::Values(PinholeCase{"always answered", 60, 600, 60, 99, {60, 120, 180, 240, 300, 360, 420, 480, 540, 600}, 600},
                    PinholeCase{"unanswered after 180", 60, 600, 60, 3, {60, 120, 180, 240}, 180},
                    PinholeCase{"minimum equals maximum", 120, 120, 60, 99, {120}, 120},
                    PinholeCase{"step beyond the range", 100, 250, 100, 99, {100, 200, 250}, 250},
                    PinholeCase{"first wait unanswered", 120, 600, 60, 0, {120}, 60},
                    PinholeCase{"first wait unanswered at one step", 60, 600, 60, 0, {60}, 60},
                    PinholeCase{"zero step", 60, 180, 0, 99, {60, 180}, 180}),
    p2p_test::caseName<testing::TestParamInfo<PinholeCase>>);

TEST(StunClientPinholeFailures, NoServerOrNoCallbackEndsAtOnce)
{
    orvcl::sys::scoped_manual_clock clock;
    // Neither an empty host nor the unspecified address can be asked. The client still reports,
    // with the maximum as the value and false, so that its caller is not left waiting.
    for (const char* server : {"", "0.0.0.0"}) {
        Listener listener;
        TestClient client;
        bool ok = true;
        client.initialize("127.0.0.1", 0, &listener, ok);
        client.detectPinholeDuration(60, 600, 60, server, 3478, false, ok);
        clock.advance(10ms);
        ASSERT_TRUE(listener.waitPinhole()) << server;
        EXPECT_EQ(listener.pinhole(), (std::vector<std::pair<unsigned, bool>>{{600, false}})) << server;
    }
    TestClient client;
    bool ok = true;
    client.initialize("127.0.0.1", 0, nullptr, ok);
    client.detectPinholeDuration(60, 600, 60, "127.0.0.1", 3478, false, ok);
    // Without a callback there is nobody to report to, so ok is the only sign of failure.
    EXPECT_FALSE(ok);
}

namespace {

// Answers over TCP: every piece that one connection brings is echoed back (the client only
// looks for data); optionally the connection is closed after that many answers.
class EchoTcpServer {
public:
    explicit EchoTcpServer(int closeAfter = -1) : m_closeAfter(closeAfter)
    {
        m_listener = loopback::listenOnLoopback(port);
        // Started in the body, when all members exist; the thread uses the lock and the condition
        // variable, which are declared after it.
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoTcpServer()
    {
        m_stop = true;
        // The thread must have ended before the listener is closed, as it accepts on that
        // descriptor.
        m_thread.join();
        ::close(m_listener);
    }
    bool waitForAnswers(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return m_answers >= count; });
    }
    unsigned short port = 0;

private:
    void serve()
    {
        const int client = loopback::acceptOne(m_listener);
        char buffer[4096];
        while (client >= 0 && !m_stop) {
            // Waits 20 ms at a time so that the loop notices m_stop soon even on a silent
            // connection.
            if (!loopback::waitReadable(client, 20))
                continue;
            const auto n = ::recv(client, buffer, sizeof buffer, 0);
            // MSG_NOSIGNAL turns a send to a closed connection into an error; the signal raised
            // otherwise would end the test program. A partly sent piece ends the loop too.
            if (n <= 0 || ::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                break;
            std::lock_guard guard(m_lock);
            // Notifying before the increment is fine here: a woken waiter needs the lock, which is
            // held until the count is updated.
            m_changed.notify_all();
            if (++m_answers == m_closeAfter)
                break;
        }
        if (client >= 0)
            ::close(client);
    }

    // The default of -1 is never reached, as the count starts at 1 with the first answer; the
    // connection then stays open until the client or the destructor ends it.
    int m_closeAfter;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_answers = 0;
};

// Passes datagrams between one client and a UDP server on loopback, counting the answers.
class CountingUdpRelay {
public:
    // The client talks to the outside socket. The inside one is connected to the server, so it
    // receives from that address alone and a plain send reaches it.
    explicit CountingUdpRelay(int target) : m_outside(udpSocket("127.0.0.1")), m_inside(udpSocket("127.0.0.1"))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(target));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_inside, reinterpret_cast<sockaddr*>(&to), sizeof to);
        port = localPort(m_outside);
        m_thread = std::thread([this] { relay(); });
    }
    ~CountingUdpRelay()
    {
        m_stop = true;
        // Joins before the sockets are closed, so the thread never polls a descriptor that is
        // closed or already used for something else.
        m_thread.join();
        ::close(m_outside);
        ::close(m_inside);
    }
    bool waitForAnswers(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, s_bound, [&] { return m_answers >= count; });
    }
    std::uint16_t port = 0;

private:
    void relay()
    {
        sockaddr_in client{};
        char buffer[4096];
        while (!m_stop) {
            pollfd polled[2] = {{m_outside, POLLIN, 0}, {m_inside, POLLIN, 0}};
            // Times out after 20 ms to look at m_stop again.
            if (::poll(polled, 2, 20) <= 0)
                continue;
            if (polled[0].revents) {
                socklen_t size = sizeof client;
                // Remembers the sender of the latest datagram, the address that answers are passed
                // back to; this is why the relay serves one client only.
                const auto n = ::recvfrom(m_outside, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &size);
                if (n > 0)
                    ::send(m_inside, buffer, static_cast<std::size_t>(n), 0);
            }
            if (polled[1].revents) {
                // An error (the server not listening yet) is no answer.
                const auto n = ::recv(m_inside, buffer, sizeof buffer, 0);
                if (n <= 0)
                    continue;
                ::sendto(m_outside, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
                std::lock_guard guard(m_lock);
                // Counted after the datagram was passed on, so a waiter that sees the count knows
                // the answer has left for the client.
                ++m_answers;
                m_changed.notify_all();
            }
        }
    }

    int m_outside;
    int m_inside;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_answers = 0;
};

} // namespace

TEST(StunClientPinholeAgainstCoturn, KeepsTheIntervalThatTheServerAnswered)
{
    peer_test::TempDir dir;
    peer_test::CoturnServer coturn;
    if (!coturn.start(dir) || !answersBindingRequests(coturn.port))
        GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    orvcl::sys::scoped_manual_clock clock;
    // coturn does not tell the test what it answered, so the relay in between does the counting
    // that runWaits needs.
    CountingUdpRelay relay(coturn.port);
    Listener listener;
    TestClient client;
    bool ok = true;
    client.initialize("127.0.0.1", 0, &listener, ok);
    // One answered wait of the maximum: unanswered, it would report a step less.
    client.detectPinholeDuration(120, 120, 60, "127.0.0.1", relay.port, true, ok);
    runWaits(clock, client, {120}, [&](std::size_t n) { return relay.waitForAnswers(static_cast<int>(n)); });
    ASSERT_TRUE(listener.waitPinhole());
    EXPECT_EQ(listener.pinhole(), (std::vector<std::pair<unsigned, bool>>{{120, true}}));
}

TEST(StunClientPinholeOverTcp, SendsOnceConnectedAndEndsAtALostConnection)
{
    orvcl::sys::scoped_manual_clock clock;
    {
        EchoTcpServer server;
        Listener listener;
        TestClient client;
        bool ok = true;
        client.initialize("127.0.0.1", 0, &listener, ok);
        // Over TCP any data that comes back counts as an answer, so an echo will do for a server.
        client.detectPinholeDuration(60, 120, 60, "127.0.0.1", server.port, false, ok);
        runWaits(clock, client, {60, 120}, [&](std::size_t n) { return server.waitForAnswers(static_cast<int>(n)); });
        ASSERT_TRUE(listener.waitPinhole());
        EXPECT_EQ(listener.pinhole(), (std::vector<std::pair<unsigned, bool>>{{120, true}}));
    }
    {
        // The path closes after the first answer: the last working interval, reported at once.
        EchoTcpServer server(1);
        Listener listener;
        TestClient client;
        bool ok = true;
        client.initialize("127.0.0.1", 0, &listener, ok);
        // The first wait would be 180 s. The connection is lost before it has passed, so the
        // report is one step less, 180 - 60 = 120.
        client.detectPinholeDuration(180, 600, 60, "127.0.0.1", server.port, false, ok);
        // Only 10 ms pass before the report, so it can stem from the closed connection alone and
        // not from the end of a wait.
        clock.advance(10ms);
        ASSERT_TRUE(listener.waitPinhole());
        EXPECT_EQ(listener.pinhole(), (std::vector<std::pair<unsigned, bool>>{{120, true}}));
        // Moves past the moment at which the first wait would have ended; its timer must not add a
        // second report.
        clock.advance(180s);
        ASSERT_TRUE(client.settle());
        EXPECT_EQ(listener.pinhole().size(), 1u);
    }
}
