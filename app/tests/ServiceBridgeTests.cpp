// The service bridge through the loopback service: sign-in, the requests as the packets their
// modules send, and the synchronous logoff on the manual clock.

#include "app/Alerts/PrlNotifier.h"
#include "app/ContentFeeds/PrlCountriesCache.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/tests/ManualTimerClock.h"

#include <QFile>
#include <QTextCursor>
#include <QTimer>
#include <QTextDocument>

namespace {

using kalo_test::Packet;

// "service status|key=value key=value ...", the values' non-printable bytes as \xNN.
std::string packetText(Packet const& p)
{
    // A rename with status 1 would read "137 1| 65=Old 67=New ". Fields keep the order in which
    // they were sent, and a key may appear more than once.
    std::string out = std::to_string(p.service) + " " + std::to_string(p.status) + "|";
    for (auto const& [key, value] : p.fields) {
        out += " " + std::to_string(key) + "=";
        // Unsigned, because a byte from 0x80 up could be negative as a plain char and would then
        // print as more than two hex digits.
        for (unsigned char c : value) {
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                // Room for the backslash, the x, two digits and the closing null: the escape byte
                // becomes \x1b.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    // The closing space gives the last field a space on both sides like the others, which the
    // search in expectPackets depends on.
    return out + " ";
}

// The fixture's constructor has started the loopback server before SetUp runs; SetUp then signs
// in, so each test body begins with a connected bridge and a connected bob.
class ServiceBridgeTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so the tests need not
        // check the server or the sign-in themselves.
        ASSERT_TRUE(started);
        ASSERT_TRUE(signIn());
        bobUser = registry.userWithID("bob", 0);
    }

    // What the request makes the bridge send: the packets of its connection up to a ping that
    // follows the request.
    std::vector<std::string> sent(std::function<void()> const& request)
    {
        // Works by counting and marking: it remembers how many packets the connection has
        // received, runs the request, sends a ping and collects what lies between. The ping leaves
        // on the same connection after the request, so its arrival shows that the request's
        // packets are in, even when there are none.
        int const connection = aliceConnection();
        // Counted before the request runs, so that packets of the sign-in and of earlier requests
        // are left out.
        std::size_t const before = server.received(connection).size();
        request();
        bridge->kaloServicePtr()->sendPing();
        std::vector<std::string> packets;
        bool const marked = appframe::test::pumpUntil([&] {
            auto const received = server.received(connection);
            // The condition runs again on each turn of the loop and reads the received list from
            // the same start, so earlier finds are dropped or they would be collected twice.
            packets.clear();
            for (std::size_t i = before; i < received.size(); ++i) {
                // The ping marks the end and is not part of the result.
                if (received[i].service == SVC_PING)
                    return true;
                packets.push_back(packetText(received[i]));
            }
            return false;
        });
        // On a timeout the test is marked as failed but goes on with the packets collected so far.
        EXPECT_TRUE(marked) << "the ping after the request did not arrive";
        return packets;
    }

    // Null until SetUp has signed in and looked bob up in the registry.
    PrlUserPtr bobUser;
};

// The packets of one request, each as its service and the fields it must hold.
struct Expected {
    // An entry of fields may hold several neighbouring fields, such as "7=bob 241=0 224=A 264=B",
    // which then must follow each other in exactly that order. With no entries, just the service
    // number is checked.
    int service;
    std::vector<std::string> fields;
};

void expectPackets(std::vector<std::string> const& sent, std::vector<Expected> const& expected, std::string const& name)
{
    // The counts must agree before the loop indexes both lists. The assertion leaves this helper
    // alone, so the caller goes on with its next case. The list of packets is put together just
    // when the assertion fails.
    ASSERT_EQ(sent.size(), expected.size()) << name << [&] {
        std::string all;
        for (auto const& p : sent)
            all += "\n  " + p;
        return all;
    }();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The service number is the text up to the first space.
        EXPECT_EQ(sent[i].substr(0, sent[i].find(' ')), std::to_string(expected[i].service)) << name << ": " << sent[i];
        // The spaces around the field make the match exact: "5=bob" is not found in "65=bob" or in
        // "5=bobby", and "14=" matches nothing but an empty value.
        for (auto const& field : expected[i].fields)
            EXPECT_NE(sent[i].find(" " + field + " "), std::string::npos) << name << ": " << field << " in " << sent[i];
    }
}

} // namespace

using Case = std::tuple<std::string, std::function<void()>, std::vector<Expected>>;

