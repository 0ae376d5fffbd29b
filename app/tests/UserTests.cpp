/*
 * Checks how identities are parsed, normalised and compared, and how users build on them for
 * equality, capabilities, names, order, change announcements and archives. Most tests make loose
 * users with the two helpers, and a few go through the shared ones that `userWithIdentity`
 * returns. The mail domains and the current account's ignored users are state shared by the
 * process, so the tests that set them clear them again at the end.
 */
#include <gtest/gtest.h>

#include <QHash>

#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlFriendGroup.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Observation.h"

namespace {

// Makes a user of its own, apart from the shared ones. The result is null when the ID normalises
// to nothing, so callers pass IDs that leave something.
PrlUserPtr user(QString const& id, int cloud = 0)
{
    return PrlUser::initWithID(id, cloud);
}

// Goes online before setting the matrix, because coming online clears it, and the other order
// would lose the given bits. A matrix of 0 stands for capabilities not yet reported.
PrlUserPtr onlineFriend(QString const& id, int cloud = 0, quint64 matrix = 0)
{
    PrlUserPtr u = user(id, cloud);
    u->setIsFriend(true);
    u->setIsOnline(true);
    u->setCapabilityMatrix(matrix);
    return u;
}

} // namespace

TEST(PrlIdentity, TextFormEqualityAndNormalisation)
{
    // The first colon ends the user ID, and what follows counts as the network only if it is a
    // number. So "a:b:1" gives "a" on network 0, because "b:1" is not one, and "dave:x" falls back
    // to 0 in the same way.
    struct Case {
        char const* text;
        char const* userID;
        int cloud;
    } const cases[] = {{"alice:0", "alice", 0}, {"bob:2", "bob", 2}, {"carol", "carol", 0}, {"a:b:1", "a", 0}, {"dave:x", "dave", 0}};
    for (auto const& c : cases) {
        PrlIdentityPtr const identity = PrlIdentity::initWithString(c.text);
        ASSERT_TRUE(identity) << c.text;
        EXPECT_EQ(identity->userID(), c.userID) << c.text;
        EXPECT_EQ(identity->cloudType(), c.cloud) << c.text;
    }
    // Without a user ID there is no identity, whatever the network, and both ways of making one
    // return null.
    EXPECT_FALSE(PrlIdentity::initWithString(":1"));
    EXPECT_FALSE(PrlIdentity::identityWithUserID("", 0));

    PrlIdentityPtr const mixed = PrlIdentity::identityWithUserID("Alice", 0);
    // The network is part of the identity: the same name on networks 0 and 2 means two different
    // people.
    EXPECT_FALSE(mixed->isEqual(*PrlIdentity::identityWithUserID("alice", 2)));
    // Identities that compare equal land in one bucket, beyond ASCII too (a long s folds to s, and
    // letters outside the basic plane fold by code point).
    for (auto const& [a, b] : {std::pair{u"Alice", u"alice"}, std::pair{u"\u00c4nne", u"\u00e4nne"},
                               std::pair{u"Ro\u017fa", u"Rosa"}, std::pair{u"\U00010400x", u"\U00010428x"}}) {
        PrlIdentityPtr const first = PrlIdentity::identityWithUserID(QString::fromUtf16(a), 0);
        PrlIdentityPtr const second = PrlIdentity::identityWithUserID(QString::fromUtf16(b), 0);
        EXPECT_TRUE(first->isEqual(*second)) << first->userID().toStdString();
        EXPECT_EQ(first->hash(), second->hash()) << first->userID().toStdString();
    }
    // Comparison ignores case, but the text form keeps the ID as it was written.
    EXPECT_EQ(mixed->stringValue(), "Alice:0");

    // The domains are static and apply to every identity made afterwards, so they are emptied
    // below once the normalisation checks are done.
    PrlIdentity::setServiceMailDomains({"@mail.example"});
    // The domain goes first, whatever its case, leaving "Al!ce#". Lower case and the removal of
    // "!" and "#" then give "alce".
    EXPECT_EQ(PrlIdentity::identityWithUserID("Al!ce#@MAIL.example", 0)->normalizedIdentity()->userID(), "alce");
    // Removing invalid characters also lowers the case: the B becomes b, the accented letter is
    // dropped, and the underscore and digit stay.
    EXPECT_EQ(PrlIdentity::identityWithUserID("B\u00f6b_1", 0)->removeInvalidChars()->userID(), "bb_1");
    EXPECT_FALSE(PrlIdentity::identityWithUserID("!!!", 0)->normalizedIdentity());
    // Already clean IDs: kept as they are, less the mail domain.
    EXPECT_EQ(PrlIdentity::identityWithUserID("al.ice_2", 0)->normalizedIdentity()->userID(), "al.ice_2");
    EXPECT_EQ(PrlIdentity::identityWithUserID("alice@mail.example", 0)->normalizedIdentity()->userID(), "alice");
    EXPECT_EQ(PrlIdentity::identityWithUserID("alicE", 0)->normalizedIdentity()->userID(), "alice");
    // Phone-like text takes another way: spaces, brackets and hyphens go, and the leading plus
    // stays.
    EXPECT_EQ(PrlIdentity::identityWithUserID("+1 (555) 123-4567", 0)->normalizedIdentity()->userID(), "+15551234567");
    EXPECT_EQ(PrlIdentity::identityWithUserID("+15551234567", 0)->normalizedIdentity()->userID(), "+15551234567");
    PrlIdentity::setServiceMailDomains({});

    EXPECT_TRUE(PrlIdentity::identityWithUserID("+1 (555) 123-4567", 0)->isSMS());
    // A plus is accepted only at the start of a number.
    EXPECT_FALSE(PrlIdentity::identityWithUserID("1+555", 0)->isSMS());
    EXPECT_FALSE(PrlIdentity::identityWithPhoneNumber("555-CALL"));
}

