// The file-transfer module on a signed-in service whose client keeps what is sent: the messages
// field by field, the handlers' rules for received ones, the sessions' states and the names a
// peer may give its files.
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FileTransfer/KALOFileTransferModule.h"
#include "kalo/tests/FileTransferTestSupport.h"
#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace module_test;
using Events = std::vector<std::string>;

using file_transfer_test::FTObserver;

// The fixture sets this as the relay server, and the tests expect it back in field 250 of outgoing
// relay offers, so both sides of the comparison come from one constant.
std::string const s_relay = "127.0.0.1";
using NameMap = KALOFileTransferModule::NameMap;

// Fixture in which the local user is alice and the usual peer is bob. A test acts either through
// calls on the module or through receive(), then reads three things: the messages kept by the
// client, the events kept by the observer and the session table as text.
class KALOFileTransferModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first because the next lines already use the service. The
        // ports and the relay are configured before the module is registered, so it finds them in
        // place from the start. The module gets just a weak pointer to the observer; the fixture's
        // own member keeps it alive.
        ModuleTest::SetUp();
        service->configuration()->setFileSharingPorts({0});
        service->configuration()->setFileSharingRelayServer(NyxString::make(s_relay.c_str()));
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOFileTransferObserver>(observer.get()));
    }
    // Returns the events since the last call and empties the list, so a comparison covers one step
    // alone. A test that skips this after a set-up step finds the old events mixed into its next
    // check.
    Events take()
    {
        Events out = observer->events;
        observer->events.clear();
        return out;
    }
    std::vector<NyxSharedPtr<KALOMessage>> takeAll()
    {
        auto out = client->sent;
        client->sent.clear();
        return out;
    }
    std::string write(std::string const& name, std::string const& content = "data")
    {
        // The name may contain a folder, as in "one/a.txt", hence the parent directories. The
        // unnamed stream is destroyed at the end of its statement, which flushes and closes the
        // file before the path is handed out. Binary mode keeps the size on disk equal to the
        // length of the content, and tests compare that size.
        std::string const path = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    NyxSharedPtr<NyxString> invite(std::vector<std::string> const& paths, NyxSharedPtr<NyxString const> thumbnail = {})
    {
        std::vector<NyxSharedPtr<NyxString>> texts;
        for (std::string const& path : paths)
            texts.push_back(NyxString::make(path.c_str()));
        return module->sendFileTransferInvitation(KALOIdentity::make("alice"), KALOIdentity::make("bob"), texts, thumbnail);
    }
    // An invitation from the peer as the service delivers it.
    static Fields invitationFrom(std::string const& peer, std::string const& id, std::vector<Fields> const& files,
                                 std::string count = "")
    {
        // A received message names its sender in field 4 and alice in field 5, whereas the
        // module's own messages carry alice in field 1 and bob in field 5. The count in field 266
        // follows the number of records unless the caller gives another, which lets a test
        // announce 3 files and attach 4.
        return Fields{{4, peer}, {5, "alice"}, {241, "0"}, {265, id}, {222, "1"},
                      {266, count.empty() ? std::to_string(files.size()) : count}} +
               records("268", files);
    }
    void receiveInvitation(std::string const& id, std::vector<Fields> const& files, std::string const& peer = "bob")
    {
        // Status 1 marks a notice, and an invitation counts as one only with it; with status 0 the
        // same fields are ignored.
        receive(SVC_FXFER_INVITE, 1, invitationFrom(peer, id, files));
    }
    // A session that bob offered and alice accepted into the folder.
    void acceptedFromBob(std::string const& id, std::vector<std::string> const& names, NameMap const& saveAs = {})
    {
        std::vector<Fields> files;
        // The size has to be present and usable: an offer with a missing or zero size is declined
        // at once, and there would be no session to accept.
        for (std::string const& n : names)
            files.push_back({{27, n}, {28, "4"}});
        receiveInvitation(id, files);
        // The reply has two forms: with four arguments the thumbnail follows the folder, with five
        // the map of chosen names stands between them. An empty map keeps the offered names.
        module->sendFileTransferInvitationReply(NyxString::make(id.c_str()), FTSession_Accepted,
                                                NyxString::make(dir.path().c_str()), saveAs, nullptr);
        // Drops the invitation event and the acceptance just sent, so that a test's first check
        // sees what happens after the acceptance.
        take();
        client->sent.clear();
    }
    // The tests read a session's state and paths from this text, so their searches depend on its
    // exact labels and indentation.
    std::string info() const { return utf8(module->ftInfo()); }

    peer_test::TempDir dir;
    NyxSharedPtr<KALOFileTransferModule> module{new KALOFileTransferModule};
    NyxSharedPtr<FTObserver> observer{new FTObserver};
};

