// The program: reads its command line (answering --help, --version and a wrong command line
// without starting anything), sends its diagnostics to its log, brings the protocol library up
// before the application exists, runs the foundation's main run loop on Qt's, runs the
// application with its main controller and takes the libraries down again when the
// application's loop returns.

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/WebWindows/PrlBulletinAtLogin.h"
#include "app/WebWindows/PrlCrashLog.h"
#include "app/WebWindows/PrlWebModule.h"
#include "app/Application/PrlContactServices.h"
#include "app/Application/PrlDemoRun.h"
#include "app/Application/PrlProgramLog.h"
#include "app/Application/PrlDiscussionRegistry.h"
#include "app/Application/PrlIdleStatus.h"
#include "app/Application/PrlLaunchOptions.h"
#include "app/Application/PrlMainController.h"
#include "app/Application/PrlOpenedFiles.h"
#include "app/Application/PrlServicesProvider.h"
#include "app/Application/PrliTunesTrackController.h"
#include "app/ContentFeeds/OrvContentController.h"
#include "app/Conversations/Archive/PrlMessageArchiveWindowController.h"
#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Windows/PrlChatBrowserWindowController.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"
#include "app/FileTransfer/PrlFileTransferController.h"
#include "app/FriendList/PrlCachingDisplayImageArbitrator.h"
#include "app/FriendList/PrlFriendListController.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Network/PrlService.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/PreferencePanes/PrlWebcamServices.h"
#include "app/Conversations/Styles/PrlStyle.h"
#include "app/Services/PrlEventActionManager.h"
#include "app/Services/PrlGameStatusController.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamSession.h"
#include "app/Services/PrlURLController.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/MediaCalls/PrlMediaCallServices.h"
#include "app/MediaCalls/PrlMediaKitSession.h"
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/UI/PrlUnopenedLinkSheet.h"
#include "app/Users/PrlUserController.h"
#include "kalo/Core/KALOInitialize.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/WebEngineSanitizerOptions.h"
#include "platform/desktop/Scripting.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "platform/session/IdleMonitor.h"