// The canonical form is its own canonical form, whichever way the first pass took: a user ID that
// cleans down to phone-like text is read as a phone number too, and what normalises to nothing
// makes no user, neither through the registry nor on its own.
TEST(PrlIdentity, NormalisingTwiceGivesWhatNormalisingOnceGave)
{
    PrlIdentity::setServiceMailDomains({"@mail.example", "@other.example"});
    // On network 0, text is cleaned first and then read as a number if it looks like one. The
    // accented letter in the first row is dropped, and the space left over holds no digit, so
    // nothing remains. "1+2" is no phone number, so its plus stays. Networks 2 and 9 skip the
    // cleaning, which is why "-" survives there.
    struct Case {
        char16_t const* userID;
        int cloud;
        char const* normal;  // null: normalises to nothing
    } const cases[] = {
        {u"\u00e9 ", 0, nullptr},            // cleans to " ", a number without digits
        {u"-", 0, nullptr},
        {u"( )", 0, nullptr},
        {u"\u00e9-(\u00e8)", 0, nullptr},
        {u"@mail.example", 0, nullptr},
        {u"\u00e91 2", 0, "12"},             // cleans to "1 2", then dialled
        {u"\u00e9+1 (555) 0100", 0, "+15550100"},
        {u"7 7@Mail.Example", 0, "77"},
        {u"ann@other.example@mail.example", 0, "ann"},
        {u"Ann Lee", 0, "ann lee"},
        {u"1+2", 0, "1+2"},
        {u"+", 0, "+"},
        {u"\u00c9 ", 2, "\u00e9 "},          // other networks: lower case only
        {u"-", 9, "-"},
    };
    for (Case const& c : cases) {
        QString const id = QString::fromUtf16(c.userID);
        PrlIdentityPtr const once = PrlIdentity::identityWithUserID(id, c.cloud)->normalizedIdentity();
        EXPECT_EQ(once ? once->userID() : QString(), c.normal ? QString::fromUtf8(c.normal) : QString()) << id.toStdString();
        if (once) {
            PrlIdentityPtr const twice = once->normalizedIdentity();
            ASSERT_TRUE(twice) << id.toStdString();
            EXPECT_EQ(twice->userID(), once->userID()) << id.toStdString();
        }
        // A user exists exactly when its identity normalises to something. Both ways of making one
        // have to agree, or a user without a usable ID could get in by one of them.
        EXPECT_EQ(bool(PrlUser::initWithID(id, c.cloud)), bool(once)) << id.toStdString();
        EXPECT_EQ(bool(PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(id, c.cloud))), bool(once)) << id.toStdString();
    }
    PrlIdentity::setServiceMailDomains({});
}

