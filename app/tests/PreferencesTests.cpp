/*
 * Checks a preference store end to end, with property lists really written into a scratch folder.
 * A value goes by key into a named domain, and a read without a domain looks through the
 * arguments, the current account's domain, the application's domain, the bundle's defaults file
 * and the registration, in that order. The fixture writes the bundle's files first, then builds
 * the defaults and the bundle, and hands both to the store. Tests that open a second store, or a
 * second defaults object on the same folder, check what outlives one object or arrives from
 * another writer. An observer gathers the keys of the change notifications, so a test can also
 * tell that nothing was posted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <mutex>
#include <thread>
#include <vector>

#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/ScratchFolder.h"

using appframe::Bundle;
using appframe::UserDefaults;

namespace {

// A store on a scratch folder: its own preference files, a bundle with an information
// dictionary and a defaults file, and standard defaults with a registration domain.
class PreferencesTest : public ::testing::Test {
protected:
    // Runs once every member below is built, so the store exists before the registration does.
    // "Shared" is also in the defaults file with another value, which lets a test tell which of
    // the two comes first.
    PreferencesTest() { standard.registerDefaults({{"Registered", "registration"}, {"Shared", "registration"}}); }
    // Writes the whole information dictionary anew with the given version. A Bundle built
    // afterwards sees it, which is how the release notes test gets from 3.0 to 3.1.
    bool writeInfo(QString const& version)
    {
        return appframe::writePlistFile(scratch.path("Resources/Info.plist"),
                                        QVariantMap{{"CFBundleIdentifier", "net.parlane.Parlane"},
                                                    {"CFBundleShortVersionString", version}});
    }
    bool makeResources()
    {
        // The folder comes first because both files go into it; the first step that fails skips
        // the rest and gives false.
        return QDir().mkpath(scratch.path("Resources")) && writeInfo("3.0") &&
               appframe::writePlistFile(scratch.path("Resources/DefaultPreferences.plist"),
                                        QVariantMap{{"FromDefaultsFile", "file"}, {"Shared", "file"}});
    }
    // Notifications of the store, by key.
    QStringList changes()
    {
        // The list is copied while the lock is held, so the caller can look through its copy
        // without it.
        std::lock_guard lock(m_changesLock);
        return m_changes;
    }

    // Members are built in the order they are declared, and that order matters: the folder, the
    // files in it, the defaults and the bundle that read them, then the store that takes both.
    ScratchFolder scratch;
    // A member only so that the files are written at this point of the construction, ahead of the
    // bundle.
    bool const resourcesMade = makeResources();
    // The preference files go to the scratch folder, so a test neither reads nor changes the
    // settings of the person who runs it.
    UserDefaults standard{"net.parlane.Standard", platform::preferences::PreferenceStore(scratch.path("Preferences").toStdString())};
    Bundle bundle{scratch.path("Resources")};
    PrlPreferences prefs{standard, bundle};
    PrlUserPtr alice = PrlUser::initWithID("alice", 0);

    void SetUp() override
    {
        // The callback holds a pointer to the fixture, so TearDown has to remove it before the
        // fixture is destroyed. The object of a notification is the key that changed.
        m_observer = appframe::NotificationCenter::defaultCenter().addObserver(
            this, PrlPreferences::kPrlPreferenceChange, {}, [this](appframe::Notification const& n) {
                std::lock_guard lock(m_changesLock);
                m_changes << n.object.toString();
            });
    }
    void TearDown() override { appframe::NotificationCenter::defaultCenter().removeObserver(m_observer); }

private:
    // Notifications are delivered on the posting thread, and the threaded test posts from several.
    std::mutex m_changesLock;
    // Keys in the order they arrived, with repeats; read it through changes(), which takes the
    // lock.
    QStringList m_changes;
    appframe::NotificationCenter::ObserverId m_observer = 0;
};

} // namespace

// A store that names a current account (as a written one does from the account's sign-in on) gives
// its domain from the start: the stored name is normalised as the registry would.
TEST_F(PreferencesTest, AStoredCurrentAccountNamesItsDomainFromTheStart)
{
    // Written as a plain value and not through setCurrentUser, so the second store has nothing but
    // the stored text to work from. "Alice" has to become "alice" in the domain's name.
    prefs.setObject("Alice", kPrlPrefKey_ORVID, prefs.appDomain());
    PrlPreferences reopened{standard, bundle};
    EXPECT_EQ(reopened.appUserDomain(), "net.parlane.Parlane.Users.alice");
    // The domain worked out from the stored name and the one worked out from the account object
    // must agree, or settings would be split over two domains.
    EXPECT_EQ(reopened.appUserDomain(), reopened.appUserDomain(reopened.currentUser()));
}

TEST_F(PreferencesTest, ReadsFallBackFromTheAccountToTheApplicationToTheDefaults)
{
    // The application's domain is the bundle identifier from the information dictionary; an
    // account's domain adds ".Users." and the account's name.
    EXPECT_EQ(prefs.appDomain(), "net.parlane.Parlane");
    prefs.setCurrentUser(alice);
    EXPECT_EQ(prefs.appUserDomain(), "net.parlane.Parlane.Users.alice");
    QString const user = prefs.appUserDomain(), app = prefs.appDomain();

    prefs.setObject("app", "Key", app);
    prefs.setObject("user", "Key", user);
    prefs.setObject(QVariantMap{{"a", 1}}, "Dict", app);
    prefs.setObject(QVariantMap{{"b", 2}}, "Dict", user);
    EXPECT_EQ(prefs.objectForKey("Key"), "user");
    EXPECT_EQ(prefs.objectForKey("Dict"), (QVariantMap{{"b", 2}}));  // whole values, never merged
    // Removing the account's value uncovers the application's one, which was there all along.
    prefs.removeObjectForKey("Key", user);
    EXPECT_EQ(prefs.objectForKey("Key"), "app");
    EXPECT_EQ(prefs.objectForKey("FromDefaultsFile"), "file");
    // Both the defaults file and the registration hold this key; the file wins.
    EXPECT_EQ(prefs.objectForKey("Shared"), "file");
    EXPECT_EQ(prefs.objectForKey("Registered"), "registration");
    EXPECT_FALSE(prefs.objectForKey("Absent").isValid());
    // The application's domain still holds "Key", but an empty domain name is no request for the
    // full search: it finds nothing.
    EXPECT_FALSE(prefs.objectForKey("Key", QString()).isValid());
}

// A "-Key value" argument sets the key for the run over every place that holds it, and over none;
// keys the arguments leave out read as before.
TEST_F(PreferencesTest, ArgumentsComeBeforeEveryStoredValue)
{
    prefs.setCurrentUser(alice);
    // "InUser" is stored in both domains, so its argument has to win over the account's value as
    // well as the application's.
    prefs.setObject("user", "InUser", prefs.appUserDomain());
    prefs.setObject("app", "InUser", prefs.appDomain());
    prefs.setObject("app", "InApp", prefs.appDomain());
    prefs.setObject("127.0.0.1:4000", kPrlPrefKey_DefaultAddressBookServer, prefs.appDomain());
    struct Case {
        QString key;
        QVariant before;
    } const cases[] = {
        {"InUser", "user"},
        {"InApp", "app"},
        {kPrlPrefKey_DefaultAddressBookServer, "127.0.0.1:4000"},
        {"FromDefaultsFile", "file"},
        {"Registered", "registration"},
        {"Absent", QVariant()},
    };
    for (auto const& c : cases)
        ASSERT_EQ(prefs.objectForKey(c.key), c.before) << c.key.toStdString();  // kept before the arguments come
    // The list alternates names and values: "-InUser", "argument InUser", "-InApp", "argument
    // InApp" and so on.
    QStringList arguments;
    for (auto const& c : cases)
        arguments << "-" + c.key << "argument " + c.key;
    // Each key was read just before, so this also shows that an earlier answer does not hide an
    // argument that comes later.
    standard.setArguments(arguments);
    for (auto const& c : cases)
        EXPECT_EQ(prefs.stringForKey(c.key), "argument " + c.key) << c.key.toStdString();
    // The named getter takes the same way as a read by key, so the argument reaches it too.
    EXPECT_EQ(prefs.defaultAddressBookServer(), "argument " + kPrlPrefKey_DefaultAddressBookServer);
    EXPECT_EQ(prefs.objectForKey("Shared"), "file");

    // A new argument list replaces the old one: "InUser" is no longer named and reads its stored
    // value again. An argument in property list form is parsed, so this one gives the integer 7
    // and not its text.
    standard.setArguments({"-InApp", "<?xml version=\"1.0\"?><plist><integer>7</integer></plist>"});
    EXPECT_EQ(prefs.intForKey("InApp"), 7);
    EXPECT_EQ(prefs.objectForKey("InUser"), "user");
}

TEST_F(PreferencesTest, TypedReadsFollowTheStoredForms)
{
    // One stored value and what each typed read makes of it. Text counts by its leading digits, so
    // "42abc" is 42 and true while "abc" is 0 and false. A stored boolean is true as a flag but 0
    // as a number, and only stored text reads back as text.
    struct Case {
        QVariant stored;
        bool flag;
        qint32 integer;
        quint32 unsignedInteger;
        QString text;
    } const cases[] = {
        {"1", true, 1, 1, "1"},
        {"0", false, 0, 0, "0"},
        {"abc", false, 0, 0, "abc"},
        {"42abc", true, 42, 42, "42abc"},
        {true, true, 0, 0, ""},
        {7, true, 7, 7, ""},
        {qint64(0x1'0000'0005), true, 5, 5, ""},
        {-1, true, -1, 0xffffffffu, ""},
        {QDateTime::currentDateTimeUtc(), false, 0, 0, ""},
        {QVariantList{1}, false, 0, 0, ""},
    };
    // One key is used for every case, so each round also replaces a value of another type that was
    // read the round before.
    for (auto const& c : cases) {
        prefs.setObject(c.stored, "K", prefs.appDomain());
        EXPECT_EQ(prefs.boolForKey("K"), c.flag) << c.stored.toString().toStdString();
        EXPECT_EQ(prefs.intForKey("K"), c.integer) << c.stored.toString().toStdString();
        // The low 32 bits are kept: 0x100000005 gives 5, and -1 gives 0xffffffff when read
        // unsigned.
        EXPECT_EQ(prefs.unsignedIntForKey("K"), c.unsignedInteger) << c.stored.toString().toStdString();
        EXPECT_EQ(prefs.stringForKey("K"), c.text);
        // A null QString compares equal to an empty one, so the line above cannot tell them apart;
        // callers get an empty string that is not null.
        EXPECT_FALSE(prefs.stringForKey("K").isNull());
    }
    EXPECT_TRUE(prefs.arrayForKey("Missing").isEmpty());
}

TEST_F(PreferencesTest, AccountSettingsNeedACurrentAccount)
{
    // With no current account there is no domain to write to, so the call posts nothing and leaves
    // no file behind.
    prefs.setWebcamBroadcastSize(0);
    EXPECT_TRUE(changes().isEmpty());
    EXPECT_TRUE(QDir(scratch.path("Preferences")).entryList(QDir::Files).isEmpty());

    // This account is given 2 where alice has 0, and it gets no domain.
    prefs.setCurrentUser(PrlUser::initWithID("msn-user", 2));
    EXPECT_TRUE(prefs.appUserDomain().isEmpty());
    prefs.setCurrentUser(alice);
    // The two calls of setCurrentUser together post one notification, under the key that holds the
    // current account.
    EXPECT_EQ(changes(), QStringList{"OrvaneID"});
    prefs.setWebcamBroadcastSize(0);
    // Size 0 is 160 wide and 120 high. The stored text puts the height first, hence "120 160".
    EXPECT_EQ(prefs.stringForKey("WebcamImageSize", prefs.appUserDomain()), "120 160");

    // The account stays current: a new store reads it back.
    PrlPreferences again(standard, bundle);
    EXPECT_EQ(again.appUserDomain(), "net.parlane.Parlane.Users.alice");
    EXPECT_EQ(again.currentUser()->userID(), "alice");
}

TEST_F(PreferencesTest, StoredFormsOfColoursSizesAndPoints)
{
    // Half of 255 is 127.5, which is cut to 127, or 7f; rounding would give 80.
    EXPECT_EQ(PrlPreferences::stringWithColor(QColor::fromRgbF(1, 0.5, 0)), "#ff7f00");
    EXPECT_EQ(PrlPreferences::stringWithColor(QColor()), "#000000");
    // The text must have seven characters, of which the last six are hexadecimal digits. The first
    // is not looked at, so "xff8000" is read like "#ff8000"; a wrong length or a bad digit gives
    // black.
    struct ColorCase {
        char const* text;
        QColor expected;
    } const colors[] = {
        {"#00ff00", QColor::fromRgbF(0, 1, 0)},
        {"#ff8000", QColor::fromRgbF(1, 128 / 255.0f, 0)},
        {"xff8000", QColor::fromRgbF(1, 128 / 255.0f, 0)},
        {"00ff00", Qt::black},
        {"#ff80000", Qt::black},
        {"#gg0000", Qt::black},
    };
    // Compared as 8-bit channels, so that small differences between floating-point components do
    // not count.
    for (auto const& c : colors)
        EXPECT_EQ(PrlPreferences::colorFromString(c.text).rgba(), c.expected.rgba()) << c.text;

    EXPECT_EQ(PrlPreferences::stringWithSize(QSizeF(320, 240)), "240 320");
    // The fraction is dropped first, then 70000 is cut to 16 bits: 70000 - 65536 = 4464. The
    // height 1.9 becomes 1.
    EXPECT_EQ(PrlPreferences::stringWithSize(QSizeF(70000.9, 1.9)), "1 4464");  // 16-bit truncation
    // Exactly two numbers with a space between them are a size, height first: "480 640" is 640
    // wide and 480 high. Other text gives 320 by 240.
    struct SizeCase {
        char const* text;
        QSizeF expected;
    } const sizes[] = {{"480 640", {640, 480}}, {"640x480", {320, 240}}, {"640 480 1", {320, 240}}, {"", {320, 240}}};
    for (auto const& c : sizes)
        EXPECT_EQ(PrlPreferences::sizeFromString(c.text), c.expected) << c.text;

    // Points are stored in braces with x first, unlike sizes, which start with the height.
    prefs.setFriendListPosition(QPointF(12, 34.5));
    EXPECT_EQ(prefs.stringForKey("FriendListPosition"), "{12, 34.5}");
    EXPECT_EQ(prefs.friendListPosition(), QPointF(12, 34.5));
    // A window size that was never stored is 0 by 0 and not the 320 by 240 that sizeFromString
    // falls back to.
    EXPECT_EQ(prefs.IMWindowSize(), QSizeF(0, 0));
}

TEST_F(PreferencesTest, ChangingASubKeyCopiesTheWholeDictionaryIntoTheDomain)
{
    prefs.setObject(QVariantMap{{"Enabled", 1}, {"Host", "proxy.example"}}, "HTTPProxy", prefs.appDomain());
    prefs.setCurrentUser(alice);
    // The account has no "HTTPProxy" of its own yet, so the application's dictionary is taken,
    // "Host" is changed and the result is stored for the account. "Enabled" comes along, because a
    // read takes one whole dictionary and would miss it otherwise.
    prefs.setKey("Host", "other.example", "HTTPProxy", prefs.appUserDomain());
    EXPECT_EQ(prefs.objectForKey("HTTPProxy", prefs.appUserDomain()), (QVariantMap{{"Enabled", 1}, {"Host", "other.example"}}));
    // The notification names the dictionary, not the sub-key that was changed.
    EXPECT_EQ(changes().last(), "HTTPProxy");

    // An archived object under a sub-key comes back through the allow-list.
    prefs.setKey("Who", appframe::CodablePtr(alice), "Archived", prefs.appDomain());
    QVariant const back = prefs.archivedKeyValue("Who", "Archived", PrlUser::archiveClasses());
    // The lines after this one use the pointer, so a missing object has to end the test here.
    ASSERT_TRUE(back.value<appframe::CodablePtr>());
    EXPECT_TRUE(std::dynamic_pointer_cast<PrlUser>(back.value<appframe::CodablePtr>())->isEqual(*alice));
    // With no class allowed, even a sound archive gives nothing.
    EXPECT_FALSE(prefs.archivedKeyValue("Who", "Archived", {}).isValid());
    // Bytes that cannot be unpacked read as an absent value.
    prefs.setKey("Who", QByteArray("not an archive"), "Archived", prefs.appDomain());
    EXPECT_FALSE(prefs.archivedKeyValue("Who", "Archived", PrlUser::archiveClasses()).isValid());
}

TEST_F(PreferencesTest, InstallationSettings)
{
    // Names are compared and stored normalised: "Bob" goes in as "bob", the second call adds
    // nothing, and "!!" is refused.
    prefs.addLoginUser(PrlUser::initWithID("Bob", 0));
    prefs.addLoginUser(PrlUser::initWithID("bob", 0));
    prefs.addLoginUser(PrlUser::initWithID("!!", 0));
    prefs.addLoginUser(alice);
    EXPECT_EQ(prefs.arrayForKey("LoginUsers"), (QVariantList{"bob", "alice"}));
    prefs.removeLoginUser(PrlUser::initWithID("BOB", 0));
    EXPECT_EQ(prefs.arrayForKey("LoginUsers"), (QVariantList{"alice"}));

    // No account is stored as empty text in the application's domain; the key itself stays.
    prefs.setAutoConnectUser(nullptr);
    EXPECT_FALSE(prefs.autoConnectUser());
    EXPECT_EQ(prefs.objectForKey("AutoConnectUser", prefs.appDomain()), "");
    prefs.setAutoConnectUser(alice);
    EXPECT_EQ(prefs.autoConnectUser()->userID(), "alice");

    // Only a number from 1 to 65535 is taken as a port. 0, -5 and 70000 read as 80, and so does
    // "8080", because it is text.
    struct PortCase {
        QVariant stored;
        qint32 read;
    } const ports[] = {{8080, 8080}, {0, 80}, {-5, 80}, {"8080", 80}, {70000, 80}, {65535, 65535}};
    for (auto const& c : ports) {
        prefs.setKey("Port", c.stored, "HTTPProxy", prefs.appDomain());
        EXPECT_EQ(prefs.httpProxyPort(), c.read) << c.stored.toString().toStdString();
    }
    prefs.setHTTPProxyPort(3128);
    // The setters check the range too, and a refused value leaves the earlier one in place, which
    // is why 3128 is still read below.
    prefs.setHTTPProxyPort(0);       // refused
    prefs.setHTTPProxyPort(65536);   // refused
    EXPECT_EQ(prefs.httpProxyPort(), 3128);
    // These setters report whether the port was taken; after the refusal of 70000 the value is
    // still 5050.
    EXPECT_TRUE(prefs.setDefaultCSPort(5050));
    EXPECT_FALSE(prefs.setDefaultCSPort(70000));
    EXPECT_FALSE(prefs.setDefaultP2PListeningPort(0));
    EXPECT_EQ(prefs.defaultCSPort(), 5050);
    prefs.setObject("Own", "CameraSource", prefs.appDomain());
    prefs.setCurrentUser(alice);
    prefs.setObject("Set by hand", "CameraSource", prefs.appUserDomain());
    EXPECT_EQ(prefs.webcamCameraSource(), "Set by hand");  // the account's domain comes first
    prefs.setHTTPProxyEnabled(true);
    prefs.setHTTPProxyHost("proxy.example");
    EXPECT_TRUE(prefs.httpProxyEnabled());
    EXPECT_EQ(prefs.httpProxyHost(), "proxy.example");

    prefs.setDefaultInterfaceApp("/usr/bin/parlane");
    EXPECT_EQ(prefs.defaultInterfaceApp(), "/usr/bin/parlane");
    // A value of the wrong type counts as no dictionary, so the getter gives an empty one.
    prefs.setObject("not a dictionary", "SearchMenuActions", prefs.appDomain());
    EXPECT_TRUE(prefs.searchMenuActions().isEmpty());
}

TEST_F(PreferencesTest, LogSettingsFallBackToTheEnvironment)
{
    // Cleared first, so that variables set where the tests run cannot decide the result.
    qunsetenv("LogLevel");
    qunsetenv("LogPath");
    EXPECT_EQ(prefs.logLevel(), "");
    qputenv("LogLevel", "debug");
    EXPECT_EQ(prefs.logLevel(), "debug");
    // The variable still says "debug" here, so "info" shows that a stored level comes before the
    // environment.
    prefs.setLogLevel("info");
    EXPECT_EQ(prefs.logLevel(), "info");
    // The environment belongs to the whole process; left set, the variable would reach the tests
    // that run later.
    qunsetenv("LogLevel");

    EXPECT_EQ(prefs.logPath(), appframe::libraryFolder("Logs") + "/prl_network.log");
    // The home folder is put in for "~" and ".." is resolved, so "~/logs/../net.log" reads as
    // net.log in the home folder.
    prefs.setLogPath("~/logs/../net.log");
    EXPECT_EQ(prefs.logPath(), QDir::homePath() + "/net.log");
}

TEST_F(PreferencesTest, ReleaseNotesShowOncePerVersion)
{
    EXPECT_TRUE(prefs.showReleaseNotes());
    // Turning the notes off holds for the version of the store's bundle, here 3.0.
    prefs.setShowReleaseNotes(false);
    EXPECT_FALSE(prefs.showReleaseNotes());
    writeInfo("3.1");
    // The fixture's bundle was built when the file said 3.0, so the new version needs a new bundle
    // and a store on top of it.
    Bundle newer(scratch.path("Resources"));
    PrlPreferences updated(standard, newer);
    EXPECT_TRUE(updated.showReleaseNotes());
}

TEST_F(PreferencesTest, CallForwardingKeepsTheFiveMostRecentNumbers)
{
    prefs.setCurrentUser(alice);
    for (char const* number : {"1", "2", "3", "4", "5", "6"})
        prefs.setCallForwardingNumber(QString::fromLatin1(number) + "555");
    // The list runs from the oldest to the newest: the sixth number, 6555, pushed out 1555.
    EXPECT_EQ(prefs.callForwardingNumbers(), (QVariantList{"2555", "3555", "4555", "5555", "6555"}));
    // Only the digits count when numbers are compared, so this is 3555 again and the list does not
    // grow. The current number keeps its spaces as typed.
    prefs.setCallForwardingNumber("3 5 5 5");  // the same digits
    EXPECT_EQ(prefs.callForwardingNumbers().size(), 5);
    EXPECT_EQ(prefs.stringForKey("CallForwardingNumber"), "3 5 5 5");
    // Giving no number removes the current one from the account's domain but leaves the list of
    // recent numbers.
    prefs.setCallForwardingNumber(std::nullopt);
    EXPECT_FALSE(prefs.objectForKey("CallForwardingNumber", prefs.appUserDomain()).isValid());
    EXPECT_EQ(prefs.callForwardingNumbers().size(), 5);
    // Nothing is stored yet, so this is the default size, the same one that broadcast size 1
    // stores below.
    EXPECT_EQ(prefs.webcamImageSize(), QSizeF(320, 240));
    prefs.setWebcamBroadcastSize(1);
    EXPECT_EQ(prefs.stringForKey("WebcamImageSize"), "240 320");
    EXPECT_EQ(prefs.webcamBroadcastSize(), 1);
    prefs.setWebcamBroadcastSize(0);
    EXPECT_EQ(prefs.webcamBroadcastSize(), 0);
    EXPECT_EQ(prefs.webcamImageSize(), QSizeF(160, 120));
}

TEST_F(PreferencesTest, ThreadsWriteAndReadAtOnce)
{
    prefs.setCurrentUser(alice);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run. Even threads write to the account's domain, odd ones to the application's.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Each thread writes 20 keys of its own and reads those of its neighbour. That key
                // may not be written yet, so the result of the read is not checked.
                prefs.setObject(i, QStringLiteral("T%1.%2").arg(t).arg(i), t % 2 ? prefs.appDomain() : prefs.appUserDomain());
                (void)prefs.intForKey(QStringLiteral("T%1.%2").arg((t + 1) % 4).arg(i));
            }
        });
    // All writers must be done before the 80 values are compared.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(prefs.intForKey(QStringLiteral("T%1.%2").arg(t).arg(i)), i);
}

// Reads are kept between messages; a change of the account, of another writer, of a contact's
// own choice or of the registration still shows at the next read.
TEST_F(PreferencesTest, KeptReadsFollowEveryChangeWhileSoundFilesAreLookedForAtEachCall)
{
    PrlUserPtr const bob = PrlUser::initWithID("bob", 0);
    prefs.setCurrentUser(alice);
    prefs.setObject("alice's", "Key", prefs.appUserDomain());
    prefs.setObject("app", "Key", prefs.appDomain());
    // This read leaves an answer to be kept; after the change to bob, who has no "Key", the
    // application's value must show.
    EXPECT_EQ(prefs.objectForKey("Key"), "alice's");
    prefs.setCurrentUser(bob);
    EXPECT_EQ(prefs.objectForKey("Key"), "app");

    int const messageEvent = 3;  // the "message" entry
    ASSERT_EQ(PrlPreferences::keyNameForEventType(messageEvent), "message");
    // Asked before the other writer acts, so that "false" is the answer that has to be given up.
    EXPECT_FALSE(prefs.sysAlertForEventType(messageEvent));
    // A second defaults object on the same folder plays another writer: its change reaches the
    // files without passing through the store.
    UserDefaults other{"net.parlane.Other", platform::preferences::PreferenceStore(scratch.path("Preferences").toStdString())};
    QVariantMap const actions{{"message", QVariantMap{{kPrlPrefKey_SysAlert, 1}}}};
    ASSERT_TRUE(other.setObjectInDomain(kPrlPrefKey_Actions, actions, prefs.appUserDomain()));
    EXPECT_TRUE(prefs.sysAlertForEventType(messageEvent));

    PrlPreferences::EventAlerts const general = prefs.alertsForEventType(messageEvent);
    // Here bob is a contact as well as the current account. The choice made for him as a contact
    // must not touch the general setting, and what it leaves out, such as the sound, comes from
    // the general one.
    prefs.setSysAlert(false, messageEvent, bob);
    EXPECT_FALSE(prefs.alertsForEventType(messageEvent, bob).sysAlert) << "the contact's own choice";
    EXPECT_TRUE(prefs.alertsForEventType(messageEvent).sysAlert);
    EXPECT_EQ(prefs.alertsForEventType(messageEvent).soundID, general.soundID);

    // Sound files are looked for at every call, the settings kept or not.
    QString const ring = scratch.path("ring.wav");
    prefs.setEnableAlertSoundsFlag(true);
    prefs.setSoundID(100, messageEvent);
    prefs.setSoundPath(ring, messageEvent);
    // The path is set but no file is there yet, so there is nothing to play.
    EXPECT_EQ(prefs.soundToPlayForEventType(messageEvent), "");
    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement. No setting changes, so only a fresh look at the disk can find it.
    QFile(ring).open(QIODevice::WriteOnly);
    EXPECT_EQ(prefs.soundToPlayForEventType(messageEvent), ring);

    // That a key is absent may be kept as well; a later registration has to undo it.
    EXPECT_FALSE(prefs.objectForKey("Late").isValid());
    standard.registerDefaults({{"Late", "registered"}});
    EXPECT_EQ(prefs.objectForKey("Late"), "registered");
}