TEST_F(KALOFileTransferModuleTest, RegistersUnderItsNameAndAnnouncesItsCapability)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.ft")).get(), module.get());
    // The mask singles out one bit, so other capabilities may be set without upsetting the check.
    EXPECT_EQ(service->capabilities() & 0x8000u, 0x8000u);
}

TEST_F(KALOFileTransferModuleTest, AnInvitationListsEachReadableFileOnceWithItsSize)
{
    // Two files in different folders share the name a.txt but hold 4 and 6 bytes, so the size in
    // the message shows which path was kept. The expected 6 is the second one's.
    std::string const first = write("one/a.txt", "1234");
    std::string const second = write("two/a.txt", "123456");
    std::string const other = write("b.bin", "xy");
    NyxSharedPtr<NyxString> id = invite({first, dir.file("missing.txt"), other, second, dir.path()}, str("thumb"));
    ASSERT_TRUE(id);
    NyxSharedPtr<KALOMessage> sent = takeSent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->header.service, SVC_FXFER_INVITE);
    EXPECT_EQ(sent->header.status, 0);
    // Five paths go in and the count is 2: one is missing, one is a folder, and two collapse into
    // a single name. The whole field list is compared, so an unexpected extra field fails the
    // check as well.
    Fields const expected = Fields{{1, "alice"}, {5, "bob"}, {265, utf8(id)}, {222, "1"}, {266, "2"}} +
                            records("268", {{{27, "a.txt"}, {28, "6"}}, {{27, "b.bin"}, {28, "2"}}}) +
                            Fields{{267, "thumb"}};
    EXPECT_EQ(fieldsOf(sent), expected) << "the later path of one name wins; missing files and folders are left out";

    // No file at all still invites; a thumbnail that does not fit stays out.
    NyxSharedPtr<NyxString> empty = invite({dir.file("missing")}, str(std::string(9000, 't')));
    ASSERT_TRUE(empty);
    EXPECT_EQ(fieldsOf(takeSent()), (Fields{{1, "alice"}, {5, "bob"}, {265, utf8(empty)}, {222, "1"}, {266, "0"},
                                            {302, "268"}, {303, "268"}}));
}