namespace {

// The service bridge's session as the main controller closes and reopens it.
class BridgeSession : public PrlSessionLifecycle {
public:
    void closeAndCleanup() override { PrlService::sharedService().closeAndCleanup(); }
    void initializeModules() override { PrlService::sharedService().initializeModules(); }
};

// The windows that other programs' requests and opened files reach: a new message goes through
// the main controller's contact picker, a contact to add to the friend list's sheet, an archive
// file to the message archive, a message style to the style controller, which installs it.
class ProgramWindows : public PrlServicesWindows, public PrlDocumentWindows {
public:
    ProgramWindows(PrlFriendListController& friendList, PrlMainController& main) : m_friendList(friendList), m_main(main) {}
    void openConversation(PrlUserPtr const& user) override { PrlConversationController::sharedController().getConversationAs(nullptr, user); }
    void newInstantMessageWithText(QString const& text) override { m_main.newInstantMessageWithText(text); }
    void addFriend(PrlUserPtr const& user) override
    {
        m_friendList.showFriendList();  // the sheet opens on it
        m_friendList.addFriend(user);
    }
    bool openArchivedConversation(QString const& path) override { return PrlMessageArchiveWindowController::sharedController().openFile(path); }
    bool openStyle(QString const& path) override { return PrlStyleController::sharedController().openStyle(path); }

private:
    PrlFriendListController& m_friendList;
    PrlMainController& m_main;
};

// The windows of the friend list's commands: the chat room browser and the webcam broadcast.
class ProgramFriendListWindows : public PrlFriendListWindows {
public:
    ProgramFriendListWindows() { setShared(this); }
    ~ProgramFriendListWindows() override { setShared(nullptr); }
    void showChatBrowser() override { PrlChatBrowserWindowController::sharedController().show(); }
    void shareWebcam() override { PrlWebcamManager::sharedManager().startSharedBroadcastAs(PrlAppUser::currentAppUser().currentUser()); }
    bool hasCamera() const override { return !PrlWebcamListInterface::program().availableWebcams().isEmpty(); }
};

// The windows that the start and the end of a session tidy: the discussion windows, then the
// call windows.
class ProgramSessionWindows : public PrlSessionWindows {
public:
    ProgramSessionWindows(PrlSessionWindows& discussions, PrlSessionWindows& calls) : m_discussions(discussions), m_calls(calls) {}
    void cleanUpOrphanedWindows(QList<PrlUserPtr> const& ownedIdentities) override
    {
        m_discussions.cleanUpOrphanedWindows(ownedIdentities);
        m_calls.cleanUpOrphanedWindows(ownedIdentities);
    }
    void cleanUpWindowsForLogoff() override
    {
        m_discussions.cleanUpWindowsForLogoff();
        m_calls.cleanUpWindowsForLogoff();
    }

private:
    PrlSessionWindows& m_discussions;
    PrlSessionWindows& m_calls;
};

// The application's objects for one run, made in their order and taken down in reverse.
class Program {
public:
    Program(PrlPreferences& preferences, PrlLaunchOptions const& options)
        : m_options(options), m_service(PrlService::sharedService()),
          m_friendList(preferences, PrlUserController::sharedController(), PrlAppUser::currentAppUser(),
                       PrlNetworkStatusHelper::sharedHelper()),
          m_controller(preferences, PrlNetworkStatusHelper::sharedHelper(), m_session, m_friendList),
          m_idle(*m_idleMonitor, PrlAppUser::currentAppUser(), preferences),
          m_music(PrlAppUser::currentAppUser(), [this] { m_controller.rebuildStatusMenu(); }),
          m_services([] { return PrlNetworkStatusHelper::sharedHelper().isConnected(); }, PrlUserController::sharedController(),
                     PrlAppUser::currentAppUser(), preferences, m_windows)
    {
        PrlCachingDisplayImageArbitrator::install();
        PrlUnopenedLinkSheet::install();
        m_service.setControllersForUsers();
        m_friendList.setFriendRequests(&m_friendRequests);
        PrlConversationController::install();
        PrlChatController::install();
        PrlFileTransferController::install();
        PrlWebcamEngine::setShared(&PrlWebcamManager::sharedManager());
        PrlWebcamSessionController::install();
        PrlEventActionManager::sharedController();
        m_music.watch(m_player);
        m_controller.setSkipsAutoLogin(options.noAutoLogin);  // beside Shift held, which the sign-in reads
        m_controller.setIdleStatus(&m_idle);
        m_controller.setBulletinAtLogin([this] { m_bulletin.check(); });
        m_controller.setAccount(&PrlAppUser::currentAppUser());
        m_controller.setSessionWindows(&m_sessionWindows);
        m_controller.setChatRooms({[] { return PrlChatController::sharedController().loginIdentity(); },
                                   [](PrlChatRoomIdentityPtr const& room, PrlUserPtr const& identity) {
                                       PrlChatController::sharedController().chatWithRoom(room, identity);
                                   }});
        m_controller.setStatusMenuSources([this, &preferences] {
            return PrlStatusMenuSources{preferences, PrlUserController::sharedController(),
                                        m_music.isPlaying() ? std::optional(m_music.displayString()) : std::nullopt,
                                        PrlWebcamManager::sharedManager().isBroadcasting(),
                                        m_service.gameStatusController().gameStatus()};
        });
        m_controller.setServicesProvider(&m_services);
        m_controller.setStartupContentRefresh([] { OrvContentController::sharedController().refreshStartupContent(); });
        m_scripting.exportObject(PrlScriptingObject::path, &m_scriptingObject);
        PrlMediaWindowsController::defaultWindowsController().setKeptClearWindow([this] { return m_friendList.window(); });
    }
    ~Program()
    {
        PrlMediaWindowsController::defaultWindowsController().setKeptClearWindow(nullptr);
        appframe::Application::shared().setDelegate(nullptr);
    }
    // The program's status: a demo run's, else 0.
    int exitStatus() const { return m_demo ? m_demo->exitStatus() : 0; }