TEST(PrlIdentity, FileFormsRoundTripAndNetworksComeInTheirDisplayOrder)
{
    struct Case {
        char const* text;
        char const* userID;
        int cloud;
    } const cases[] = {{"alice.0", "alice", 0}, {"bob.smith@live.com.2", "bob.smith@live.com", 2}, {"carol", "carol", 0},
                       {"dave.txt", "dave.txt", 0}};
    for (auto const& c : cases) {
        PrlIdentityPtr const identity = PrlIdentity::identityWithFileString(c.text);
        ASSERT_TRUE(identity) << c.text;
        EXPECT_EQ(identity->userID(), c.userID) << c.text;
        EXPECT_EQ(identity->cloudType(), c.cloud) << c.text;
        // Writing appends the network after a dot, as in "ann.9", so an ID that itself ends in
        // something like ".txt" still reads back unchanged.
        EXPECT_TRUE(PrlIdentity::identityWithFileString(identity->fileStringValue())->isEqual(*identity)) << c.text;
    }
    EXPECT_EQ(PrlIdentity::identityWithUserID("ann", 9)->fileStringValue(), "ann.9");
    EXPECT_EQ(PrlIdentity::validPhoneNumberCharacters(), "1234567890()- +");
    EXPECT_EQ(PrlIdentity::cloudDisplayOrder().first(), 0);
    // Only the end is compared, since the attributed text may put something before the user ID.
    EXPECT_EQ(PrlIdentity::identityWithUserID("ann", 2)->attributedStringValue().string().right(3), "ann");
}

TEST(PrlUser, EqualityAndHashFollowTheIdentity)
{
    PrlUserPtr const a = user("Alice"), b = user("alice");
    EXPECT_TRUE(a->isEqual(*b));
    // Users that compare equal must hash alike, or a hashed container would hold both.
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*user("alice", 2)));
    // A null identity gives a null user and not an empty one.
    EXPECT_FALSE(PrlUser::initWithIdentity(nullptr));
}