TEST_F(KALOFileTransferModuleTest, RepliesCancelsAndFailuresGoOutFieldByField)
{
    // One reply by alice to an offer from bob. The tail holds the fields that follow the common
    // start of names and session id.
    struct Case {
        char const* what;
        std::function<void(NyxSharedPtr<NyxString> const&)> act;
        std::uint16_t service;
        std::int32_t status;
        Fields tail;
    };
    // All four cases start from a received offer. The last two differ on the wire: a reply with
    // the cancelled state sends action 2, while sendFileTransferCancel looks at alice's role as
    // receiver and sends action 4, a refusal.
    std::vector<Case> const cases = {
        {"accept", [&](auto const& id) { module->sendFileTransferInvitationReply(id, FTSession_Accepted, NyxString::make("/in"), str("th")); },
         SVC_FXFER_INVITE, 0, {{222, "3"}, {267, "th"}}},
        {"decline", [&](auto const& id) { module->sendFileTransferInvitationReply(id, FTSession_Declined, nullptr, nullptr); },
         SVC_FXFER_INVITE, 0, {{222, "4"}}},
        {"withdraw", [&](auto const& id) { module->sendFileTransferInvitationReply(id, FTSession_Cancelled, nullptr, nullptr); },
         SVC_FXFER_INVITE, 0, {{222, "2"}}},
        {"cancel of an offer received: it is declined", [&](auto const& id) { module->sendFileTransferCancel(id); },
         SVC_FXFER_INVITE, 0, {{222, "4"}}},
    };
    // The ids s1 to s4 follow the order of the cases. The check after the loop relies on s4 being
    // the session that the fourth case cancelled.
    int n = 0;
    for (Case const& c : cases) {
        std::string const id = "s" + std::to_string(++n);
        receiveInvitation(id, {{{27, "a.txt"}, {28, "3"}}});
        take();
        c.act(NyxString::make(id.c_str()));
        std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
        ASSERT_FALSE(sent.empty()) << c.what;
        EXPECT_EQ(sent.front()->header.service, c.service) << c.what;
        EXPECT_EQ(sent.front()->header.status, c.status) << c.what;
        EXPECT_EQ(fieldsOf(sent.front()), (Fields{{1, "alice"}, {5, "bob"}, {265, id}} + c.tail)) << c.what;
        c.act(NyxString::make(id.c_str()));
        EXPECT_TRUE(takeAll().empty() || c.service == SVC_FXFER_INVITE) << c.what << ": a finished session answers nothing";
    }

    // A failure needs an accepted session: the receiver's carries an empty token.
    module->sendFileTransferFailure(NyxString::make("s4"));
    EXPECT_TRUE(takeAll().empty());
    acceptedFromBob("s9", {"a.txt"});
    module->sendFileTransferFailure(NyxString::make("s9"));
    std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
    ASSERT_EQ(sent.size(), 1u);
    // A receiver reports failure under SVC_FXFER_RECEIVE with code -2 and an empty field 251. The
    // cancel of an accepted session, checked in the next test, goes under SVC_FXFER_SEND with code
    // -1 and no field 251.
    EXPECT_EQ(sent[0]->header.service, SVC_FXFER_RECEIVE);
    EXPECT_EQ(sent[0]->header.status, -1);
    EXPECT_EQ(fieldsOf(sent[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, "s9"}, {66, "-2"}, {251, ""}}));
    EXPECT_NE(info().find("State: Failed"), std::string::npos);
}

// A cancel says what it came to: only a peer that was told counts as cancelled.
TEST_F(KALOFileTransferModuleTest, ACancelTellsThePeerInEveryLiveStateAndNothingElse)
{
    using Outcome = KALOFileTransferModule::CancelOutcome;
    auto const cancel = [&](NyxSharedPtr<NyxString> const& id) { return module->sendFileTransferCancel(id); };
    // An unknown id and a null one both come back as NotSent without a message. NothingLeft, seen
    // further down, is for a session that is known but already over.
    EXPECT_EQ(cancel(NyxString::make("no such session")), Outcome::NotSent);
    EXPECT_EQ(cancel(nullptr), Outcome::NotSent);
    EXPECT_TRUE(takeAll().empty());

    NyxSharedPtr<NyxString> const offered = invite({write("a.txt")});
    takeAll();
    EXPECT_EQ(cancel(offered), Outcome::Sent);
    std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->header.service, SVC_FXFER_INVITE) << "an offer not yet accepted is withdrawn";
    EXPECT_EQ(fieldsOf(sent[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, utf8(offered)}, {222, "2"}}));
    EXPECT_EQ(cancel(offered), Outcome::NothingLeft);
    EXPECT_TRUE(takeAll().empty());

    // Signed out, nobody can be told: the session stays as it was.
    acceptedFromBob("s", {"a.txt"});
    // The cancel has to fail without touching the session. Were it marked cancelled here, the
    // second attempt after signing in again would return NothingLeft and bob would never be told.
    service->setConnectionState(PrlS_Offline);
    EXPECT_EQ(cancel(NyxString::make("s")), Outcome::NotSent);
    EXPECT_NE(info().find("State: Accepted"), std::string::npos);
    service->setConnectionState(PrlS_Online);
    // Coming back online sends nothing by itself: the failed cancel was not queued, and the caller
    // has to ask again.
    EXPECT_TRUE(takeAll().empty());
    EXPECT_EQ(cancel(NyxString::make("s")), Outcome::Sent);
    sent = takeAll();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->header.service, SVC_FXFER_SEND);
    EXPECT_EQ(sent[0]->header.status, -1);
    EXPECT_EQ(fieldsOf(sent[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, "s"}, {66, "-1"}}));
    EXPECT_EQ(info().find("State: Accepted"), std::string::npos);
    EXPECT_EQ(cancel(NyxString::make("s")), Outcome::NothingLeft);
}

