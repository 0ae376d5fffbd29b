// Two signed-in clients offering each other files through the loopback service: through the relay
// server when there is no peer link, and directly from one client's embedded file server when
// there is one, falling back to the relay when the direct transfer is cut. Files are checked by
// SHA-256; what a failed or cancelled transfer leaves is checked on disk.
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/FileTransfer/KALOPartFileRemover.h"
#include "kalo/tests/FileTransferTestSupport.h"
#include "kalo/tests/LocalServiceProbe.h"
#include "kalo/tests/RelayTestSupport.h"
#include "nyx/Network/NyxNetUtil.h"
#include "testing/Slowdown.h"
#include "testing/kalo/FileRelayServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <fstream>
#include <thread>

namespace {

using file_relay_test::RelayServer;
using file_relay_test::sha256Of;
using file_relay_test::writeLarge;
using file_transfer_test::FTObserver;
using kalo_test::KaloFileRelay;
using kalo_test::KaloTestClient;
using Outgoings = kalo_test::PacketService::Outgoings;
using kalo_test::Packet;
using kalo_test::PacketService;
using net_test::pumpUntil;
using namespace std::chrono_literals;

std::string contentOf(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One side: a test client with the file-transfer module registered and a download folder.
struct Side {
    KaloTestClient* client = nullptr;
    NyxSharedPtr<KALOFileTransferModule> ft{new KALOFileTransferModule};
    NyxSharedPtr<FTObserver> log{new FTObserver};
    std::string folder;
    std::string name() const { return kalo_test::nameOf(client->identity); }
};

// A TCP relay in front of a file server that resets both connections once it has passed the given
// number of response bytes: a serving connection cut midway. Taking the whole answer, it reads the
// server's response to its end first (passing on no more than that number), so that the server has
// sent every byte before the receiver's connection is cut.
class CuttingProxy {
public:
    CuttingProxy(int targetPort, long long cutAfter, bool takeWholeAnswer)
        : m_target(targetPort), m_cutAfter(cutAfter), m_takeWholeAnswer(takeWholeAnswer)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~CuttingProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port = 0;
    std::atomic<bool> cut{false};

private:
    static void reset(int fd)
    {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    }
    void run()
    {
        int const in = ::accept(m_listener, nullptr, nullptr);
        if (in < 0)
            return;
        int const out = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_target));
        if (::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            reset(in);
            ::close(out);
            return;
        }
        long long passed = 0;
        char buffer[1 << 16];
        pollfd fds[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
        while ((passed < m_cutAfter || m_takeWholeAnswer) && ::poll(fds, 2, 10000) > 0) {
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t const n = ::read(in, buffer, sizeof buffer);
                if (n <= 0 || ::write(out, buffer, static_cast<std::size_t>(n)) != n)
                    break;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t const n = ::read(out, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                ssize_t const passing = std::min<long long>(n, m_cutAfter - passed);
                if (passing > 0 && ::write(in, buffer, static_cast<std::size_t>(passing)) != passing)
                    break;
                passed += passing;
            }
        }
        cut = true;
        reset(in);
        reset(out);
    }

    int m_target;
    long long m_cutAfter;
    bool m_takeWholeAnswer;
    int m_listener = -1;
    std::thread m_thread;
};

// The field's value set in the packet, replacing the first of that key or appended.
void setField(Packet& packet, std::uint32_t key, std::string const& value)
{
    for (auto& [k, v] : packet.fields)
        if (k == key) {
            v = value;
            return;
        }
    packet.fields.emplace_back(key, value);
}

// The service between the clients, with the download URL of direct offers (221, type 1) turned
// to a proxy of the test's own while one is set, and the receivers' answers (222) rewritten.
class RedirectingService : public PacketService {
public:
    explicit RedirectingService(std::shared_ptr<PacketService> inner) : m_inner(std::move(inner)) {}
    std::function<std::string(std::string const&)> redirect;  // set before the offer goes
    std::function<void(Packet&)> answer;

