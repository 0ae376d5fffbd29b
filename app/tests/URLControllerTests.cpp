// Links of the program's scheme: the parser as a table, each command against stand-ins once
// signed in, the calls the user confirms, links kept while signed out, the display picture
// downloaded from nginx, and the default handler through xdg-mime in a scratch home.

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "app/FriendList/PrlPeoplePicker.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Services/PrlURLController.h"
#include "app/tests/DiscussionFakes.h"
#include "app/tests/ServiceBridgeFixture.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/Workspace.h"
#include "testing/HttpPeers.h"
#include "testing/SmallFileSystem.h"

namespace {

// Pickers, questions and windows, noted into the log; questions answered as told.
struct Prompts : PrlURLPrompts, PrlCalls, PrlSecondaryWindows, PrlFriendListWindow {
    QStringList& log;
    bool answer = true;
    // Null unless a test sets it, which stands for a cancelled picker.
    PrlUserPtr picked;
    QImage picture;
    explicit Prompts(QStringList& into) : log(into) {}
    PrlUserPtr pickUser(QString const& title) override { return log << "picker " + title, picked; }
    PrlUserPtr pickPhoneNumber(QString const& title, QString const& action) override
    {
        return log << "phone window " + title + " / " + action, picked;
    }
    bool confirm(QString const&, QString const& informative, QString const&, QString const&) override
    {
        log << "asked " + informative;
        return answer;
    }
    void inform(QString const& message, QString const&) override { log << "told " + message; }
    void callWithTargetIdentity(PrlIdentityPtr const& target, bool create) override
    {
        // create appears as 1 or 0, so a placed call reads like call bob 1.
        log << QStringLiteral("call %1 %2").arg(target->userID()).arg(create);
    }
    void showBulletinWindow() override { log << "bulletin"; }
    void showPreferencesPanelForKey(QString const& key) override { log << "prefs " + key; }
    QString password() override { return {}; }
    void clearPassword() override {}
    void addRequestFromUser(PrlUserPtr const&, PrlUserPtr const&, QString const&, QString const&, QString const&) override {}
    void createLoginID() override { log << "register"; }
    void addNewFriend(PrlUserPtr const& user, PrlUserPtr const&) override { log << "add friend " + nameOf(user); }
    void newStatusMessage(QString const& text) override { log << "status " + text; }
    void doShowChatBrowser() override { log << "chat browser"; }
    // Not part of the prompts: the picture arbitrator of the fixture below forwards here.
    void setPersonalDisplayImage(QImage const& image) { picture = image, log << "display image set"; }
};

// The chat rooms, noted into the same log; only opening a room by its identity is recorded, the
// rest answers as if signed off and without chats.
struct Rooms : PrlChatRooms {
    QStringList& log;
    explicit Rooms(QStringList& into) : log(into) {}
    QList<QObject*> chats() override { return {}; }
    QObject* chatWithRoom(PrlChatRoomIdentityPtr const& room) override { return log << "chat " + room->stringValue(), nullptr; }
    QObject* chatWithRoom(PrlChatRoomIdentityPtr const&, PrlUserPtr const&) override { return nullptr; }
    QObject* joinedChatForRoom(PrlChatRoomIdentityPtr const&) override { return nullptr; }
    QObject* addChat(PrlUserPtr const&, PrlChatRoomIdentityPtr const&) override { return nullptr; }
    PrlUserPtr loginIdentity() override { return nullptr; }
    bool isLoggedIn() override { return false; }
    QObject* joinedChatRoom() override { return nullptr; }
    void logoff() override {}
    void onJoinSucceeded(PrlChatRoomIdentityPtr const&) override {}
    void onLoginWithIdentity(PrlUserPtr const&) override {}
    void onPartSucceeded(bool) override {}
    void onLogoffSucceeded(bool) override {}
};

class URLControllerTest : public ::testing::Test, public ServiceBridgeFixture {
protected:
    void SetUp() override
    {
        // The shared pointers are set before the bridge and the controller are made, so neither
        // can start with the program's own objects.
        PrlConversations::setShared(&conversations);
        PrlDiscussionViews::setShared(&views);
        PrlURLPrompts::setShared(&prompts);
        PrlCalls::setShared(&prompts);
        PrlSecondaryWindows::setShared(&prompts);
        PrlFriendListWindow::setShared(&prompts);
        PrlChatRooms::setShared(&rooms);
        platform::desktop::Workspace::setShared(&workspace);
        // An arbitrator created through this factory passes on just the personal picture; its
        // other calls do nothing.
        PrlDisplayImageArbitrator::factory() = [this](QUrl const&, PrlUserController&, PrlService&) {
            struct Forward : PrlDisplayImageArbitrator {
                Prompts& to;
                explicit Forward(Prompts& p) : to(p) {}
                void updateAvatarForUserWithIdentity(PrlIdentityPtr const&, QVariantMap const&) override {}
                void setDisplayImageMode(int, PrlIdentityPtr const&) override {}
                void setPersonalDisplayImageMode(int, PrlIdentityPtr const&, QByteArray const&) override {}
                void updateDisplayImageAsIdentity(PrlIdentityPtr const&, PrlIdentityPtr const&, QByteArray const&) override {}
                void provideIconDownloadResponseUsingIdentity(PrlIdentityPtr const&, PrlIdentityPtr const&) override {}
                void refreshPersonalImageUsingIdentity(PrlIdentityPtr const&, PrlIdentityPtr const&) override {}
                void receivePersonalDisplayImageURL(QUrl const&, PrlIdentityPtr const&, QString const&, qint64) override {}
                void setPersonalDisplayImage(QImage const& image) override { to.setPersonalDisplayImage(image); }
                void cleanupForLogout() override {}
            };
            return std::make_unique<Forward>(prompts);
        };
        makeBridge();
        bridge->setControllersForUsers();
        controller = std::make_unique<PrlURLController>(*bridge);
        // A folder in the scratch area that does not exist yet; the download test relies on that.
        controller->setPicturesFolder(pictures.path("Display Images"));
    }
    void TearDown() override
    {
        // The controller was built on the bridge and uses the shared objects, so it goes first.
        controller.reset();
        // The function captures the fixture and would dangle after it.
        PrlDisplayImageArbitrator::factory() = nullptr;
        PrlConversations::setShared(nullptr);
        PrlDiscussionViews::setShared(nullptr);
        PrlURLPrompts::setShared(nullptr);
        PrlCalls::setShared(nullptr);
        PrlSecondaryWindows::setShared(nullptr);
        PrlFriendListWindow::setShared(nullptr);
        PrlChatRooms::setShared(nullptr);
        platform::desktop::Workspace::setShared(nullptr);
    }
    // Empties the log as well, so each comparison sees only what came since the last one.
    QStringList takeLog() { return std::exchange(log, {}); }
    // Runs the link at once, past the queue that receiveURL uses.
    void open(QString const& link) { controller->handleURL(QUrl(link)); }

