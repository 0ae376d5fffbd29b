// Server-cluster choice: the ban list on the manual clock, and the capacity poll against
// loopback clusters that answer, refuse, stay silent or talk too much.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Core/KALOErrors.h"
#include "kalo/Transport/KALOColoSelector.h"
#include "kalo/tests/TestStrings.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/Events/NyxNotification.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "http/OrvHTTPClient.h"
#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloHttpCsResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>

namespace {

using namespace net_test;
using kalo_test::HttpCsAnswer;
using kalo_test::HttpCsRequest;
using kalo_test::KaloHttpCsResponder;

KALOColoList colos(std::vector<std::pair<std::string, short>> const& entries)
{
    KALOColoList list;
    for (auto const& [host, port] : entries)
        list.emplace_back(NyxString::make(host.c_str()), port);
    return list;
}

std::vector<std::string> hostsOf(KALOColoList const& list)
{
    std::vector<std::string> hosts;
    for (auto const& entry : list)
        hosts.push_back(utf8(entry.first) + ":" + std::to_string(entry.second));
    return hosts;
}

class KALOColoSanitizerTest : public NetworkTest {
protected:
    void ban(char const* host)
    {
        sanitizer->watch(str(host));
        sanitizer->banWatchedColo();
    }
    // Lets the timer manager's posted events through.
    void settle()
    {
        pumpUntil([] { return false; }, 100ms);
    }

    ManualTimerClock clock;
    NyxSharedPtr<KALOColoSanitizer> sanitizer{new KALOColoSanitizer({})};
};

TEST_F(KALOColoSanitizerTest, WatchBanAndFilterKeepOrderAndCase)
{
    KALOColoSanitizer& s = *sanitizer;
    EXPECT_FALSE(s.isOnWatch());
    s.banWatchedColo();  // nothing watched: nothing banned
    s.watch(str(""));
    s.banWatchedColo();  // an empty host is not banned either
    EXPECT_TRUE(hostsOf(s.filterColos(colos({{"a", 1}}))) == std::vector<std::string>{"a:1"});

    ban("b.colo");
    EXPECT_FALSE(s.isOnWatch());
    EXPECT_TRUE(s.isBanned(str("b.colo")));
    EXPECT_FALSE(s.isBanned(str("B.colo")));
    KALOColoList const input = colos({{"a.colo", 1}, {"b.colo", 2}, {"B.colo", 3}, {"b.colo", 4}, {"c.colo", 5}});
    EXPECT_EQ(hostsOf(s.filterColos(input)), (std::vector<std::string>{"a.colo:1", "B.colo:3", "c.colo:5"}));
    EXPECT_EQ(input.size(), 5u);

    ban("a.colo");
    ban("B.colo");
    ban("c.colo");
    EXPECT_TRUE(s.filterColos(input).empty());

    s.watch(str("d.colo"));
    s.unwatch();
    EXPECT_FALSE(s.isOnWatch());
    s.watch(str("d.colo"));
    s.clearAllColos();
    EXPECT_TRUE(s.isOnWatch());  // lifting the bans leaves the watch alone
    EXPECT_EQ(s.filterColos(input).size(), 5u);
}

TEST_F(KALOColoSanitizerTest, ABanEndsFiveMinutesAfterTheLatestBanOfTheHost)
{
    ban("x.colo");
    clock.advance(200s);
    ban("x.colo");  // renewed: one entry, a new timer
    clock.advance(150s);
    settle();
    EXPECT_TRUE(sanitizer->isBanned(str("x.colo")));
    clock.advance(150s);
    EXPECT_TRUE(pumpUntil([&] { return !sanitizer->isBanned(str("x.colo")); }));
}

TEST_F(KALOColoSanitizerTest, TimersStoppedByClearingChangeNothingLater)
{
    ban("x.colo");
    sanitizer->clearAllColos();
    clock.advance(100s);
    ban("x.colo");
    clock.advance(250s);  // past the first ban's end, not the second's
    settle();
    EXPECT_TRUE(sanitizer->isBanned(str("x.colo")));
}

// ---- the capacity poll ----

// What the selector tells its observer, and the progress it announces.
class SelectionObserver : public KALOColoSelectorObserver, public NyxNotificationListener {
public:
    std::vector<std::string> reports;
    std::vector<int> stages;
    void onColoSelected(NyxSharedPtr<NyxString const> server, NyxSharedPtr<NyxString const> colo) override
    {
        reports.push_back("selected " + utf8(server) + " from " + utf8(colo));
    }
    void onColoSelectionFailed(NyxError const& error) override { reports.push_back(std::string("failed ") + error.error()); }
    void processNotification(NyxSharedPtr<NyxNotification> notification) override
    {
        stages.push_back(static_cast<KALOColoSelector::ProgressEventData*>(notification->data())->stage);
    }
};

// A cluster that accepts connections and never answers.
class SilentColo {
public:
    SilentColo()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentColo() { ::close(m_fd); }
    unsigned short port = 0;

private:
    int m_fd = -1;
};

class KALOColoSelectorTest : public NetworkTest {
protected:
    static void SetUpTestSuite()
    {
        NetworkTest::SetUpTestSuite();
        OrvHTTPClient::nyxInit();
    }
    void SetUp() override
    {
        NetworkTest::SetUp();
        NyxNotificationManager::hookNotification(NyxWeakPtr<NyxNotificationListener>(observer.get()),
                                                 KALOColoSelector::ProgressEvent, {});
    }
    void TearDown() override
    {
        NyxNotificationManager::unhookAllNotifications(NyxWeakPtr<NyxNotificationListener>(observer.get()));
        if (selector)
            selector->cleanUp();
        selector.reset();
        NetworkTest::TearDown();
    }

