// A signed-in client against a service that sends malformed, oversized, endless and out-of-order
// input: each is met by a logged error or by a disconnect after which the client signs in again,
// never by a crash, a hang, a growing buffer or a sign-in shown as done.

#include "kalo/tests/SignInTestSupport.h"
#include "kalo/tests/SoakFigures.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogAppender.h"
#include "nyx/tests/ManualTimerClock.h"
#include "testing/kalo/KaloHostileService.h"
#include "testing/kalo/KaloTestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kalo_test::KaloLoopbackServer;
using kalo_test::KaloTestClient;
using kalo_test::packet;
using kalo_test::send;
using net_test::pumpUntil;
namespace hostile = kalo_test::hostile;

// Counts the error lines logged anywhere.
class ErrorLines : public NyxLogAppender {
public:
    std::size_t count = 0;
    void close() override {}
    void append(NyxSharedPtr<NyxBuffer<char> const>) override { ++count; }
};

class KALOHostileServiceTest : public net_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        errors->setLevel(NyxLogLevel::Error);
        rootLevel = NyxLog::rootLogger()->level();
        NyxLog::rootLogger()->setLevel(NyxLogLevel::Error);
        NyxLog::rootLogger()->addAppender(errors);
    }
    void TearDown() override
    {
        client.reset();
        server.reset();
        NyxLog::rootLogger()->removeAppender(errors);
        NyxLog::rootLogger()->setLevel(rootLevel);
        NetworkTest::TearDown();
    }

    // A new service playing the script on every connection, and a client signing in to it.
    void start(std::vector<kalo_test::Step> script)
    {
        client.reset();
        server = std::make_unique<KaloLoopbackServer>();
        server->setScript(std::move(script));
        ASSERT_TRUE(server->start());
        client = std::make_unique<KaloTestClient>("alice", server->port());
        client->signIn();
    }
    // Signed in on a service that then sends nothing of its own.
    void startSignedIn()
    {
        start(signin_test::then(signin_test::greetingAndLogin(), {send(packet(SVC_BUDDY_INFO, 0).field(0, "alice"))}));
        ASSERT_TRUE(runUntil([&] { return client->signedIn(); }));
    }
    // Moves the clock on in steps, letting the run loop turn after each, until the condition
    // holds or the budget of clock time has passed.
    bool runUntil(std::function<bool()> const& condition, std::chrono::milliseconds budget = 10s,
                  std::chrono::milliseconds step = 50ms)
    {
        for (auto passed = 0ms; passed <= budget; passed += step) {
            if (pumpUntil(condition, 5ms))
                return true;
            clock.advance(step);
        }
        return false;
    }
    int lastConnection() { return server->waitForConnections(1, 0ms) ? accepted() - 1 : -1; }
    int accepted()
    {
        int n = 0;
        while (server->waitForConnections(n + 1, 0ms))
            ++n;
        return n;
    }
    // Whether the client still answers: an instant message it sends reaches the service.
    bool stillAnswers()
    {
        int const connection = lastConnection();
        auto const sent = [&] {
            for (auto const& p : server->received(connection))
                if (p.service == 6 && p.value(14) == "are you there")
                    return true;
            return false;
        };
        client->sendIM("bob", "are you there");
        return runUntil(sent, 5s);
    }
    enum class Outcome { Logged, Ignored, Reconnected };
    // After the input the client logged an error and still answers, or went on as if nothing
    // came and still answers, or lost the connection, told its observers, and signs in again.
    Outcome outcomeOf(std::string const& what, std::size_t errorsBefore)
    {
        runUntil([] { return false; }, 2s);
        if (client->service->isConnected()) {
            EXPECT_TRUE(stillAnswers()) << what;
            return errors->count > errorsBefore ? Outcome::Logged : Outcome::Ignored;
        }
        EXPECT_TRUE(std::any_of(client->recorder->events.begin(), client->recorder->events.end(),
                                [](std::string const& event) { return event.rfind("logoff error ", 0) == 0; }))
            << what << ": the observers were not told of the lost session";
        client->recorder->events.clear();
        client->signIn();
        EXPECT_TRUE(runUntil([&] { return client->signedIn(); })) << what << ": no sign-in after the disconnect";
        return Outcome::Reconnected;
    }

    ManualTimerClock clock;
    NyxSharedPtr<ErrorLines> errors{new ErrorLines};
    NyxLogLevel rootLevel = NyxLogLevel::Inherit;
    std::unique_ptr<KaloLoopbackServer> server;
    std::unique_ptr<KaloTestClient> client;
};