    QStringList log;
    FakeConversations conversations{log};
    FakeViews views{log};
    Prompts prompts{log};
    Rooms rooms{log};
    platform::desktop::RecordingWorkspace workspace;
    ScratchFolder pictures;
    std::unique_ptr<PrlURLController> controller;
};

} // namespace

TEST(URLParser, CommandsAndTheirValues)
{
    using Values = QMap<QString, QString>;
    struct Case {
        char const* link;
        std::optional<QString> command;
        Values values;
    };
    // The command is put in lower case, the values keep theirs: CALL stays CALL. Text without an
    // equals sign goes under default, and a repeated key keeps its last value, so to is carol. A
    // pair is split at its first equals sign: a=b=c gives b=c. A link needs exactly one question
    // mark; with nothing behind it, default is empty.
    for (Case const& c : std::vector<Case>{
             {"kalor:sendim?bob", "sendim", {{"default", "bob"}}},
             {"kalor:SendIM?bob", "sendim", {{"default", "bob"}}},
             {"kalor://sendim?bob&m=hello", "sendim", {{"default", "bob"}, {"m", "hello"}}},
             {"kalor:sendim", std::nullopt, {}},
             {"kalor:sendim?a?b", std::nullopt, {}},
             {"kalor:", std::nullopt, {}},
             {"kalor:im?to=bob&msg=hi+there%21", "im", {{"to", "bob"}, {"msg", "hi there!"}}},
             {"kalor:im?to=bob&act=CALL&n=2", "im", {{"to", "bob"}, {"act", "CALL"}, {"n", "2"}}},
             {"kalor:customstatus?", "customstatus", {{"default", ""}}},
             {"kalor:im?to=bob&to=carol&a=b=c", "im", {{"to", "carol"}, {"a", "b=c"}}},
             {"https://example.invalid/?a=b", std::nullopt, {}},
         }) {
        std::optional<PrlURLController::Command> const parsed = PrlURLController::parse(QUrl(c.link));
        EXPECT_EQ(parsed.has_value(), c.command.has_value()) << c.link;
        // After a failed check above one of the two may be empty and must not be read.
        if (parsed && c.command) {
            EXPECT_EQ(parsed->name, *c.command) << c.link;
            EXPECT_EQ(parsed->values, c.values) << c.link;
        }
    }
}