// Each case runs its request through sent() and compares the packets in order. An empty
// expectation means that the bridge must send nothing for the request, not that the result is left
// unchecked.
TEST_F(ServiceBridgeTest, ContactPresenceAndPrivacyRequestsLeaveAsTheirModulesPackets)
{
    // The 2 given here comes back as field 241 of the packets that name carol; bob, made with 0,
    // shows up as 241=0.
    PrlUserPtr const carol = registry.userWithID("carol", 2);
    // Gives back a request to run later, so it holds its own copy of the list. The list is read in
    // threes of user, old group and new group: six elements make two moves in one packet, and with
    // five the last two are dropped.
    auto const moves = [&](QVariantList triples) { return [this, triples] { bridge->moveFriends(triples, alice); }; };
    QVariant const bobEntry = QVariant::fromValue(bobUser);
    QVariant const carolEntry = QVariant::fromValue(carol);
    // The flag 1 leaves as field 47 and the web link as 187=4.
    PrlStatus custom = PrlStatus::customStatusWithDndFlag(1, "at work", PrlStatus::WebLink);
    custom.setLinkData("https://example.invalid/");
    // The whole list is built before the first request runs, but the closures are called one at a
    // time in this order, on one session. What a case changes stays in force for those after it.
    for (auto const& [name, request, expected] : std::vector<Case>{
             {"add friend without a group", [&] { bridge->addFriend(carol, {}, alice, "hi", {}, {}); }, {}},
             {"add friend without message or names", [&] { bridge->addFriend(carol, "Friends", alice, {}, {}, {}); },
              {{131, {"1=alice", "7=carol", "241=2", "65=Friends", "14=", "216=", "254="}}}},
             {"remove friend without a group", [&] { bridge->removeFriend(carol, {}, alice); }, {}},
             {"remove friend", [&] { bridge->removeFriend(carol, "Friends", alice); }, {{132, {"7=carol", "65=Friends"}}}},
             {"rename without the old name", [&] { bridge->renameGroup({}, "New", alice); }, {}},
             {"rename without the new name", [&] { bridge->renameGroup("Old", {}, alice); }, {}},
             {"rename", [&] { bridge->renameGroup("Old", "New", alice); }, {{137, {"65=Old", "67=New"}}}},
             {"six elements give two moves",
              moves({bobEntry, "A", "B", carolEntry, "C", "D"}),
              {{231, {"7=bob 241=0 224=A 264=B", "7=carol 241=2 224=C 264=D"}}}},
             {"an incomplete last triple is left out",
              moves({bobEntry, "A", "B", carolEntry, "C"}), {{231, {"7=bob 241=0 224=A 264=B"}}}},
             {"accept", [&] { bridge->sendAcceptAddIdentity(alice, carol); }, {{214, {"5=carol", "13=1"}}}},
             {"deny", [&] { bridge->sendDenyAddIdentity(alice, carol, "no"); }, {{214, {"5=carol", "13=2", "14=no"}}}},
             {"ignore", [&] { bridge->ignoreListAdd(carol); }, {{133, {"1=alice", "13=1", "7=carol"}}}},
             {"unignore", [&] { bridge->ignoreListRemove(carol); }, {{133, {"13=2", "7=carol"}}}},
             {"ignore without a current identity", [&] {
                  // The current user is taken away inside the request and put back before it ends,
                  // so the cases after it find alice again. Both calls in between must send
                  // nothing.
                  account.setCurrentUser(nullptr);
                  bridge->ignoreListAdd(carol);
                  bridge->sendAvatarPrefs(2);
                  account.setCurrentUser(alice);
              }, {}},
             {"a standard status never sends the message", [&] {
                  PrlStatus status = PrlStatus::statusWithCode(PrlStatus::Busy);
                  status.setMessage("ignored", PrlStatus::NoLink);
                  // The answer is checked inside the closure because sent() hands back packets and
                  // not the request's result.
                  EXPECT_TRUE(bridge->changeStatus(status));
              }, {{198, {"10=2"}}}},
             {"a music link is announced as a web link", [&] {
                  // The music link gives 187=4, the same number as the web link in the next case.
                  EXPECT_TRUE(bridge->changeStatus(PrlStatus::customStatusWithDndFlag(0, "tunes", PrlStatus::MusicLink)));
              }, {{198, {"10=99", "187=4"}}}},
             {"a custom status with its link data", [&] { EXPECT_TRUE(bridge->changeStatus(custom)); },
              {{198, {"10=99", "47=1", "187=4"}}}},
             {"going invisible sends two requests", [&] { EXPECT_TRUE(bridge->setInvisibility(true)); },
              {{197, {}}, {186, {"1=alice"}}}},
             {"going visible sends one", [&] { EXPECT_TRUE(bridge->setInvisibility(false)); }, {{197, {}}}},
             {"visible-to list", [&] { bridge->addUsersToVisibleList({bobUser, carol}, alice); },
              {{186, {"1=alice", "7=bob", "7=carol"}}}},
             {"invisible-to list", [&] { bridge->removeFromInvisibleList(carol, alice); }, {{185, {"7=carol"}}}},
             {"reset the invisible-to list", [&] { bridge->resetInvisibleListAsIdentity(alice); }, {{185, {"1=alice"}}}},
             {"avatar preference", [&] { bridge->sendAvatarPrefs(2); }, {{199, {"3=alice", "213=2"}}}},
             {"blocking strangers is kept by the module", [&] { bridge->setBlockNonFriends(true); }, {}},
         })
        expectPackets(sent(request), expected, name);
    // The last case sent no packet, so its effect is read from the module that keeps it.
    EXPECT_TRUE(bridge->modules()->buddy()->getBlockNonFriends());

    // One user sends what the plural request sends for a list of that user.
    for (auto const& [single, plural] : std::vector<std::pair<std::function<void()>, std::function<void()>>>{
             {[&] { bridge->addToVisibleList(carol, alice); }, [&] { bridge->addUsersToVisibleList({carol}, alice); }},
             {[&] { bridge->removeFromVisibleList(carol, alice); }, [&] { bridge->removeUsersFromVisibleList({carol}, alice); }},
             {[&] { bridge->addToInvisibleList(carol, alice); }, [&] { bridge->addUsersToInvisibleList({carol}, alice); }},
         })
        EXPECT_EQ(sent(single), sent(plural));
}

