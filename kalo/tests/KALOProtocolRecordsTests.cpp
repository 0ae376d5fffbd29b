/*
 * Pins down the plain data records: what a fresh record contains, how values sent as text are
 * converted, and which inputs are replaced by a default. The records are built and read directly,
 * without a service or a connection. Many checks separate null from empty, because callers can
 * tell a value that never arrived from one that arrived blank. Others fix which objects are
 * shared, how entries are ordered and compared, and what happens to duplicates and missing keys.
 */
#include "kalo/Records/KALOBuddyListData.h"
#include "kalo/Records/KALOConferenceData.h"
#include "kalo/Records/KALOInstantMessage.h"
#include "kalo/Records/KALONewsAlertData.h"
#include "kalo/Records/KALOPreloginData.h"
#include "kalo/Records/KALOReliableMessagingStats.h"
#include "kalo/Records/KALOUserInfo.h"
#include "kalo/tests/TestStrings.h"

#include <gtest/gtest.h>

namespace {

NyxSharedPtr<NyxString> text(char const* t) { return NyxString::make(t); }

TEST(KALOUserInfo, DefaultsAndTextForms)
{
    KALOUserInfo user;
    EXPECT_EQ(user.isOnline(), 0);
    EXPECT_FALSE(user.isMobile());
    EXPECT_EQ(user.capabilityMatrix(), 0u);
    EXPECT_EQ(user.capabilityMatrixValid(), 0);
    // The checksum of a new record is an empty object, while status and avatar are null until
    // something sets them.
    EXPECT_EQ(user.iconChecksum()->length(), 0u);
    EXPECT_EQ(user.statusInfo().get(), nullptr);
    EXPECT_EQ(user.avatarInfo().get(), nullptr);

    // Only a number above zero means online here. Text that is no number and a negative number
    // both give 0, and since the first entry sets 1, the next shows that the flag is also cleared.
    for (auto const& [t, online] : std::vector<std::pair<char const*, int>>{{"2", 1}, {"0", 0}, {"-3", 0}, {"abc", 0}}) {
        user.setIsOnline(str(t));
        EXPECT_EQ(user.isOnline(), online) << t;
    }
    user.setIsOnline(NyxSharedPtr<NyxString const>());
    EXPECT_EQ(user.isOnline(), 0);

    // The location is a set of bits: 5 is 1 + 4, which sets the first and third place and leaves
    // out the chat. The 8 further down has none of the three bits and so clears them.
    user.setLocation(5);
    EXPECT_EQ(user.inParlane(), 1);
    EXPECT_EQ(user.inChat(), 0);
    EXPECT_EQ(user.inGames(), 1);
    user.setLocation(text("8"));
    EXPECT_EQ(user.inParlane() + user.inChat() + user.inGames(), 0);

    user.setDeviceType(KALO_DeviceSMS);
    EXPECT_TRUE(user.isMobile());
    EXPECT_TRUE(user.isSMS());

    // The text form covers the full unsigned 64-bit range but leaves the valid flag at 0. The
    // numeric setter below turns it on.
    user.setCapabilityMatrix(str("18446744073709551615"));
    EXPECT_EQ(user.capabilityMatrix(), ~0ULL);
    EXPECT_EQ(user.capabilityMatrixValid(), 0);
    user.setCapabilityMatrix(1ULL << 21);
    EXPECT_EQ(user.capabilityMatrixValid(), 1);
    // The table is indexed by bit number, so inserting a name in the middle would shift the
    // meaning of the bits after it.
    EXPECT_STREQ(CAPABILITIES_STRINGS[21], "RELIABLE_MESSAGING");
    EXPECT_STREQ(CAPABILITIES_STRINGS[22], "IM_VIDEO");
}

TEST(KALOUserInfo, SharedIdentityChangesEverywhere)
{
    NyxSharedPtr<KALOIdentity> shared = KALOIdentity::make("old");
    KALOUserInfo first, second;
    first.setIdentity(shared);
    second.setIdentity(shared);
    // Renaming goes into the shared identity object and does not give the record a new one, so the
    // second record sees it too.
    first.setUsername(text("new"));
    EXPECT_EQ(utf8(second.username()), "new");
}

TEST(KALOUserStatusInfo, TextFormsKeepOnlyKnownValues)
{
    KALOUserStatusInfo status;
    EXPECT_EQ(status.awayStatus(), 14);
    // Unlisted numbers such as 10, 13 and 100 fall back to 14 and do not keep the value stored
    // before: after 999, the text "10" gives 14.
    for (auto const& [t, stored] : std::vector<std::pair<char const*, int>>{
             {"-1", -1}, {"9", 9}, {"12", 12}, {"99", 99}, {"999", 999}, {"10", 14}, {"13", 14}, {"100", 14}}) {
        status.setAwayStatus(str(t));
        EXPECT_EQ(status.awayStatus(), stored) << t;
    }
    // The setter that takes the enum does no such filtering and stores 10 as it is.
    status.setAwayStatus(static_cast<KALO_UserAwayStatus>(10));
    EXPECT_EQ(status.awayStatus(), 10);
    status.setCustomDNDStatus(str("3"));
    EXPECT_EQ(status.customDNDStatus(), 0);
    status.setCustomDNDStatus(str("2"));
    EXPECT_EQ(status.customDNDStatus(), 2);
    status.setCustomStatusLinkType(str("4"));
    EXPECT_EQ(status.customStatusLinkType(), 4);
    // The type was 4 just before, so the 0 shows that an unknown number resets the field.
    status.setCustomStatusLinkType(str("5"));
    EXPECT_EQ(status.customStatusLinkType(), 0);
}

TEST(KALOBuddyRecords, GroupsFromText)
{
    KALOGroupItemList groups;
    // Lines separate groups, the first colon ends the name and commas separate users. The return
    // value is the number of groups added, here 2.
    EXPECT_EQ(groups.loadFromStringList(text("Friends:a,b\nWork:c")), 2);
    ASSERT_EQ(groups.numItems(), 2);
    EXPECT_EQ(utf8(groups.getItem(0)->displayName()), "Friends");
    EXPECT_EQ(utf8(groups.getItem(0)->users()->createCommaString()), "a,b");
    EXPECT_EQ(utf8(groups.getItem(1)->displayName()), "Work");
    EXPECT_EQ(groups.getItem(1)->users()->numIdentities(), 1u);

    KALOGroupItemList sparse;
    // A group without a name and one without users are both skipped, which leaves one of three.
    // Only the first colon splits, so "Ok:x:y" has the single user "x:y", and the final line break
    // adds no group.
    EXPECT_EQ(sparse.loadFromStringList(text(":a\nEmpty:\nOk:x:y\n")), 1);
    EXPECT_EQ(utf8(sparse.getItem(0)->users()->createCommaString()), "x:y");
    EXPECT_EQ(KALOGroupItemList().loadFromStringList(text("")), 0);

    // A new move record starts at -1, so an error code of 0 can only come from somebody setting
    // it.
    EXPECT_EQ(KALOMoveInfo().errorCode(), -1);
    KALOBuddyListData data;
    EXPECT_EQ(data.buddyList()->numItems(), 0);
    EXPECT_EQ(data.unauthList()->numIdentities(), 0u);
}

TEST(KALOConversationRecords, DefaultsFlagsAndMembers)
{
    KALOInstantMessage im;
    EXPECT_EQ(utf8(im.messageText()), "");
    EXPECT_EQ(im.hash().get(), nullptr);
    EXPECT_EQ(im.timestamp(), 0u);
    im.setMuralFlag(str("1"));
    EXPECT_EQ(im.muralFlag(), 1);
    // Null text is accepted and reads as time 0.
    im.setTimestamp(NyxSharedPtr<NyxString const>());
    EXPECT_EQ(im.timestamp(), 0u);

    KALOChatUserInfo member;
    member.setFlag(0x10010u);
    EXPECT_TRUE(member.isWebcam() && member.isFemale() && !member.isMale());
    // Setting the flag replaces the old bits instead of adding to them, so the webcam and female
    // bits of the first value are gone.
    member.setFlag(0x8000u);
    EXPECT_TRUE(member.isMale() && !member.isFemale() && !member.isWebcam());

    auto memberNamed = [](char const* name) {
        NyxSharedPtr<KALOChatUserInfo> m(new KALOChatUserInfo);
        m->setIdentity(KALOIdentity::make(name));
        return m;
    };
    // The comparison takes two pointers to separate objects and still finds them equal, so it goes
    // by identity and not by address. Case matters in the names.
    EXPECT_TRUE(memberNamed("amy") == memberNamed("amy"));
    EXPECT_FALSE(memberNamed("amy") == memberNamed("Amy"));

    KALOP2PSessionData offer;
    // Holds on to the old list to show that the setter installs a new list object. Code that kept
    // the earlier pointer goes on seeing its one entry.
    NyxSharedPtr<KALOIdentityList> before = offer.senderIdentities();
    before->pushBack(KALOIdentity::make("kept"));
    offer.setSenderIdentitiesFromCommaString(text("x,y"));
    EXPECT_EQ(offer.senderIdentities()->numIdentities(), 2u);
    EXPECT_EQ(before->numIdentities(), 1u);
}

TEST(KALOConferenceRecords, MembersAndNumberedData)
{
    KALOConferenceData conference;
    conference.addInvited(text("a,b"));
    // Inviting the same names again adds nothing, so the count stays at 2.
    conference.addInvited(text("a,b"));
    EXPECT_EQ(conference.invited().size(), 2u);
    conference.addUser(KALOIdentity::make("a"));
    // The cloud is part of who a user is: the same name in another cloud is a second member.
    conference.addUser(KALOIdentity::make("a", KALO_CloudWindowsLive));
    EXPECT_EQ(conference.users().size(), 2u);
    // Removing somebody who was not invited changes nothing, so only the removal of a counts and
    // one remains.
    conference.removeInvited(KALOIdentity::make("zz"));
    conference.removeInvited(KALOIdentity::make("a"));
    EXPECT_EQ(conference.invited().size(), 1u);

    KALOConferenceDataList data;
    data.SetIntegerData(5, 42);
    data.SetStringData(2, text("two"));
    // The value is 12884901888, too large for 32 bits, so a narrowing anywhere on the way would
    // show.
    data.SetBigIntegerData(9, 4294967296ULL * 3);
    int found = -1;
    EXPECT_EQ(data.integerData(5, found), 42);
    EXPECT_EQ(found, 1);
    // An integer entry can also be read as text. A missing key gives 0 together with a cleared
    // found flag, and only the flag tells it from a stored 0.
    EXPECT_EQ(utf8(data.stringData(5, found)), "42");
    EXPECT_EQ(data.integerData(6, found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(data.bigIntegerData(9, found), 4294967296ULL * 3);
    int key = 0;
    // Key 5 was stored first, but position 0 belongs to key 2, so positions follow the key order
    // and not the order of insertion.
    EXPECT_EQ(utf8(data.stringDataIndex(0, key)), "two");
    EXPECT_EQ(key, 2);
    // One past the last position gives null and sets the key to -1, which can end a loop over the
    // entries.
    EXPECT_EQ(data.stringDataIndex(data.numberData(), key).get(), nullptr);
    EXPECT_EQ(key, -1);
}

TEST(KALOLoginRecords, PreloginAndStringList)
{
    KALOPreloginData prelogin;
    // Only the exact capital "TRUE" counts, neither lower case nor "1".
    for (auto const& [t, mail] : std::vector<std::pair<char const*, int>>{{"TRUE", 1}, {"true", 0}, {"1", 0}}) {
        prelogin.setHasMail(text(t));
        EXPECT_EQ(prelogin.hasMail(), mail) << t;
    }
    prelogin.setHasMail(NyxSharedPtr<NyxString>());
    EXPECT_EQ(prelogin.hasMail(), 0);
    EXPECT_EQ(prelogin.cookieList()->numStrings(), 0);
    EXPECT_EQ(prelogin.callForwardingNumber().get(), nullptr);
    // A text the server did not send reads as empty, never as none; a sent one reads as sent.
    for (auto const& unsent : {prelogin.webcamFarm(), prelogin.muralData(), prelogin.cacheCryptoKey(),
                               prelogin.localCryptoKey(), prelogin.smsPhone(), prelogin.tCookie(),
                               prelogin.firstName(), prelogin.lastName()}) {
        ASSERT_NE(unsent.get(), nullptr);
        EXPECT_TRUE(unsent->isEmpty());
    }
    prelogin.setSmsPhone(text("555"));
    // Setting null explicitly must not bring null back out, since readers of these texts use them
    // without a check.
    prelogin.setTCookie(NyxSharedPtr<NyxString>());
    EXPECT_EQ(utf8(prelogin.smsPhone()), "555");
    EXPECT_NE(prelogin.tCookie().get(), nullptr);

    KALOStringList list;
    // The empty piece between the commas is kept and counted, so the text survives a round trip
    // unchanged. The profile list parser behaves differently and drops such pieces.
    EXPECT_EQ(list.loadCommaString(text("Y=1,,T=2")), 3);
    EXPECT_EQ(list.numStrings(), 3);
    EXPECT_EQ(utf8(list.createCommaString()), "Y=1,,T=2");
    // Loading replaces the earlier entries, and empty text means no strings rather than one empty
    // string.
    EXPECT_EQ(list.loadCommaString(text("")), 0);
    EXPECT_EQ(list.numStrings(), 0);
}

TEST(KALOAddOnRecords, PluginOrderAndWidgetDefaults)
{
    // The id is the same for each plugin, so the order in the checks below is decided by locale
    // and version alone.
    auto plugin = [](char const* locale, double version) {
        NyxSharedPtr<KALOPluginInfo> p(new KALOPluginInfo);
        p->setPluginId(str("id"));
        p->setLocale(str(locale));
        p->setVersion(version);
        return NyxSharedPtr<KALOPluginInfo const>(p);
    };
    KALOPluginInfo fresh;
    EXPECT_EQ(fresh.type(), 4);
    EXPECT_EQ(fresh.compare(NyxSharedPtr<KALOPluginInfo const>(new KALOPluginInfo)), 0);
    KALOPluginInfo::less const less;
    EXPECT_TRUE(less(plugin("en", 1), plugin("fr", 1)));
    EXPECT_TRUE(less(plugin("en", 1.5), plugin("en", 2.0)));
    EXPECT_FALSE(less(plugin("en", 2.0), plugin("en", 1.5)));
    // The empty braces are a null pointer, which sorts before a real plugin. The reverse call must
    // be false for the ordering to be usable in a sorted container.
    EXPECT_TRUE(less({}, plugin("en", 1)));
    EXPECT_FALSE(less(plugin("en", 1), {}));

    KALOOrvaneWidgetVisitor visitor;
    EXPECT_EQ(visitor.id(), -1);
    EXPECT_EQ(visitor.cloudId(), -1);
    visitor.setCloudId(str("2"));
    EXPECT_EQ(visitor.cloudId(), 2);
    KALOOrvaneWidgetInfo widget;
    widget.setStatus(str("7"));
    EXPECT_EQ(widget.status(), 7);

    KALOReliableMessagingStats stats;
    // A counter that was never reported is null, which differs from a reported "0".
    for (int i = 0; i < KALOReliableMessagingStats::CounterCount; ++i)
        EXPECT_EQ(stats.counter(KALOReliableMessagingStats::Counter(i)).get(), nullptr);
    stats.rcvdAckServerResend(text("3"));
    EXPECT_EQ(utf8(stats.counter(KALOReliableMessagingStats::RcvdAckServerResend)), "3");
}

}  // namespace