TEST_F(URLControllerTest, CommandsRunOnceSignedIn)
{
    ASSERT_TRUE(started);
    ASSERT_TRUE(signIn());
    // CALL as the act asks before it calls; the link with act=call and n=2 ends after the window
    // comes forward. A leading plus survives the decoding, so +1555 is called as written while
    // at+lunch becomes at lunch. An empty status, an unknown command and openui with
    // importcontacts do nothing.
    struct Case {
        char const* link;
        QStringList expected;
    };
    // The cases share one signed-in session and their order matters: the first one opens bob's
    // discussion, so later ones only bring it to the front. Nobody is picked in the empty sendim
    // and call links, so nothing follows the window's own entry.
    for (Case const& c : std::vector<Case>{
             {"kalor:sendim?bob&m=hello", {"open bob", "front bob", "input bob hello"}},
             {"kalor:im?to=carol&msg=hi+there%21", {"open carol", "front carol", "input carol hi there!"}},
             {"kalor:im?to=bob&act=CALL",
              {"front bob", "asked A web page has asked Parlane to call bob. Would you like to place the call?", "call bob 1"}},
             {"kalor:im?to=bob&act=call&n=2", {"front bob"}},
             {"kalor:sendim?", {"picker New Instant Message"}},
             {"kalor:sendfile?bob", {"front bob", "send files bob"}},
             {"kalor:addfriend?dave", {"add friend dave"}},
             {"kalor:customstatus?", {}},
             {"kalor:customstatus?at+lunch", {"status at lunch"}},
             {"kalor:chat?r=", {"chat browser"}},
             {"kalor:chat?r=Lounge&s=7", {"chat Lounge:7"}},
             {"kalor:callpc?to=bob",
              {"asked A web page has asked Parlane to call bob. Would you like to place the call?", "call bob 1"}},
             {"kalor:callphone?+1555",
              {"asked A web page has asked Parlane to call +1555. Would you like to place the call?", "call +1555 1"}},
             {"kalor:call?", {"phone window New Phone Call / Call"}},
             {"kalor:openui?id=bulletin", {"bulletin"}},
             {"kalor:openui?id=prefs&p=privacy", {"prefs privacy"}},
             {"kalor:openui?id=importcontacts", {}},
             {"kalor:register?", {"register"}},
             {"kalor:nonsense?x", {}},
         }) {
        open(c.link);
        EXPECT_EQ(takeLog(), c.expected) << c.link;
    }
    // A refused call is not placed; another scheme goes to the desktop.
    prompts.answer = false;
    open("kalor:callto?555-0100");
    EXPECT_EQ(takeLog(), QStringList{"asked A web page has asked Parlane to call 555-0100. Would you like to place the call?"});
    open("https://example.invalid/page");
    ASSERT_EQ(workspace.requests.size(), 1);
    EXPECT_EQ(workspace.requests[0].target, "https://example.invalid/page");
}