namespace {

// A null text makes a message without a text. sendIM sends nothing for a plain text message of
// that kind, while a buzz needs none and leaves as "<ding>".
std::shared_ptr<PrlConversationMessage> message(PrlUserPtr const& from, PrlUserPtr const& to, QString const& text,
                                                int type = PrlConversationMessage::TextMessage)
{
    auto const made = PrlConversationMessage::conversationMessageOfType(type);
    made->setSender(from);
    made->setRecipient(to);
    made->setText(text);
    return made;
}

} // namespace

// Uses one session for instant messages, typing notices, voxclips, texts and the spam report, then
// checks at the end that bob's own client really received the first ones.
TEST_F(ServiceBridgeTest, MessagesGoAsInstantMessagesOrTextsByTheirRecipient)
{
    // The punctuation is removed on the way out, so the number arrives as +15550100, with the
    // carrier in field 68.
    PrlUserPtr const phone = PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber("+1 (555) 0100", "att"));
    // Makes bob a friend while dave below stays a stranger; the comparison of packet statuses at
    // the end needs one of each.
    registry.addFriend(bobUser);
    PrlUserPtr const stranger = registry.userWithID("dave", 0);
    QTextDocument formatted;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Bold is written into the text as an escape sequence, so the packet holds \x1b[1m before the
    // word and 48=1 beside it. The check compares the readable form made by packetText, hence the
    // doubled backslash.
    QTextCursor(&formatted).insertText("loud", bold);
    auto const rich = message(alice, bobUser, {});
    rich->setAttributedText(formatted);
    auto const unformatted = message(alice, bobUser, "wire text");
    // Two messages from bob around one from alice. In the report each becomes a record, with 13=2
    // for those bob sent and 13=1 for alice's.
    auto spam = std::vector{message(bobUser, alice, "buy"), message(alice, bobUser, "no"), message(bobUser, alice, "buy now")};
    // Just the first message has a hash, so field 252 is expected in its record and not asked of
    // the other two.
    spam[0]->setMessageHash("h1");
    auto const voxclip = message(alice, bobUser, "laugh", PrlConversationMessage::VoxclipMessage);
    voxclip->setVoxclipID("7");
    voxclip->setVoxclipHash("vh");

    // The spam case is the one that gives two packets, and their order counts: the report first,
    // then the ignore request.
    for (auto const& [name, request, expected] : std::vector<Case>{
             {"to a friend", [&] { bridge->sendIM(*message(alice, bobUser, "hello")); },
              {{6, {"1=alice", "5=bob", "14=hello"}}}},
             {"a buzz leaves as an instant message", [&] { bridge->sendIM(*message(alice, bobUser, {}, PrlConversationMessage::BuzzMessage)); },
              {{6, {"14=<ding>"}}}},
             {"formatted: the wire text", [&] { bridge->sendIM(*rich); }, {{6, {"14=\\x1b[1mloud", "48=1"}}}},
             {"without a text nothing", [&] { bridge->sendIM(*message(alice, bobUser, {})); }, {}},
             {"to a phone: a text with the normalised number", [&] { bridge->sendIM(*message(alice, phone, "hi")); },
              {{746, {"1=alice", "5=+15550100", "68=att", "14=hi"}}}},
             {"typing", [&] { bridge->sendTypingNotification(true, bobUser, alice); }, {{75, {"1=alice", "5=bob"}}}},
             {"never typing to a phone", [&] { bridge->sendTypingNotification(true, phone, alice); }, {}},
             {"voxclip", [&] { bridge->sendVoxclip(*voxclip); }, {{208, {"1=alice", "5=bob"}}}},
             {"spam: one report of three records, then the ignore request",
              [&] { bridge->reportDiscussionWithSpam(alice, {bobUser}, {spam.begin(), spam.end()}); },
              {{224, {"1=alice", "269=bob", "270=1", "14=buy 252=h1 13=2", "14=no 13=1", "14=buy now 13=2"}},
               {133, {"13=3", "7=bob"}}}},
         })
        expectPackets(sent(request), expected, name);

    // The friend flag picks the packet's status.
    auto const statusOf = [&](PrlUserPtr const& to) {
        std::vector<std::string> const packets = sent([&] { bridge->sendIM(*message(alice, to, "hi")); });
        // Keeps the service and the status, the part before the bar: "6 1| 1=alice " gives "6 1".
        // When nothing was sent both sides would be empty and equal, so the comparison below would
        // fail as it should.
        return packets.empty() ? std::string() : packets[0].substr(0, packets[0].find('|'));
    };
    EXPECT_NE(statusOf(bobUser), statusOf(stranger));
    // These were sent by the first and the typing cases above. They reach bob through the relay in
    // their own time, so the loop is pumped until they are there.
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return bob->recorder->has("im bob from alice: hello"); }));
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return bob->recorder->has("typing alice 1"); }));
}