TEST_F(KALOFileTransferModuleTest, ReceivedInvitationsFollowTheListRules)
{
    struct Case {
        char const* what;
        Fields fields;
        Events events;
    };
    // The order matters: the last case reuses i1, which is a duplicate because the first case made
    // that session. In the first case the count of 3 beats the four records, so a, b and c are
    // reported and d is dropped. An empty event list means that the observer must hear nothing.
    std::vector<Case> const cases = {
        {"three of four records", invitationFrom("bob", "i1", {{{27, "a"}, {28, "1"}}, {{27, "b"}, {28, "2"}},
                                                               {{27, "c"}, {28, "3"}}, {{27, "d"}, {28, "4"}}}, "3"),
         {"invitation i1 from bob@0 to alice@0: a=1 b=2 c=3"}},
        {"size before the name", invitationFrom("bob", "i2", {{{28, "7"}, {27, "x"}}}), {"invitation i2 from bob@0 to alice@0: x=7"}},
        {"a later sender field wins", Fields{{1, "carol"}} + invitationFrom("bob", "i3", {{{27, "y"}, {28, "5"}}}) + Fields{{267, "t"}},
         {"invitation i3 from bob@0 to alice@0: y=5 thumbnail t"}},
        {"count 0", invitationFrom("bob", "i4", {{{27, "a"}, {28, "1"}}}, "0"), {}},
        {"no session id", Fields{{4, "bob"}, {5, "alice"}, {222, "1"}, {266, "1"}} + records("268", {{{27, "a"}}}), {}},
        {"no local name", Fields{{4, "bob"}, {265, "i5"}, {222, "1"}, {266, "1"}} + records("268", {{{27, "a"}}}), {}},
        {"a duplicate id", invitationFrom("bob", "i1", {{{27, "z"}, {28, "1"}}}), {}},
    };
    for (Case const& c : cases) {
        receive(SVC_FXFER_INVITE, 1, c.fields);
        EXPECT_EQ(take(), c.events) << c.what;
    }
    receive(SVC_FXFER_INVITE, 0, invitationFrom("bob", "i6", {{{27, "a"}}}));
    EXPECT_TRUE(take().empty()) << "only a notice (status 1) is an invitation";
    // Offers with count 0, no id, no local name or a known id are dropped without an answer. That
    // differs from offers with a bad name or size, which are declined with a message. The i6 offer
    // has no size, so a decline would show up here if status 0 were handled as an invitation.
    EXPECT_TRUE(client->sent.empty());
}