// Without prompts of its own, a link that names nobody asks the people picker, titled as the
// command says, and acts on the friend chosen there; a cancelled picker does nothing.
TEST_F(URLControllerTest, ALinkNamingNobodyAsksThePeoplePickerAndActsOnTheChosenFriend)
{
    ASSERT_TRUE(started);
    ASSERT_TRUE(signIn());
    PrlURLPrompts::setShared(nullptr);
    for (bool const choose : {true, false}) {
        QString title;
        // The picker is modal and open returns only after it closes, so the answer is queued
        // beforehand and runs inside the dialog's own event loop. The captured locals live that
        // long.
        QTimer::singleShot(0, [&] {
            auto* const picker = qobject_cast<PrlPeoplePicker*>(QApplication::activeModalWidget());
            // Nothing to answer when no picker came; the empty title then fails the check below.
            if (!picker)
                return;
            title = picker->windowTitle();
            if (!choose)
                return picker->reject();
            // Searching for bob narrows the list, so the choose button takes that friend.
            picker->searchField()->setText(QStringLiteral("bob"));
            picker->chooseButton()->click();
        });
        open("kalor:sendfile?");
        EXPECT_EQ(title, "New Instant Message");
        // This fixture has no discussion yet, so the chosen bob is opened first; the cancelled
        // round leaves the log empty although that discussion is open by then.
        EXPECT_EQ(takeLog(), choose ? QStringList({"open bob", "front bob", "send files bob"}) : QStringList()) << choose;
    }
}

TEST_F(URLControllerTest, LinksWaitWhileSignedOutAndRunOnceAfterSignIn)
{
    ASSERT_TRUE(started);
    // Signed out: a command other than "register" is refused when run directly.
    open("kalor:openui?id=bulletin");
    // handleURL does not queue: signed out, the link ends with an error.
    EXPECT_EQ(takeLog(), QStringList{"told URL Error"});

    // Two more than fit: 0 and 1 are dropped, and the queue starts at 2 and ends at largestQueue +
    // 1.
    for (int i = 0; i < PrlURLController::largestQueue + 2; ++i)
        controller->receiveURL(QStringLiteral("kalor:openui?id=prefs&p=%1").arg(i));
    ASSERT_EQ(controller->queuedURLs().size(), PrlURLController::largestQueue);
    EXPECT_EQ(controller->queuedURLs().first(), "kalor:openui?id=prefs&p=2");  // the oldest dropped
    // The automatic sign-in has no account to sign in; the next sign-in's announcement runs them.
    ASSERT_TRUE(signIn());
    appframe::NotificationCenter::defaultCenter().post(kPrlNetworkLoginSucceeded);
    // The queue may be worked off after the post returns, hence the pumping.
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return controller->queuedURLs().isEmpty(); }));
    QStringList const ran = takeLog();
    ASSERT_EQ(ran.size(), PrlURLController::largestQueue);
    EXPECT_EQ(ran.first(), "prefs 2");
    EXPECT_EQ(ran.last(), QStringLiteral("prefs %1").arg(PrlURLController::largestQueue + 1));
    controller->processURLQueue();
    EXPECT_TRUE(takeLog().isEmpty());  // each ran once
}

// A start with a link: the automatic sign-in has begun when the link comes. The link waits for
// it (no second sign-in tears it down) and runs once signed in.
TEST_F(URLControllerTest, ALinkDuringTheSignInWaitsForItAndRunsOnceSignedIn)
{
    ASSERT_TRUE(started);
    prefs.setAutoConnectUser(alice);
    // The token is there beforehand, so the sign-in needs no answer from a user.
    signInMachine->setToken(QStringLiteral("token"), alice);
    int attempts = 0, teardowns = 0;
    auto& center = appframe::NotificationCenter::defaultCenter();
    // Counts sign-in attempts and logoffs; a second sign-in started by the link would raise one of
    // them.
    center.addObserver(this, kPrlNetworkLoginAttemptStarted, {}, [&](appframe::Notification const&) { ++attempts; });
    center.addObserver(this, kPrlNetworkLogoffCompleted, {}, [&](appframe::Notification const&) { ++teardowns; });
    ASSERT_TRUE(signInMachine->loginAutomatically(false));
    // The link must arrive between the start and the end of the sign-in, so this state is a
    // precondition of the test.
    ASSERT_EQ(signInMachine->connectionState(), PrlNetworkStatusHelper::Connecting);
    // The option is not a link and is passed over; the link stays queued because the sign-in is
    // not finished.
    controller->receiveArguments({QStringLiteral("--verbose"), QStringLiteral("kalor:openui?id=bulletin")});
    EXPECT_EQ(controller->queuedURLs(), QStringList{"kalor:openui?id=bulletin"});
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return signInMachine->isConnected() && controller->queuedURLs().isEmpty(); }));
    // The observers write to locals of this test, so they are removed before it returns.
    center.removeObserver(this);
    EXPECT_EQ(takeLog(), QStringList{"bulletin"});
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(teardowns, 0);
}

