// The voicemail and call-forwarding settings against nginx over TLS on loopback: its answers are
// files the test writes, and its log holds every request's method, address, Cookie header and
// form body.

#include <gtest/gtest.h>

#include <QTcpServer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/MediaCalls/Settings/PrlCallForwardingController.h"
#include "app/MediaCalls/Settings/PrlVoicemailConfigController.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUser.h"
#include "app/tests/ContentFeedFixture.h"
#include "app/tests/ModelFixture.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/testing/AppTesting.h"
#include "testing/HttpPeers.h"

using appframe::test::pumpUntil;

namespace {

// nginx: TLS in front (logging, redirecting under /inside/, /away/ and /plain/), passing every
// other request as a GET to a plain server of the answer files.
class VoiceWebService {
public:
    // Both ports stay 0 until `start` has picked free ones, so addresses must be built after it.
    int tlsPort = 0;
    int plainPort = 0;

    // Returns false if nginx is not found, the certificates cannot be made, a port does not open,
    // or the authority is not accepted. The certificates and answer directory must exist before
    // nginx starts, since its configuration names them.
    bool start()
    {
        std::string const nginx = peer_test::findProgram("nginx");
        if (nginx.empty() || !m_certificates.make(m_dir))
            return false;
        tlsPort = peer_test::freeLoopbackPort();
        plainPort = peer_test::freeLoopbackPort();
        std::string const tls = std::to_string(tlsPort);
        std::string const plain = std::to_string(plainPort);
        std::filesystem::create_directories(m_dir.file("root"));
        // In the foreground and without a master process, nginx is a single process that
        // `m_process` can watch directly. Its pid and log files stay in the test's own directory.
        std::string config =
            "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + m_dir.file("nginx.pid") + ";\n"
            "error_log " + m_dir.file("error.log") + " warn;\nevents { worker_connections 64; }\n"
            "http {\n  log_format bodies '$request_method $request_uri cookie=$http_cookie body=$request_body';\n";
        // The default places for these files may not be writable for the user running the tests,
        // so each one is moved into the test's directory.
        for (char const* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            config += std::string("  ") + temp + "_temp_path " + m_dir.file(temp) + ";\n";
        // The redirects keep to localhost over https (/inside/), change the host (/away/) or drop
        // TLS (/plain/). Passing requests on makes nginx read the body, which the log format needs
        // for $request_body. The method becomes GET because nginx refuses a POST for a static
        // file.
        config += "  server { listen 127.0.0.1:" + tls + " ssl; server_name localhost;\n"
                  "    ssl_certificate " + m_certificates.serverCertificate + "; ssl_certificate_key " +
                  m_certificates.serverKey + ";\n    access_log " + m_dir.file("access.log") + " bodies;\n"
                  "    rewrite ^/inside/(.*)$ https://localhost:" + tls + "/$1 redirect;\n"
                  "    rewrite ^/away/(.*)$ https://127.0.0.1:" + tls + "/$1 redirect;\n"
                  "    rewrite ^/plain/(.*)$ http://localhost:" + plain + "/$1 redirect;\n"
                  "    location / { proxy_pass http://127.0.0.1:" + plain + "; proxy_method GET; }\n  }\n"
                  "  server { listen 127.0.0.1:" + plain + "; access_log off; root " + m_dir.file("root") + "; }\n}\n";
        m_dir.write("nginx.conf", config);
        // The error log is named on the command line as well, because nginx opens one before it
        // has read the configuration.
        return m_process.start({nginx, "-p", m_dir.path().string(), "-c", m_dir.file("nginx.conf"), "-e",
                                m_dir.file("error.log")}) &&
               m_process.waitForPort(tlsPort) && m_process.waitForPort(plainPort) &&
               platform::urlloading::UrlLoader::addTrustedCertificates(QString::fromStdString(m_certificates.authority)).isEmpty();
    }
    // A later call for the same path replaces the answer for the requests that follow. The file is
    // chosen by the path alone, so addresses that differ only in their query get the same answer.
    void answer(std::string const& path, std::string const& body) const
    {
        std::filesystem::create_directories(std::filesystem::path(m_dir.file("root/" + path)).parent_path());
        m_dir.write("root/" + path, body);
    }
    // The requests logged since the last call, once `done` holds of them: nginx writes a request's
    // line after its answer has gone, so the last line may come a moment after the client is done
    // (waited for within five seconds).
    std::vector<std::string> requests(std::function<bool(std::vector<std::string> const&)> const& done = {})
    {
        // A steady clock keeps the time limit right even if the system time is changed during the
        // wait.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> fresh;
        do {
            std::ifstream log(m_dir.file("access.log"));
            std::vector<std::string> lines;
            for (std::string line; std::getline(log, line);)
                lines.push_back(line);
            // Skips the lines handed out by earlier calls. The `min` keeps the start inside the
            // list when the log has fewer lines than were counted, for instance when it cannot be
            // opened.
            fresh.assign(lines.begin() + std::min(m_seen, lines.size()), lines.end());
            // Without a condition the first reading is returned at once, even if it is empty.
            if (!done || done(fresh)) {
                m_seen = lines.size();
                return fresh;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        // After the time limit the lines found so far are returned and counted as seen, so the
        // caller's own check fails with the actual requests in its message.
        m_seen += fresh.size();
        return fresh;
    }
    // For tests that know how many requests to expect. More lines than `count` satisfy it too.
    static std::function<bool(std::vector<std::string> const&)> atLeast(std::size_t count)
    {
        return [count](std::vector<std::string> const& lines) { return lines.size() >= count; };
    }
    // Holds as soon as any new line begins with `start`, wherever it stands. The text is captured
    // by value, since the returned function outlives the argument.
    static std::function<bool(std::vector<std::string> const&)> endingWith(std::string const& start)
    {
        return [start](std::vector<std::string> const& lines) {
            return std::ranges::any_of(lines, [&](std::string const& line) { return line.starts_with(start); });
        };
    }
    QString base(QString const& prefix = {}) const
    {
        return QStringLiteral("https://localhost:%1/%2").arg(tlsPort).arg(prefix);
    }

private:
    // Members are destroyed in reverse order, so the process object goes before the directory that
    // holds its configuration and logs.
    peer_test::TempDir m_dir;
    peer_test::TestCertificates m_certificates;
    peer_test::PeerProcess m_process;
    // How many log lines earlier calls of `requests` have already returned.
    std::size_t m_seen = 0;
};

// Every notification of both controllers, as "name object" with the user info kept.
struct Posted {
    // All four names are registered under `this`, so the single removal in the destructor ends
    // every one of them before the lists are gone.
    Posted()
    {
        for (QString const& name : {kVoicemailConfigErrorNotification, kVoicemailConfigChangedNotification,
                                    kCallForwardingErrorNotification, kCallForwardingChangedNotification}) {
            appframe::NotificationCenter::defaultCenter().addObserver(this, name, {}, [this](appframe::Notification const& n) {
                // The object, where there is one, is the result code, so an error reads as the
                // notification's name, a space and a number such as -3.
                names << n.name + (n.object.isValid() ? QStringLiteral(" ") + n.object.toString() : QString());
                infos << n.userInfo;
            });
        }
    }
    ~Posted() { appframe::NotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
    // Runs parallel to `names` as long as neither is cleared. Tests that clear `names` alone
    // cannot match the two by index afterwards.
    QList<QVariantMap> infos;
};

// Only the name and value pairs reach the server. The attributes "path" and "secure" from the
// stored cookies must not appear in the header.
std::string const cookie = "cookie=Y=v=1&n=secret; T=z=9";

class VoiceSettings : public ::testing::Test, public ContentFeedFixture {
protected:
    void SetUp() override
    {
        // A skip in `SetUp` also keeps the test's body from running, so no test meets a server
        // that did not start.
        if (!service.start())
            GTEST_SKIP() << "nginx (Debian package nginx-light) or openssl missing";
        user.setCookies({"Y=v=1&n=secret; path=/; secure", "T=z=9; path=/"});
        user.setPrimaryUser(PrlUser::initWithID("ann", 0));
        // Makes localhost the service's domain, so that requests to the local server count as
        // requests to the service and carry the login cookies.
        writeStrings("Localizable", "\"orvane.com\" = \"localhost\";\n");
        pointAt(service.base("vm/xml"), service.base("cf"));
    }
    // Replaces the addresses built into both controllers. A test may call it again between
    // requests, and the next refresh uses the new address.
    void pointAt(QString const& voicemail, QString const& forwarding) const
    {
        writeStrings("URLs", QStringLiteral("\"%1\" = \"%2\";\n\"%3\" = \"%4\";\n")
                                 .arg(PrlVoicemailConfigController::builtInAddress, voicemail,
                                      PrlCallForwardingController::builtInAddress, forwarding));
    }
    // Runs the event loop until neither controller has a request under way. The result is false if
    // that does not happen in time, so it is asserted before an answer is examined.
    bool settled() { return pumpUntil([&] { return !voicemail.isBusy() && !forwarding.isBusy(); }); }

    // The order matters: the account uses the model's preferences and registry, and the
    // controllers use the account. `posted` comes before the controllers, so it listens from
    // before they are made until after they are gone.
    ModelFixture model;
    PrlAppUser user{model.prefs, model.registry, false};
    VoiceWebService service;
    Posted posted;
    PrlVoicemailConfigController voicemail{user};
    PrlCallForwardingController forwarding{user};
};

std::string const twoUnselected = "<response result=\"0\"><crumb>c r&amp;1+=</crumb><vmdest>"
                                  "<email>ann.other@example.com</email><email selected=\"no\">ann@example.com</email>"
                                  "</vmdest></response>";

// What the program logs while the test runs.
QStringList logged;
void keepMessage(QtMsgType, QMessageLogContext const&, QString const& message) { logged << message; }

TEST_F(VoiceSettings, RefreshChoosesTheAccountsAddressAndSendsItWithTheCrumb)
{
    service.answer("vm/xml", twoUnselected);
    logged.clear();
    QtMessageHandler const earlier = qInstallMessageHandler(keepMessage);
    voicemail.refreshSettingsFromServer();
    bool const done = settled();
    // Restored before the first assertion, since a failing one leaves the test at once and the
    // handler would stay installed.
    qInstallMessageHandler(earlier);
    ASSERT_TRUE(done);
    for (QString const& line : logged)
        EXPECT_FALSE(line.contains("secret") || line.contains("z=9") || line.contains("c r")) << "credentials logged";
    // The code depends on the machine's locale, so the expected request is built from the same
    // call instead of a fixed text.
    QString const language = PrlVoicemailConfigController::bestLanguageCode();
    // Neither address is selected, so the refresh leads to a change: the first GET reads the
    // settings, the second fetches the crumb, and the POST sends it. The crumb "c r&1+=" becomes
    // c%20r%261%2B%3D, so its & cannot end the field early.
    std::vector<std::string> const expected{
        "GET /vm/xml " + cookie + " body=-",
        "GET /vm/xml " + cookie + " body=-",
        "POST /vm/xml " + cookie + " body=crumb=c%20r%261%2B%3D&em=ann%40example.com&pl=" + language.toStdString(),
    };
    EXPECT_EQ(service.requests(VoiceWebService::atLeast(expected.size())), expected);
    // The refresh and the change's answer are announced; the crumb fetch is not.
    EXPECT_EQ(posted.names, (QStringList{kVoicemailConfigChangedNotification, kVoicemailConfigChangedNotification}));
    QVariantList const emails = voicemail.emailAddresses();
    ASSERT_EQ(emails.size(), 2);
    EXPECT_EQ(emails.at(1).toMap().value("email"), "ann@example.com");
    // Still unselected after the change, because the POST is answered with the same file as the
    // refresh.
    EXPECT_FALSE(emails.at(1).toMap().value("selected").toBool());
    EXPECT_EQ(posted.infos.at(0).value("crumb"), "c r&1+=");

    // A selected one stays; without entries nothing is chosen.
    for (std::string const& body : {std::string("<response result=\"1\"><vmdest><email selected=\"true\">a@b</email>"
                                                 "<email>ann@x</email></vmdest></response>"),
                                    std::string("<response result=\"1\"/>")}) {
        service.answer("vm/xml", body);
        voicemail.refreshSettingsFromServer();
        ASSERT_TRUE(settled());
        // A single request shows that no change followed: in the first body another address is
        // already selected, and in the second there is none to choose.
        EXPECT_EQ(service.requests(VoiceWebService::atLeast(1)).size(), 1u) << body;
    }
    EXPECT_TRUE(voicemail.emailAddresses().isEmpty());
}

TEST_F(VoiceSettings, AChangeEscapesItsFieldsAndCancelsARunningRefresh)
{
    service.answer("vm/xml", "<response result=\"2\"><crumb>k</crumb></response>");
    voicemail.refreshSettingsFromServer();
    // Called while the refresh is still running. That refresh is given up, so its answer is
    // neither used nor announced.
    voicemail.setSelectedEmailAddress(QString::fromUtf8("j\u00F6 +x@example.com&pl=zz"), "E1&x");
    ASSERT_TRUE(settled());
    // The cancelled refresh may or may not have reached the server, so the test waits for the POST
    // and looks only at the last line.
    std::vector<std::string> requests = service.requests(VoiceWebService::endingWith("POST /vm/xml"));
    ASSERT_FALSE(requests.empty());
    // The text "&pl=zz" inside the address arrives as %26pl%3Dzz, so it stays part of the address
    // and does not become a second language field. The accented letter is sent as its two UTF-8
    // bytes.
    EXPECT_EQ(requests.back(), "POST /vm/xml " + cookie + " body=crumb=k&em=j%C3%B6%20%2Bx%40example.com%26pl%3Dzz&pl=E1%26x");
    EXPECT_EQ(posted.names, QStringList{kVoicemailConfigChangedNotification}) << "only the change's answer";
}

TEST_F(VoiceSettings, ResultsBelowZeroAndMissingOnesAreReportedAndTheAnswerStillUsed)
{
    struct Case {
        std::string body;
        QStringList names;
    };
    // A negative result is reported with its number, and a missing one as -1. A positive result
    // and one that is no number are not reported. In all four cases the address is stored and the
    // change announced.
    Case const cases[] = {
        {"<response result=\"-3\"><vmdest><email selected=\"true\">a@b</email></vmdest></response>",
         {kVoicemailConfigErrorNotification + " -3", kVoicemailConfigChangedNotification}},
        {"<response><vmdest><email selected=\"true\">a@b</email></vmdest></response>",
         {kVoicemailConfigErrorNotification + " -1", kVoicemailConfigChangedNotification}},
        {"<response result=\"7\"><vmdest><email selected=\"true\">a@b</email></vmdest></response>",
         {kVoicemailConfigChangedNotification}},
        {"<response result=\"x\"><vmdest><email selected=\"true\">a@b</email></vmdest></response>",
         {kVoicemailConfigChangedNotification}},
    };
    for (Case const& c : cases) {
        posted.names.clear();
        service.answer("vm/xml", c.body);
        voicemail.refreshSettingsFromServer();
        ASSERT_TRUE(settled());
        EXPECT_EQ(posted.names, c.names) << c.body;
        EXPECT_EQ(voicemail.emailAddresses().size(), 1) << c.body;
    }
}

TEST_F(VoiceSettings, BrokenOversizedAndUnansweredRequestsLeaveTheStoredSettings)
{
    // Stores one address as the state that the failing answers below must leave alone.
    service.answer("vm/xml", "<response result=\"0\"><vmdest><email selected=\"true\">kept@b</email></vmdest></response>");
    voicemail.refreshSettingsFromServer();
    ASSERT_TRUE(settled());
    posted.names.clear();
    std::string const entities = "<!DOCTYPE response [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                 "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>";
    // The last body holds 1024 * 1024 letters besides its tags, which takes the whole answer just
    // past one mebibyte.
    std::string const bodies[] = {
        "<response result=\"0\"><vmdest><email>x@y</email></vmdest>",  // not well-formed
        "<answer result=\"0\"/>",                                       // another root
        "\xff\xfe<response/>",                                          // not UTF-8
        "<response result=\"0\"><vmdest><email>" + std::string(1024 * 1024, 'x') + "</email></vmdest></response>",
    };
    for (std::string const& body : bodies) {
        service.answer("vm/xml", body);
        voicemail.refreshSettingsFromServer();
        ASSERT_TRUE(settled());
        EXPECT_EQ(voicemail.emailAddresses().size(), 1) << body.substr(0, 40);
    }
    // None of the four answers is announced, neither as a change nor as an error with a result
    // code.
    EXPECT_TRUE(posted.names.isEmpty()) << posted.names.join(", ").toStdString();

    // Entities are not expanded, neither internal nor external ones.
    service.answer("vm/xml", entities + "<response result=\"0\"><vmdest><email>&b;&ext;</email></vmdest></response>");
    voicemail.refreshSettingsFromServer();
    ASSERT_TRUE(settled());
    // Expanded, &b; would give eight times ten letters a, and &ext; the text of a local file, in
    // which "root:" is a usual entry. Neither may turn up in an address.
    for (QVariant const& entry : voicemail.emailAddresses()) {
        EXPECT_FALSE(entry.toMap().value("email").toString().contains("aaaa"));
        EXPECT_FALSE(entry.toMap().value("email").toString().contains("root:"));
    }

    // A server that never answers: the request ends at its time limit, and nothing changes.
    QTcpServer silent;
    // The system completes the connection for a listening socket, but nothing here ever replies,
    // so the client is left waiting for its TLS handshake.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    appframe::test::ManualClock clock;
    pointAt(QStringLiteral("https://localhost:%1/vm/xml").arg(silent.serverPort()), service.base("cf"));
    posted.names.clear();
    voicemail.refreshSettingsFromServer();
    // The clock may be moved only once the request is really under way, and a pending connection
    // is the sign of that.
    ASSERT_TRUE(pumpUntil([&] { return silent.hasPendingConnections(); }));
    // Moving the manual clock takes the request past its time limit without the test waiting a
    // minute.
    clock.advance(std::chrono::seconds(61));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(posted.names.isEmpty());
}

TEST_F(VoiceSettings, RedirectsAreFollowedOnlyOverHttpsInsideTheServiceDomain)
{
    service.answer("vm/xml", "<response result=\"0\"><vmdest><email selected=\"true\">a@b</email></vmdest></response>");
    struct Case {
        QString prefix;
        bool followed;
    };
    for (Case const& c : {Case{"inside/", true}, Case{"away/", false}, Case{"plain/", false}}) {
        pointAt(service.base(c.prefix + "vm/xml"), service.base("cf"));
        posted.names.clear();
        voicemail.refreshSettingsFromServer();
        ASSERT_TRUE(settled());
        // A redirect that is not followed ends the refresh quietly, without even an error
        // notification.
        EXPECT_EQ(posted.names.size(), c.followed ? 1 : 0) << c.prefix.toStdString();
        // Whether the redirect's target was asked (the network layer may send a request again, so
        // the lines are not counted).
        std::vector<std::string> const requests =
            service.requests(c.followed ? VoiceWebService::endingWith("GET /vm/xml ") : VoiceWebService::atLeast(1));
        // The first request is logged under its prefix, as in "GET /inside/vm/xml", so a line that
        // begins with "GET /vm/xml " can only come from following the redirect.
        bool const reachedTarget =
            std::ranges::any_of(requests, [](std::string const& line) { return line.starts_with("GET /vm/xml "); });
        EXPECT_EQ(reachedTarget, c.followed) << c.prefix.toStdString();
    }
}

TEST_F(VoiceSettings, ForwardingIsReadSetAndSwitchedOffWithAFreshCrumb)
{
    // This answer carries the crumb "old" and the one below "fresh&1". The bodies sent later show
    // which was used: a change has to fetch its own and not reuse the one from the refresh.
    service.answer("cf/api.php", "<response result=\"0\"><crumb>old</crumb><cfwd status=\"1\">"
                                 "<destination>+1 (415) 555-0182</destination></cfwd></response>");
    service.answer("cf/justcrumb.php", "<response result=\"0\"><crumb>fresh&amp;1</crumb></response>");
    // Before any answer the number is null, which differs from the text used when an answer holds
    // no number.
    EXPECT_TRUE(forwarding.callForwardingNumber().isNull());
    forwarding.refreshSettingsFromServer();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(forwarding.forwardIncomingCalls());
    EXPECT_EQ(forwarding.callForwardingNumber(), "+1 (415) 555-0182");

    // Switching on needs a number. With none, or an empty one, nothing is sent, as `isBusy` shows.
    forwarding.saveSettingsToServer(true);
    forwarding.saveSettingsToServer(true, "");
    EXPECT_FALSE(forwarding.isBusy());
    forwarding.saveSettingsToServer(true, "14155550100");
    forwarding.saveSettingsToServer(true, "+44 20&x");  // replaces the first change
    ASSERT_TRUE(settled());
    // The number is given here too, but switching off sends the crumb alone, without a "dest"
    // field.
    forwarding.saveSettingsToServer(false, "14155550100");
    ASSERT_TRUE(settled());
    std::vector<std::string> requests = service.requests(VoiceWebService::endingWith("POST /cf/api.php?_method=off"));
    // How many crumb requests reach the server depends on how far the replaced change had got, so
    // they are left out of the comparison.
    std::erase_if(requests, [](std::string const& line) { return line.starts_with("GET /cf/justcrumb.php"); });
    // Only the second number arrives, as %2B44%2020%26x for "+44 20&x". The query tells setting
    // from switching off, while the path stays the same.
    std::vector<std::string> const expected{
        "GET /cf/api.php " + cookie + " body=-",
        "POST /cf/api.php?_method=set " + cookie + " body=crumb=fresh%261&dest=%2B44%2020%26x",
        "POST /cf/api.php?_method=off " + cookie + " body=crumb=fresh%261",
    };
    EXPECT_EQ(requests, expected);
    // One for the refresh, one for the change that went through and one for switching off. The
    // replaced change announces nothing.
    EXPECT_EQ(posted.names, QStringList(3, kCallForwardingChangedNotification));
}

TEST_F(VoiceSettings, ForwardingAnswersAreReadWhateverTheyHold)
{
    struct Case {
        std::string body;
        bool on;
        QString number;
        QStringList names;
    };
    // Status 0 still keeps the number, so it can be shown while forwarding is off. Without a
    // destination the number is the text "<no number>", and of two destinations the last one
    // counts. As with voicemail, a missing result is reported as -1 and the rest of the answer is
    // used.
    Case const cases[] = {
        {"<response result=\"0\"><cfwd status=\"0\"><destination>123</destination></cfwd></response>", false, "123",
         {kCallForwardingChangedNotification}},
        {"<response result=\"0\"/>", false, "<no number>", {kCallForwardingChangedNotification}},
        {"<response result=\"-2\"><cfwd status=\"1\"><destination>1</destination><destination>2</destination></cfwd></response>",
         true, "2", {kCallForwardingErrorNotification + " -2", kCallForwardingChangedNotification}},
        {"<response><cfwd status=\"1\"/></response>", true, "<no number>",
         {kCallForwardingErrorNotification + " -1", kCallForwardingChangedNotification}},
    };
    for (Case const& c : cases) {
        posted.names.clear();
        service.answer("cf/api.php", c.body);
        forwarding.refreshSettingsFromServer();
        ASSERT_TRUE(settled());
        EXPECT_EQ(forwarding.forwardIncomingCalls(), c.on) << c.body;
        EXPECT_EQ(forwarding.callForwardingNumber(), c.number) << c.body;
        EXPECT_EQ(posted.names, c.names) << c.body;
    }
}

// The shipped addresses of both services are https, so that the login cookies go with them.
TEST(VoiceSettingsAddresses, AreHttps)
{
    for (QString const& address : {PrlVoicemailConfigController::builtInAddress, PrlCallForwardingController::builtInAddress})
        EXPECT_EQ(QUrl(address).scheme(), "https") << address.toStdString();
}

TEST(VoicemailLanguage, CodesByLocale)
{
    struct Case {
        QString language;
        QString country;
        QString code;
    };
    // A language has a default, and some countries have a code of their own: English gives US but
    // UK for GB, Spanish gives ES but E1 for US, Chinese gives CN but HK or TW for those two. A
    // script suffix as in "zh_Hant" does not matter. Unlisted languages such as "ja" give US.
    // Letter case counts, so "EN" and "gb" both end at US.
    Case const cases[] = {
        {"en", "AU", "AU"}, {"en", "PH", "PH"}, {"en", "GB", "UK"}, {"en", "US", "US"}, {"en", "", "US"},
        {"es", "AR", "AR"}, {"es", "US", "E1"}, {"es", "MX", "MX"}, {"es", "CO", "ES"},
        {"zh", "HK", "HK"}, {"zh_Hant", "TW", "TW"}, {"zh_Hans", "CN", "CN"}, {"zh", "SG", "CN"},
        {"fr", "CA", "CF"}, {"fr", "BE", "FR"}, {"pt", "PT", "BR"}, {"de", "AT", "DE"}, {"id", "ID", "ID"},
        {"it", "IT", "IT"}, {"ko", "KR", "KR"}, {"th", "TH", "TH"}, {"vi", "VN", "VN"}, {"ja", "JP", "US"},
        {"EN", "GB", "US"}, {"en", "gb", "US"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlVoicemailConfigController::bestLanguageCode(c.language, c.country), c.code)
            << c.language.toStdString() << "_" << c.country.toStdString();
    // The form that takes a locale splits it into language and country and must agree with the
    // table: Spanish in the US gives E1 and Chinese in Taiwan TW.
    EXPECT_EQ(PrlVoicemailConfigController::bestLanguageCode(QLocale("es_US")), "E1");
    EXPECT_EQ(PrlVoicemailConfigController::bestLanguageCode(QLocale("zh_TW")), "TW");
}

} // namespace