    Outgoings onPacket(int connection, Packet const& p) override
    {
        Outgoings out = m_inner->onPacket(connection, p);
        for (auto& [to, packet] : out) {
            if (packet.service == SVC_FXFER_SEND && packet.value(KALO_FLD_TRANSFER_TYPE) == "1" && redirect)
                for (auto& [key, value] : packet.fields)
                    if (key == KALO_FLD_TRANSFER_TAG)
                        value = redirect(value);
            if (packet.service == SVC_FXFER_RECEIVE && packet.value(KALO_FLD_TRANSFER_TYPE) && answer)
                answer(packet);
        }
        return out;
    }
    Outgoings onClosed(int connection) override { return m_inner->onClosed(connection); }

private:
    std::shared_ptr<PacketService> m_inner;
};

class KALOFileTransferTwoClientsTest : public relay_test::RelayTest {
protected:
    void SetUp() override
    {
        if (!RelayServer::shared().skipReason.empty())
            GTEST_SKIP() << RelayServer::shared().skipReason;
        RelayTest::SetUp();
        server.setService(redirecting);
        RelayServer::shared().relay.download = KaloFileRelay::Download::Serve;
    }
    void TearDown() override
    {
        for (Side* side : {&alice, &bob, &carol})
            side->ft.reset();
        RelayServer::shared().relay.download = KaloFileRelay::Download::Serve;
        RelayTest::TearDown();
    }
    void join(Side& side, char const* name, bool peerLinks = false)
    {
        side.client = &client(name);
        side.client->configuration->setFileSharingPorts({0});
        side.client->configuration->setFileSharingRelayServer(NyxString::make(RelayServer::shared().host().c_str()));
        side.ft->addObserver(NyxWeakPtr<KALOFileTransferObserver>(side.log.get()));
        side.client->service->registerModule(side.ft);
        if (peerLinks)
            side.client->enablePeerLinks();
        side.folder = dir.file(std::string(name) + "-in");
        std::filesystem::create_directories(side.folder);
        side.client->signIn();
        ASSERT_TRUE(pumpUntil([&] { return side.client->signedIn(); })) << name;
    }
    void joinBoth(bool peerLinks = false)
    {
        if (peerLinks) {
            relay->addBuddy("alice", "Friends", "bob");
            relay->addBuddy("bob", "Friends", "alice");
        }
        join(alice, "alice", peerLinks);
        join(bob, "bob", peerLinks);
    }
    std::string write(std::string const& name, std::string const& content)
    {
        std::string const path = dir.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // from offers the files to to; the session id once to has been told.
    std::string offer(Side& from, Side& to, std::vector<std::string> const& paths)
    {
        std::vector<NyxSharedPtr<NyxString>> texts;
        for (std::string const& path : paths)
            texts.push_back(NyxString::make(path.c_str()));
        std::size_t const before = to.log->events.size();
        NyxSharedPtr<NyxString> id =
            from.ft->sendFileTransferInvitation(from.client->identity, to.client->identity, texts, nullptr);
        EXPECT_TRUE(id);
        EXPECT_TRUE(pumpUntil([&] { return to.log->events.size() > before; })) << "the invitation arrived";
        return utf8(id);
    }
    void accept(Side& side, std::string const& id, KALOFileTransferModule::NameMap const& names = {})
    {
        side.ft->sendFileTransferInvitationReply(NyxString::make(id.c_str()), FTSession_Accepted,
                                                 NyxString::make(side.folder.c_str()), names, nullptr);
    }
    bool waitFor(Side& side, std::string const& line, std::chrono::seconds bound = 30s)
    {
        if (pumpUntil([&] { return side.log->has(line); }, bound))
            return true;
        for (std::string const& seen : side.log->events)
            ADD_FAILURE() << side.name() << " saw: " << seen;
        return false;
    }
    // Both sides saw the file complete.
    bool completed(std::string const& id, std::chrono::seconds bound = 30s)
    {
        return waitFor(alice, "progress " + id + " 5", bound) && waitFor(bob, "progress " + id + " 5", bound);
    }
    // The packets of the service and status that the side sent to the service.
    std::vector<Packet> sent(Side& side, std::uint16_t service, std::int32_t status)
    {
        std::vector<Packet> out;
        for (Packet const& p : server.received(relay->connectionOf(side.name())))
            if (p.service == service && p.status == status)
                out.push_back(p);
        return out;
    }
    // What the side's folder holds once the part files given to the remover are gone.
    std::vector<std::string> folderContents(Side& side)
    {
        KALOPartFileRemover::finish();
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(side.folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string stateOf(Side& side, std::string const& id)
    {
        std::string const info = utf8(side.ft->ftInfo());
        std::size_t const at = info.find("ID: " + id + "\n");
        if (at == std::string::npos)
            return "none";
        std::size_t const state = info.find("State: ", at) + 7;
        return info.substr(state, info.find('\n', state) - state);
    }

    std::shared_ptr<RedirectingService> redirecting = std::make_shared<RedirectingService>(relay);
    peer_test::TempDir dir;
    Side alice, bob, carol;
};

TEST_F(KALOFileTransferTwoClientsTest, ALargeFileCrossesTheRelayWhole)
{
    joinBoth();
    std::string const path = dir.file("big.bin");
    writeLarge(path, 300LL << 20);
    std::string const id = offer(alice, bob, {path});
    EXPECT_TRUE(bob.log->has("invitation " + id + " from alice@0 to bob@0: big.bin=" + std::to_string(300 << 20)));
    accept(bob, id);
    ASSERT_TRUE(waitFor(alice, "state " + id + " bob@0 1"));
    ASSERT_TRUE(completed(id, 120s));
    EXPECT_EQ(sha256Of(bob.folder + "/big.bin"), sha256Of(path));
    EXPECT_EQ(folderContents(bob), std::vector<std::string>{"big.bin"}) << "no temporary file is left";
    // Each request names its own account as the sender.
    std::vector<std::string> const heads = RelayServer::shared().relay.heads();
    auto const named = [&](char const* start, char const* names) {
        return std::any_of(heads.begin(), heads.end(), [&](std::string const& head) {
            return head.rfind(start, 0) == 0 && head.find(names) != std::string::npos;
        });
    };
    EXPECT_TRUE(named("POST /relay?token=", "&sender=alice&recver=bob"));
    EXPECT_TRUE(named("GET /?token=", "&sender=bob&recver=alice"));
    EXPECT_TRUE(sent(alice, SVC_FXFER_SEND, -1).empty());
    EXPECT_TRUE(sent(bob, SVC_FXFER_RECEIVE, -1).empty());
}

// The receiver sends its one-file-done notice while more than one file is left, so after the
// first and second of three, also when one is saved under another name.
TEST_F(KALOFileTransferTwoClientsTest, ThreeFilesOneRenamedEndWithTwoNotices)
{
    joinBoth();
    std::vector<std::string> const paths = {write("a.txt", "first"), write("b.txt", "second"), write("c.txt", "third")};
    std::string const id = offer(alice, bob, paths);
    accept(bob, id, {{NyxString::make("b.txt"), NyxString::make("renamed.txt")}});
    ASSERT_TRUE(pumpUntil([&] { return bob.log->count("progress " + id + " 5") == 3; }, 30s));
    // Each finished file left both sessions, the renamed one too.
    for (Side* side : {&alice, &bob})
        ASSERT_TRUE(pumpUntil([&] { return utf8(side->ft->ftInfo()).find("Name: ") == std::string::npos; })) << side->name();
    EXPECT_EQ(folderContents(bob), (std::vector<std::string>{"a.txt", "c.txt", "renamed.txt"}));
    std::ifstream renamed(bob.folder + "/renamed.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(renamed), {}), "second");
    EXPECT_EQ(sent(bob, SVC_FXFER_RECEIVE, 0).size() - 3, 2u) << "three answers and two notices";
    EXPECT_TRUE(sent(alice, SVC_FXFER_SEND, -1).empty()) << "the sender did not fail a session that succeeded";
    EXPECT_EQ(stateOf(alice, id), "Accepted");
    EXPECT_EQ(stateOf(bob, id), "Accepted");
}

TEST_F(KALOFileTransferTwoClientsTest, DeclinesAndWithdrawalsReachTheOtherSide)
{
    joinBoth();
    std::string const declined = offer(alice, bob, {write("a.txt", "x")});
    bob.ft->sendFileTransferInvitationReply(NyxString::make(declined.c_str()), FTSession_Declined, nullptr, nullptr);
    EXPECT_TRUE(waitFor(alice, "state " + declined + " bob@0 2"));
    std::string const withdrawn = offer(alice, bob, {write("b.txt", "y")});
    alice.ft->sendFileTransferInvitationReply(NyxString::make(withdrawn.c_str()), FTSession_Cancelled, nullptr, nullptr);
    EXPECT_TRUE(waitFor(bob, "state " + withdrawn + " alice@0 3"));
    EXPECT_EQ(stateOf(bob, withdrawn), "Cancelled");
    accept(bob, withdrawn);
    EXPECT_TRUE(folderContents(bob).empty());
}

TEST_F(KALOFileTransferTwoClientsTest, EitherSideCancelsARelayTransferAndNothingIsLeft)
{
    joinBoth();
    for (Side* canceller : {&alice, &bob}) {
        Side& other = canceller == &alice ? bob : alice;
        RelayServer::shared().relay.download = KaloFileRelay::Download::Silence;
        std::ofstream(bob.folder + "/kept.txt") << "a file that was there";
        std::string const id = offer(alice, bob, {write("a.txt", std::string(100000, 'a'))});
        accept(bob, id);
        ASSERT_TRUE(waitFor(bob, "receive " + id + " " + bob.folder + "/a.txt 100000"));
        ASSERT_TRUE(waitFor(alice, "send " + id + " " + dir.file("a.txt")));
        canceller->ft->sendFileTransferCancel(NyxString::make(id.c_str()));
        EXPECT_EQ(stateOf(*canceller, id), "Cancelled");
        EXPECT_TRUE(pumpUntil([&] { return stateOf(other, id) == "Cancelled"; })) << canceller->name() << " cancelled";
        // The receiver's download was still waiting; the upload may have gone whole before.
        if (canceller == &alice) {
            EXPECT_TRUE(bob.log->has("progress " + id + " 3"));
        }
        EXPECT_EQ(folderContents(bob), std::vector<std::string>{"kept.txt"})
            << canceller->name() << " cancelled: only the partial file goes";
    }
}

TEST_F(KALOFileTransferTwoClientsTest, ACancelForgedByAThirdClientChangesNothing)
{
    joinBoth();
    join(carol, "carol");
    std::string const path = dir.file("big.bin");
    writeLarge(path, 32LL << 20);
    std::string const id = offer(alice, bob, {path});
    accept(bob, id);
    for (char const* to : {"alice", "bob"}) {
        for (std::uint16_t service : {SVC_FXFER_SEND, SVC_FXFER_RECEIVE}) {
            NyxSharedPtr<KALOMessage> forged(new KALOMessage);
            forged->header.service = service;
            forged->header.status = -1;
            forged->appendField(KALO_FLD_CURRENT_ID, str("carol"));
            forged->appendField(KALO_FLD_TARGET_USER, str(to));
            forged->appendField(KALO_FLD_FT_SESSION_ID, str(id));
            forged->appendField(KALO_FLD_ERROR_CODE, str("-1"));
            carol.client->service->sendMessage(forged);
        }
    }
    ASSERT_TRUE(completed(id, 60s));
    EXPECT_EQ(sha256Of(bob.folder + "/big.bin"), sha256Of(path));
    EXPECT_FALSE(alice.log->has("progress " + id + " 3"));
    EXPECT_FALSE(bob.log->has("progress " + id + " 3"));
}

TEST_F(KALOFileTransferTwoClientsTest, ASessionOutlivesGoingOfflineAndOnline)
{
    joinBoth();
    std::string const id = offer(alice, bob, {write("a.txt", "kept")});
    bob.client->service->logoff(0);
    ASSERT_TRUE(pumpUntil([&] { return bob.client->recorder->has("logoff"); }));
    bob.client->recorder->events.clear();
    bob.client->signIn();
    ASSERT_TRUE(pumpUntil([&] { return bob.client->signedIn(); }));
    accept(bob, id);
    ASSERT_TRUE(completed(id));
    std::ifstream in(bob.folder + "/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// A received file never replaces one in the download folder: its name is made free when the offer
// is accepted (the application is told that name), and a file that took the name meanwhile stays
// too. A name that would hide the file is declined.
TEST_F(KALOFileTransferTwoClientsTest, AReceivedFileTakesTheNextFreeNameAndReplacesNothing)
{
    joinBoth();
    dir.write("elsewhere.txt", "not to be written");
    struct Row {
        char const* what;
        std::vector<std::string> standing;  // in the folder before the offer
        bool link;                          // the first of them is a link elsewhere
        bool meanwhile;                     // "notes.txt" comes once the offer is accepted
        std::string savedAs;
    } const rows[] = {
        {"a file of that name", {"notes.txt"}, false, false, "notes (1).txt"},
        {"it and its first variant", {"notes.txt", "notes (1).txt"}, false, false, "notes (2).txt"},
        {"a link of that name", {"notes.txt"}, true, false, "notes (1).txt"},
        {"one that comes during the transfer", {}, false, true, "notes (1).txt"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(bob.folder);
        std::filesystem::create_directories(bob.folder);
        for (std::string const& name : row.standing) {
            if (row.link && name == row.standing.front())
                std::filesystem::create_symlink(dir.file("elsewhere.txt"), bob.folder + "/" + name);
            else
                std::ofstream(bob.folder + "/" + name) << "standing " + name;
        }
        std::string const id = offer(alice, bob, {write("notes.txt", "the new notes")});
        accept(bob, id);
        if (row.meanwhile)
            std::ofstream(bob.folder + "/notes.txt") << "standing notes.txt";
        ASSERT_TRUE(completed(id));
        EXPECT_EQ(contentOf(bob.folder + "/" + row.savedAs), "the new notes");
        if (!row.meanwhile) {
            EXPECT_TRUE(bob.log->has("receive " + id + " " + bob.folder + "/" + row.savedAs + " 13"));
        }
        for (std::string const& name : row.meanwhile ? std::vector<std::string>{"notes.txt"} : row.standing)
            EXPECT_EQ(contentOf(bob.folder + "/" + name), row.link ? "not to be written" : "standing " + name) << name;
        EXPECT_EQ(std::filesystem::is_symlink(bob.folder + "/notes.txt"), row.link);
    }
    std::filesystem::remove_all(bob.folder);
    std::filesystem::create_directories(bob.folder);
    std::vector<NyxSharedPtr<NyxString>> const hidden{NyxString::make(write(".profile", "x").c_str())};
    NyxSharedPtr<NyxString> const id = alice.ft->sendFileTransferInvitation(alice.client->identity, bob.client->identity, hidden, nullptr);
    ASSERT_TRUE(id);
    EXPECT_TRUE(waitFor(alice, "state " + utf8(id) + " bob@0 2")) << "declined";
    EXPECT_TRUE(folderContents(bob).empty());
}

// ---- with a peer link ----

class KALOFileTransferLinkedTest : public KALOFileTransferTwoClientsTest {
protected:
    void SetUp() override
    {
        KALOFileTransferTwoClientsTest::SetUp();
        if (IsSkipped())
            return;
        NyxError error;
        NyxSharedPtr<NyxString> const address = NyxNetUtil::getLocalIP4Addresses(0, error);
        if (error != NyxError() || !address)
            GTEST_SKIP() << "file servers offer the first IPv4 address other than loopback, and this host has none";
        localAddress = utf8(address);
        joinBoth(true);
        ASSERT_TRUE(pumpUntil([&] { return alice.client->recorder->has("signed in [bob online 0]"); }));
        alice.client->configuration->setP2PConnectionPort(static_cast<short>(bob.client->p2p->listeningPort()));
        bob.client->configuration->setP2PConnectionPort(static_cast<short>(alice.client->p2p->listeningPort()));
        alice.client->sendIM("bob", "hello");
        ASSERT_TRUE(pumpUntil([&] {
            return alice.client->p2p->getConnectionType(bob.client->identity) != 0 &&
                   bob.client->p2p->getConnectionType(alice.client->identity) != 0;
        })) << "the link came up";
    }
    // The download URL with its host and port replaced: "http://<localAddress>:<port>/<shortcut>".
    std::string onPort(std::string const& url, int port) const
    {
        return "http://" + localAddress + ":" + std::to_string(port) + url.substr(url.find('/', 7));
    }
    static int portOf(std::string const& url)
    {
        std::size_t const portAt = url.find(':', 7) + 1;
        return std::stoi(url.substr(portAt, url.find('/', portAt) - portAt));
    }
    // The type of the offer the side sent last.
    std::string lastOfferType(Side& side)
    {
        std::vector<Packet> const offers = sent(side, SVC_FXFER_SEND, 0);
        return offers.empty() ? "none" : offers.back().value(KALO_FLD_TRANSFER_TYPE).value_or("none");
    }

    std::string localAddress;
};

TEST_F(KALOFileTransferLinkedTest, FilesGoDirectlyBothWays)
{
    std::set<std::string> types;
    for (auto [from, to] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
        std::string const path = dir.file(from->name() + ".bin");
        // 4 MiB, cut after 1 MiB, under a sanitizer: the same path in the sanitizer stage's time.
    writeLarge(path, parlane_test::plain_or_sanitized(64LL << 20, 4LL << 20));
        std::string const id = offer(*from, *to, {path});
        accept(*to, id);
        ASSERT_TRUE(completed(id, 60s)) << from->name();
        EXPECT_EQ(sha256Of(to->folder + "/" + from->name() + ".bin"), sha256Of(path)) << from->name();
        types.insert(lastOfferType(*from));
        EXPECT_EQ(sent(*from, SVC_FXFER_SEND, 0).size(), 1u) << "one offer, not retried through the relay";
    }
    EXPECT_EQ(types, (std::set<std::string>{"1", "2"})) << "the side that opened the link serves";
}

TEST_F(KALOFileTransferLinkedTest, EitherSideCancelsADirectTransfer)
{
    // The download goes to a port that takes the connection and never answers.
    int const silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(silent, 4);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    redirecting->redirect = [&](std::string const& url) { return onPort(url, ntohs(address.sin_port)); };
    bool const aliceServes = alice.client->p2p->getConnectionType(bob.client->identity) == 2;
    Side& from = aliceServes ? alice : bob;
    Side& to = aliceServes ? bob : alice;
    for (Side* canceller : {&from, &to}) {
        Side& other = canceller == &from ? to : from;
        std::string const id = offer(from, to, {write("a.txt", std::string(100000, 'a'))});
        accept(to, id);
        ASSERT_TRUE(waitFor(to, "receive " + id + " " + to.folder + "/a.txt 100000"));
        canceller->ft->sendFileTransferCancel(NyxString::make(id.c_str()));
        EXPECT_TRUE(pumpUntil([&] { return stateOf(other, id) == "Cancelled"; })) << canceller->name() << " cancelled";
        EXPECT_EQ(stateOf(*canceller, id), "Cancelled");
        EXPECT_TRUE(folderContents(to).empty()) << canceller->name() << " cancelled";
    }
    ::close(silent);
}

// The file server may have sent every byte of a file before the receiver's connection is cut: the
// sender cannot tell, and offers the file again through the relay when the receiver asks for it.
TEST_F(KALOFileTransferLinkedTest, ADirectTransferCutMidwayCompletesThroughTheRelay)
{
    // The sender that serves (type 1) is the one whose peer opened the link.
    bool const aliceServes = alice.client->p2p->getConnectionType(bob.client->identity) == 2;
    Side& from = aliceServes ? alice : bob;
    Side& to = aliceServes ? bob : alice;
    std::string const path = dir.file("big.bin");
    // 4 MiB, cut after 1 MiB, under a sanitizer: the same path in the sanitizer stage's time.
    writeLarge(path, parlane_test::plain_or_sanitized(64LL << 20, 4LL << 20));
    std::string const existing = to.folder + "/big.bin";
    struct Row {
        char const* what;
        bool wholeAnswerSent;
    } const rows[] = {{"both connections cut midway", false}, {"the receiver cut after the whole answer was sent", true}};
    std::unique_ptr<CuttingProxy> proxy;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(to.folder);
        std::filesystem::create_directories(to.folder);
        std::ofstream(existing) << "the file that stood there";
        redirecting->redirect = [&, whole = row.wholeAnswerSent](std::string const& url) {
            proxy = std::make_unique<CuttingProxy>(portOf(url), parlane_test::plain_or_sanitized(8LL << 20, 1LL << 20), whole);
            return onPort(url, proxy->port);
        };
        std::size_t const relayRequests = sent(to, SVC_FXFER_RECEIVE, -1).size();
        std::string const id = offer(from, to, {path});
        accept(to, id);
        ASSERT_TRUE(pumpUntil([&] { return sent(to, SVC_FXFER_RECEIVE, -1).size() > relayRequests; },
                              parlane_test::scaled(60s)))
            << "the receiver asks for the relay";
        EXPECT_TRUE(proxy && proxy->cut);
        ASSERT_TRUE(completed(id, parlane_test::scaled(60s)));
        std::ifstream before(existing);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "the file that stood there")
            << "the file of that name stays; the new one takes the next free name";
        EXPECT_EQ(sha256Of(to.folder + "/big (1).bin"), sha256Of(path));
        EXPECT_EQ(lastOfferType(from), "3");
        EXPECT_EQ(folderContents(to), (std::vector<std::string>{"big (1).bin", "big.bin"})) << "the partial file is gone";
        EXPECT_FALSE(from.log->has("progress " + id + " 4"));
        EXPECT_FALSE(to.log->has("progress " + id + " 4"));
    }
}

// A direct offer's download address is asked only when it is http to the offering peer's address
// with a file server's shortcut as its path: no other address sees a request, and the receiver
// asks for the relay no sooner than the fixed delay after the offer, whatever failed; the file
// then comes through the relay.
TEST_F(KALOFileTransferLinkedTest, ADownloadAddressElsewhereThanThePeersFileServerIsNeverAsked)
{
    bool const aliceServes = alice.client->p2p->getConnectionType(bob.client->identity) == 2;
    Side& from = aliceServes ? alice : bob;
    Side& to = aliceServes ? bob : alice;
    probe_test::LocalServiceProbe loopback;
    probe_test::LocalServiceProbe everywhere(true);
    peer_test::RefusingPort closed;
    ASSERT_TRUE(loopback.port() && everywhere.port() && closed.port());
    auto const pathOf = [](std::string const& url) { return url.substr(url.find('/', 7)); };
    auto const on = [&](std::string const& host, int port) {
        return [&, host, port](std::string const& url) { return "http://" + host + ":" + std::to_string(port) + pathOf(url); };
    };
    struct Row {
        char const* what;
        std::function<std::string(std::string const&)> url;
        bool peersOnThisHost;  // whether the receiver takes this host's own address for a peer's
    } const rows[] = {
        {"loopback", on("127.0.0.1", loopback.port()), true},
        {"this host's own address", on(localAddress, everywhere.port()), false},
        {"the LAN", on("10.1.2.3", everywhere.port()), true},
        {"link-local", on("169.254.1.2", everywhere.port()), true},
        {"another path", [&](std::string const&) { return onPort("http://x:1/etc/passwd", everywhere.port()); }, true},
        {"https", [&](std::string const& url) { return "https" + onPort(url, everywhere.port()).substr(4); }, true},
        {"a query", [&](std::string const& url) { return onPort(url, everywhere.port()) + "?x=1"; }, true},
        {"a closed port of the peer", [&](std::string const& url) { return onPort(url, closed.port()); }, true},
    };
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        to.client->p2p->setPeersOnThisHost(row.peersOnThisHost);
        redirecting->redirect = row.url;
        std::string const content = "file " + std::to_string(++n);
        std::string const name = "f" + std::to_string(n) + ".txt";
        std::size_t const relayRequests = sent(to, SVC_FXFER_RECEIVE, -1).size();
        auto const offered = std::chrono::steady_clock::now();
        std::string const id = offer(from, to, {write(name, content)});
        accept(to, id);
        ASSERT_TRUE(pumpUntil([&] { return sent(to, SVC_FXFER_RECEIVE, -1).size() > relayRequests; }));
        EXPECT_GE(std::chrono::steady_clock::now() - offered, std::chrono::seconds(KALOFileTransferModule::s_tryRelayDelaySeconds));
        ASSERT_TRUE(completed(id));
        EXPECT_EQ(contentOf(to.folder + "/" + name), content);
        EXPECT_EQ(lastOfferType(from), "3");
    }
    EXPECT_EQ(loopback.connections() + everywhere.connections(), 0);
}

// The answer to a direct offer keeps the offered type, and an upload goes only to the peer's own
// file server: any other answer fails the file at the sender, and the address named sees nothing.
TEST_F(KALOFileTransferLinkedTest, AnAnswerThatChangesTheTypeOrNamesAnotherUploadAddressFailsTheFile)
{
    bool const aliceServes = alice.client->p2p->getConnectionType(bob.client->identity) == 2;
    Side& server = aliceServes ? alice : bob;    // offers type 1: its file server serves
    Side& uploader = aliceServes ? bob : alice;  // offers type 2: it posts to the receiver's
    probe_test::LocalServiceProbe loopback;
    probe_test::LocalServiceProbe everywhere(true);
    ASSERT_TRUE(loopback.port() && everywhere.port());
    // Large enough that a download is still running when its answer reaches the sender.
    std::string const path = dir.file("big.bin");
    writeLarge(path, 32LL << 20);
    std::string const shortcut = "/Parlane.x.1700000000.abcdefghijklmnopqrstuv.big.bin";
    std::string const toLoopback = "http://127.0.0.1:" + std::to_string(loopback.port()) + shortcut;
    struct Row {
        char const* what;
        Side& from;
        char const* type;  // the answer's
        std::string tag;   // its upload address; empty to keep the one answered
    } const rows[] = {
        {"a download answered as an upload", server, "2", toLoopback},
        {"an upload to loopback", uploader, "2", toLoopback},
        {"an upload to another path of the peer", uploader, "2",
         "http://" + localAddress + ":" + std::to_string(everywhere.port()) + "/upload"},
        {"an upload answered as the relay", uploader, "3", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        Side& to = &row.from == &alice ? bob : alice;
        redirecting->answer = [&](Packet& p) {
            setField(p, KALO_FLD_TRANSFER_TYPE, row.type);
            if (!row.tag.empty())
                setField(p, KALO_FLD_TRANSFER_TAG, row.tag);
        };
        std::string const id = offer(row.from, to, {path});
        accept(to, id);
        EXPECT_TRUE(pumpUntil([&] { return stateOf(row.from, id) == "Failed"; }));
        // A download may have ended before its answer was refused; nothing was posted.
        if (&row.from == &uploader) {
            EXPECT_TRUE(pumpUntil([&] { return stateOf(to, id) == "Failed"; }));
            EXPECT_TRUE(folderContents(to).empty());
        }
    }
    EXPECT_EQ(loopback.connections() + everywhere.connections(), 0);
}

}  // namespace
