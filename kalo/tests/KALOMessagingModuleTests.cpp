#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/Messaging/KALOMessagingModule.h"
#include "kalo/tests/ModuleTestSupport.h"
#include "nyx/Common/NyxTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace module_test;

// Notes every report as one line.
class MessagingObserver : public KALOMessagingObserver {
public:
    std::vector<std::string> events;
    std::vector<NyxSharedPtr<KALOInstantMessage>> messages;

    void onReceiveInstantMessage(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from,
                                 NyxSharedPtr<KALOInstantMessage> m) override
    {
        messages.push_back(m);
        events.push_back("im " + name(to) + " " + name(from) + " " + utf8(m->messageText()));
    }
    void onReceiveSystemMessage(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from,
                                NyxSharedPtr<KALOInstantMessage> m, int number) override
    {
        events.push_back("system " + name(to) + " " + name(from) + " " + utf8(m->messageText()) + " #" +
                         std::to_string(number) + " t" + std::to_string(m->timestamp()));
    }
    void onReceiveSavedIM(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from,
                          NyxSharedPtr<KALOInstantMessage> m, int more) override
    {
        events.push_back("saved " + name(to) + " " + name(from) + " " + utf8(m->messageText()) + " more " +
                         std::to_string(more));
    }
    void onTypingNotification(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from, int typing) override
    {
        events.push_back("typing " + name(to) + " " + name(from) + " " + std::to_string(typing));
    }
    void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> v) override
    {
        events.push_back("voxclip " + name(v->recipient()) + " " + name(v->sender()) + " " + utf8(v->voxclipID()) + "/" +
                         utf8(v->text()) + "/" + utf8(v->hash()));
    }
    void onSendIMError(NyxSharedPtr<NyxString> text, NyxSharedPtr<KALOIdentity> user) override
    {
        events.push_back("error '" + utf8(text) + "' " + name(user));
    }
};

// A buddy manager that ignores the names it is given.
class IgnoringManager : public IBuddyManager {
public:
    std::vector<std::string> ignored;
    int isBuddy(NyxSharedPtr<KALOIdentity>) override { return 1; }
    int isIgnored(NyxSharedPtr<KALOIdentity> identity, int) override
    {
        return std::find(ignored.begin(), ignored.end(), utf8(identity->username())) != ignored.end();
    }
};

class KALOMessagingModuleTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        registerModule(module);
        module->addObserver(NyxWeakPtr<KALOMessagingObserver>(observer.get()));
        service->serviceAccess()->setBuddyManager(manager);
    }
    struct Case {
        std::int32_t status;
        Fields fields;
        std::vector<std::string> events;
    };
    void check(std::uint16_t code, std::vector<Case> const& cases)
    {
        for (Case const& c : cases) {
            receive(code, c.status, c.fields);
            EXPECT_EQ(take(), c.events) << "status " << c.status << ", " << c.fields.size() << " fields";
        }
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out = observer->events;
        observer->events.clear();
        return out;
    }

    NyxSharedPtr<KALOMessagingModule> module{new KALOMessagingModule};
    NyxSharedPtr<MessagingObserver> observer{new MessagingObserver};
    NyxSharedPtr<IgnoringManager> manager{new IgnoringManager};
};

using Events = std::vector<std::string>;

TEST_F(KALOMessagingModuleTest, RegistersUnderItsNameAndAnnouncesItsCapabilities)
{
    EXPECT_EQ(service->getModule(NyxString::make("com.orvane.kalo.messaging")).get(), module.get());
    EXPECT_EQ(service->capabilities() & 0x1007u, 0x1007u);
}