// Without a home country a national number cannot be normalised: no country code is guessed, so
// it has no user to text and a text to it is not sent; a number with its country code is texted.
TEST_F(ServiceBridgeTest, ANationalNumberWithoutAHomeCountryIsNeverTexted)
{
    // Replaces the normaliser of the preferences with one that has no home country. A failed
    // normalisation becomes nullopt, so the callers get no half-finished number.
    prefs.setPhoneNormalizer([](QString const& typed) -> std::optional<QString> {
        QString number;
        return PrlPhoneNumberHelpers::normalizePhoneNumber(typed, std::nullopt, &number, nullptr) ? std::optional(number)
                                                                                                  : std::nullopt;
    });
    PrlUserPtr const national = PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber("(555) 123-4567", {}));
    // The phone user itself can be made from a number that cannot be normalised; it is the lookup
    // for texting below that refuses it.
    ASSERT_TRUE(national && national->isSMS());
    EXPECT_FALSE(bridge->userForTextingNumber(national));
    expectPackets(sent([&] { bridge->sendIM(*message(alice, national, "hi")); }), {}, "to the national number");
    expectPackets(sent([&] { bridge->sendText(*message(alice, bobUser, "hi"), "(555) 123-4567", {}, {}); }), {},
                  "to the national number given");

    PrlUserPtr const international = PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber("+1 (555) 123-4567", {}));
    // Gives a different user whose ID is the normalised number, and this one is used as the
    // recipient below, not the number as typed.
    PrlUserPtr const texted = bridge->userForTextingNumber(international);
    ASSERT_TRUE(texted);
    EXPECT_EQ(texted->userID(), "+15551234567");
    // The user's ID starts with a plus, while the packet holds the digits alone.
    expectPackets(sent([&] { bridge->sendIM(*message(alice, texted, "hi")); }), {{746, {"5=15551234567", "14=hi"}}},
                  "to the number with its country code");
}