TEST(PrlUser, CapabilitiesFollowTheNetworkTheMatrixAndIgnoring)
{
    struct Case {
        char const* what;
        PrlUserPtr contact;
        quint64 capability;
        bool expected;
    };
    // Smileys are reported and the webcam is not, which would rule the webcam out for an online
    // user. Once this one is offline the report no longer counts, and the webcam is assumed
    // possible.
    PrlUserPtr const offline = onlineFriend("off", 0, PrlUser::IM_SMILEYS);
    offline->setIsOnline(false);
    PrlUserPtr const mobile = onlineFriend("mob", 0, 0xffff);
    // The device type decides here in place of the reported bits: smileys are possible, a webcam
    // is not.
    mobile->setDeviceType(2);
    // A reported matrix is taken at its word on network 0, and a matrix of 0 rules nothing out by
    // itself. The limits of MSN, of devices and of phone numbers apply on top, so an MSN contact
    // without a report still cannot hold a conference.
    Case const cases[] = {
        {"reported without webcam", onlineFriend("f", 0, PrlUser::IM_SMILEYS), PrlUser::WEBCAM, false},
        {"reported with webcam", onlineFriend("f", 0, PrlUser::WEBCAM | 1), PrlUser::WEBCAM, true},
        {"offline: unreported", offline, PrlUser::WEBCAM, true},
        {"MSN never conferences", onlineFriend("m", 2), PrlUser::CLIENT_CONFERENCE, false},
        {"MSN never sends files", onlineFriend("m", 2), PrlUser::NEW_FT, false},
        {"MSN smileys", onlineFriend("m", 2), PrlUser::IM_SMILEYS, true},
        {"device: smileys", mobile, PrlUser::IM_SMILEYS, true},
        {"device: no webcam", mobile, PrlUser::WEBCAM, false},
        {"SMS texts", onlineFriend("+15551234"), PrlUser::SMS, true},
        {"SMS no voice", onlineFriend("+15551234"), PrlUser::IM_NEW_VOICE, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.contact->isCapableOf(c.capability), c.expected) << c.what;

    PrlUserPtr const friendOnline = onlineFriend("f", 0, PrlUser::WEBCAM);
    // One round offline and online again drops the earlier report, so an old session's
    // capabilities are not applied to a new one.
    friendOnline->setIsOnline(false);
    friendOnline->setIsOnline(true);
    EXPECT_EQ(friendOnline->capabilityMatrix(), 0u);  // cleared: unreported until the protocol says

    PrlAppUser& account = PrlAppUser::currentAppUser();
    // Ignoring matches by identity, as the contacts checked below are other objects with the same
    // IDs. It takes away smileys from "ignored", but a phone number can still be sent texts.
    account.setIgnoredUsers({user("ignored"), user("+15551234")});
    EXPECT_FALSE(onlineFriend("ignored")->isCapableOf(PrlUser::IM_SMILEYS));
    EXPECT_TRUE(onlineFriend("+15551234")->isCapableOf(PrlUser::SMS));
    EXPECT_TRUE(onlineFriend("keep")->isCapableOf(PrlUser::IM_SMILEYS));
    account.setIgnoredUsers({});
}

TEST(PrlUser, NamesAndSummaries)
{
    PrlUserPtr const u = user("bob");
    // The display name is the pretty name if there is one, then the nickname, then the user ID.
    // The steps below set them from the weakest to the strongest.
    EXPECT_EQ(u->displayName(), "bob");
    u->setNickname("bobby");
    EXPECT_EQ(u->displayName(), "bobby");
    // A pretty name equal to the ID is not repeated in brackets, so this gives "bob" and not "bob
    // (bob)".
    u->setPrettyName("bob");
    EXPECT_EQ(u->prettyNameWithUserID(), "bob");
    u->setPrettyName("Robert");
    EXPECT_EQ(u->prettyNameWithUserID(), "Robert (bob)");
    EXPECT_EQ(u->displayName(), "Robert");

    PrlUserPtr const member = user("chat");
    // Only the parts that are set are joined with commas, so a missing age or location leaves no
    // stray separator.
    EXPECT_EQ(member->aslString(), "");
    member->setLocation("Paris");
    EXPECT_EQ(member->aslString(), "Paris");
    member->setAge(25);
    EXPECT_EQ(member->aslString(), "25, Paris");
    // The two flags are separate, and having both set gives a text of its own.
    member->setIsMale(true);
    member->setIsFemale(true);
    EXPECT_EQ(member->aslString(), "Transgender, 25, Paris");
    EXPECT_EQ(member->toolTipString(), "chat\nTransgender\nAge: 25\nLocation: Paris");
    // An age of 0 means unset, so its line vanishes from the tool tip, as does the one for the
    // empty location.
    member->setAge(0);  // back to the default once set
    member->setLocation({});
    EXPECT_EQ(member->toolTipString(), "chat\nTransgender");

    // This user is offline as well, but for a phone number the mobile mark takes the place of the
    // offline one.
    PrlUserPtr const phone = user("+15551234");
    EXPECT_EQ(phone->statusModifierImage(), "mobile_modifier");
    EXPECT_EQ(u->statusModifierImage(), "offline_modifier");
    EXPECT_EQ(u->stateDisplayString(), "Offline");
    u->setIsOnline(true);
    EXPECT_EQ(u->stateDisplayString(), "Available");
    EXPECT_EQ(u->statusModifierImage(), "available_modifier");
}

TEST(PrlUser, FriendListOrder)
{
    // Puts the start of idling into the past, so that idle times can be compared without waiting
    // for them.
    auto const idleFor = [](QString const& id, double seconds) {
        PrlUserPtr u = onlineFriend(id);
        u->setStatus(PrlStatus::statusWithCode(PrlStatus::Idle));
        u->setIdleStartDate(QDateTime::currentDateTimeUtc().addMSecs(qint64(-seconds * 1000)));
        return u;
    };
    PrlUserPtr const zed = idleFor("zed", 10.4), amy = idleFor("amy", 10.9);
    EXPECT_LT(amy->statusAndNameCompare(*zed), 0);  // under a second apart: by name
    // Two seconds apart the shorter idle time wins, although "aa" comes before "zz" by name.
    PrlUserPtr const shortIdle = idleFor("zz", 10), longIdle = idleFor("aa", 12);
    EXPECT_LT(shortIdle->statusAndNameCompare(*longIdle), 0);

    PrlUserPtr const offline = user("a");
    PrlUserPtr const busy = onlineFriend("b");
    busy->setStatus(PrlStatus::statusWithCode(PrlStatus::Busy));
    PrlUserPtr const available = onlineFriend("c");
    PrlFriendGroup group;
    group.setDisplayName("Work");
    for (PrlUserPtr const& member : {offline, busy, available, zed})
        group.addUser(member);
    // Five calls to `addUser` leave four members, because a member is recognised by its identity
    // and not by the object.
    group.addUser(user("A"));  // the same identity as "a"
    // Availability puts available first, then idle, busy and offline. The names would order the
    // members a, b, c, zed, so the result cannot come from them, nor from the order of adding.
    group.setDisplayOrder(PrlFriendGroup::ByAvailability);
    QList<PrlUserPtr> const shown = group.membersForDisplay();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], available);
    EXPECT_EQ(shown[1], zed);
    EXPECT_EQ(shown[2], busy);
    EXPECT_EQ(shown[3], offline);
    // With offline users hidden "a" drops out, and sorting by name puts busy "b" before available
    // "c".
    group.setShowOfflineUsers(false);
    group.setDisplayOrder(PrlFriendGroup::ByName);
    EXPECT_EQ(group.membersForDisplay(), (QList<PrlUserPtr>{busy, available, zed}));
    // The group's ID is its display name in lower case behind a fixed prefix.
    EXPECT_EQ(group.uniqueID(), "sgrp:work");
    // Another object with the ID in capitals removes the member, again by identity.
    group.removeUser(user("ZED"));
    EXPECT_FALSE(group.containsUser(zed));
}