    // Builds the main interface, finishes launching and opens the files of the command line and
    // of later starts.
    void launch(platform::desktop::SingleInstance& instance)
    {
        appframe::Application::shared().setDelegate(&m_controller);
        PrlPreferencesWindowController::installOpeners();
        m_controller.awakeFromNib();
        QObject::connect(&instance, &platform::desktop::SingleInstance::argumentsReceived, [this](QStringList const& arguments) {
            appframe::Application::shared().reopen();
            PrlOpenedFiles::openFiles(PrlLaunchOptions::parse(arguments).files, m_windows);
        });
        appframe::Application::shared().finishLaunching();
        PrlOpenedFiles::openFiles(m_options.files, m_windows);
        PrlURLController::sharedController().receiveArguments(m_options.urls);
        PrlURLController::sharedController().listenTo(instance);
        if (m_options.demo.isActive())
            m_demo = std::make_unique<PrlDemoRun>(m_options.demo, m_friendList, m_discussionWindows);
    }

private:
    PrlLaunchOptions const m_options;
    PrlService& m_service;
    BridgeSession m_session;
    std::unique_ptr<PrlMediaKitSession> const m_media = PrlMediaKitSession::forProgram(m_service, PrlPreferences::sharedPreferences());
    PrlServiceFriendRequests m_friendRequests{m_service};
    PrlContactServices m_contactServices{m_service};
    PrlAddressBookController m_addressBook{&PrlAddressBookController::programCache, PrlPreferences::sharedPreferences()};
    PrlFriendListController m_friendList;
    PrlMainController m_controller;
    std::unique_ptr<platform::session::IdleMonitor> const m_idleMonitor = platform::session::IdleMonitor::forPlatform();
    PrlIdleStatus m_idle;
    PrliTunesTrackController m_music;
    platform::media::MusicPlayer m_player;
    ProgramWindows m_windows{m_friendList, m_controller};
    ProgramFriendListWindows m_friendListWindows;
    PrlServicesProvider m_services;
    platform::desktop::Scripting m_scripting;
    PrlScriptingObject m_scriptingObject{m_services};
    PrlDiscussionWindowsController m_discussionWindows;
    PrlDiscussionRegistry m_discussionRegistry{m_discussionWindows, m_controller.messagesBadge(), m_controller.fileMenu(),
                                               m_controller.windowMenu()};
    PrlMediaCallServices m_calls{m_discussionWindows};
    ProgramSessionWindows m_sessionWindows{m_discussionRegistry, m_calls};
    std::unique_ptr<PrlDemoRun> m_demo;
    // The bulletin's page is asked for before a web view is made for it.
    PrlBulletinAtLogin m_bulletin{PrlPreferences::sharedPreferences(), PrlBulletinAtLogin::Environment::program(),
                                  [] { PrlWebModule::shared().showBulletinWindowAtLogin(); }};
};

// SIGTERM, SIGINT and SIGHUP (the end of the desktop session) end the program as its Quit
// command does, without asking: alerts answered, signed off, preferences written. A second one,
// while the first is still being handled, ends it at once.
int s_quitPipe[2] = {-1, -1};
std::atomic<int> s_quitSignals{0};  // lock-free: safe in a handler

void onQuitSignal(int signal)
{
    if (s_quitSignals.fetch_add(1) > 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    char const byte = 1;
    [[maybe_unused]] ssize_t const written = ::write(s_quitPipe[1], &byte, 1);
}

void quitOnSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_quitPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_quitPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] ssize_t const read = ::read(s_quitPipe[0], &byte, 1);
        appframe::Application::shared().terminateNow();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int const signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// The help, the version, or why the command line cannot be used (status 2).
int answerCommandLine(int argc, char** argv, PrlLaunchOptions const& options)
{
    QCoreApplication const core(argc, argv);  // the parser's help reads it
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "parlane: %s\n%s\nRun \"parlane --help\" to see the options.\n", qPrintable(options.error),
                     qPrintable(PrlLaunchOptions::usage()));
        return 2;
    }
    QString const text = options.request == PrlLaunchOptions::Request::Version ? PrlLaunchOptions::versionText() + u'\n'
                                                                               : PrlLaunchOptions::helpText();
    std::fputs(qPrintable(text), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int at = 1; at < argc; ++at)
        arguments += QString::fromLocal8Bit(argv[at]);
    PrlLaunchOptions const options = PrlLaunchOptions::parse(arguments);
    if (options.request != PrlLaunchOptions::Request::Run || !options.error.isEmpty())
        return answerCommandLine(argc, argv, options);

    PrlProgramLog log;
    log.install();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    keepGraphicsDriversLoaded();
    QApplication::setApplicationName(QStringLiteral("Parlane"));
    QApplication::setQuitOnLastWindowClosed(false);  // the main controller decides, and signs off first
    appframe::Bundle::main().setOverlayFolder(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Parlane/Resources"));

    platform::desktop::SingleInstance instance;
    if (instance.start(options.forwarded()) == platform::desktop::SingleInstance::Role::HandedOver)
        return 0;
    log.open(appframe::libraryFolder(QStringLiteral("Logs")));
    PrlCrashLog::installForProgram();

    PrlPreferences& preferences = PrlPreferences::sharedPreferences();
    preferences.setPhoneNormalizer(&PrlPhoneNumberHelpers::normalizedNumber);
    KALOInitialize(static_cast<unsigned short>(kPrlVendorID & 0xFFFF),
                   PrlProtocolVersion(preferences.defaultProtocolVersion()));
    NyxApplication::proxyRun(HostRunLoop::current().get());
    appframe::RunLoop::attachHostRunLoop();
    QString const trustFailure = PrlTrustConfiguredCertificates(preferences.stringForKey(QStringLiteral("TrustedCertificatesFile")));
    if (!trustFailure.isEmpty())
        qCWarning(PrlUserLog, "TrustedCertificatesFile: %s", qPrintable(trustFailure));
    quitOnSignals();
    // The bundle's defaults, read after the protocol version (which only stored settings give).
    appframe::UserDefaults::standard().registerDefaults(
        appframe::Bundle::main().propertyListResource(QStringLiteral("UserDefaults")).toMap());
    int status = 0;
    {
        Program program(preferences, options);
        program.launch(instance);
        QApplication::exec();
        status = program.exitStatus();
    }
    NyxApplication::shutdown();
    KALOCleanup();
    return status;
}