// With the program's normaliser, a national number that is no valid number of the home country
// (0612345678 is Dutch, not American) is not texted, as one without a home country is not: it
// has no user to text, the conversation's text does not go out and is not shown as sent but
// tells why. A valid one is texted and shown.
TEST_F(ServiceBridgeTest, TextsGoOnlyToNumbersThatCanBePlacedAndOnlyWhatWentOutIsShown)
{
    // The two countries differ in their calling codes, 1 and 31, and in what a national number
    // starts with. This is why 0612345678 becomes 31612345678 at home in the Netherlands and has
    // no valid form in the United States.
    PrlCountry const us{"United States", "us", 1, {"011"}, {"1"}, {}, {}};
    PrlCountry const nl{"Netherlands", "nl", 31, {"00"}, {"0"}, {}, {}};
    PrlServiceBridgeRequests requests(bridge.get());
    // The conversation sends through this shared object and not through the bridge directly, so it
    // must be in place before the first sendTextMessage.
    PrlDiscussionRequests::setShared(&requests);
    // One typed number with a home country, or none, and what should arrive. The last entry has
    // its own country code, so being at home in the United States does not change it.
    struct Text {
        QString typed;
        std::optional<PrlCountry> home;
        QString number;  // as texted, empty when not
    } const texts[] = {
        {"0612345678", us, ""},
        {"0612345678", std::nullopt, ""},
        {"0612345678", nl, "31612345678"},
        {"(415) 555-0182", us, "14155550182"},
        {"+31 6 1234 5678", us, "31612345678"},
    };
    for (Text const& t : texts) {
        // Names the entry in each failure message inside the loop, as the checks themselves do not
        // say which number was tried.
        SCOPED_TRACE((t.typed + " at home in " + (t.home ? t.home->shortName : "none")).toStdString());
        // The home country is copied into the closure because the preferences keep it after this
        // statement has ended.
        prefs.setPhoneNormalizer(
            [home = t.home](QString const& typed) { return PrlPhoneNumberHelpers::normalizedNumberWithHomeCountry(typed, home); });
        PrlUserPtr const number = PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber(t.typed, {}));
        ASSERT_TRUE(number && number->isSMS());
        PrlUserPtr const texted = bridge->userForTextingNumber(number);
        // No user is expected as an empty ID. Otherwise the ID is the number with a plus, so
        // "14155550182" in the table stands for the user "+14155550182".
        EXPECT_EQ(texted ? texted->userID() : QString(), t.number.isEmpty() ? QString() : "+" + t.number);

        // A new conversation for each entry, so that the counts of messages and history below
        // start from nothing.
        auto const conversation = std::make_shared<PrlConversation>();
        conversation->setArchivable(false);
        conversation->setIdentity(alice);
        // A number that cannot be texted is put in as typed, so that the refusal has to come from
        // the conversation's own way of sending.
        conversation->setParticipants({texted ? texted : number});
        std::vector<std::string> const packets = sent([&] { conversation->sendTextMessage(QTextDocument("hi")); });
        if (t.number.isEmpty()) {
            expectPackets(packets, {}, "not texted");
            // A refused text leaves a notice in the history but no entry among the messages, so
            // the two lists are checked apart.
            EXPECT_TRUE(conversation->messages().isEmpty()) << "shown as sent";
            ASSERT_EQ(conversation->history().size(), 1);
            // The history holds its entries by a common base, so the cast also proves that the
            // entry is a notice and not a message.
            auto const notice = std::dynamic_pointer_cast<PrlNotifier>(conversation->history().first());
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->title(), "Text Message Not Sent");
            EXPECT_TRUE(notice->message().contains("country")) << notice->message().toStdString();
        } else {
            expectPackets(packets, {{746, {"5=" + t.number.toStdString(), "14=hi"}}}, "texted");
            EXPECT_EQ(conversation->messages().size(), 1);
        }
    }
    // The requests object is a local of this test, so the shared pointer is cleared before it goes
    // away.
    PrlDiscussionRequests::setShared(nullptr);
}

