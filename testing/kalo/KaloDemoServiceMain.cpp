// The demo service as a program: the loopback KALO service with the demo world (KaloDemoService.h)
// and its HTTPS token login, each on a loopback port of its own, with a certificate for localhost
// and 127.0.0.1 from a test authority made with openssl at start (the login's port serves the
// content feeds of the chat room directory and demo's server address book too), the relay server for file data through which echo
// takes and sends files (HTTPS with the same certificate, for demo's login cookies), the voice
// service (KaloDemoVoice.h: kamailio and echo's callee) where kamailio is installed, and the
// wanderer's webcam (KaloDemoWebcam.h) on a port of its own that the profile names. It prints
//   demo service: kalo PORT login PORT voice PORT   (voice 0: no voice service)
// once both listen (and "demo service: demo signed in" on its error output when demo first signs
// in; at the end, how many frames of demo's webcam echo watched), and runs until SIGTERM or SIGINT.
// Meanwhile it takes commands on its standard input, one a line, and answers each on its output:
//   hold-echo-sends BYTES  echo's files go out no further than BYTES into each, but for a trickle
//                          of a kibibyte a second that keeps the receiver from taking them for
//                          stalled, until the hold is raised ("demo service: echo's sends held at
//                          BYTES"), so that a test can meet a transfer under way however fast or
//                          slow the machine is
//   hold-echo-sends off    no longer ("demo service: echo's sends not held")
//   address-book-reads     how often demo's server address book was read whole ("demo service:
//                          demo's address book read N times"), so that a test can tell whether a
//                          start of the program reached it
//
//   --profile DIR        writes a fresh profile for the program there (KaloDemoProfile.h); the
//                        authority is DIR/demo/authority.pem
//   --password TEXT      demo's password for the token login (else every password is refused)
//   --wander-period MS   the wanderer's step period (10000)
//   --echo-delay MS      from echo's typing notice to its answer (600)
//   --friends N          N quiet friends more, online, for load runs
//   --resources DIR      the program's resources (default: ../share/Parlane beside this program)

#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloDemoAddressBook.h"
#include "testing/kalo/KaloDemoProfile.h"
#include "testing/kalo/KaloDemoService.h"
#include "testing/kalo/KaloDemoVoice.h"
#include "testing/kalo/KaloFileRelay.h"
#include "testing/kalo/KaloDemoWebcam.h"
#include "testing/kalo/KaloHttpCsResponder.h"
#include "orvcl/sys/settings.h"

#include <fstream>
#include <QCoreApplication>
#include <QDir>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

int fail(char const* what)
{
    std::fprintf(stderr, "kalo_demo_service: %s\n", what);
    return 1;
}

// A test authority and a certificate it signed for localhost and 127.0.0.1, in the folder.
bool makeCertificates(std::string const& folder)
{
    std::string const openssl = peer_test::findProgram("openssl");
    if (openssl.empty())
        return false;
    std::string const at = folder + "/";
    std::ofstream(at + "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    std::vector<std::string> const key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto run = [&](std::vector<std::string> arguments, bool withKey) {
        if (withKey)
            arguments.insert(arguments.begin() + 2, key.begin(), key.end());
        return peer_test::runToEnd(arguments) == 0;
    };
    bool const made = run({openssl, "req", "-x509", "-keyout", at + "authority.key", "-out", at + "authority.pem", "-days", "30",
                "-subj", "/CN=Parlane Demo Authority"}, true) &&
           run({openssl, "req", "-keyout", at + "server.key", "-out", at + "server.csr", "-subj", "/CN=localhost"}, true) &&
           run({openssl, "x509", "-req", "-in", at + "server.csr", "-CA", at + "authority.pem", "-CAkey", at + "authority.key",
                "-CAcreateserial", "-out", at + "server.pem", "-days", "30", "-extfile", at + "server.ext"}, false);
    // The authority signs nothing more: its key goes.
    for (char const* spent : {"authority.key", "authority.srl", "server.csr", "server.ext"})
        std::filesystem::remove(at + spent);
    return made;
}