TEST(PrlUser, ChangesAnnounceTheirDependentProperties)
{
    PrlUserPtr const u = user("eve");
    QStringList seen;
    // Each observer copies `property`, since the loop variable is gone by the time a change
    // arrives, and shares `seen`, so that the order across all three properties is recorded.
    for (char const* property : {"displayName", "stateDisplayString", "statusModifierImage"})
        appframe::observe(u.get(), property, [&, property](QVariant const& v) { seen << QString(property) + "=" + v.toString(); });
    u->setPrettyName("Eve");
    // Coming online is announced through the modifier image alone, while the status change below
    // announces the state text first and then the image.
    u->setIsOnline(true);
    u->setStatus(PrlStatus::statusWithCode(PrlStatus::Busy));
    EXPECT_EQ(seen, (QStringList{"displayName=Eve", "statusModifierImage=available_modifier", "stateDisplayString=Busy",
                                 "statusModifierImage=busy_modifier"}));
}

// The discussions replaced as a whole are announced once, kept weakly, and listed in their order.
TEST(PrlUser, DiscussionsSetAsAWholeAreAnnouncedAndKeptWeakly)
{
    PrlUserPtr const u = user("eve");
    int announced = 0;
    // Counts one signal for `addDiscussion` and one for `setDiscussions`, although the latter
    // takes two discussions.
    QObject::connect(u.get(), &PrlUser::discussionsChanged, [&] { ++announced; });
    auto first = std::make_shared<QObject>(), second = std::make_shared<QObject>();
    u->addDiscussion(first);
    u->setDiscussions({second, first});
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(u->discussions(), (QList<std::shared_ptr<QObject>>{second, first}));
    // The test holds the last owning reference to `second`, so the object ends here and the user's
    // weak one expires.
    second.reset();
    EXPECT_EQ(u->discussions(), QList<std::shared_ptr<QObject>>{first}) << "an ended discussion drops out";
}

TEST(PrlUser, ArchivesResolveToTheSharedUser)
{
    // The shared user is made as "Frank" and the archive from a separate "frank". Reading the
    // archive must give back the shared object itself, because the comparison below is between
    // pointers.
    PrlUserPtr const shared = PrlUser::userWithIdentity(PrlIdentity::identityWithUserID("Frank", 0));
    QByteArray const data = appframe::KeyedArchiver::archivedData(appframe::CodablePtr(user("frank")));
    QString error;
    EXPECT_EQ(appframe::KeyedUnarchiver::unarchiveObject<PrlUser>(data, PrlUser::archiveClasses(), &error), shared) << error.toStdString();
    // The user ID stands in for a missing pretty name.
    QVariantMap const archive = appframe::parsePlist(data).toMap();
    EXPECT_TRUE(archive.value("$objects").toList().contains(QStringLiteral("frank")));
    // Only users and identities are created from a user archive.
    EXPECT_FALSE(appframe::KeyedUnarchiver::unarchive(data, appframe::KeyedUnarchiver::AllowedClasses().add<PrlUser>(), &error).isValid());
}
