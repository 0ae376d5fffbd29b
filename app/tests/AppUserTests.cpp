#include <gtest/gtest.h>

#include "app/tests/ModelFixture.h"

namespace {

class AppUserTest : public ::testing::Test, public ModelFixture {
protected:
    PrlUserPtr user(QString const& id) { return registry.userWithID(id, 0); }
    QStringList ids(QList<PrlUserPtr> const& users)
    {
        QStringList list;
        for (PrlUserPtr const& u : users)
            list << u->userID();
        return list;
    }
    PrlAppUser account{prefs, registry, true};
};

} // namespace

TEST_F(AppUserTest, ProfilesLeadWithThePrimaryAndTheIdentityInUse)
{
    account.setPrimaryUser(user("main"));
    account.setProfiles({user("zoe")});
    EXPECT_EQ(ids(account.profiles()), QStringList{"zoe"});
    account.setProfiles({user("Carl"), user("bea"), user("adam"), user("carl")});
    EXPECT_EQ(ids(account.profiles()), (QStringList{"main", "adam", "bea", "carl"}));
    EXPECT_EQ(account.activeProfiles().size(), 3);
    account.setPrimaryUser(user("bea"));
    EXPECT_EQ(ids(account.profiles()), (QStringList{"bea", "adam", "carl", "main"}));

    EXPECT_EQ(account.orderedActiveProfiles().size(), 3);  // no identity in use: the set's order
    account.setCurrentUser(user("carl"));
    EXPECT_EQ(ids(account.orderedActiveProfiles()), (QStringList{"carl", "adam", "bea"}));
    account.setProfiles({});
    EXPECT_TRUE(account.orderedActiveProfiles().isEmpty());
}

TEST_F(AppUserTest, OnlyTheAccountsProfilesAreSelf)
{
    account.setProfiles({user("main"), user("alias")});
    EXPECT_TRUE(user("main")->isSelf(account));
    EXPECT_TRUE(PrlUser::initWithID("ALIAS", 0)->isSelf(account)) << "the same identity, another object";
    EXPECT_FALSE(PrlUser::initWithID("alias", 2)->isSelf(account)) << "the same name on another network";
    EXPECT_FALSE(user("friend")->isSelf(account));
    account.setProfiles({});
    EXPECT_FALSE(user("alias")->isSelf(account));
}

TEST_F(AppUserTest, StatusAndInvisibilityChangeOnlyWhenTheSessionAccepts)
{
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Available);
    EXPECT_TRUE(account.modifyStatus(PrlStatus::statusWithCode(PrlStatus::Busy)));
    EXPECT_TRUE(account.modifyInvisibility(true));
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Busy);
    EXPECT_TRUE(account.isInvisible());
    EXPECT_EQ(takePosted(), (QStringList{"KALO_AppUserStatusChangedNotification 2", "KALO_AppUserInvisibilityChangedNotification"}));

    service.online = false;
    EXPECT_FALSE(account.modifyStatus(PrlStatus::statusWithCode(PrlStatus::BeRightBack)));
    EXPECT_FALSE(account.modifyInvisibility(false));
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Busy);
    EXPECT_TRUE(account.isInvisible());
    EXPECT_TRUE(takePosted().isEmpty());
    EXPECT_EQ(service.requests, (QStringList{"status 2", "invisible 1", "status 1", "invisible 0"}));
    PrlServiceRequests::setShared(nullptr);
    EXPECT_FALSE(account.modifyInvisibility(false));
}