// The second start of the program, run by the test below as a process of its own.
TEST(URLSecondStart, HandsItsLinkOver)
{
    // In a normal run of all tests the variable is missing and this one is skipped.
    if (!qEnvironmentVariableIsSet("PARLANE_TEST_SECOND_START"))
        GTEST_SKIP() << "runs only as the second start of LinksHandedOverByASecondStartAreReceived";
    platform::desktop::SingleInstance instance(qEnvironmentVariable("PARLANE_TEST_SECOND_START"));
    // The role becomes the exit code, which is how the first process learns the outcome; exit also
    // ends the test program before it can return a result of its own.
    std::exit(int(instance.start({QCoreApplication::applicationFilePath(), "kalor:openui?id=prefs&p=webcam"})));
}

TEST_F(URLControllerTest, LinksHandedOverByASecondStartAreReceived)
{
    ASSERT_TRUE(started);
    ASSERT_TRUE(signIn());
    ScratchFolder runtime;
    // The runtime folder must belong to the user alone, mode 0700, as the XDG rules demand.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray const savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // The child copies this environment, so both processes look in the same folder and away from a
    // real session's.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QString const name = QStringLiteral("net.parlane.LinkTest");
    platform::desktop::SingleInstance running(name);
    ASSERT_EQ(running.start({}), platform::desktop::SingleInstance::Role::Running);
    controller->listenTo(running);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PARLANE_TEST_SECOND_START", name);
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this very test program again, limited to the one test above.
    second.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=URLSecondStart.HandsItsLinkOver"});
    // Pumping instead of blocking on the process keeps this side's event loop alive while the
    // second start hands its link over.
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(second.exitCode(), int(platform::desktop::SingleInstance::Role::HandedOver));
    // The child may be gone before its link has been handled here, so the log is awaited
    // separately.
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return log.contains("prefs webcam"); }));
    // The program's own arguments: only the links count.
    controller->receiveArguments({"/usr/bin/parlane", "--minimized", "KALOR:openui?id=bulletin"});
    EXPECT_EQ(takeLog(), (QStringList{"prefs webcam", "bulletin"}));
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