    // A cluster on its own loopback address that gives this answer to every request.
    std::unique_ptr<KaloHttpCsResponder> colo(char const* address, HttpCsAnswer answer)
    {
        return std::make_unique<KaloHttpCsResponder>([answer](HttpCsRequest const&) { return answer; }, address);
    }
    void poll(KALOColoList const& regular, KALOColoList const& backup, NyxError& error)
    {
        selector = new KALOColoSelector(configuration, NyxWeakPtr<KALOColoSelectorObserver>(observer.get()), {});
        selector->pollColos(regular, backup, error);
    }
    bool reported() { return pumpUntil([&] { return !observer->reports.empty(); }); }

    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    NyxSharedPtr<SelectionObserver> observer{new SelectionObserver};
    NyxSharedPtr<KALOColoSelector> selector;
};

HttpCsAnswer capacity(char const* body) { return {"200 OK", body}; }

TEST_F(KALOColoSelectorTest, AsksEveryClusterAndTakesTheFirstWithCapacity)
{
    ManualTimerClock clock;
    auto busy = colo("127.0.0.2", capacity("COLO_CAPACITY=0 CS_IP_ADDRESS=10.0.0.2"));
    auto missing = colo("127.0.0.3", {"404 Not Found", ""});
    // The free cluster answers once the others have been asked: all are asked at once.
    auto free = std::make_unique<KaloHttpCsResponder>(
        [&](HttpCsRequest const&) {
            auto const deadline = std::chrono::steady_clock::now() + 5s;
            while ((busy->requests().empty() || missing->requests().empty()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            return capacity(" \r\nCOLO_CAPACITY=1\tCS_IP_ADDRESS=10.1.2.3\r\n");
        },
        "127.0.0.4");
    SilentColo silent;
    NyxError error;
    poll(colos({{"127.0.0.2", short(busy->port)}, {"127.0.0.3", short(missing->port)}, {"127.0.0.4", short(free->port)},
                {"127.0.0.1", short(silent.port)}}),
         {}, error);
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(reported());
    EXPECT_EQ(observer->reports, (std::vector<std::string>{"selected 10.1.2.3 from 127.0.0.4"}));
    // The silent cluster is no longer awaited: the time-out reports nothing.
    clock.advance(3s);
    EXPECT_TRUE(staysFalse([&] { return observer->reports.size() > 1; }, 100ms));
    for (auto const* cluster : {busy.get(), missing.get(), free.get()}) {
        ASSERT_EQ(cluster->requests().size(), 1u);
        HttpCsRequest const request = cluster->requests()[0];
        EXPECT_TRUE(request.head.starts_with("GET /capacity HTTP/1.1\r\n")) << request.head;
        EXPECT_NE(request.head.find("Host: 127.0.0."), std::string::npos) << request.head;
    }
    // The accepted answer went through every stage.
    std::vector<int> const stages{1, 2, 3, 4};
    EXPECT_NE(std::search(observer->stages.begin(), observer->stages.end(), stages.begin(), stages.end()),
              observer->stages.end());
}

TEST_F(KALOColoSelectorTest, BadAnswersFailTheListWithTheLastAnswersError)
{
    struct Case {
        HttpCsAnswer answer;
        char const* error;
    } const cases[] = {
        {capacity("COLO_CAPACITY=0 CS_IP_ADDRESS=10.0.0.2"), KALO_ParlaneSystemBusy},
        {capacity("COLO_CAPACITY=| CS_IP_ADDRESS=10.0.0.2"), KALO_ParlaneSystemBusy},
        {capacity("COLO_CAPACITY=1 CS_IP_ADDRESS=somewhere"), KALO_ParlaneSystemBusy},
        {capacity("COLO_CAPACITY=1 CS_IP_ADDRESS=10.0.0.2 and more"), KALO_ParlaneSystemBusy},
        {capacity(""), KALO_ParlaneSystemBusy},
        {{"503 Service Unavailable", "COLO_CAPACITY=1 CS_IP_ADDRESS=10.0.0.2"}, NyxCommonErrors::FND_netProtocolError},
        // Capacity answers are one short line: a longer body is not read to its end.
        {capacity(("COLO_CAPACITY=1 CS_IP_ADDRESS=10.0.0.2" + std::string(5000, ' ')).c_str()),
         NyxCommonErrors::FND_netProtocolError},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        observer->reports.clear();
        auto cluster = colo("127.0.0.2", c.answer);
        NyxError error;
        poll(colos({{"127.0.0.2", short(cluster->port)}}), {}, error);
        ASSERT_TRUE(reported());
        EXPECT_EQ(observer->reports, (std::vector<std::string>{std::string("failed ") + c.error}));
    }
}

TEST_F(KALOColoSelectorTest, SilenceTimesOutThenTheBackupListIsAskedOnce)
{
    ManualTimerClock clock;
    SilentColo silent;
    auto backup = colo("127.0.0.5", capacity("COLO_CAPACITY=0 CS_IP_ADDRESS=10.0.0.5"));
    NyxError error;
    poll(colos({{"127.0.0.1", short(silent.port)}}), colos({{"127.0.0.5", short(backup->port)}}), error);
    ASSERT_EQ(error, NyxError());
    clock.advance(2999ms);
    EXPECT_TRUE(staysFalse([&] { return !backup->requests().empty(); }, 100ms));
    clock.advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return backup->requests().size() == 1; }));
    ASSERT_TRUE(reported());
    EXPECT_EQ(observer->reports, (std::vector<std::string>{std::string("failed ") + KALO_ParlaneSystemBusy}));
    clock.advance(3s);
    EXPECT_TRUE(staysFalse([&] { return observer->reports.size() > 1; }, 100ms));
    EXPECT_EQ(backup->requests().size(), 1u);
}

TEST_F(KALOColoSelectorTest, UnreachableClustersFailAndAnEmptyRegularListUsesTheBackupAlone)
{
    short const refused = short(peer_test::freeLoopbackPort());
    auto backup = colo("127.0.0.5", capacity("COLO_CAPACITY=1 CS_IP_ADDRESS=10.0.0.5"));

    NyxError error;
    poll({}, colos({{"127.0.0.5", short(backup->port)}}), error);
    ASSERT_TRUE(reported());
    EXPECT_EQ(observer->reports, (std::vector<std::string>{"selected 10.0.0.5 from 127.0.0.5"}));

    observer->reports.clear();
    poll({}, colos({{"127.0.0.1", refused}}), error);
    ASSERT_TRUE(reported());
    EXPECT_EQ(observer->reports, (std::vector<std::string>{std::string("failed ") + NyxCommonErrors::FND_netConnectionFailure}));
}

TEST_F(KALOColoSelectorTest, NoClusterLeftFailsAtOnce)
{
    NyxError error;
    poll({}, {}, error);
    EXPECT_EQ(error, NyxError(KALO_ParlaneSystemBusy));
    EXPECT_TRUE(staysFalse([&] { return !observer->reports.empty(); }, 50ms));
}

}  // namespace
