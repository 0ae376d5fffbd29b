// Requests of other programs: dbus-send against the provider exported on a private session bus,
// signed in and queued while signed out; and the files opened by their extension.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>

#include "app/Application/PrlOpenedFiles.h"
#include "app/Application/PrlServicesProvider.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/desktop/Scripting.h"

namespace {

// One recorder for both window interfaces: a call appends a verb and its argument to done, in
// order of arrival. Tests compare the whole list, so an extra, missing or reordered call fails
// them. Users are noted by userID, which is why a request for Bob shows up as bob.
struct Windows : PrlServicesWindows, PrlDocumentWindows {
    QStringList done;
    void openConversation(PrlUserPtr const& user) override { done << "conversation " + user->userID(); }
    void newInstantMessageWithText(QString const& text) override { done << "message " + text; }
    void addFriend(PrlUserPtr const& user) override { done << "friend " + user->userID(); }
    bool openArchivedConversation(QString const& path) override { return record("archive " + path); }
    bool openStyle(QString const& path) override { return record("style " + path); }
    // Returns true so that an opening counts as successful; a false result from PrlOpenedFiles
    // then comes from its own choice by extension, not from the window.
    bool record(QString const& what)
    {
        done << what;
        return true;
    }
};

class ScriptingTest : public ::testing::Test, public ModelFixture {
protected:
    // Runs once, before the first fixture of the suite is built, so the private bus is there when
    // the member scripting exports its object.
    static void SetUpTestSuite() { ASSERT_FALSE(appframe::test::privateBus().isEmpty()); }
    ScriptingTest()
    {
        account.setCurrentUser(registry.userWithID(QStringLiteral("me"), 0));
        prefs.setCurrentUser(account.currentUser());
    }
    // The body runs before the members are destroyed, so the path is withdrawn while object and
    // provider still exist.
    ~ScriptingTest() override { scripting.unexportObject(PrlScriptingObject::path); }

    // Runs dbus-send against the exported object while the main loop answers it; its output,
    // with its errors.
    QString send(QStringList const& arguments)
    {
        QProcess client;
        // dbus-send prints error replies on its error channel; merged, they are found by the same
        // readAll as a normal reply.
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                              QStringLiteral("--dest=net.parlane.Parlane"), PrlScriptingObject::path} +
                                                      arguments);
        // The object that answers lives in this very process. A blocking wait for the client would
        // stop the main loop that has to reply, so the loop is pumped until the client ends.
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return client.state() == QProcess::NotRunning; }));
        return QString::fromUtf8(client.readAll());
    }
    QString call(char const* method, QString const& text)
    {
        return send({QStringLiteral("net.parlane.Parlane.") + QLatin1String(method), QStringLiteral("string:") + text});
    }

    // Read through the provider's lambda, which captures this, so a test can sign out after the
    // provider was built.
    bool connected = true;
    PrlAppUser account{prefs, registry, true};
    Windows windows;
    PrlServicesProvider provider{[this] { return connected; }, registry, account, prefs, windows};
    PrlScriptingObject object{provider};
    platform::desktop::Scripting scripting;
    // Members are initialized in order of declaration, so this has to follow scripting and object,
    // and object has to follow provider.
    bool const exported = scripting.exportObject(PrlScriptingObject::path, &object);
};

} // namespace

TEST_F(ScriptingTest, SignedInRequestsAreCarriedOutAtOnce)
{
    ASSERT_TRUE(exported);
    call("SendMessageTo", QStringLiteral("Bob"));
    call("SendAsMessage", QStringLiteral("hello there"));
    call("AddContact", QStringLiteral("Carol"));
    EXPECT_EQ(windows.done, (QStringList{"conversation bob", "message hello there", "friend carol"}));
    call("SetSelectionAsStatus", QStringLiteral("At lunch"));
    EXPECT_EQ(account.status().displayString(), "At lunch");
    EXPECT_EQ(prefs.recentCustomStatusStorageStrings().size(), 1);
    EXPECT_TRUE(call("SendMessageTo", QString()).contains(QStringLiteral("Error: couldn't encrypt text."))) << "no text";
}

TEST_F(ScriptingTest, SignedOutRequestsWaitForTheSignInAttemptAndAtMostThirtyTwoOfThem)
{
    ASSERT_TRUE(exported);
    connected = false;
    call("SendMessageTo", QStringLiteral("bob"));
    call("SendAsMessage", QStringLiteral("hi"));
    EXPECT_TRUE(windows.done.isEmpty());
    // connected is still false here: this call runs the queue, not a successful sign-in. Requests
    // come out in the order they went in.
    provider.processServicesQueue();
    EXPECT_EQ(windows.done, (QStringList{"conversation bob", "message hi"}));
    EXPECT_EQ(provider.queuedCount(), 0);

    // The queue is empty again, so exactly queueLimit requests fit. They go straight to the
    // provider, sparing a client process for each; an empty result means no error.
    for (int i = 0; i < PrlServicesProvider::queueLimit; ++i)
        EXPECT_EQ(provider.request(PrlServicesProvider::Request::SendAsMessage, QString::number(i)), QString());
    EXPECT_TRUE(call("SendAsMessage", QStringLiteral("one too many")).contains(QStringLiteral("Error: couldn't encrypt text.")));
    EXPECT_EQ(provider.queuedCount(), PrlServicesProvider::queueLimit);
}

TEST_F(ScriptingTest, TheStatusMessagePropertyReadsAndSetsTheAccountsStatus)
{
    ASSERT_TRUE(exported);
    auto set = [&](QString const& text) {
        // Set takes the interface name, the property name and a variant, hence the double prefix
        // variant:string: before the text.
        return send({QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:net.parlane.Parlane"),
                     QStringLiteral("string:StatusMessage"), QStringLiteral("variant:string:") + text});
    };
    set(QStringLiteral("Writing code"));
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Custom);
    EXPECT_TRUE(send({QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:net.parlane.Parlane"),
                      QStringLiteral("string:StatusMessage")})
                    .contains(QStringLiteral("Writing code")));
    set(QStringLiteral("Available"));
    EXPECT_EQ(account.status().statusCode(), PrlStatus::Available) << "the plain status, not a custom one";
}

TEST(OpenedFilesTest, FilesOpenByTheirExactExtensionAndOnlyTheFirstOfSeveral)
{
    Windows windows;
    EXPECT_TRUE(PrlOpenedFiles::openFile(QStringLiteral("/a/talk.orvchat"), windows));
    EXPECT_FALSE(PrlOpenedFiles::openFile(QStringLiteral("/a/TALK.ORVCHAT"), windows));
    EXPECT_FALSE(PrlOpenedFiles::openFile(QStringLiteral("/a/notes.txt"), windows));
    EXPECT_TRUE(PrlOpenedFiles::openFiles({QStringLiteral("/s/one.prlStyle"), QStringLiteral("/s/two.prlStyle"),
                                           QStringLiteral("/s/three.prlStyle")},
                                          windows));
    // The refused paths left no trace, and of the three styles just the first was handed on.
    EXPECT_EQ(windows.done, (QStringList{"archive /a/talk.orvchat", "style /s/one.prlStyle"}));
    EXPECT_FALSE(PrlOpenedFiles::openFiles({}, windows));
}