// A name from a peer is one plain file name, not hidden, and a size bounds what the file may grow
// to, or the offer is declined at once: the application hears nothing of it.
TEST_F(KALOFileTransferModuleTest, AnOfferOfANameThatIsNoPlainNameOrWithoutASizeIsDeclined)
{
    struct Row {
        std::string name;
        Fields file;  // the hostile file's record
    };
    std::vector<Row> rows;
    // Covers path separators of both kinds, the empty and dot names, hidden names and control
    // characters. The last name has 300 bytes against a limit of 255.
    for (std::string const& name : std::vector<std::string>{"../x", "/etc/passwd", "a/b", "a\\b", "", ".", "..", "a\nb", ".profile", ".hidden.txt",
                                    std::string("a\x01", 2), std::string(300, 'n')})
        rows.push_back({name, {{27, name}, {28, "1"}}});
    // The values sit around the edges: 4294967295 is 2^32 - 1, one above the largest size
    // accepted, and 4294967296 would wrap to 0 in 32 bits. "12abc" must not pass as 12.
    for (char const* size : {"0", "-1", "4294967295", "4294967296", "99999999999", "12abc", ""})
        rows.push_back({std::string("size '") + size + "'", {{27, "sized.txt"}, {28, size}}});
    rows.push_back({"no size", {{27, "unsized.txt"}}});
    int n = 0;
    for (Row const& row : rows) {
        std::string const id = "h" + std::to_string(++n);
        // The bad record travels with a good one, which shows that a single bad file declines the
        // whole offer and does not merely drop out of the list.
        receiveInvitation(id, {{{27, "fine.txt"}, {28, "1"}}, row.file});
        EXPECT_TRUE(take().empty()) << row.name;
        std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
        ASSERT_EQ(sent.size(), 1u) << row.name;
        EXPECT_EQ(fieldsOf(sent[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, id}, {222, "4"}})) << row.name;
        EXPECT_EQ(info().find("ID: " + id), std::string::npos) << row.name;
    }
    receiveInvitation("ok", {{{27, std::string(255, 'n')}, {28, "4294967294"}}});
    EXPECT_EQ(take(), Events{"invitation ok from bob@0 to alice@0: " + std::string(255, 'n') + "=4294967294"})
        << "255 bytes is still a name, and 2^32 - 2 a size";
}

TEST_F(KALOFileTransferModuleTest, SavePathsLieInTheFolderUnderTheChosenOrOfferedName)
{
    struct Case {
        char const* folder;
        NameMap names;
        std::string path;
    };
    auto s = [](char const* t) { return NyxString::make(t); };
    // A chosen name has to pass as a plain name too. With "../b.txt", "/etc/passwd" or ".." the
    // file falls back to the offered a.txt inside the folder. A trailing slash on the folder is
    // not doubled, and an empty folder leaves the bare name.
    std::vector<Case> const cases = {
        {"/tmp/in", {}, "/tmp/in/a.txt"},
        {"", {}, "a.txt"},
        {"/tmp/in", {{s("a.txt"), s("b.txt")}}, "/tmp/in/b.txt"},
        {"/tmp/in/", {}, "/tmp/in/a.txt"},
        {"/tmp/in", {{s("a.txt"), s("../b.txt")}}, "/tmp/in/a.txt"},
        {"/tmp/in", {{s("a.txt"), s("/etc/passwd")}}, "/tmp/in/a.txt"},
        {"/tmp/in", {{s("a.txt"), s("..")}}, "/tmp/in/a.txt"},
    };
    int n = 0;
    for (Case const& c : cases) {
        std::string const id = "p" + std::to_string(++n);
        receiveInvitation(id, {{{27, "a.txt"}, {28, "3"}}});
        module->sendFileTransferInvitationReply(s(id.c_str()), FTSession_Accepted, s(c.folder), c.names, nullptr);
        std::string const text = info();
        // Sessions from earlier rounds stay in the text, many with the same path, so the search
        // for the path starts at this session's own id.
        std::size_t const at = text.find("ID: " + id);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(text.find("        Path: " + c.path + "\n", at), std::string::npos) << c.folder << " -> " << c.path;
    }
}

