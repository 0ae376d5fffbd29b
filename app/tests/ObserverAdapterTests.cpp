// The observer adapter by direct calls, against a recording set of callback handlers: which
// message each report becomes and how its arguments are converted.

#include <gtest/gtest.h>

#include "app/Network/KALOServiceObserver_LocalImp.h"
#include "app/tests/ModelFixture.h"
#include "app/tests/RecordingCallbackHandlers.h"
#include "kalo/Core/KALOErrors.h"

namespace {

// The name is normalised on its way to a message: "Me2" is expected back as "me2", and "" ends up
// counting as a missing identity.
NyxSharedPtr<KALOIdentity> id(char const* name)
{
    return KALOIdentity::make(name);
}

NyxSharedPtr<NyxString> str(char const* text)
{
    return NyxString::make(text);
}

// Sets nothing but the identity. The expected messages show such a record as "ref", so these cases
// prove that a record is passed on, not what it holds.
NyxSharedPtr<KALOUserInfo> info(char const* name)
{
    NyxSharedPtr<KALOUserInfo> const record(new KALOUserInfo);
    record->setIdentity(id(name));
    return record;
}

// The adapter is given plain pointers to the handlers and to the fixture's registry. Both must
// exist before it and outlive it, so keep the handlers declared above the adapter: members are
// built in that order and destroyed in reverse.
class ObserverAdapterTest : public ::testing::Test, public ModelFixture {
protected:
    RecordingCallbackHandlers handlers;
    NyxSharedPtr<KALOServiceObserver_LocalImp> adapter{new KALOServiceObserver_LocalImp(&handlers, &registry)};
};

} // namespace