TEST_F(KALOMessagingModuleTest, ReceivedMessagesAreDeliveredOnlyWhenWellFormedAndAddressedToUs)
{
    manager->ignored = {"mallory"};
    std::vector<Case> const cases = {
        {1, {{4, "bob"}, {5, "alice"}, {14, "hi"}}, {"im alice@0 bob@0 hi"}},
        {1, {{4, "bob"}, {5, "alice"}, {241, "2"}, {14, "hi"}}, {"im alice@0 bob@2 hi"}},
        {SVC_STATUS_KNOWN_USER, {{1, "bob"}, {5, "alice"}, {14, "hi"}}, {"im alice@0 bob@0 hi"}},
        // The first sender field names the sender, whatever follows.
        {1, {{4, "bob"}, {1, "mallory"}, {4, "carol"}, {5, "alice"}, {14, "hi"}}, {"im alice@0 bob@0 hi"}},
        // A name or a text ends at its first zero byte.
        {1, {{4, std::string("bob\0x", 5)}, {5, std::string("alice\0", 6)}, {14, std::string("hi\0!", 4)}}, {"im alice@0 bob@0 hi"}},
        {1, {{4, "bob"}, {5, "alice"}, {14, ""}}, {}},
        {1, {{4, "bob"}, {5, "alice"}}, {}},
        {1, {{4, "bob"}, {14, "hi"}}, {}},
        {1, {{5, "alice"}, {14, "hi"}}, {}},
        {1, {{4, "mallory"}, {5, "alice"}, {14, "hi"}}, {}},
        // Addressed to somebody else.
        {1, {{4, "bob"}, {5, "carol"}, {14, "hi"}}, {}},
        {6, {{4, "bob"}, {5, "alice"}, {14, "later"}}, {"saved alice@0 bob@0 later more 0"}},
        // Reports about messages of ours.
        {1, {{4, "bob"}, {5, "alice"}, {241, "2"}, {14, "hi"}, {66, "12"}}, {"error '' alice@2"}},
        {1, {{4, "bob"}, {5, "alice"}, {14, "hi"}, {66, "x"}}, {"error '' alice@0"}},
        {-1, {{16, "too long"}}, {"error 'too long' @0"}},
        {8, {{3, "zed"}}, {"error '' zed@0"}},
        {8, {{3, "mallory"}}, {}},
        {2, {{3, "zed"}}, {}},
    };
    check(SVC_USER_HAS_MSG, cases);
}

TEST_F(KALOMessagingModuleTest, TheTimestampIsTheFieldsOrNowWhenMissingOrNotANumber)
{
    std::uint32_t const before = static_cast<std::uint32_t>(NyxTime::now() / 1000000);
    for (Fields time : {Fields{{15, "1700000000"}}, Fields{}, Fields{{15, "soon"}}}) {
        Fields fields = {{4, "bob"}, {5, "alice"}, {14, "hi"}};
        fields.insert(fields.end(), time.begin(), time.end());
        receive(SVC_USER_HAS_MSG, 1, fields);
    }
    ASSERT_EQ(observer->messages.size(), 3u);
    EXPECT_EQ(observer->messages[0]->timestamp(), 1700000000u);
    EXPECT_GE(observer->messages[1]->timestamp(), before);
    EXPECT_GE(observer->messages[2]->timestamp(), before);
}

TEST_F(KALOMessagingModuleTest, ABundleYieldsItsEmbeddedInstantMessagesInOrder)
{
    receive(SVC_USER_HAS_MSG, SVC_STATUS_PARTIAL_LIST,
            {{14, "before any message"},
             {31, "6"}, {32, "6"}, {4, "bob"}, {5, "alice"}, {14, "one"},
             {31, "75"}, {32, "6"}, {4, "bob"}, {5, "alice"}, {14, "not a message"},
             {31, "6"}, {32, "6"}, {4, "carol"}, {5, "alice"}, {14, "two"},
             {31, "6"}, {32, "1"}, {4, "bob"}, {5, "alice"}, {14, "live"},
             {31, "6"}, {32, "6"}, {4, "bob"}, {5, "alice"}, {14, "three"}});
    EXPECT_EQ(take(), (Events{"saved alice@0 bob@0 one more 1", "saved alice@0 carol@0 two more 1",
                              "im alice@0 bob@0 live", "saved alice@0 bob@0 three more 0"}));
}

TEST_F(KALOMessagingModuleTest, SystemMessagesNeedNamesAndText)
{
    receive(SVC_SYSTEM_MESSAGE, 1, {{4, "system"}, {5, "alice"}, {14, "news"}, {15, "7"}, {159, "3"}});
    receive(SVC_SYSTEM_MESSAGE, 1, {{4, "system"}, {5, "alice"}, {14, "news"}});
    receive(SVC_SYSTEM_MESSAGE, 1, {{4, "system"}, {14, "news"}});
    receive(SVC_SYSTEM_MESSAGE, 0, {{4, "system"}, {5, "alice"}, {14, "news"}});
    EXPECT_EQ(take(), (Events{"system alice@0 system@0 news #3 t7", "system alice@0 system@0 news #-1 t0"}));
}

