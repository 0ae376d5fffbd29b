/*
 * Settings are written under one account and read back through the preferences, to pin where a
 * value is stored and what is returned when it is absent or malformed. Many settings follow the
 * current account and fall back to the application's domain, while others name their account and
 * have no such fallback. Tokens go through a keychain that the fixture installs as the shared one,
 * so the tests can look at both stores. Nearly every test depends on the order of its steps, since
 * later checks build on values written earlier.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QMap>

#include "app/Services/PrlKeyChain.h"
#include "app/tests/ModelFixture.h"

namespace {

// Keeps tokens in memory, in the open, so a test can check what was stored. An unknown name gives
// a null string, and removing one still reports success.
struct FakeKeyChain : PrlKeyChain {
    QMap<QString, QString> tokens;
    QString tokenForUserName(QString const& name) override { return tokens.value(name); }
    bool setToken(QString const& token, QString const& name) override
    {
        tokens.insert(name, token);
        return true;
    }
    bool removeTokenForUserName(QString const& name) override
    {
        tokens.remove(name);
        return true;
    }
};

class PerUserSettingsTest : public ::testing::Test, public ModelFixture {
protected:
    // The shared keychain is a plain pointer to a member of this fixture. It is taken back in the
    // destructor, before that member is destroyed, so no later test reaches a dead object.
    PerUserSettingsTest() { PrlKeyChain::setShared(&keyChain); }
    ~PerUserSettingsTest() override { PrlKeyChain::setShared(nullptr); }
    // Reads the account's own domain, past the getters and their fallbacks, to show what was
    // really written there.
    QVariant stored(QString const& key, PrlUserPtr const& user) { return prefs.objectForKey(key, prefs.appUserDomain(user)); }
    FakeKeyChain keyChain;
    PrlUserPtr alice = PrlUser::initWithID("alice", 0);
    PrlUserPtr bob = PrlUser::initWithID("bob", 0);
};

} // namespace

TEST_F(PerUserSettingsTest, SettingsFollowTheCurrentAccountAndFallBack)
{
    prefs.setReturnSends(true);  // no account yet: nothing is written
    EXPECT_FALSE(prefs.returnSends());
    // The application's value serves as the default: alice sees it until she sets her own, and bob
    // still sees it afterwards.
    prefs.setObject(true, kPrlPrefKey_ShowIdle, prefs.appDomain());
    prefs.setCurrentUser(alice);
    EXPECT_TRUE(prefs.showIdle());
    prefs.setShowIdle(false);
    prefs.setIdleTime(15);
    prefs.setMessageTheme("Bubbles");
    EXPECT_FALSE(prefs.showIdle());
    prefs.setCurrentUser(bob);
    EXPECT_TRUE(prefs.showIdle());
    EXPECT_EQ(prefs.idleTime(), 0);
    EXPECT_TRUE(prefs.messageTheme().isEmpty());
    prefs.setObject("many", kPrlPrefKey_IdleTime, prefs.appUserDomain());
    EXPECT_EQ(prefs.idleTime(), 0);  // malformed: the absent value

    prefs.setObject("+1555", kPrlPrefKey_CallerIdNumber, prefs.appDomain());
    prefs.setCallerIdNumber(QStringLiteral("+1666"));
    EXPECT_EQ(prefs.callerIdNumber(), "+1666");
    // No value removes the account's number instead of storing an empty one, so the application's
    // +1555 shows again.
    prefs.setCallerIdNumber(std::nullopt);
    EXPECT_EQ(prefs.callerIdNumber(), "+1555");
}

TEST_F(PerUserSettingsTest, FontsColoursAndUnderlineShareOneDictionary)
{
    // The first colour alice sets copies this default dictionary into her account and adds the
    // colour. Without the copy, her entry would hide the default face, size and underline.
    prefs.setObject(QVariantMap{{"Face", "No Such Font Family"}, {"Size", 13.0}, {"Underline", true}}, kPrlPrefKey_MessageFont,
                    prefs.appDomain());
    prefs.setMessageFontColor(Qt::red);  // no account: nothing
    EXPECT_EQ(prefs.messageFontColorAsString(), "#000000");
    prefs.setCurrentUser(alice);
    // A family that is not installed gives the system's general font, though the stored name is
    // kept.
    EXPECT_EQ(prefs.messageFont(), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    prefs.setMessageFontColor(QColor(255, 0, 0));
    QVariantMap const font = stored(kPrlPrefKey_MessageFont, alice).toMap();
    EXPECT_EQ(font.value("Face"), "No Such Font Family");
    EXPECT_EQ(font.value("Size"), 13.0);
    EXPECT_EQ(font.value("Underline"), true);
    EXPECT_EQ(prefs.messageFontColor(), QColor(255, 0, 0));
    EXPECT_TRUE(prefs.messageFontUnderline());
    EXPECT_FALSE(stored(kPrlPrefKey_MessageFont, bob).isValid());

    QString const family = QFontDatabase::families().value(0);
    if (!family.isEmpty()) {
        QFont chosen(family);
        chosen.setPointSizeF(17);
        prefs.setDisplayFont(chosen);
        EXPECT_EQ(prefs.displayFont().family(), family);
        EXPECT_EQ(prefs.displayFont().pointSizeF(), 17);
    }
    // Both values have the wrong type and count as absent. A plain QVariant conversion would turn
    // "yes" into true, so the type itself has to be checked.
    prefs.setObject(QVariantMap{{"Color", 5}, {"Underline", "yes"}}, kPrlPrefKey_MessageFont, prefs.appUserDomain());
    EXPECT_EQ(prefs.messageFontColorAsString(), "#000000");
    EXPECT_FALSE(prefs.messageFontUnderline());

    // Stored inverted, in two keys: using one's own fonts and colours means that neither the user
    // fonts nor the user colours are allowed. Setting either key to true turns the answer to
    // false.
    prefs.setUseMyFontsAndColors(true);
    EXPECT_EQ(prefs.objectForKey(kPrlPrefKey_AllowUserFonts, prefs.appUserDomain()), false);
    EXPECT_TRUE(prefs.useMyFontsAndColors());
    prefs.setObject(true, kPrlPrefKey_AllowUserColors, prefs.appUserDomain());
    EXPECT_FALSE(prefs.useMyFontsAndColors());
}

TEST_F(PerUserSettingsTest, AccountSettingsAreReadFromThatAccountOnly)
{
    prefs.setObject(true, kPrlPrefKey_SaveAccountInfo, prefs.appDomain());
    EXPECT_FALSE(prefs.saveAccountInfoForUser(alice));
    prefs.setSaveAccountInfo(true, alice);  // written though no account is current
    prefs.setDisplayImageMode(2, bob);
    EXPECT_TRUE(prefs.saveAccountInfoForUser(alice));
    EXPECT_FALSE(prefs.saveAccountInfoForUser(bob));
    EXPECT_EQ(prefs.displayImageModeForUser(bob), 2);
    EXPECT_FALSE(prefs.saveAccountInfoForUser(nullptr));
    // Without an account this must do nothing, and above all not crash.
    prefs.setSaveAccountInfo(true, nullptr);
}

TEST_F(PerUserSettingsTest, TokensLiveInTheKeychainAndLeaveThePreferences)
{
    // A token left in the preferences is still readable while the keychain has none. Setting it
    // again moves it: the keychain gains it and the preferences lose it.
    prefs.setObject("old-token", kPrlPrefKey_Token, prefs.appUserDomain(alice));
    EXPECT_EQ(prefs.tokenForUser(alice), "old-token");
    prefs.setToken(prefs.tokenForUser(alice), alice);
    EXPECT_EQ(keyChain.tokens.value("alice"), "old-token");
    EXPECT_FALSE(stored(kPrlPrefKey_Token, alice).isValid());
    EXPECT_EQ(prefs.tokenForUser(alice), "old-token");
    prefs.setObject("stale", kPrlPrefKey_Token, prefs.appUserDomain(alice));
    // An empty token clears both stores. If the stale one stayed in the preferences, the next read
    // would bring it back.
    prefs.setToken(QString(), alice);
    EXPECT_TRUE(keyChain.tokens.isEmpty());
    EXPECT_EQ(prefs.tokenForUser(alice), "");

    // Without a keychain no token is kept.
    PrlKeyChain::setShared(nullptr);
    prefs.setToken(QStringLiteral("secret"), bob);
    EXPECT_EQ(prefs.tokenForUser(bob), "");
}

TEST_F(PerUserSettingsTest, DisplayImagesAreReadFromExistingFilesOnly)
{
    EXPECT_TRUE(PrlPreferences::displayImageFromPath(scratch.path("none.png")).isNull());
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(scratch.path("me.png")));
    EXPECT_EQ(PrlPreferences::displayImageFromPath(scratch.path("me.png")).size(), QSize(4, 3));
    QFile junk(scratch.path("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly) && junk.write("not an image") > 0);
    // Closing writes out the buffered bytes, so the reader meets a file that exists but is no
    // image.
    junk.close();
    EXPECT_TRUE(PrlPreferences::displayImageFromPath(scratch.path("junk.png")).isNull());
}