TEST_F(KALOFileTransferModuleTest, RepliesMatchOnlyTheirRoleAndTheSessionsPeer)
{
    // alice offers to bob: an acceptance or refusal matches, a withdrawal does not.
    NyxSharedPtr<NyxString> offered = invite({write("a.txt")});
    std::string const out = utf8(offered);
    receiveInvitation("in", {{{27, "b.txt"}, {28, "1"}}});
    take();
    client->sent.clear();
    struct Case {
        char const* what;
        std::string from, id, action;
        Events events;
    };
    // The first four replies have the wrong role or the wrong sender and must leave both sessions
    // live, or the genuine ones after them would find nothing to end. Action numbers are not state
    // numbers: action 2 is reported as state 3, and action 4 as state 2. The final repeat meets a
    // finished session and raises no event.
    std::vector<Case> const cases = {
        {"a withdrawal of alice's own offer", "bob", out, "2", {}},
        {"an acceptance of bob's offer", "bob", "in", "3", {}},
        {"carol declines alice's offer to bob", "carol", out, "4", {}},
        {"carol withdraws bob's offer", "carol", "in", "2", {}},
        {"bob withdraws his offer", "bob", "in", "2", {"state in bob@0 3"}},
        {"bob declines alice's offer", "bob", out, "4", {"state " + out + " bob@0 2"}},
        {"bob declines it again", "bob", out, "4", {}},
    };
    for (Case const& c : cases) {
        receive(SVC_FXFER_INVITE, 1, {{4, c.from}, {5, "alice"}, {265, c.id}, {222, c.action}});
        EXPECT_EQ(take(), c.events) << c.what;
    }
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(KALOFileTransferModuleTest, ErrorCodesCancelFailOrAskForTheRelay)
{
    struct Case {
        char const* what;
        std::string from;
        Fields code;
        char const* state;  // the session's state afterwards
    };
    std::vector<Case> const cases = {
        {"no code", "bob", {}, "Failed"},
        {"code 0", "bob", {{66, "0"}}, "Failed"},
        {"code -2", "bob", {{66, "-2"}}, "Failed"},
        {"code -1", "bob", {{66, "-1"}}, "Cancelled"},
        // The file goes through the relay already: it is not offered again.
        {"code -3", "bob", {{66, "-3"}, {251, "tok"}}, "Accepted"},
        {"a cancel forged by carol", "carol", {{66, "-1"}}, "Accepted"},
        {"a failure forged by carol", "carol", {{66, "-2"}}, "Accepted"},
    };
    for (Case const& c : cases) {
        NyxSharedPtr<NyxString> id = invite({write("a.txt")});
        takeAll();
        receive(SVC_FXFER_INVITE, 1, {{4, "bob"}, {5, "alice"}, {265, utf8(id)}, {222, "3"}});
        take();
        std::vector<NyxSharedPtr<KALOMessage>> offer = takeAll();
        ASSERT_EQ(offer.size(), 1u) << c.what;
        EXPECT_EQ(fieldsOf(offer[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, utf8(id)}, {27, "a.txt"}, {249, "3"},
                                              {250, s_relay}}))
            << "without a peer link the first offer goes through the relay";
        // The error arrives once under each service, so the second meets whatever state the first
        // left. A session that has failed or been cancelled must keep that state, and carol's
        // errors must not move it at all.
        for (std::uint16_t code : {SVC_FXFER_SEND, SVC_FXFER_RECEIVE})
            receive(code, -1, Fields{{4, c.from}, {5, "alice"}, {265, utf8(id)}} + c.code);
        EXPECT_TRUE(takeAll().empty()) << c.what;
        std::string const text = info();
        std::size_t const at = text.find("ID: " + utf8(id));
        ASSERT_NE(at, std::string::npos);
        // Both searches start at this session's id. The first finds its state line, the second the
        // nearest line with the expected state; equal positions prove that the match belongs to
        // this session and not to one listed later.
        EXPECT_EQ(text.find("State: ", at), text.find(std::string("State: ") + c.state, at)) << c.what;
    }
}