TEST_F(AppUserTest, IgnoringAndVisibilityFollowTheListsAndTheIgnoreMode)
{
    prefs.setCurrentUser(user("me"));
    PrlUserPtr const friendOnList = user("pal"), stranger = user("stranger");
    registry.addFriend(friendOnList);
    account.setIgnoredUsers({friendOnList});
    struct Case {
        int mode;
        PrlUserPtr who;
        bool ignored;
    } const cases[] = {{0, friendOnList, true}, {0, stranger, true}, {1, stranger, false}, {1, friendOnList, true}};
    for (auto const& c : cases) {
        prefs.setIgnoreMode(c.mode);
        EXPECT_EQ(account.userWillBeIgnored(*c.who), c.ignored) << c.mode << " " << c.who->userID().toStdString();
    }
    prefs.setObject("junk", kPrlPrefKey_IgnoreMode, prefs.appUserDomain());
    EXPECT_TRUE(account.userWillBeIgnored(*stranger));  // a malformed mode reads as 0
    // A phone number is nobody's friend: ignoring non-friends leaves it alone, the list does not.
    PrlUserPtr const number = registry.userWithIdentity(PrlIdentity::identityWithPhoneNumber("+14085551234", "0"));
    ASSERT_TRUE(number && number->isSMS());
    EXPECT_FALSE(account.userWillBeIgnored(*number));
    account.setIgnoredUsers({number});
    EXPECT_TRUE(account.userWillBeIgnored(*number));

    registry.setVisibleToList({friendOnList});
    registry.setInvisibleToList({stranger});
    PrlUserPtr const neither = user("neither");
    EXPECT_TRUE(account.userSeesMeVisible(neither));
    EXPECT_FALSE(account.userSeesMeVisible(stranger));
    account.setIsInvisible(true);
    EXPECT_FALSE(account.userSeesMeVisible(neither));
    EXPECT_TRUE(account.userSeesMeVisible(friendOnList));
}

TEST_F(AppUserTest, SignOutEmptiesTheCurrentAccountOnly)
{
    PrlAppUser last{prefs, registry, false};
    last.setCurrentUser(user("me"));
    account.setCurrentUser(user("me"));
    account.setPrimaryUser(user("me"));
    account.setProfiles({user("me"), user("alias")});
    account.setIgnoredUsers({user("x")});
    account.setCookies({"Y=1"});
    account.setCacheCryptoKey("server-key");
    account.setStatus(PrlStatus::statusWithCode(PrlStatus::Busy));
    account.setIsInvisible(true);
    account.setInteropAllowed(true);
    account.setGoMobileOnExitFlag(true);
    account.setMobilePhone("+15551234");
    EXPECT_EQ(account.cacheCryptoKey(), "server-key");
    takePosted();

    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLogoffCompleted);
    EXPECT_FALSE(account.currentUser());
    EXPECT_FALSE(account.primaryUser());
    EXPECT_TRUE(account.profiles().isEmpty());
    EXPECT_TRUE(account.ignoredUsers().isEmpty());
    EXPECT_TRUE(account.cookies().isEmpty());
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Available);
    EXPECT_TRUE(account.isInvisible());
    EXPECT_TRUE(account.isInteropAllowed());
    EXPECT_FALSE(account.goMobileOnExitFlag());
    EXPECT_TRUE(takePosted().contains("PrlMobilePhone "));
    ASSERT_TRUE(last.currentUser());
    EXPECT_EQ(last.currentUser()->userID(), "me");
    EXPECT_GE(account.idleStartTime(), qint64(1'700'000'000));
}

TEST_F(AppUserTest, TheCacheKeyWithoutAServerKeyIsTheInstallationsOwn)
{
    QString const key = account.cacheCryptoKey();
    EXPECT_EQ(key.size(), 5);
    EXPECT_EQ(account.cacheCryptoKey(), key);
    EXPECT_EQ(prefs.cachePassphrase(), key);
    // Another installation makes another passphrase; a malformed stored one is replaced.
    ModelFixture other;
    PrlAppUser otherAccount{other.prefs, other.registry, false};
    other.prefs.setObject(QVariantList{1, 2}, kPrlPrefKey_CachePassphrase, other.prefs.appDomain());
    QString const otherKey = otherAccount.cacheCryptoKey();
    EXPECT_EQ(otherKey.size(), 5);
    EXPECT_EQ(other.prefs.cachePassphrase(), otherKey);
}