// The expected texts also pin which arguments are dropped or reordered. The leading "x" of the
// buddy reports appears in no message, and a report that takes "me" before "bob" usually names bob
// first. A successful add and a failed add share one message, told apart by its code, where 0
// means success.
TEST_F(ObserverAdapterTest, EachReportBecomesItsMessage)
{
    auto& a = *adapter;
    NyxSharedPtr<KALOBuffer> const checksum(new KALOBuffer("\x01\x02", 2));
    // A buffer that exists but holds no bytes. The two icon reports differ on it: onReceiveIcon
    // passes it on as "0x", while the download response turns it into "no data".
    NyxSharedPtr<KALOBuffer> const empty(new KALOBuffer("", 0));
    // The report is a closure so that it runs inside the loop, right before its messages are
    // taken. An empty list states that the report must send nothing.
    struct Case {
        std::function<void()> report;
        QStringList messages;
    };
    // Several rows pin narrowing: 0x100000005 arrives as 5 and 0x1FFFFFFFF as 4294967295, the low
    // 32 bits, and the flag 0x100 reads as false but 0x101 as true, so the high bits do not count.
    // A repeated preference key keeps its last value, {1,0} then {1,1} giving 1=1. A phone number
    // gains a "+" unless it has one. A chat invitation without an inviter is still sent, with "-"
    // in its place, unlike the reports at the end of the table.
    std::vector<Case> const cases = {
        {[&] { a.onLogin(id("me"), id("Me2")); }, {"onLogin me me2"}},
        {[&] { a.onLoginFailure(NyxError(KALO_NetworkFailure)); }, {"onLoginError KALO.NetworkFailure"}},
        {[&] { a.onLogoffError(NyxError(KALO_LoginAtOtherPlace), nullptr); }, {"onLogoffError KALO.LoginAtOtherPlace \"\""}},
        {[&] { a.onTokenAuthenticationNeeded(id("me"), str("chal")); }, {"onTokenAuthenticationNeededForUser me \"chal\""}},
        {[&] { a.onPreferences({{1, 0}, {7, 3}, {1, 1}}); }, {"onPreferences {1=1,7=3}"}},
        {[&] { a.onPreferences({}); }, {"onPreferences {}"}},
        {[&] { a.onBuddyAddConfirm(id("x"), info("bob"), str("Friends")); }, {"onAddBuddyConfirm 0 ref \"Friends\""}},
        {[&] { a.onBuddyAddError(id("x"), info("bob"), str("Friends"), 0); }, {"onAddBuddyConfirm 0 ref \"Friends\""}},
        {[&] { a.onBuddyAddError(id("x"), info("bob"), str("Friends"), 42); }, {"onAddBuddyConfirm 42 ref \"Friends\""}},
        {[&] { a.onBuddyRemoveError(id("x"), id("bob"), str("G"), 3); }, {"onRemoveBuddyConfirm 3 bob \"G\""}},
        {[&] { a.onRenameGroupConfirm(id("x"), str("A"), str("B")); }, {"onRenameGroupConfirm 0 \"A\" \"B\""}},
        {[&] { a.onModifyIgnoreListConfirm(id("me"), id("bob"), 2, 5); }, {"onModifyIgnoreListConfirm 5 bob me 2"}},
        {[&] { a.onBuddyAddRequest(id("me"), id("bob"), str("hi"), 0x100000005LL, str("B"), str("L")); },
         {"onAddRequestFromUser bob me \"hi\" 5 \"B\" \"L\""}},
        {[&] { a.onReceiveSystemMessage(id("me"), id("bob"), nullptr, 9); }, {"onReceiveSystemMessage null bob me"}},
        {[&] { a.onReceiveSavedIM(id("me"), id("bob"), nullptr, 0x100); }, {"onReceiveSavedIM null bob me false"}},
        {[&] { a.onTypingNotification(id("me"), id("bob"), 0x101); }, {"onTypingNotification true bob me"}},
        {[&] { a.onUserLoggedOff(info("bob")); }, {"onUpdateUserInfo ref false"}},
        {[&] { a.onUserChangeStatus(info("bob")); }, {"onUpdateUserStatus ref"}},
        {[&] { a.onUpdateUserStatus({info("a"), info("b")}); }, {"onUpdateMultipleUserInfo 2 refs"}},
        {[&] { a.onProfileList(NyxSharedPtr<KALOIdentityList>(new KALOIdentityList({id("me"), id("me2")})),
                               NyxSharedPtr<KALOIdentityList>(new KALOIdentityList({id("other")}))); },
         {"onSetProfiles [me,me2]"}},
        {[&] { a.onEditVisibleToListConfirm(KALO_VisibilityAdd, 0, {id("bob"), id("carol")}, 0); },
         {"onEditVisibleToList 1 0 [bob,carol] 0"}},
        {[&] { a.onEditInvisibleToListConfirm(KALO_VisibilityReset, 0, {}, 0); }, {"onEditInvisibleToList 3 0 [] 0"}},
        {[&] { a.onAddUserToConference(id("me"), id("ignored"), str("room"), id("bob"), 1); },
         {"onAddUser bob room room me true"}},
        {[&] { a.onChatInviteReceive(nullptr, id("me"), str("Lobby"), 7, str("join")); },
         {"onReceiveChatInviteFromUser - \"Lobby\" 7 me \"join\""}},
        {[&] { a.onChatJoin(NyxSharedPtr<KALOChatData>(new KALOChatData)); }, {"onReceiveChatJoin ref"}},
        {[&] { a.onChatJoinConfirm(NyxSharedPtr<KALOChatData>(new KALOChatData)); }, {"onReceiveChatJoin ref"}},
        {[&] { a.onReceiveIcon(id("bob"), id("me"), empty); }, {"onReceiveIconFromUser bob me 0x"}},
        {[&] { a.onReceiveIconDownloadResponse(id("bob"), id("me"), str("u"), empty); },
         {"onReceiveIconDownloadResponseFromUser bob me \"u\" no data"}},
        {[&] { a.onReceiveIconDownloadResponse(id("bob"), id("me"), str("u"), checksum); },
         {"onReceiveIconDownloadResponseFromUser bob me \"u\" 0x0102"}},
        {[&] { a.onReceiveFriendIconFT(id("me"), str("f.png"), str("http://u"), 60); },
         {"onReceiveFriendIconURL \"http://u\" identity me \"f.png\" 60"}},
        {[&] { a.onReceiveTextMessage(id("me"), str("15550100"), str("att"), str("hi"), str("S")); },
         {"onReceiveTextMessage \"hi\" +15550100 me \"att\" \"S\""}},
        {[&] { a.onReceiveOfflineTextMessage(id("me"), str("+15550100"), str("att"), str("hi"), 0x1FFFFFFFFLL); },
         {"onReceiveOfflineTextMessage \"hi\" +15550100 me \"att\" 4294967295"}},
        {[&] { a.onSendTextError(id("ignored"), str("15550100"), 4, str("x"), str("y")); }, {"onSendTextError 4 +15550100"}},
        {[&] { a.onReceiveFTInvitation(str("s1"), id("bob"), id("me"), {{str("a.txt"), 10}, {str("b.png"), 20}}, str("x")); },
         {"onReceiveFTInvitationFromUser bob \"s1\" me {a.txt=10,b.png=20}"}},
        // A missing identity skips the report; one that normalises to nothing too.
        {[&] { a.onBuddyAddAccepted(nullptr); }, {}},
        {[&] { a.onTypingNotification(id("me"), id(""), 1); }, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].report();
        // Taking the messages also empties the record, so a row is compared with its own messages
        // alone. A stray extra message fails the row that sent it.
        EXPECT_EQ(handlers.take(), cases[i].messages) << "case " << i;
    }
}