TEST_F(KALOFileTransferModuleTest, OffersAndAnswersForTheWrongSessionFileOrPeerChangeNothing)
{
    acceptedFromBob("s", {"a.txt"});
    // The whole table is kept as text, so a change to any state, name or path shown in it is
    // noticed after each message.
    std::string const before = info();
    struct Case {
        char const* what;
        std::uint16_t service;
        Fields fields;
    };
    // Each message misses a match in one main respect: the sender, the file name, the session id,
    // the offer type, or the service, since alice is the receiver in this session. The type 0 case
    // simply leaves out field 249.
    std::vector<Case> const cases = {
        {"an offer from carol", SVC_FXFER_SEND, {{4, "carol"}, {5, "alice"}, {265, "s"}, {27, "a.txt"}, {249, "3"}, {251, "t"}}},
        {"an offer of another file", SVC_FXFER_SEND, {{4, "bob"}, {5, "alice"}, {265, "s"}, {27, "b.txt"}, {249, "3"}, {251, "t"}}},
        {"an offer of another session", SVC_FXFER_SEND, {{4, "bob"}, {5, "alice"}, {265, "x"}, {27, "a.txt"}, {249, "3"}}},
        {"an offer of type 0", SVC_FXFER_SEND, {{4, "bob"}, {5, "alice"}, {265, "s"}, {27, "a.txt"}}},
        {"an answer to alice's receiving session", SVC_FXFER_RECEIVE, {{4, "bob"}, {5, "alice"}, {265, "s"}, {27, "a.txt"}, {249, "3"}}},
        {"a file-done notice from carol", SVC_FXFER_RECEIVE, {{4, "carol"}, {5, "alice"}, {265, "s"}, {271, "1"}}},
    };
    for (Case const& c : cases) {
        receive(c.service, 1, c.fields);
        EXPECT_TRUE(take().empty()) << c.what;
        EXPECT_TRUE(takeAll().empty()) << c.what;
        EXPECT_EQ(info(), before) << c.what;
    }
}

TEST_F(KALOFileTransferModuleTest, ARelayOfferWithoutATokenFailsTheFile)
{
    acceptedFromBob("s", {"a.txt"});
    // The offer has the relay type and address but no field 251. Alice answers with failure code
    // -2, and the observer hears nothing of it.
    receive(SVC_FXFER_SEND, 1, {{4, "bob"}, {5, "alice"}, {265, "s"}, {27, "a.txt"}, {249, "3"}, {250, s_relay}});
    std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fieldsOf(sent[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, "s"}, {66, "-2"}, {251, ""}}));
    EXPECT_TRUE(take().empty());
}

// The answer goes before the download starts; here no relay listens, so the file then fails.
TEST_F(KALOFileTransferModuleTest, ARelayOfferIsAnsweredWithItsTokenFirst)
{
    // The file is saved under another name, yet the answer must still say a.txt: the chosen name
    // stays on this side, and bob knows the file by the name he offered.
    acceptedFromBob("s", {"a.txt"}, {{NyxString::make("a.txt"), NyxString::make("saved.txt")}});
    receive(SVC_FXFER_SEND, 1,
            {{4, "bob"}, {5, "alice"}, {265, "s"}, {27, "a.txt"}, {249, "3"}, {250, "203.0.113.9"}, {251, "tok"}});
    std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
    // More messages may follow once the download fails, so the test looks at the first alone.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(fieldsOf(sent[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, "s"}, {27, "a.txt"}, {249, "3"}, {251, "tok"}}));
}

// An address that a relay offer names stands only when it is one of the relay host's: the next
// relay offer from this side names the relay's own address, not the peer's choice.
TEST_F(KALOFileTransferModuleTest, ARelayAddressFromAPeerIsTakenOnlyWhenItIsTheRelays)
{
    acceptedFromBob("in", {"a.txt"});
    receive(SVC_FXFER_SEND, 1,
            {{4, "bob"}, {5, "alice"}, {265, "in"}, {27, "a.txt"}, {249, "3"}, {250, "203.0.113.9"}, {251, "tok"}});
    takeAll();
    // Alice now acts as sender. Two messages are expected: the invitation, then after bob's
    // acceptance the relay offer. The second must carry the configured relay in field 250,
    // although bob's earlier offer named 203.0.113.9.
    NyxSharedPtr<NyxString> out = invite({write("b.txt")});
    receive(SVC_FXFER_INVITE, 1, {{4, "bob"}, {5, "alice"}, {265, utf8(out)}, {222, "3"}});
    std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(fieldsOf(sent[1]), (Fields{{1, "alice"}, {5, "bob"}, {265, utf8(out)}, {27, "b.txt"}, {249, "3"}, {250, s_relay}}));
}

