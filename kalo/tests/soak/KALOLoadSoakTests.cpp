// A client with 5,000 contacts in 50 groups signs in, takes the whole list and every presence,
// then an hour of clock time of 200 presence changes and 100 instant messages a second from 50
// signed-in contacts: every message reaches the observer once and in order, and neither memory
// nor the number of live objects grows.

#include "kalo/tests/soak/SoakTest.h"
#include "testing/kalo/KaloLoopbackServer.h"
#include "testing/kalo/KaloTestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

using kalo_test::encode;
using kalo_test::encodeWith;
using kalo_test::Packet;
using kalo_test::packet;

constexpr int s_groups = 50;
constexpr int s_contactsPerGroup = 100;
constexpr int s_peers = 50;  // the signed-in contacts that talk
constexpr int s_presencePerSecond = 200;
constexpr int s_messagesPerSecond = 100;
constexpr std::size_t s_chunk = 10000;  // inside the most one packet may carry

std::string contact(int n) { return "contact" + std::to_string(n); }

std::string field(std::uint32_t key, std::string const& value) { return std::to_string(key) + "\xC0\x80" + value + "\xC0\x80"; }

// A payload sent as the server sends a long one: chunks of status 9, the last with the status.
std::string chunked(std::uint16_t service, std::int32_t status, std::string const& payload, std::uint32_t session)
{
    std::string out;
    for (std::size_t at = 0; at < payload.size(); at += s_chunk) {
        bool const last = at + s_chunk >= payload.size();
        Packet p = packet(service, last ? status : 9);
        p.session = session;
        out += encodeWith(p, payload.substr(at, s_chunk));
    }
    return out;
}

// Signs the one account in and answers with the whole list and every contact online.
class ListService : public kalo_test::PacketService {
public:
    Outgoings onPacket(int connection, Packet const& p) override
    {
        if (p.service == 87)
            return {{connection, packet(87, 1).field(1, "alice").field(94, "chal").field(13, "1")}};
        if (p.service == 84)
            loginAnswered = connection;
        return {};
    }
    Outgoings onClosed(int) override { return {}; }
    int loginAnswered = -1;

    static std::string buddyList(std::uint32_t session)
    {
        std::string list = field(302, "318");
        for (int g = 0; g < s_groups; ++g) {
            list += field(300, "318") + field(65, "Group " + std::to_string(g)) + field(302, "319");
            for (int c = 0; c < s_contactsPerGroup; ++c)
                list += field(300, "319") + field(7, contact(g * s_contactsPerGroup + c)) + field(241, "0") + field(223, "0") +
                        field(301, "319");
            list += field(303, "319") + field(301, "318");
        }
        return chunked(241, 0, list + field(303, "318") + field(302, "320") + field(303, "320"), session);
    }
    static std::string everyoneOnline(std::uint32_t session)
    {
        std::string presence = field(0, "alice") + field(302, "319");
        for (int n = 0; n < s_groups * s_contactsPerGroup; ++n)
            presence += field(300, "319") + field(7, contact(n)) + field(10, "0") + field(13, "1") + field(241, "0") +
                        field(301, "319");
        return chunked(240, 0, presence + field(303, "319"), session);
    }
};

// Counts what the contacts said, by sender and number, and their presence changes.
class Listener : public KALOMessagingObserver, public KALOPresenceObserver {
public:
    soak::Tally messages;
    long statusChanges = 0;
    std::size_t initialOnline = 0;

    void onReceiveInstantMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from,
                                 NyxSharedPtr<KALOInstantMessage> m) override
    {
        messages.receive(kalo_test::nameOf(from), std::stol(UTF8Text(m->messageText())));
    }
    void onUserChangeStatus(NyxSharedPtr<KALOUserInfo>) override { ++statusChanges; }
    void onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) override { initialOnline += users.size(); }

    void onReceiveSystemMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOInstantMessage>, int) override {}
    void onReceiveSavedIM(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOInstantMessage>, int) override {}
    void onTypingNotification(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, int) override {}
    void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo>) override {}
    void onSendIMError(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>) override {}
    void onUserLoggedOff(NyxSharedPtr<KALOUserInfo>) override {}
    void onAvatarChanged(NyxSharedPtr<KALOUserInfo>) override {}
    void onAvatarPrefs(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, KALODisplayImageType) override {}
    void onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const&) override {}
    void onUserStatusRefresh(std::vector<NyxSharedPtr<KALOUserInfo>> const&) override {}
    void onUpdateCapability(NyxSharedPtr<KALOUserInfo>) override {}
};

class KALOLoadSoak : public soak::SoakTest {
protected:
    void SetUp() override
    {
        SoakTest::SetUp();
        server.setService(service);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        SoakTest::TearDown();
    }

