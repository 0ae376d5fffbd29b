/*
 * Checks how the sound and alert choices per event type are stored, inherited and turned into a
 * sound file. The tests write through the setters of the preferences and read back through the
 * getters, or look at the stored map itself to see what a write really left. A choice is looked up
 * for the contact first, then for the account. The chosen number and path together then decide the
 * file to play. The last test builds sound sets from a scratch folder and needs no preferences.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/Sounds/PrlSoundset.h"
#include "app/tests/ModelFixture.h"

namespace {

class EventAlertsTest : public ::testing::Test, public ModelFixture {
protected:
    void SetUp() override { prefs.setCurrentUser(me); }
    // The account's own level as stored, without the defaults and fallbacks the getters apply.
    QVariantMap storedActions() { return prefs.objectForKey(kPrlPrefKey_Actions, prefs.appUserDomain()).toMap(); }
    // Makes an empty file and returns its path, or a null string on failure. QFile creates no
    // folders, so the parent must exist already.
    QString touch(QString const& name)
    {
        QString const path = scratch.path(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) ? path : QString();
    }
    PrlUserPtr me = PrlUser::initWithID("me", 0);
    PrlUserPtr pal = PrlUser::initWithID("pal", 0);
};

} // namespace

// Types outside 0 to 15 are harmless on both sides: the setters store nothing, and the getters
// answer false and -1.
TEST_F(EventAlertsTest, EventTypesHaveKeyNamesOnlyFromZeroToFifteen)
{
    EXPECT_EQ(PrlPreferences::keyNameForEventType(0), "user_online");
    EXPECT_EQ(PrlPreferences::keyNameForEventType(15), "file_transfer");
    for (int type : {-1, 16}) {
        EXPECT_TRUE(PrlPreferences::keyNameForEventType(type).isNull()) << type;
        prefs.setSysAlert(true, type);
        prefs.setSoundID(3, type);
        EXPECT_FALSE(prefs.sysAlertForEventType(type));
        EXPECT_EQ(prefs.soundIDForEventType(type), -1);
    }
    EXPECT_TRUE(storedActions().isEmpty());
}

TEST_F(EventAlertsTest, FileTransfersAlertUntilTheAccountChoosesOtherwise)
{
    // No "Actions" anywhere: nothing is on, file transfers included.
    EXPECT_FALSE(prefs.sysAlertForEventType(15));
    EXPECT_EQ(prefs.soundIDForEventType(15), -1);

    // The program's level now has an actions map, but without an entry for file transfers. That is
    // the state in which both alerts count as on, while the sound stays at -1.
    prefs.setObject(QVariantMap{{"buzz", QVariantMap{{"SoundID", 8}}}}, kPrlPrefKey_Actions, prefs.appDomain());
    EXPECT_TRUE(prefs.sysAlertForEventType(15));
    EXPECT_TRUE(prefs.orvAlertForEventType(15));
    EXPECT_EQ(prefs.soundIDForEventType(15), -1);
    // Choosing a sound keeps both alerts on.
    prefs.setSoundID(3, 15);
    EXPECT_TRUE(prefs.sysAlertForEventType(15));
    EXPECT_TRUE(prefs.orvAlertForEventType(15));
    EXPECT_EQ(prefs.soundIDForEventType(15), 3);
    // The first write to the account's level takes the program's entries along: buzz keeps its 8
    // although only event 15 was changed.
    EXPECT_EQ(storedActions().value("buzz").toMap().value("SoundID"), 8);
    prefs.setOrvAlert(false, 15);
    EXPECT_TRUE(prefs.sysAlertForEventType(15));
    EXPECT_FALSE(prefs.orvAlertForEventType(15));
}

TEST_F(EventAlertsTest, ContactsInheritWhatTheyDoNotOverride)
{
    prefs.setSoundID(8, 2);
    prefs.setOrvAlert(true, 2);
    prefs.setSoundPath("general", 2);
    prefs.setSysAlert(true, 2, pal);
    EXPECT_TRUE(prefs.sysAlertForEventType(2, pal));
    EXPECT_FALSE(prefs.sysAlertForEventType(2));
    EXPECT_TRUE(prefs.orvAlertForEventType(2, pal));
    EXPECT_EQ(prefs.soundIDForEventType(2, pal), 8);
    EXPECT_EQ(prefs.soundPathForEventType(2, pal), "general");
    // A contact's level holds just its own override, with the flag stored as 1; the sound, path
    // and window flag read above came from the account.
    EXPECT_EQ(prefs.actionsForUser(pal), (QVariantMap{{"buzz", QVariantMap{{"SysAlert", 1}}}}));

    // Malformed levels read as absent and are replaced by the next write.
    prefs.setObject(QVariantMap{{"pal:0", "junk"}}, kPrlPrefKey_ActionsUsers, prefs.appUserDomain());
    EXPECT_FALSE(prefs.sysAlertForEventType(2, pal));
    EXPECT_EQ(prefs.soundIDForEventType(2, pal), 8);
    prefs.setObject(QVariantMap{{"buzz", QVariantMap{{"SoundID", "eight"}, {"SysAlert", "yes"}}}}, kPrlPrefKey_Actions, prefs.appUserDomain());
    // Text in place of a number reads as -1, no sound, and not as 0, which would select the path.
    // Likewise "yes" reads as off, though a plain QVariant conversion would make it true.
    EXPECT_EQ(prefs.soundIDForEventType(2), -1);
    EXPECT_FALSE(prefs.sysAlertForEventType(2));
    prefs.setSoundID(4, 2, pal);
    EXPECT_EQ(prefs.soundIDForEventType(2, pal), 4);

    EXPECT_EQ(prefs.selectedEventTypeForUser(pal), 0);
    prefs.setSelectedEventType(12, pal);
    EXPECT_EQ(prefs.selectedEventTypeForUser(pal), 12);
    EXPECT_EQ(prefs.selectedEventTypeForUser(me), 0);
}

TEST_F(EventAlertsTest, PlayingASoundNeedsSoundsEnabledAndASoundNumber)
{
    prefs.setPlaySoundFlag(true, 3);
    EXPECT_EQ(prefs.soundIDForEventType(3), 1);  // the answer was false: sounds are off
    EXPECT_FALSE(prefs.playSoundFlagForEventType(3));
    // The number 1 stored above was kept while sounds were off, so enabling them is enough to make
    // the event play.
    prefs.setEnableAlertSoundsFlag(true);
    EXPECT_TRUE(prefs.playSoundFlagForEventType(3));
    prefs.setSoundID(5, 3);
    prefs.setPlaySoundFlag(true, 3);
    EXPECT_EQ(prefs.soundIDForEventType(3), 5);  // already playing: unchanged
    // Switching off overwrites the chosen 5 with -1; the number is not remembered there.
    prefs.setPlaySoundFlag(false, 3);
    EXPECT_EQ(prefs.soundIDForEventType(3), -1);
}

TEST_F(EventAlertsTest, TheSoundToPlayIsABuiltInOneANamedOneOrAFile)
{
    prefs.setEnableAlertSoundsFlag(true);
    QString const buzz = touch("Resources/buzz.wav"), chime = touch("Resources/chime.oga"), own = touch("own.wav");
    // Needed before touch(), which could not create Glass.aiff in a folder that does not exist.
    QDir().mkpath(scratch.path("System"));
    QString const glass = touch("System/Glass.aiff");
    prefs.setSystemSoundsFolder(scratch.path("System"));
    // Number 0 takes the path: a bundled sound's name, a full file path or a system sound's name,
    // without extension for the names. "../System/Glass" would lead back to the existing
    // Glass.aiff, yet gives nothing. With -1 even an existing file is not played.
    struct Case {
        qint32 soundID;
        QString path;
        QString expected;
    } const cases[] = {
        {8, {}, buzz},           {2, {}, {}},         // the bundle lacks "receive_message"
        {0, "chime", chime},     {0, own, own},       {0, "Glass", glass},
        {0, "missing", {}},      {0, "../System/Glass", {}}, {-1, own, {}},
    };
    for (auto const& c : cases) {
        prefs.setSoundID(c.soundID, 3);
        prefs.setSoundPath(c.path, 3);
        EXPECT_EQ(prefs.soundToPlayForEventType(3), c.expected) << c.soundID << " " << c.path.toStdString();
    }
    // The index is one below the sound number: index 7 is number 8, the buzz. An index without a
    // sound gives an empty path.
    EXPECT_EQ(prefs.defaultSoundForIndex(7), buzz);
    EXPECT_TRUE(prefs.defaultSoundForIndex(11).isEmpty());
    EXPECT_TRUE(prefs.defaultSoundForIndex(-1).isEmpty());
}

// A missing folder still gives a set, one with an empty address. The folder is looked for at each
// call, so the second call finds the one just made.
TEST(PrlSoundset, TheDefaultSetIsTheBundlesFolder)
{
    ScratchFolder scratch;
    appframe::Bundle bundle(scratch.path());
    EXPECT_TRUE(PrlSoundset::defaultSoundsetInBundle(bundle)->baseURL().isEmpty());
    QDir().mkpath(scratch.path("Default.prlSoundset"));
    PrlSoundsetPtr const set = PrlSoundset::defaultSoundsetInBundle(bundle);
    EXPECT_EQ(set->baseURL(), QUrl::fromLocalFile(scratch.path("Default.prlSoundset")));
    EXPECT_FALSE(set->soundForEventType(3).isValid());
    PrlSoundsController& sounds = PrlSoundsController::sharedController();
    sounds.setCurrentSoundset(set);
    EXPECT_FALSE(sounds.currentSoundset());
    EXPECT_TRUE(sounds.builtInSoundsets().isEmpty());
}