TEST_F(KALOFileTransferModuleTest, TheSessionTableIsBounded)
{
    // Fills bob's allowance of unanswered invitations exactly. The next one from him is declined
    // without an event, while carol's still gets through.
    for (std::size_t i = 0; i < KALOFileTransferModule::s_liveInvitationsPerPeer; ++i)
        receiveInvitation("live" + std::to_string(i), {{{27, "a"}, {28, "1"}}});
    EXPECT_EQ(take().size(), KALOFileTransferModule::s_liveInvitationsPerPeer);
    client->sent.clear();
    receiveInvitation("one-too-many", {{{27, "a"}, {28, "1"}}});
    EXPECT_TRUE(take().empty());
    std::vector<NyxSharedPtr<KALOMessage>> sent = takeAll();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fieldsOf(sent[0]), (Fields{{1, "alice"}, {5, "bob"}, {265, "one-too-many"}, {222, "4"}}));
    receiveInvitation("from carol", {{{27, "a"}, {28, "1"}}}, "carol");
    EXPECT_EQ(take().size(), 1u) << "the cap is per peer";

    // Finished sessions beyond the cap go, oldest first; live ones stay.
    std::size_t const rounds = KALOFileTransferModule::s_finishedSessionsKept + 10;
    // Dave's offers are declined one by one, so he never has more than one live and does not reach
    // the cap per peer. The ten rounds beyond the number kept force the oldest, such as done0, out
    // of the table.
    for (std::size_t i = 0; i < rounds; ++i) {
        std::string const id = "done" + std::to_string(i);
        receiveInvitation(id, {{{27, "a"}, {28, "1"}}}, "dave");
        module->sendFileTransferInvitationReply(NyxString::make(id.c_str()), FTSession_Declined, nullptr, nullptr);
    }
    std::string const text = info();
    // The newline ends the id, so a longer id that merely starts the same way cannot match.
    EXPECT_EQ(text.find("ID: done0\n"), std::string::npos);
    EXPECT_NE(text.find("ID: done" + std::to_string(rounds - 1) + "\n"), std::string::npos);
    EXPECT_NE(text.find("ID: live0\n"), std::string::npos);
    std::size_t sessions = 0;
    for (std::size_t at = text.find("ID: "); at != std::string::npos; at = text.find("ID: ", at + 1))
        ++sessions;
    // The upper bound adds up the finished sessions kept, bob's full allowance of live ones and
    // the single one from carol.
    EXPECT_LE(sessions, KALOFileTransferModule::s_finishedSessionsKept + KALOFileTransferModule::s_liveInvitationsPerPeer + 1);
}

TEST_F(KALOFileTransferModuleTest, TheSessionTableReadsAsText)
{
    std::string const path = write("a.txt", "12345");
    NyxSharedPtr<NyxString> id = invite({path});
    // Fixes the complete layout, which the searches for "ID: ", "State: " and the indented "Path:
    // " in the other tests build on. On the sending side the path is that of the source file.
    EXPECT_EQ(info(), "File transfer sessions:\nID: " + utf8(id) +
                          "\n    Role: Sender\n    State: Invited\n    Local identity: alice\n    Remote user: bob\n"
                          "    Files:\n    Name: a.txt\n        Size: 5\n        Path: " + path + "\n");
}

TEST_F(KALOFileTransferModuleTest, GoingOfflineKeepsEverySession)
{
    receiveInvitation("kept", {{{27, "a"}, {28, "1"}}});
    take();
    service->setConnectionState(PrlS_Offline);
    service->setConnectionState(PrlS_Online);
    // The acceptance is given after the connection has dropped and returned, without a folder or a
    // thumbnail. Exactly one message must go out, so the session survived and the reconnect sent
    // nothing of its own.
    module->sendFileTransferInvitationReply(NyxString::make("kept"), FTSession_Accepted, nullptr, nullptr);
    EXPECT_EQ(takeAll().size(), 1u);
    EXPECT_NE(info().find("State: Accepted"), std::string::npos);
}

}  // namespace
