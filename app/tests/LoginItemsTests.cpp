// Login items and the launch-on-login preference, over autostart entries in a scratch home.

#include <gtest/gtest.h>

#include <QFile>

#include "app/Services/PrlLoginItemsHelpers.h"
#include "app/tests/ModelFixture.h"

namespace {

// Keeps the tests away from the user's real autostart folder by moving XDG_CONFIG_HOME into a
// scratch folder. Tests write desktop entries there by hand or through the helpers, then read the
// list afresh after each change.
class LoginItemsTest : public ::testing::Test, public ModelFixture {
protected:
    void SetUp() override
    {
        saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path("config").toUtf8());
        // Made up front because opening a file for writing does not create its folder, and
        // writeEntry depends on it.
        ASSERT_TRUE(QDir().mkpath(home.path("config/autostart")));
    }
    // Runs even after a failed SetUp. A variable that was unset comes back empty, which the XDG
    // rules treat alike.
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved); }
    // An entry of our own making, named to sort before the helpers' ones.
    void writeEntry(QString const& name, QString const& program)
    {
        // The file's name settles the entry's place in the list, so a-first comes before a-second.
        QFile file(home.path("config/autostart/" + name + ".desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program + "\n").toUtf8());
    }
    QStringList paths()
    {
        QStringList listed;
        for (platform::desktop::LoginItem const& item : PrlLoginItemsHelpers_GetLoginItemsArray())
            listed << item.path;
        return listed;
    }

    ScratchFolder home;
    QByteArray saved;
};

} // namespace

TEST_F(LoginItemsTest, ItemsAreFoundAddedAndRemovedByTheirExactPath)
{
    QString const app = QStringLiteral("/opt/Parlane/parlane");
    writeEntry("a-first", app);
    writeEntry("a-second", app);
    // Both entries start the same program; the lower index has to be the answer.
    EXPECT_EQ(PrlLoginItemsHelpers_GetLoginItemIndexForAppPath(PrlLoginItemsHelpers_GetLoginItemsArray(), app), 0);
    EXPECT_EQ(PrlLoginItemsHelpers_GetLoginItemIndexForAppPath({}, app), -1);

    // Listed twice: removing takes the first only.
    EXPECT_TRUE(PrlLoginItemsHelpers_RemoveAppFromLoginItems(app));
    EXPECT_TRUE(PrlLoginItemsHelpers_IsAppInLoginItems(app));
    EXPECT_TRUE(PrlLoginItemsHelpers_RemoveAppFromLoginItems(app));
    // Both copies are gone by now, and removing what is not there reports false.
    EXPECT_FALSE(PrlLoginItemsHelpers_RemoveAppFromLoginItems(app));

    // A path differing in case is another item; a new item goes to the end.
    writeEntry("a-other", "/usr/bin/other");
    EXPECT_TRUE(PrlLoginItemsHelpers_AddAppToLoginItems(app, 1));
    // Adding a program that is already listed succeeds without a second entry and leaves the
    // existing one as it was: the count stays at 1 and the hide flag set by the first call is
    // still on at the end.
    EXPECT_TRUE(PrlLoginItemsHelpers_AddAppToLoginItems(app, 0));
    EXPECT_TRUE(PrlLoginItemsHelpers_AddAppToLoginItems("/opt/parlane/parlane", 0));
    EXPECT_EQ(paths().first(), "/usr/bin/other");
    EXPECT_EQ(paths().count(app), 1);
    // The other program, the app once, and the path that differs in case.
    EXPECT_EQ(paths().size(), 3);
    EXPECT_TRUE(PrlLoginItemsHelpers_GetLoginItemsArray()[PrlLoginItemsHelpers_GetLoginItemIndexForAppPath(
                                                              PrlLoginItemsHelpers_GetLoginItemsArray(), app)]
                    .hide);
}

TEST_F(LoginItemsTest, TheLaunchOnLoginFlagStartsTheInterfaceApp)
{
    prefs.setDefaultInterfaceApp("/opt/Parlane/parlane");
    EXPECT_FALSE(prefs.launchOnLoginFlag());
    prefs.setLaunchOnLoginFlag(true);
    EXPECT_TRUE(prefs.launchOnLoginFlag());
    ASSERT_EQ(PrlLoginItemsHelpers_GetLoginItemsArray().size(), 1);
    // Started by the preference, the program shows itself at login.
    EXPECT_FALSE(PrlLoginItemsHelpers_GetLoginItemsArray().first().hide);
    prefs.setLaunchOnLoginFlag(false);
    EXPECT_FALSE(prefs.launchOnLoginFlag());
    EXPECT_TRUE(PrlLoginItemsHelpers_GetLoginItemsArray().isEmpty());
}