TEST_F(KALOMessagingModuleTest, TypingNoticesAreReadForTheTypingApplicationOnly)
{
    manager->ignored = {"mallory"};
    std::vector<Case> const cases = {
        {1, {{49, "TYPING"}, {4, "bob"}, {5, "alice"}, {13, "1"}}, {"typing alice@0 bob@0 1"}},
        {1, {{49, "TYPING"}, {4, "bob"}, {241, "2"}, {5, "alice"}}, {"typing alice@0 bob@2 0"}},
        {1, {{49, "TYPING"}, {4, "bob"}, {5, "alice"}, {13, "11"}}, {"typing alice@0 bob@0 0"}},
        {1, {{49, "GAME"}, {4, "bob"}, {5, "alice"}, {13, "1"}}, {}},
        {1, {{4, "bob"}, {5, "alice"}, {13, "1"}}, {}},
        {1, {{49, "TYPING"}, {4, "mallory"}, {5, "alice"}, {13, "1"}}, {}},
        {1, {{49, "TYPING"}, {4, "bob"}, {13, "1"}}, {}},
        {1, {{49, "TYPING"}, {4, "bob"}, {5, "carol"}, {13, "1"}}, {}},
        {0, {{49, "TYPING"}, {4, "bob"}, {5, "alice"}, {13, "1"}}, {}},
    };
    check(SVC_USER_SEND_MESG, cases);
}

TEST_F(KALOMessagingModuleTest, VoxclipsTakeTheSendersNetworkOnlyAfterItsName)
{
    manager->ignored = {"mallory"};
    Fields const clip = {{230, "id"}, {231, "text"}, {232, "hash"}};
    auto with = [&](Fields fields) {
        fields.insert(fields.end(), clip.begin(), clip.end());
        return fields;
    };
    receive(SVC_VOXCLIP, 1, with({{4, "bob"}, {241, "2"}, {5, "alice"}}));
    receive(SVC_VOXCLIP, 1, with({{241, "2"}, {4, "bob"}, {5, "alice"}}));
    receive(SVC_VOXCLIP, 1, with({{4, "bob"}}));
    receive(SVC_VOXCLIP, 1, with({{4, "mallory"}, {5, "alice"}}));
    receive(SVC_VOXCLIP, 1, with({{4, "bob"}, {5, "carol"}}));
    EXPECT_EQ(take(), (Events{"voxclip alice@0 bob@2 id/text/hash", "voxclip alice@0 bob@0 id/text/hash"}));
}

TEST_F(KALOMessagingModuleTest, NothingIsReadWithoutAnObserver)
{
    observer.reset();
    module->processMessage(incoming(SVC_USER_HAS_MSG, 1, {{4, "bob"}, {5, "alice"}, {14, "hi"}}));
    EXPECT_FALSE(module->isObserved());
}