    // One client's life on the service: sign-in with the whole list, the traffic of the given
    // seconds, logoff; the figures are checked and printed when `measured` is set.
    void session(int seconds, bool measured)
    {
        int const connection = connections++;
        service->loginAnswered = -1;
        long const rssStart = soak::residentKiB();
        long rssMinute = 0;
        long descriptorsMinute = 0;
        std::size_t objectsMinute = 0;
        kalo_test::KaloTestClient client("alice", server.port());
        NyxSharedPtr<Listener> listener(new Listener);
        client.messaging->addObserver(NyxWeakPtr<KALOMessagingObserver>(listener.get()));
        client.presence->addObserver(NyxWeakPtr<KALOPresenceObserver>(listener.get()));
        client.recorder->keepMessages = false;
        client.signIn();
        ASSERT_TRUE(runUntil([&] { return service->loginAnswered == connection; }));
        std::uint32_t const session = kalo_test::KaloLoopbackServer::sessionOf(connection);
        server.sendBytes(connection, ListService::buddyList(session) + ListService::everyoneOnline(session));
        ASSERT_TRUE(runUntil([&] { return client.signedIn() && listener->initialOnline > 0; }));
        EXPECT_EQ(listener->initialOnline, std::size_t(s_groups * s_contactsPerGroup));
        auto const list = std::find_if(client.recorder->events.begin(), client.recorder->events.end(),
                                       [](std::string const& event) { return event.rfind("buddies ", 0) == 0; });
        ASSERT_NE(list, client.recorder->events.end());
        EXPECT_EQ(std::count(list->begin(), list->end(), ','), s_groups * (s_contactsPerGroup - 1)) << "the whole list";

        std::vector<long> next(s_peers, 0);
        long presenceSent = 0;
        for (int second = 0; second < seconds; ++second) {
            server.sendBytes(connection, traffic(second, next, session));
            presenceSent += s_presencePerSecond;
            listener->messages.sent += s_messagesPerSecond;
            ASSERT_TRUE(net_test::pumpUntil([&] {
                return listener->statusChanges == presenceSent && listener->messages.delivered() == listener->messages.sent;
            })) << "second " << second;
            clock.advance(1s);
            client.recorder->events.clear();
            if (second == std::min(59, seconds - 1)) {
                rssMinute = soak::residentKiB();
                descriptorsMinute = soak::openDescriptors();
                objectsMinute = NyxLeakCheck::liveObjects();
            }
        }
        settle();
        long const rssEnd = soak::residentKiB();
        long const descriptorsEnd = soak::openDescriptors();
        std::size_t const objectsEnd = NyxLeakCheck::liveObjects();
        client.service->logoff(0);
        ASSERT_TRUE(runUntil([&] { return client.recorder->has("logoff"); }, 6s));
        if (!measured)
            return;
        soak::Figures report("load, " + std::to_string(seconds) + " s of clock time");
        listener->messages.report(report)
            .add("presence changes sent", presenceSent)
            .add("presence changes seen", listener->statusChanges)
            .add("live objects after a minute", static_cast<long>(objectsMinute))
            .add("live objects at the end", static_cast<long>(objectsEnd))
            .add("RSS at start", std::to_string(rssStart) + " KiB")
            .add("RSS after a minute", std::to_string(rssMinute) + " KiB")
            .add("RSS at the end", std::to_string(rssEnd) + " KiB")
            .add("descriptors after a minute", descriptorsMinute)
            .add("descriptors at the end", descriptorsEnd);
        EXPECT_TRUE(listener->messages.exact());
        EXPECT_EQ(listener->statusChanges, presenceSent);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in its quarantine, so the resident size says nothing there.
        EXPECT_TRUE(soak::within(rssEnd, rssMinute, 0.05)) << "resident size grew from " << rssMinute << " to " << rssEnd << " KiB";
#endif
        EXPECT_TRUE(soak::within(descriptorsEnd, descriptorsMinute, 0.05))
            << "open descriptors grew from " << descriptorsMinute << " to " << descriptorsEnd;
        EXPECT_LE(objectsEnd, objectsMinute + 64) << "live objects grew";
    }

    // One second of traffic: 200 presence changes and 100 messages, numbered per contact.
    static std::string traffic(int second, std::vector<long>& next, std::uint32_t session)
    {
        std::string bytes;
        for (int i = 0; i < s_presencePerSecond; ++i) {
            Packet p = packet(198, 1).field(7, contact(i % s_peers)).field(10, std::to_string((second + i) % 3))
                           .field(13, "1").field(241, "0");
            p.session = session;
            bytes += encode(p);
        }
        for (int i = 0; i < s_messagesPerSecond; ++i) {
            int const peer = (second * s_messagesPerSecond + i) % s_peers;
            Packet p = packet(6, 1).field(4, contact(peer)).field(5, "alice").field(241, "0")
                           .field(14, std::to_string(next[static_cast<std::size_t>(peer)]++));
            p.session = session;
            bytes += encode(p);
        }
        return bytes;
    }

    std::shared_ptr<ListService> service = std::make_shared<ListService>();
    kalo_test::KaloLoopbackServer server;
    int connections = 0;
};

TEST_F(KALOLoadSoak, AnHourOfPresenceAndMessagesFromFiftyContactsReachesTheObserverOnceInOrder)
{
    // A first life makes what lives as long as the process (loggers, names, tables).
    session(1, false);
    settle();
    std::size_t const objectsBefore = NyxLeakCheck::liveObjects();
    session(3600 / soak::s_scaleDown, true);
    settle();
    std::size_t const objectsAfter = NyxLeakCheck::liveObjects();
    soak::Figures("load, shutdown")
        .add("live objects before", static_cast<long>(objectsBefore))
        .add("live objects after", static_cast<long>(objectsAfter));
    EXPECT_LE(objectsAfter, objectsBefore) << "objects left over after the client went";
}

}  // namespace