TEST_F(URLControllerTest, ADisplayPictureIsDownloadedCheckedAndStored)
{
    ASSERT_TRUE(started);
    ASSERT_TRUE(signIn());
    peer_test::TempDir dir;
    QDir const root(QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(root.mkpath("www"));
    QImage face(8, 8, QImage::Format_RGB32);
    face.fill(Qt::red);
    ASSERT_TRUE(face.save(root.filePath("www/face.png")));
    QFile notPicture(root.filePath("www/notes.png"));
    ASSERT_TRUE(notPicture.open(QIODevice::WriteOnly) && notPicture.write("not a picture") > 0);
    notPicture.close();
    QFile large(root.filePath("www/large.png"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // A picture that decodes, padded past the cap: only the cap refuses it.
    QFile faceFile(root.filePath("www/face.png"));
    ASSERT_TRUE(faceFile.open(QIODevice::ReadOnly));
    // The padding alone is as long as the cap, so the whole is over it by the length of the
    // picture.
    QByteArray const padded = faceFile.readAll() + QByteArray(PrlURLController::largestPicture, '\0');
    // Proves that the decoder ignores the zeros; otherwise the refusal could come from a broken
    // picture.
    ASSERT_FALSE(QImage::fromData(padded).isNull());
    large.write(padded);
    large.close();
    peer_test::NginxServer nginx;
    if (!nginx.start(dir, root.filePath("www").toStdString()))
        GTEST_SKIP() << "no nginx (Debian package nginx-light)";
    QString const base = QStringLiteral("http://127.0.0.1:%1/").arg(nginx.port);
    QDir const stored(controller->picturesFolder());
    // Waits until no download is running; a link that starts none returns at once, so the log and
    // the folder decide the outcome.
    auto const download = [&](QString const& name) {
        open("kalor:displayimage?pic=" + base + name);
        return appframe::test::pumpUntil([&] { return !controller->isDownloading(); });
    };

    // Refused: nothing is fetched.
    prompts.answer = false;
    ASSERT_TRUE(download("face.png"));
    // Not even the folder is made before the user agrees.
    EXPECT_FALSE(stored.exists());
    prompts.answer = true;

    ASSERT_TRUE(download("face.png"));
    ASSERT_TRUE(download("face.png"));
    EXPECT_TRUE(stored.exists("face.png"));
    EXPECT_TRUE(stored.exists("face 1.png"));  // the name was taken
    EXPECT_EQ(prompts.picture.size(), QSize(8, 8));
    EXPECT_EQ(takeLog().count("display image set"), 2);

    // Not a picture, too large, missing: an error, nothing written.
    for (QString const& name : {QStringLiteral("notes.png"), QStringLiteral("large.png"), QStringLiteral("gone.png")}) {
        ASSERT_TRUE(download(name));
        // value(0) gives an empty text when nothing was told, so the check fails instead of
        // reading past the end.
        EXPECT_EQ(takeLog().filter("told").value(0), "told Download Error") << name.toStdString();
        EXPECT_FALSE(stored.exists(name)) << name.toStdString();
    }
    // Only web addresses are fetched.
    open("kalor:displayimage?pic=file:///etc/passwd");
    EXPECT_TRUE(takeLog().isEmpty());

    // A disk without room, or a read-only folder: an error, and no file is left.
    parlane_test::SmallFileSystem fs;
    if (!fs.mounted())
        GTEST_SKIP() << fs.refusal();
    // The small file system can be filled or made read-only without touching the real disk.
    controller->setPicturesFolder(QString::fromStdString(fs.root()));
    for (auto const& refuse : {std::function<bool()>([&] { return fs.fill(); }), std::function<bool()>([&] { return fs.setReadOnly(true); })}) {
        ASSERT_TRUE(refuse());
        // Filling the disk may leave files of its own, so the later listing is compared with this
        // one instead of with an empty one.
        QStringList const before = QDir(controller->picturesFolder()).entryList(QDir::Files);
        ASSERT_TRUE(download("face.png"));
        EXPECT_EQ(takeLog().filter("told").value(0), "told Download Error");
        EXPECT_EQ(QDir(controller->picturesFolder()).entryList(QDir::Files), before);
    }
}

TEST(URLHandler, TheProgramBecomesTheSchemesDefaultHandler)
{
    // Home and the XDG folders all move into the scratch folder, so xdg-mime changes no real
    // user's settings. XDG_DATA_DIRS points there too, which hides the handlers installed on the
    // machine.
    ScratchFolder home;
    QByteArray const saved[] = {qgetenv("HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_DIRS")};
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path("config").toUtf8());
    qputenv("XDG_DATA_DIRS", home.path("system").toUtf8());
    EXPECT_FALSE(PrlURLController::isDefaultURLHandler());
    EXPECT_TRUE(PrlURLController::urlHandlers().isEmpty());
    EXPECT_FALSE(PrlURLController::setURLHandler(home.path("missing")));
    ASSERT_TRUE(PrlURLController::setURLHandler(QCoreApplication::applicationFilePath()));
    EXPECT_TRUE(PrlURLController::isDefaultURLHandler());
    EXPECT_EQ(PrlURLController::urlHandlers(), QStringList{PrlURLController::selfURLHandler()});
    qputenv("HOME", saved[0]);
    qputenv("XDG_DATA_HOME", saved[1]);
    qputenv("XDG_CONFIG_HOME", saved[2]);
    qputenv("XDG_DATA_DIRS", saved[3]);
}