std::string randomToken()
{
    std::random_device random;
    static char const digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i)
        token += digits[random() % 16];
    return token;
}

// Carries out one command line; false for one it does not know.
bool command(std::string const& line, kalo_test::KaloFileRelay& fileRelay, kalo_test::KaloDemoAddressBook const& addressBook)
{
    if (line == "address-book-reads") {
        std::printf("demo service: demo's address book read %d times\n", addressBook.reads());
        std::fflush(stdout);
        return true;
    }
    std::string const hold = "hold-echo-sends ";
    if (!line.starts_with(hold))
        return false;
    std::string const value = line.substr(hold.size());
    unsigned long long mark = 0;
    auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), mark);
    if (value == "off") {
        fileRelay.holdDownloadsAt(kalo_test::KaloFileRelay::unheld);
        std::printf("demo service: echo's sends not held\n");
    } else if (error == std::errc() && end == value.data() + value.size()) {
        fileRelay.holdDownloadsAt(mark);
        std::printf("demo service: echo's sends held at %llu\n", mark);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

// Until SIGTERM or SIGINT, the commands that come on the standard input.
void serveCommands(sigset_t const& quitSignals, kalo_test::KaloFileRelay& fileRelay, kalo_test::KaloDemoAddressBook const& addressBook)
{
    int const quit = signalfd(-1, &quitSignals, SFD_CLOEXEC);
    if (quit < 0) {
        int received = 0;
        sigwait(&quitSignals, &received);
        return;
    }
    std::string pending;
    bool reading = true;
    for (;;) {
        pollfd watched[] = {{quit, POLLIN, 0}, {reading ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents)
            break;
        if (!watched[1].revents)
            continue;
        char bytes[512];
        ssize_t const count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        reading = count > 0;
        pending.append(bytes, reading ? static_cast<std::size_t>(count) : 0);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            if (std::string const line = pending.substr(0, end); !line.empty() && !command(line, fileRelay, addressBook))
                std::fprintf(stderr, "demo service: unknown command %s\n", line.c_str());
        if (pending.size() > 4096)
            pending.clear();  // no line is that long
    }
    ::close(quit);
}

} // namespace

int main(int argc, char** argv)
{
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    QCoreApplication application(argc, argv);

    kalo_test::KaloDemoSettings settings;
    settings.token = randomToken();
    QString profileFolder;
    QString resources = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/Parlane");
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (i + 1 >= argc)
            return fail(("no value after " + option).c_str());
        char const* value = argv[++i];
        if (option == "--profile")
            profileFolder = QDir(QString::fromLocal8Bit(value)).absolutePath();
        else if (option == "--password")
            settings.password = value;
        else if (option == "--wander-period")
            settings.wanderPeriod = std::chrono::milliseconds(std::max(1, std::atoi(value)));
        else if (option == "--echo-delay")
            settings.echoDelay = std::chrono::milliseconds(std::max(0, std::atoi(value)));
        else if (option == "--friends")
            settings.extraFriends = std::max(0, std::atoi(value));
        else if (option == "--resources")
            resources = QString::fromLocal8Bit(value);
        else
            return fail(("unknown option " + option).c_str());
    }

    // Without a profile the certificates live in a scratch folder for the run.
    peer_test::TempDir scratch;
    std::string const certificates = profileFolder.isEmpty() ? scratch.path().string() : (profileFolder + QStringLiteral("/demo")).toStdString();
    std::filesystem::create_directories(certificates);
    if (!makeCertificates(certificates))
        return fail("cannot make the test authority (openssl)");

    // The callee's SDK keeps its settings and logs in a folder of the run's, not in the user's.
    std::string const voiceFolder = certificates + "/voice";
    std::filesystem::create_directories(voiceFolder);
    ::setenv("XDG_CONFIG_HOME", voiceFolder.c_str(), 1);
    ::setenv("XDG_STATE_HOME", voiceFolder.c_str(), 1);
    std::vector<std::string> const issued = kalo_test::KaloDemoService::issuedSecrets(settings.token);
    kalo_test::KaloDemoVoice voice;
    if (!voice.start(voiceFolder, issued[1], issued[2], issued[3], [](char const* key, auto const& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                orvcl::sys::settings("CallService").SetStringValue(key, value.c_str());
            else
                orvcl::sys::settings("CallService").SetIntValue(key, value);
        })) {
        std::fprintf(stderr, "demo service: no voice service (kamailio is missing or did not start)\n");
        voice.stop();
    } else if (!profileFolder.isEmpty()) {
        // The run's script ends that group should this service end without ending it.
        std::ofstream(certificates + "/voice.group") << voice.group() << '\n';
    }

    kalo_test::KaloDemoWebcam webcam;
    if (!webcam.start())
        return fail("cannot listen on loopback for the webcam");
    auto const demo = std::make_shared<kalo_test::KaloDemoService>(settings);
    kalo_test::KaloLoopbackServer server;
    demo->setSignedInHandler([] { std::fprintf(stderr, "demo service: demo signed in\n"); });
    kalo_test::KaloFileRelay fileRelay;
    fileRelay.expectedCookie = "T=" + issued[2] + "; O=" + issued[1];  // as the program sends its login cookies
    demo->attachFileRelay(fileRelay, "127.0.0.1");
    if (!fileRelay.start(certificates + "/server.pem", certificates + "/server.key"))
        return fail("cannot start the relay server for file data");
    demo->setWebcamViewHandler([&webcam](std::string const& viewer, std::string const& user) { webcam.askToView(viewer, user); });
    server.setService(demo);
    if (!server.start())
        return fail("cannot listen on loopback");
    demo->start([&server](int connection, kalo_test::Packet p) { server.sendPacket(connection, std::move(p)); });

    kalo_test::KaloDemoAddressBook addressBook;
    kalo_test::KaloHttpCsResponder login([&demo, &addressBook](kalo_test::HttpCsRequest const& request) {
        std::size_t const start = request.head.find(' ') + 1;
        std::string const target = request.head.substr(start, request.head.find(' ', start) - start);
        std::string const path = target.substr(0, target.find('?'));
        if (path == "/orvab/us")
            return kalo_test::HttpCsAnswer{"200 OK", request.head.starts_with("POST ") ? addressBook.change(request.body) : addressBook.book()};
        kalo_test::KaloDemoLoginAnswer const answer =
            path == "/orvcontent/" ? demo->content(target.substr(std::min(target.size(), path.size() + 1)))
                                   : demo->login(path, kalo_test::KaloDemoService::queryOf(target));
        return kalo_test::HttpCsAnswer{answer.httpStatus == 200 ? "200 OK" : "404 Not Found", answer.body};
    });
    if (!login.serveTls(certificates + "/server.pem", certificates + "/server.key"))
        return fail("cannot load the login certificate");

    if (!profileFolder.isEmpty()) {
        KaloDemoProfile const profile{profileFolder, server.port(), login.tlsPort,
                                      QString::fromStdString(certificates + "/authority.pem"),
                                      QString::fromStdString(settings.token), resources, voice.port(), webcam.port(),
                                      fileRelay.port};
        if (QString const failure = profile.write(); !failure.isEmpty())
            return fail(failure.toLocal8Bit().constData());
    }

    std::printf("demo service: kalo %d login %d voice %d\n", server.port(), static_cast<int>(login.tlsPort), voice.port());
    std::fflush(stdout);
    serveCommands(quitSignals, fileRelay, addressBook);
    voice.stop();
    fileRelay.stop();  // its reports go to the demo world
    webcam.stop();
    std::fprintf(stderr, "demo service: echo watched %d frames of demo's webcam\n", webcam.framesWatchedBy("echo"));
    demo->stop();
    server.stop();
    return 0;
}