TEST_F(KALOMessagingModuleTest, RequestsCarryTheirFieldsInOrder)
{
    NyxSharedPtr<KALOIdentity> const alice = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> const bob = KALOIdentity::make("bob", KALO_CloudWindowsLive);

    NyxSharedPtr<KALOInstantMessage> plain(new KALOInstantMessage);
    plain->setMessageText(str("h\xC3\xA9llo"));
    module->sendIM(plain, alice, bob, 0);
    NyxSharedPtr<KALOMessage> sent = takeSent();
    EXPECT_EQ(sent->header.service, SVC_USER_HAS_MSG);
    EXPECT_EQ(sent->header.status, SVC_STATUS_UNKNOWN_USER);
    EXPECT_EQ(fieldsOf(sent), (Fields{{1, "alice"}, {5, "bob"}, {241, "2"}, {14, "h\xC3\xA9llo"}, {64, "0"}, {97, "1"},
                                      {48, "0"}, {206, "0"}}));

    NyxSharedPtr<KALOInstantMessage> full(new KALOInstantMessage);
    full->setMessageText(str("x"));
    full->setAnonymousDisplayName(str("anon"));
    full->setMuralId(str("env"));
    full->setMuralFlag(4);
    module->sendIM(full, alice, bob, 7);
    sent = takeSent();
    EXPECT_EQ(sent->header.status, SVC_STATUS_KNOWN_USER);
    EXPECT_EQ(fieldsOf(sent), (Fields{{1, "alice"}, {5, "bob"}, {241, "2"}, {14, "x"}, {91, "anon"}, {63, "env"},
                                      {64, "4"}, {97, "1"}, {48, "0"}, {206, "0"}}));

    module->sendIM(NyxSharedPtr<NyxString>(), 1, 3, alice, bob, 1);
    EXPECT_EQ(fieldsOf(takeSent()), (Fields{{1, "alice"}, {5, "bob"}, {241, "2"}, {14, ""}, {64, "0"}, {97, "1"},
                                            {48, "1"}, {206, "3"}}));

    module->sendTypingNotification(5, alice, bob);
    sent = takeSent();
    EXPECT_EQ(sent->header.service, SVC_USER_SEND_MESG);
    EXPECT_EQ(sent->header.status, SVC_STATUS_SPECIFIC_SNDR);
    EXPECT_EQ(fieldsOf(sent), (Fields{{49, "TYPING"}, {1, "alice"}, {14, " "}, {13, "1"}, {5, "bob"}, {241, "2"}}));
    module->sendTypingNotification(0, alice, bob);
    EXPECT_EQ(fieldsOf(takeSent())[3], (std::pair<unsigned, std::string>{13, "0"}));

    module->sendVoxclip(NyxString::make("T"), NyxString::make("I"), NyxString::make("H"), alice, bob);
    sent = takeSent();
    EXPECT_EQ(sent->header.service, SVC_VOXCLIP);
    EXPECT_EQ(sent->header.status, 0);
    EXPECT_EQ(fieldsOf(sent), (Fields{{1, "alice"}, {5, "bob"}, {241, "2"}, {230, "I"}, {231, "T"}, {232, "H"}}));
}

TEST_F(KALOMessagingModuleTest, AMessageSentWhileSignedOffIsReportedAsNotSent)
{
    service->setConnectionState(PrlS_Offline);
    module->sendIM(NyxString::make("lost"), 0, 0, KALOIdentity::make("alice"), KALOIdentity::make("bob"), 1);
    EXPECT_TRUE(client->sent.empty());
    EXPECT_EQ(take(), (Events{"error 'lost' bob@0"}));
}

TEST_F(KALOMessagingModuleTest, WithoutAServiceNothingIsSent)
{
    NyxSharedPtr<KALOMessagingModule> loose(new KALOMessagingModule);
    loose->sendIM(NyxString::make("x"), 0, 0, KALOIdentity::make("alice"), KALOIdentity::make("bob"), 1);
    loose->sendTypingNotification(1, KALOIdentity::make("alice"), KALOIdentity::make("bob"));
    EXPECT_TRUE(client->sent.empty());
}

// A peer link that forwards everything, and the sender check of messages arriving over one.
class TakingForward : public IMessageForward {
public:
    int forwarded = 0;
    int forwardMessage(NyxSharedPtr<KALOMessage>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override
    {
        return ++forwarded;
    }
};

TEST_F(KALOMessagingModuleTest, PeerLinksCarryMessagesAndTheirSenderIsTheLinksIdentity)
{
    NyxSharedPtr<TakingForward> forward(new TakingForward);
    service->serviceAccess()->addMessageForward(forward);
    module->sendIM(NyxString::make("direct"), 0, 0, KALOIdentity::make("alice"), KALOIdentity::make("bob"), 1);
    EXPECT_EQ(forward->forwarded, 1);
    EXPECT_TRUE(client->sent.empty());
    EXPECT_TRUE(take().empty());

    NyxSharedPtr<KALOIdentity> const bob = KALOIdentity::make("bob");
    auto const peer = [&](Fields const& fields) {
        service->serviceAccess()->processPeerMessage(incoming(SVC_USER_HAS_MSG, 1, fields), bob);
    };
    peer({{1, "bob"}, {5, "alice"}, {14, "from bob"}});
    peer({{5, "alice"}, {14, "unnamed"}});
    peer({{1, "carol"}, {5, "alice"}, {14, "forged"}});
    peer({{1, "bob"}, {4, "carol"}, {5, "alice"}, {14, "forged later"}});
    EXPECT_EQ(take(), (Events{"im alice@0 bob@0 from bob", "im alice@0 bob@0 unnamed"}));
}

}  // namespace