// Starts with the conference, because the bridge makes up the room's name and the cases after it
// need that name in their expected fields.
TEST_F(ServiceBridgeTest, ChatRoomConferenceAndDisplayImageRequestsLeaveAsTheirModulesPackets)
{
    // Keeps the order of the names given, which the packet repeats: a, b and c leave as the single
    // field "51=a,b,c".
    auto const users = [&](std::initializer_list<char const*> ids) {
        QList<PrlUserPtr> list;
        for (char const* id : ids)
            list << registry.userWithID(id, 0);
        return list;
    };
    // The join name and the 7 are what the chat packets below carry as fields 104 and 129.
    PrlChatRoomIdentityPtr const lobby = PrlChatRoomIdentity::identityWithJoinName("Lobby:2", 7);
    auto const chatLine = PrlChatMessage::chatMessageOfType(PrlChatMessage::Emote);
    chatLine->setSender(alice);
    chatLine->setRecipientIdentity(lobby);
    chatLine->setText("waves");
    PrlRoomIdentityPtr room;
    // The room is assigned inside the request because sent() returns just the packets. The
    // expected field can be built after that.
    std::vector<std::string> const hosted = sent([&] { room = bridge->hostConferenceForUsers({bobUser}, "plans", alice); });
    ASSERT_TRUE(room && !room->roomName().isEmpty());
    expectPackets(hosted, {{24, {"1=alice", "57=" + room->roomName().toStdString(), "52=bob", "58=plans"}}}, "host");
    std::string const roomField = "57=" + room->roomName().toStdString();
    // Must outlive the cases below, since the file offer reads the name and size of a file in this
    // folder.
    ScratchFolder folder;
    QString const file = folder.path("notes.txt");
    {
        QFile notes(file);
        // The file object goes out of scope right after this, which closes it and writes its 5
        // bytes to disk before the offer reports the size as 28=5.
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("hello") == 5);
    }
    // Filled by the case that offers the file and read by the next one, which withdraws it, so
    // these two cases must stay in this order.
    QString offered;
    auto const conferenceLine = PrlConferenceMessage::conferenceMessage();
    conferenceLine->setSender(alice);
    conferenceLine->setRecipientIdentity(room);
    conferenceLine->setText("agenda");

    // The checksum case shows the byte order: 0x01020304 is 1 × 16777216 + 2 × 65536 + 3 × 256 + 4
    // = 16909060. Read from the other end it would be a different number.
    for (auto const& [name, request, expected] : std::vector<Case>{
             {"chat login", [&] { bridge->sendChatLogin({}, alice); }, {{150, {"1=alice"}}}},
             {"join by join name", [&] { bridge->sendJoinChatRoom(*lobby, alice); }, {{152, {"104=Lobby:2", "129=7"}}}},
             {"invite by room name", [&] { bridge->sendInviteToUser(bobUser, *lobby, "come", alice); },
              {{157, {"118=bob", "104=Lobby:2", "129=7", "117=come"}}}},
             {"chat line", [&] { bridge->sendChatMessage(*chatLine); }, {{168, {"1=alice", "104=Lobby:2", "117=waves"}}}},
             {"part by join name", [&] { bridge->sendPartFromChatRoom(*lobby, alice); }, {{155, {"104=Lobby:2"}}}},
             {"invitees a,b,c", [&] { bridge->inviteUsers(users({"a", "b", "c"}), room, {}, alice); },
              {{28, {roomField, "51=a,b,c"}}}},
             {"invitee a", [&] { bridge->inviteUsers(users({"a"}), room, {}, alice); }, {{28, {roomField, "51=a"}}}},
             {"no room, no invitation", [&] { bridge->inviteUsers(users({"a"}), nullptr, {}, alice); }, {}},
             {"conference line", [&] { bridge->sendConferenceMessage(*conferenceLine); }, {{29, {roomField, "14=agenda"}}}},
             {"checksum most significant byte first", [&] { bridge->sendIconToUser(bobUser, alice, 0x01020304, true); },
              {{189, {"5=bob", "192=16909060", "212=1"}}}},
             {"icon download request", [&] { bridge->sendIconDownloadRequestToUser(bobUser, alice); }, {{190, {"5=bob"}}}},
             {"icon response without an address", [&] { bridge->sendIconDownloadResponseToUser(bobUser, alice, "", 1); }, {}},
             {"icon refresh with an empty address", [&] { bridge->sendIconDownloadRefreshToUser(bobUser, alice, ""); },
              {{190, {"5=bob"}}}},
             {"a webcam invitation", [&] { bridge->sendWebcamInvitationToUser(bobUser, alice); },
              {{75, {"49=WEBCAMINVITE", "1=alice", "5=bob"}}}},
             {"a webcam answer", [&] { bridge->sendWebcamInvitationResponse(true, bobUser, alice); }, {{75, {"1=alice", "5=bob", "14=1"}}}},
             {"a file offered", [&] { offered = bridge->sendFTInvitationToUser(bobUser, alice, {file}); },
              {{220, {"1=alice", "5=bob", "222=1", "266=1", "27=notes.txt", "28=5"}}}},
             {"the offer withdrawn", [&] { bridge->cancelFileTransfer(offered); },
              {{220, {"5=bob", "222=2"}}}},
             {"an unknown session is neither answered nor cancelled", [&] {
                  // Neither ID belongs to a transfer the bridge has started or been offered, so an
                  // answer and a cancel must both be dropped without a packet.
                  bridge->sendFTInvitationResponse(true, folder.path(), {}, "no such session");
                  bridge->cancelFileTransfer("42");
              }, {}},
             {"leave", [&] { bridge->leaveConferenceRoom(room, alice); }, {{27, {roomField}}}},
         })
        expectPackets(sent(request), expected, name);
    // A room the bridge has not heard of has no inviter, which is answered with null.
    EXPECT_EQ(bridge->inviterForConferenceRoom(PrlRoomIdentity::identityWithRoomName("unknown")), nullptr);
}