TEST_F(KALOHostileServiceTest, MalformedInputIsLoggedOrEndsTheConnectionAndTheClientCarriesOn)
{
    // Broken framing and broken fields must be noticed; well-formed packets of odd content or
    // order may also pass unremarked, as long as nothing else changes.
    struct Case {
        std::string name;
        std::vector<std::string> inputs;
        bool mayPassUnremarked;
    };
    std::vector<Case> const cases{
        {"truncated header", {hostile::truncatedHeader(7), hostile::truncatedHeader(19)}, false},
        {"length beyond the bytes", {hostile::overlong(hostile::s_maxPayload, 12), hostile::overlong(65535, 12)}, false},
        {"malformed fields", hostile::malformedFields(), false},
        {"records without end", hostile::endlessRecords(), false},
        {"values of the wrong type", hostile::wrongValues(), true},
        {"unknown services", hostile::unknownServices(), true},
        {"valid packets out of order", hostile::unusedOrders(), true},
    };
    std::map<Outcome, long> outcomes;
    long const rssBefore = soak::residentKiB();
    for (Case const& c : cases)
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            std::string const what = c.name + " #" + std::to_string(i);
            startSignedIn();
            std::size_t const errorsBefore = errors->count;
            server->sendBytes(lastConnection(), c.inputs[i]);
            // A cut header or an unfinished payload is followed by the service going away.
            if (c.name == "truncated header" || c.name == "length beyond the bytes") {
                runUntil([] { return false; }, 1s);
                EXPECT_TRUE(client->service->isConnected()) << what << ": waiting for the rest is no fault";
                server->closeConnection(lastConnection());
            }
            Outcome const outcome = outcomeOf(what, errorsBefore);
            ++outcomes[outcome];
            EXPECT_TRUE(c.mayPassUnremarked || outcome != Outcome::Ignored) << what << ": neither logged nor disconnected";
            if (outcome == Outcome::Ignored)
                std::printf("passed unremarked: %s\n", what.c_str());
        }
    client.reset();
    server.reset();
    soak::Figures figures("hostile input");
    figures.add("logged", outcomes[Outcome::Logged])
        .add("passed unremarked", outcomes[Outcome::Ignored])
        .add("reconnects", outcomes[Outcome::Reconnected]);
    figures.rss(rssBefore, soak::residentKiB());
}

// A length that claims the most a packet may carry, its payload trickled a byte per second of
// clock time: the client keeps its own traffic going, holds no more than the one packet, and logs
// off within the logoff time.
TEST_F(KALOHostileServiceTest, APayloadTrickledAByteASecondHoldsNothingUp)
{
    startSignedIn();
    int const connection = lastConnection();
    std::string const bytes = hostile::overlong(hostile::s_maxPayload, hostile::s_maxPayload);
    server->sendBytes(connection, bytes.substr(0, 20));
    long const rssBefore = soak::residentKiB();
    for (int second = 0; second < 600; ++second) {
        server->sendBytes(connection, bytes.substr(20 + static_cast<std::size_t>(second), 1));
        clock.advance(1s);
        pumpUntil([] { return false; }, 1ms);
    }
    EXPECT_TRUE(client->service->isConnected());
    EXPECT_TRUE(stillAnswers());
    client->service->logoff(0);
    EXPECT_TRUE(runUntil([&] { return client->recorder->has("logoff"); }, 6s));
    long const rssAfter = soak::residentKiB();
    soak::Figures("trickled payload").add("bytes trickled", 600).rss(rssBefore, rssAfter);
    EXPECT_LT(rssAfter - rssBefore, 4 * 1024);
}

// Ten thousand packets in one write all reach the observer, in order, and leave no backlog.
TEST_F(KALOHostileServiceTest, TenThousandPacketsInOneBurstArriveInOrder)
{
    startSignedIn();
    client->recorder->events.clear();
    long const rssBefore = soak::residentKiB();
    constexpr int count = 10000;
    server->sendBytes(lastConnection(), hostile::burst(count));
    ASSERT_TRUE(runUntil([&] { return client->recorder->messages >= count; }, 20s, 10ms));
    soak::Tally tally;
    for (auto const& event : client->recorder->events)
        if (event.rfind("im alice from flood: ", 0) == 0)
            tally.receive("flood", std::stoi(event.substr(21)));
    tally.sent = count;
    soak::Figures figures("burst of 10000 packets");
    tally.report(figures).rss(rssBefore, soak::residentKiB());
    EXPECT_TRUE(tally.exact());
    EXPECT_TRUE(stillAnswers());
}

// Packets that belong to sign-in, sent before the client has given its login, or as the only
// answer it gets, never show the sign-in as done; the client can still give up cleanly.
TEST_F(KALOHostileServiceTest, OutOfOrderSignInPacketsNeverShowASignInDone)
{
    using kalo_test::expect;
    using kalo_test::sendRaw;
    kalo_test::Step const greeting = send(packet(SVC_HELO, 1).field(1, "alice").field(94, "chal").field(13, "1"));
    kalo_test::Step const confirmed = send(packet(SVC_BUDDY_INFO, 0).field(0, "alice"));
    struct Case {
        char const* name;
        std::vector<kalo_test::Step> script;
    };
    std::vector<Case> const cases{
        {"confirmed before the greeting", {confirmed}},
        {"confirmed before the greeting is answered", {expect(SVC_HELO), confirmed}},
        {"buddy list and presence before the login", {expect(SVC_HELO), sendRaw(hostile::endlessRecords()[3]), confirmed}},
        {"a logoff notice in place of the greeting", {expect(SVC_HELO), send(packet(SVC_USER_LOGOFF, -1))}},
        {"garbage in place of the greeting", {expect(SVC_HELO), sendRaw(hostile::truncatedHeader(19) + std::string(100, 'K'))}},
        {"a greeting without a challenge", {expect(SVC_HELO), send(packet(SVC_HELO, 1).field(1, "alice")), confirmed}},
        {"the greeting twice, then confirmed unasked", {expect(SVC_HELO), greeting, greeting, kalo_test::pause(10ms)}},
    };
    for (Case const& c : cases) {
        start(c.script);
        runUntil([] { return false; }, 2s);
        EXPECT_FALSE(client->signedIn()) << c.name;
        if (client->service->connectionState() != PrlS_Offline) {
            client->service->logoff(0);
            EXPECT_TRUE(runUntil([&] { return client->service->connectionState() == PrlS_Offline; }, 6s)) << c.name;
        }
    }
}

}  // namespace