TEST_F(ObserverAdapterTest, FileTransferStatesMapToTheBridgesStatuses)
{
    // States 1 to 4 become the status one lower, for instance 3 becomes 2. State 0 and the
    // out-of-range 7 both become 4, so a value outside the mapped range still gives a defined
    // status.
    for (auto const& [state, status] : std::vector<std::pair<int, int>>{{0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {7, 4}}) {
        adapter->onFTStateChange(str("s"), id("bob"), id("me"), OrvFTSessionState(state));
        EXPECT_EQ(handlers.take(), QStringList{QStringLiteral("onRecieveFTStatus %1 \"s\" bob me").arg(status)}) << state;
    }
}

TEST_F(ObserverAdapterTest, TheBuddyListSendsItsFiveListsInOrderAndListsHoldNoMissingUser)
{
    // Nothing is set on the data, yet all five messages are expected: a list that is absent must
    // go out as an empty one, so that it replaces what the receiver held.
    NyxSharedPtr<KALOBuddyListData> const data(new KALOBuddyListData);
    adapter->onBuddyList(data);
    EXPECT_EQ(handlers.take(), (QStringList{"onSetFriendGroups ref", "onSetIgnoreList []", "onSetUnauthBuddies []",
                                            "onSetInvisibleToList []", "onSetVisibleToList []"}));

    // The empty identity is dropped, but the two spellings of bob both stay: missing users are
    // filtered out and duplicates are not merged. The null second list is accepted as well.
    NyxSharedPtr<KALOIdentityList> const list(new KALOIdentityList({id("Bob"), id(""), id("bob")}));
    adapter->onProfileList(list, nullptr);
    EXPECT_EQ(handlers.take(), QStringList{"onSetProfiles [bob,bob]"});
    // Compares the user pointers, so looking a user up by ID and by a differently cased identity
    // must give the same object, not two equal ones.
    EXPECT_EQ(registry.userWithID("bob", 0), registry.userWithKALOIdentity(id("BOB"))) << "one user per identity";
}

TEST_F(ObserverAdapterTest, PreloginDataSendsItsSequenceOverTheShorterAvatarList)
{
    NyxSharedPtr<KALOPreloginData> const data(new KALOPreloginData);
    data->setSmsPhone(str("+15550100"));
    // Any count here is reduced to a flag: 7 is expected to arrive as a mail count of 1.
    data->setHasMail(7);
    NyxSharedPtr<KALOStringList> const cookies(new KALOStringList);
    cookies->pushBack(str("Y=1"));
    data->setCookieList(cookies);
    auto avatar = [](char const* show) {
        NyxSharedPtr<KALOAvatarInfo> const a(new KALOAvatarInfo);
        a->setShowAvatarInList(NyxString::make(show));
        return a;
    };
    // Two avatars meet one identity, so the pairing stops after the first. The "2" shows up in
    // bob's avatar preferences, and the "3" must not show up at all.
    data->avatarInfoList() = {avatar("2"), avatar("3")};
    data->avatarIdList() = {id("bob")};  // the second avatar has no identity
    data->attributedBuddies() = {info("carol")};
    // The four bytes are read with the most significant first, which gives the 9 in the display
    // image message. The explicit length matters because the data starts with NUL bytes.
    data->setIconChecksum(NyxSharedPtr<KALOBuffer>(new KALOBuffer("\x00\x00\x00\x09", 4)));
    data->setCacheCryptoKey(str("key"));
    adapter->onPreloginData(data);
    // The whole list is compared, so the order of the messages is part of the check, not just
    // their presence. The attributed buddy is reported with true, where a user who logs off is
    // reported with false.
    EXPECT_EQ(handlers.take(), (QStringList{"onSetMobilePhone \"+15550100\"", "onUpdateMailCount 1", "onSetCookies [Y=1]",
                                            "onUpdateAvatarInfo ref bob", "onUpdateAvatarPrefsForUser bob bob 2",
                                            "onUpdateUserInfo ref true", "onSetDisplayImageMode none 9",
                                            "onSetCacheCryptoKey \"key\""}))
        << "data without a display image mode names none";
    // The text "0" is a mode of its own and must stay distinct from no mode at all. The same data
    // is sent a second time with this one change, so a single message is looked for instead of the
    // whole sequence.
    data->setShowAvatarInList(str("0"));
    adapter->onPreloginData(data);
    EXPECT_TRUE(handlers.take().contains(QStringLiteral("onSetDisplayImageMode 0 9"))) << "a mode sent is passed on, 0 too";
}