// Calls the sign-in callback directly, so that the server's answer can be chosen freely.
TEST_F(ServiceBridgeTest, ASignInKeepsTheChosenDisplayImageModeUnlessTheServerNamesOne)
{
    prefs.setDisplayImageMode(2, alice);
    // The steps build on each other. No value keeps the 2 chosen above, a named 0 replaces it, no
    // value then keeps that 0, and a named 1 replaces it again. A named 0 is a real mode and must
    // not be taken for a missing one.
    for (auto const& [sent, kept] : {std::pair{std::optional<int>(), 2}, {std::optional<int>(0), 0}, {std::optional<int>(), 0},
                                     {std::optional<int>(1), 1}}) {
        bridge->onSetDisplayImageMode(sent, 0);
        // In the failure message -1 stands for a server that named no mode.
        EXPECT_EQ(prefs.displayImageModeForUser(alice), kept) << (sent ? *sent : -1);
    }
}

TEST_F(ServiceBridgeTest, ASynchronousLogoffThatCompletesInTimeAnswersTrue)
{
    // The sign-in state machine answers the logoff with closeAndCleanup.
    struct CloseOnLogoff : TokenStepAnswer {
        PrlService* bridge = nullptr;
        // Runs while the logoff below is still waiting, and this close is what lets the wait end
        // before its time is up.
        void onLogoff() override { bridge->closeAndCleanup(); }
    };
    NyxSharedPtr<CloseOnLogoff> const closer(new CloseOnLogoff);
    closer->bridge = bridge.get();
    // Added beside the fixture's own observer. The service holds it weakly, so the local pointer
    // has to live until the logoff has returned.
    bridge->kaloServicePtr()->addObserver(NyxWeakPtr<KALOServiceObserver>(closer.get()));
    EXPECT_TRUE(bridge->synchronousLogoffWithTimeout(10.0, false));
    EXPECT_FALSE(bridge->isConnected());
}

// Moves time by hand, so that the deadline is tested to within a millisecond or two and the test
// does not last four seconds.
TEST_F(ServiceBridgeTest, ASynchronousLogoffGivesUpAtItsDeadlineOnTheClock)
{
    ManualTimerClock clock;
    bridge->closeAndCleanup();  // a close before the wait does not count
    // No timer is set up yet to move the clock, so a timeout of zero or less has to return without
    // any time passing.
    for (double const seconds : {0.0, -1.0})
        EXPECT_FALSE(bridge->synchronousLogoffWithTimeout(seconds, false)) << seconds;
    // Nothing closes the session: the wait lasts until the clock passes the deadline.
    bool passed = false;
    // The clock stops 1 ms short of the 4 seconds, which must not end the wait. The second timer
    // adds 2 ms and goes past it at 4001. Both are Qt timers in real time, so they fire while the
    // logoff waits just because the wait keeps the Qt loop running.
    QTimer::singleShot(0, [&] { clock.advance(std::chrono::milliseconds(3999)); });
    QTimer::singleShot(20, [&] {
        clock.advance(std::chrono::milliseconds(2));
        passed = true;
    });
    EXPECT_FALSE(bridge->synchronousLogoffWithTimeout(4.0, true));
    // If the wait ended at 3999 ms or earlier, the second timer would not have run and the flag
    // would still be false.
    EXPECT_TRUE(passed) << "returned before the deadline";
    // Real time is put back before the fixture's teardown, which closes the bridge and pumps the
    // loop once more.
    clock.restoreRealClock();
}

TEST_F(ServiceBridgeTest, ARefusedLogonKeepsItsUserAndTheCapabilitiesAreAnnouncedAgain)
{
    PrlUserPtr const other = PrlUser::initWithID("other", 0);
    EXPECT_FALSE(bridge->logonUser(other));  // already signed in
    // The refused logon still replaces the bridge's login identity, although alice's session goes
    // on.
    EXPECT_EQ(bridge->loginIdentity(), other);
    bridge->closeAndCleanup();
    // Done twice after the close, to show that setting the modules up again does not lose the
    // capabilities.
    for (int i = 0; i < 2; ++i) {
        bridge->initializeModules();
        // Masked first, so every bit of the matrix must be set while bits outside it are of no
        // concern.
        EXPECT_EQ(bridge->kaloServicePtr()->capabilities() & PrlService::kPrlCapabilityMatrix, PrlService::kPrlCapabilityMatrix);
    }
}

// Unlike the test class above this one does not sign in, and the test makes its own bridges after
// setting the preferences they depend on.
class ServiceSessionTest : public ::testing::Test, public ServiceBridgeFixture {};

TEST_F(ServiceSessionTest, TheWrapperObservesAndRegistersEveryModuleThatExists)
{
    // Peer links are switched off in the first pair and on in the rest, where modes 0 and 2 should
    // have them and mode 3 should not.
    for (auto const& [p2p, mode] : {std::pair{false, 0}, {true, 0}, {true, 2}, {true, 3}}) {
        prefs.setObject(p2p, kPrlPrefKey_P2PEnabled, prefs.appDomain());
        prefs.setConnectionMode(mode);
        // Made after both preferences are written, so that the new bridge sees them when it
        // decides on the peer links.
        makeBridge();
        KALOServiceWrapper& wrapper = *bridge->modules();
        // A strong reference of the test's own, which keeps the service alive after the bridge is
        // gone so that its observers can still be asked about at the end.
        NyxSharedPtr<KALOService> const service = wrapper.service();
        struct Slot {
            NyxSharedPtr<KALOModule> module;
            bool observed;
        };
        // Each module is listed with whether it has an observer. For spim the test sets true
        // itself, so that module is checked for registration alone.
        for (auto const& [module, observed] : std::vector<Slot>{
                 {wrapper.buddy(), wrapper.buddy()->isObserved() != 0},
                 {wrapper.messaging(), wrapper.messaging()->isObserved() != 0},
                 {wrapper.webcam(), wrapper.webcam()->isObserved() != 0},
                 {wrapper.presence(), wrapper.presence()->isObserved() != 0},
                 {wrapper.fileTransfer(), wrapper.fileTransfer()->isObserved() != 0},
                 {wrapper.conference(), wrapper.conference()->isObserved() != 0},
                 {wrapper.chat(), wrapper.chat()->isObserved() != 0},
                 {wrapper.stealth(), wrapper.stealth()->isObserved() != 0},
                 {wrapper.alerts(), wrapper.alerts()->isObserved() != 0},
                 {wrapper.friendIcon(), wrapper.friendIcon()->isObserved() != 0},
                 {wrapper.profiles(), wrapper.profiles()->isObserved() != 0},
                 {wrapper.playBeacon(), wrapper.playBeacon()->isObserved() != 0},
                 {wrapper.sms(), wrapper.sms()->isObserved() != 0},
                 {wrapper.filter(), wrapper.filter()->isObserved() != 0},
                 {wrapper.spim(), true},
             }) {
            // Looks the module up by its own name and compares addresses, so a second module under
            // the same name would not pass.
            EXPECT_EQ(service->getModule(module->name()).get(), module.get()) << UTF8Text(module->name());
            EXPECT_TRUE(observed) << UTF8Text(module->name());
        }
        // Asking twice must give the same object, not a new one for each call.
        EXPECT_EQ(wrapper.buddy().get(), wrapper.buddy().get());
        // Peer links only while enabled and not over HTTP.
        bool const linked = p2p && mode != 3;
        // An assertion and not an expectation, because the block below uses the pointer whenever a
        // link is expected.
        ASSERT_EQ(bool(wrapper.p2p()), linked) << p2p << " " << mode;
        if (linked) {
            EXPECT_EQ(service->getModule(wrapper.p2p()->name()).get(), wrapper.p2p().get());
            EXPECT_TRUE(wrapper.p2p()->isObserved());
        }
        EXPECT_TRUE(wrapper.webcamService() && wrapper.webcamObserver());
        // Neither exists on a new bridge. The first call of tokenAuthenticator makes them, and a
        // second call gives back the same object.
        EXPECT_FALSE(wrapper.tokenAuth() || wrapper.authHandler());
        NyxSharedPtr<TokenAuth> const tokenAuth = bridge->tokenAuthenticator();
        EXPECT_TRUE(tokenAuth && wrapper.authHandler());
        EXPECT_EQ(bridge->tokenAuthenticator().get(), tokenAuth.get());

        // The service holds its observers weakly: once the bridge is gone none is left.
        service->removeObserver(NyxWeakPtr<KALOServiceObserver>(tokenStep.get()));
        // The fixture's own observer was added by makeBridge and lives on with the fixture, so it
        // was taken off just above. What could still be registered after this reset would come
        // from the bridge or its wrapper.
        bridge.reset();
        EXPECT_FALSE(service->isObserved());
    }
}
