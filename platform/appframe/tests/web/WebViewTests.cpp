// The web view on the offscreen platform, with pages served by an application scheme.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>

#include "platform/appframe/Bundle.h"
#include "platform/appframe/WebView.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/appframe/WebEngineSanitizerOptions.h"
#include "testing/HttpPeers.h"

using namespace appframe;


namespace {

// Qt WebEngine takes custom schemes only before the application object is made, so the
// registration is a constant at namespace scope and not a step in a test.
UrlSchemeRegistration const testScheme("x-parlanetest");

// Pages by path; the rest is not found.
std::map<QString, QByteArray>& pages()
{
    // One map for the whole run: a page put in by one test stays there for later ones, so a test
    // that needs other content under the same path has to write it again.
    static std::map<QString, QByteArray> pages;
    return pages;
}

void servePages()
{
    // The static constant runs the lambda once, however many tests call this. The application
    // object must exist by then, because it becomes the handler's parent and deletes it.
    static bool const installed = [] {
        installSchemeHandler("x-parlanetest", new SchemeHandler([](QUrl const& url) {
            // Only the path is looked up, not the host, so "app" and "other" serve the same pages
            // while counting as different origins. An unknown path makes the load fail.
            auto const found = pages().find(url.path());
            return found == pages().end() ? SchemeAnswer::failure() : SchemeAnswer::withData(found->second, "text/html");
        }, QCoreApplication::instance()));
        return true;
    }();
    (void)installed;
}

QUrl pageUrl(QString const& path)
{
    // The path has to begin with a slash, since it is put straight after the host.
    return QUrl(QStringLiteral("x-parlanetest://app") + path);
}

struct LoadRecorder : FrameLoadDelegate {
    QStringList events;
    void didStartLoad(WebView&, QUrl const& url) override { events << "start " + url.path(); }
    void didFinishLoad(WebView&) override { events << "finish"; }
    void didFailLoad(WebView&, QString const& error) override { events << "fail " + error; }
    // False before the first event and while a load is under way; a finish or a failure as the
    // last event makes it true.
    bool settled() const { return !events.isEmpty() && !events.last().startsWith("start"); }
};

// A view with a page loaded and its outcome.
struct LoadedView {
    // The page, the script object and the delegate are all in place before load() is called, so
    // the page can use the object from its first script and no event is missed. The wait uses
    // EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    explicit LoadedView(QString const& path, QByteArray const& html = {}, std::shared_ptr<ScriptObject> external = {})
    {
        servePages();
        // With no text given the map is left as it is, which is how a test loads a page that is
        // not there.
        if (!html.isEmpty())
            pages()[path] = html;
        if (external)
            view.setScriptObject("external", std::move(external));
        view.setFrameLoadDelegate(&loads);
        view.resize(400, 300);
        view.load(pageUrl(path));
        EXPECT_TRUE(test::pumpUntil([this] { return loads.settled(); }));
    }
    // Runs the script again and again until it gives something other than undefined or null, so a
    // page can signal "not yet" with either. If that does not happen in time, the last empty value
    // comes back and the caller's comparison fails.
    QVariant waitFor(QString const& script)
    {
        QVariant value;
        test::pumpUntil([&] {
            value = view.evaluateScriptSync(script).value;
            return value.isValid() && !value.isNull();
        });
        return value;
    }
    WebView view;
    LoadRecorder loads;
};

std::shared_ptr<ScriptObject> calculator()
{
    auto object = std::make_shared<ScriptObject>();
    // value() gives an empty QVariant for an index past the end, so a missing argument counts as 0
    // here and as empty text in concat.
    object->addMethod("add", [](QVariantList const& args) { return args.value(0).toDouble() + args.value(1).toDouble(); });
    object->addMethod("concat", [](QVariantList const& args) { return args.value(0).toString() + args.value(1).toString(); });
    return object;
}

} // namespace

TEST(WebView, PageScriptsCallExposedMethodsBeforeAndAfterTheChannelIsReady)
{
    // The script in the head calls add while the page is still loading, when the channel may not
    // be ready, so the call has to be kept until it is. Until the promise resolves window.early is
    // null, which waitFor takes as "not yet"; then 2 + 3 gives 5.
    LoadedView page("/bridge.html", R"(<html><head><script>
        window.early = null;
        window.external.add(2, 3).then(function (v) { window.early = v; });
        </script></head><body>bridge</body></html>)",
                    calculator());
    EXPECT_EQ(page.loads.events, (QStringList{"start /bridge.html", "finish"}));
    EXPECT_EQ(page.waitFor("window.early"), 5);

    // The page has finished loading, so this call goes over a channel that is already up.
    page.view.evaluateScriptSync("window.external.concat('a', 'b').then(function (v) { window.late = v; })");
    EXPECT_EQ(page.waitFor("window.late"), "ab");

    // The page sees the names that were added to the object and no others.
    EXPECT_EQ(page.view.evaluateScriptSync("typeof window.external.system").value, "undefined");
}

// An object with a handler for undefined methods answers any name the page calls.
TEST(WebView, AnObjectMayAnswerMethodsItDoesNotName)
{
    auto flash = std::make_shared<ScriptObject>();
    // Gives back the name and the number of arguments, so "startRecording:2" shows that both came
    // across the channel.
    flash->setUndefinedMethodHandler([](QString const& method, QVariantList const& args) {
        return QStringLiteral("%1:%2").arg(method).arg(args.size());
    });
    servePages();
    pages()["/flash.html"] = "<html><body>flash</body></html>";
    WebView view;
    view.setScriptObject("flashBridge", flash);
    LoadRecorder loads;
    view.setFrameLoadDelegate(&loads);
    view.load(pageUrl("/flash.html"));
    ASSERT_TRUE(test::pumpUntil([&] { return loads.settled(); }));
    view.evaluateScriptSync("window.flashBridge.startRecording(1, 'two').then(function (v) { window.answer = v; })");
    QVariant answer;
    // window.answer is undefined until the promise resolves, so the value is asked for repeatedly.
    test::pumpUntil([&] {
        answer = view.evaluateScriptSync("window.answer").value;
        return answer.isValid() && !answer.isNull();
    });
    EXPECT_EQ(answer, "startRecording:2");
}

// A page that goes round the shim reaches the one bridge object, which answers only for the exposed
// objects and stays when the page asks to delete it.
TEST(WebView, TheChannelReachesNothingButTheExposedMethods)
{
    servePages();
    pages()["/raw.html"] = "<html><body>raw</body></html>";
    WebView view;
    view.setScriptObject("external", calculator());
    LoadRecorder loads;
    view.setFrameLoadDelegate(&loads);
    view.load(pageUrl("/raw.html"));
    ASSERT_TRUE(test::pumpUntil([&] { return loads.settled(); }));
    // Builds a second channel by hand in place of the ready-made window.external. The page asks
    // for deleteLater() before its three calls, so three answers also prove that the bridge is
    // still there. Each answer is noted as its error text or, without one, its value.
    view.evaluateScriptSync(R"(window.answers = [];
        new QWebChannel(qt.webChannelTransport, function (channel) {
        const bridge = channel.objects.bridge;
        window.members = Object.keys(bridge).filter(function (k) { return typeof bridge[k] === 'function' && k.includes('('); }).sort().join(' ');
        bridge.deleteLater();
        const record = function (answer) { window.answers.push(answer.error || answer.value); };
        bridge.invoke('system', 'run', [], record);
        bridge.invoke('external', 'exit', [], record);
        bridge.invoke('external', 'add', [4, 5], record);
    }))");
    QVariant answers;
    test::pumpUntil([&] {
        // Gives null until all three answers are in, so that a half-filled list is not compared.
        answers = view.evaluateScriptSync("window.answers.length == 3 ? window.answers : null").value;
        return answers.isValid() && !answers.isNull();
    });
    // The first call fails on the object's name and the second on the method's; the third reaches
    // the calculator and gives 4 + 5 = 9.
    EXPECT_EQ(answers, (QVariantList{"no object system", "no method exit", 9}));
    // The methods of the native side, by signature.
    EXPECT_EQ(view.evaluateScriptSync("window.members").value, "deleteLater() invoke(QString,QString,QVariantList)");
}

// An object exposed for an origin is there only for the main frame's documents of that origin: a
// page of another neither sees it nor reaches it through the channel, and neither does a frame of
// another origin inside a page of the right one.
TEST(WebView, AnObjectExposedForAnOriginAnswersOnlyItsDocuments)
{
    servePages();
    // Qt carries the channel's script as a resource. It is served as a page here so that raw.html
    // can open the channel without any help from the view.
    QFile channelScript(":/qtwebchannel/qwebchannel.js");
    ASSERT_TRUE(channelScript.open(QIODevice::ReadOnly));
    pages()["/qwebchannel.js"] = channelScript.readAll();
    // A page that goes round the shim: its answer to a call through the raw channel, also told to
    // the page that holds it.
    pages()["/raw.html"] = R"(<html><head><script src="/qwebchannel.js"></script><script>
        window.shimmed = typeof window.calculator;
        function report(answer) { window.answer = String(answer); if (parent !== window) parent.postMessage(window.answer, '*'); }
        function call(tries) {
          if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            if (tries < 3) setTimeout(function () { call(tries + 1); }, 50); else report('no transport');
            return;
          }
          new QWebChannel(qt.webChannelTransport, function (channel) {
            channel.objects.bridge.invoke('calculator', 'add', [1, 2], function (a) { report(a.error || a.value); });
          });
        }
        addEventListener('load', function () { call(0); });
        </script></head><body>raw</body></html>)";
    // The outer page has the right origin and the inner one has not. The frame cannot be asked
    // from here, so it posts its answer to the outer page, which notes it with "frame: " in front.
    pages()["/framed.html"] = R"(<html><head><script>
        addEventListener('message', function (event) { window.answer = 'frame: ' + event.data; });
        </script></head><body><iframe src="x-parlanetest://other/raw.html"></iframe></body></html>)";
    // Both hosts serve the same raw.html, so the origin alone makes the difference: 1 + 2 gives 3
    // for "app", and "other" is told that there is no such object. Inside the frame the script
    // looks for a transport four times, 50 ms apart, before it reports that there is none.
    struct Case {
        char const* url;
        char const* shimmed;  // what the page's own script sees as window.calculator (null: not asked)
        char const* answer;
    } const cases[] = {
        {"x-parlanetest://app/raw.html", "object", "3"},
        {"x-parlanetest://other/raw.html", "undefined", "no object calculator"},
        {"x-parlanetest://app/framed.html", nullptr, "frame: no transport"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.url);
        WebView view;
        // The third argument names the origin; of pageUrl("/") the scheme and the host "app"
        // matter, so every page below it qualifies.
        view.setScriptObject("calculator", calculator(), pageUrl("/"));
        LoadRecorder loads;
        view.setFrameLoadDelegate(&loads);
        view.load(QUrl(c.url));
        ASSERT_TRUE(test::pumpUntil([&] { return loads.settled(); }));
        QVariant answer;
        test::pumpUntil([&] {
            answer = view.evaluateScriptSync("window.answer").value;
            return answer.isValid() && !answer.isNull();
        });
        EXPECT_EQ(answer.toString().toStdString(), c.answer);
        if (c.shimmed) {
            EXPECT_EQ(view.evaluateScriptSync("window.shimmed").value.toString().toStdString(), c.shimmed);
        }
    }
    // The host's case, the path, the query and a port that is the scheme's default make no
    // difference.
    EXPECT_TRUE(isSameOrigin(QUrl("https://Host.example/a?b"), QUrl("https://host.example:443/c")));
    EXPECT_FALSE(isSameOrigin(QUrl("https://host.example/"), QUrl("http://host.example/")));
    // about:blank has no host, so it does not count as the same origin even as itself.
    EXPECT_FALSE(isSameOrigin(QUrl("about:blank"), QUrl("about:blank")));
}

// The engine answers the scripts still pending as the page goes with its view: no answer is
// delivered then, so that none reaches an owner that is going too.
TEST(WebView, NoScriptAnswerArrivesOnceTheViewIsGoing)
{
    // Puts the page in the map for both views, and its own view outlives the other to show at the
    // end that answers still arrive.
    LoadedView page("/plain.html", "<html><body>plain</body></html>");
    auto view = std::make_unique<WebView>();
    LoadRecorder loads;
    view->setFrameLoadDelegate(&loads);
    view->load(pageUrl("/plain.html"));
    ASSERT_TRUE(test::pumpUntil([&] { return loads.settled(); }));
    int answers = 0;
    view->evaluateScript("'late'", [&answers](ScriptResult const&) { ++answers; });
    // The view goes before the event loop has run again, so the script is still waiting for its
    // answer at this point.
    view.reset();
    // Gives an answer that was queued in spite of this the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
    // Counts just the right value, so reaching 1 shows both that the answer came and that it was
    // not an empty one.
    page.view.evaluateScript("'on time'", [&answers](ScriptResult const& result) { answers += result.value == "on time"; });
    EXPECT_TRUE(test::pumpUntil([&] { return answers == 1; }));
}

TEST(WebView, EvaluationGivesValuesErrorsAndEndsAtItsDeadline)
{
    LoadedView page("/plain.html", "<html><body>plain</body></html>");
    // undefined gives an empty value without an error, so the value alone does not tell a failed
    // script from one that returns nothing; ok() does.
    struct Case {
        char const* script;
        QVariant value;
        QString error;
    } const cases[] = {
        {"6 * 7", 42, {}},
        {"'text'", "text", {}},
        {"throw new Error('boom')", {}, "boom"},
        {"this is not a script", {}, "Unexpected identifier"},
        {"undefined", {}, {}},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.script);
        ScriptResult const result = page.view.evaluateScriptSync(each.script);
        EXPECT_EQ(result.value, each.value);
        // Every text contains the empty text, so for the rows without an error this proves nothing
        // and the check of ok() below carries them.
        EXPECT_TRUE(result.error.contains(each.error)) << result.error.toStdString();
        EXPECT_EQ(result.ok(), each.error.isEmpty());
    }
    EXPECT_EQ(page.view.stringByEvaluatingJavaScript("'a' + 1"), "a1");

    // A page that answers only after the deadline: the wait ends, and the late answer is dropped.
    ScriptResult const late =
        page.view.evaluateScriptSync("const end = Date.now() + 1500; while (Date.now() < end) {} 'late'", 100ms);
    EXPECT_EQ(late.error, "timed out");
    // The page is still busy with the loop when this is asked. Getting "next" shows that the late
    // answer was not handed to a later script.
    EXPECT_EQ(page.waitFor("'next'"), "next");
}

TEST(WebView, DelegatesDecideNavigationWindowsAndAlerts)
{
    // One object plays both the policy and the interface delegate and notes what it is asked. It
    // also owns the view handed out for new windows, so that view lives as long as the delegate.
    struct Delegates : PolicyDelegate, UIDelegate {
        NavigationPolicy decidePolicyForNavigation(WebView&, QUrl const& url, bool, bool) override
        {
            // Notes a request before deciding on it, so refused addresses are counted too.
            asked << url.toString();
            return url.host() == "outside.invalid" ? NavigationPolicy::OpenInBrowser
                   : url.host() == "refused.invalid" ? NavigationPolicy::Ignore
                                                     : NavigationPolicy::Load;
        }
        NavigationPolicy decidePolicyForNewWindow(WebView&, QUrl const&) override { return NavigationPolicy::Load; }
        WebView* createWebView(WebView&, QUrl const& url) override
        {
            // Set before the view is handed back, so the start of the new window's load is
            // recorded as well.
            opened.setFrameLoadDelegate(&openedLoads);
            windows << url.path();
            return &opened;
        }
        void runJavaScriptAlert(WebView&, QString const& message) override { alerts << message; }
        bool runJavaScriptConfirm(WebView&, QString const& message) override { return message == "yes?"; }
        QStringList asked, windows, alerts, browser;
        WebView opened;
        LoadRecorder openedLoads;
    } delegates;
    // The opener is shared by all views and holds a reference to this local object, so it has to
    // be taken out again before the test ends.
    WebView::setBrowserOpener([&delegates](QUrl const& url) { delegates.browser << url.host(); });
    pages()["/other.html"] = "<html><body>other</body></html>";
    LoadedView page("/links.html", "<html><body>links</body></html>");
    // Set after the first page has loaded, so asked begins empty and the two navigations below
    // make its size 2.
    page.view.setPolicyDelegate(&delegates);
    page.view.setUIDelegate(&delegates);

    page.view.evaluateScriptSync("location.href = 'https://outside.invalid/page'");
    EXPECT_TRUE(test::pumpUntil([&] { return !delegates.browser.isEmpty(); }));
    page.view.evaluateScriptSync("location.href = 'https://refused.invalid/page'");
    EXPECT_TRUE(test::pumpUntil([&] { return delegates.asked.size() == 2; }));
    // An ignored navigation leaves the page that was there.
    EXPECT_EQ(page.view.url().path(), "/links.html");

    page.view.evaluateScriptSync("window.open('x-parlanetest://app/other.html')");
    EXPECT_TRUE(test::pumpUntil([&] { return delegates.openedLoads.settled(); }));
    EXPECT_EQ(delegates.windows, QStringList{"/other.html"});
    EXPECT_EQ(delegates.openedLoads.events.last(), "finish");

    // The dialogs are answered by the delegate while the script waits: the alert is noted, then
    // "yes?" gives true and "no?" gives false.
    EXPECT_EQ(page.view.evaluateScriptSync("alert('hello'); [confirm('yes?'), confirm('no?')]").value, (QVariantList{true, false}));
    EXPECT_EQ(delegates.alerts, QStringList{"hello"});
    EXPECT_EQ(delegates.browser, QStringList{"outside.invalid"});
    WebView::setBrowserOpener({});

    LoadedView missing("/missing.html");
    // Stops here unless there is just a start and an end, since the next line reads the second
    // event.
    ASSERT_EQ(missing.loads.events.size(), 2);
    EXPECT_TRUE(missing.loads.events[1].startsWith("fail ")) << missing.loads.events[1].toStdString();
}

// Pages over HTTPS trust the system's authorities and those the program added to its TLS
// configuration (as the TrustedCertificatesFile preference does), and no other.
TEST(WebView, HttpsPagesLoadUnderTheProgramsAuthoritiesAndNoOther)
{
    peer_test::TempDir trustedDir, otherDir;
    // Two separate authorities; the configuration below gets the first one only, so the second
    // server's certificate leads to an unknown one.
    peer_test::TestCertificates trusted, other;
    if (!trusted.make(trustedDir) || !other.make(otherDir, "Another Authority"))
        GTEST_SKIP() << "openssl missing";
    peer_test::NginxServer trustedServer, otherServer;
    for (peer_test::TempDir* dir : {&trustedDir, &otherDir}) {
        std::filesystem::create_directories(dir->file("root"));
        dir->write("root/index.html", "<html><body>secure</body></html>");
    }
    if (!trustedServer.start(trustedDir, trustedDir.file("root"), &trusted) || !otherServer.start(otherDir, otherDir.file("root"), &other))
        GTEST_SKIP() << "nginx missing";
    // Starts from the current default and adds to it, so the authorities already there stay. The
    // default holds for the whole process and is set before the views below are made.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(trusted.authority)));
    QSslConfiguration::setDefaultConfiguration(configuration);

    // Both servers give the same page on the same host name, so a different outcome can come only
    // from who signed the certificate.
    for (auto const& [port, loads] : {std::pair{trustedServer.tlsPort, true}, {otherServer.tlsPort, false}}) {
        WebView view;
        LoadRecorder recorder;
        view.setFrameLoadDelegate(&recorder);
        view.load(QUrl(QStringLiteral("https://localhost:%1/index.html").arg(port)));
        ASSERT_TRUE(test::pumpUntil([&] { return recorder.settled(); }, std::chrono::seconds(30)));
        // One comparison covers both rows: a finish is required for the first server and forbidden
        // for the second.
        EXPECT_EQ(recorder.events.last() == "finish", loads) << recorder.events.join(", ").toStdString();
        if (loads) {
            EXPECT_EQ(view.evaluateScriptSync("document.body.innerText").value.toString(), "secure");
        }
    }
}

// The warnings of the web views' category while it lives.
class WebViewWarnings {
public:
    WebViewWarnings() : m_previous(qInstallMessageHandler(&WebViewWarnings::record)) { recorded().clear(); }
    ~WebViewWarnings() { qInstallMessageHandler(m_previous); }
    QStringList const& lines() const { return recorded(); }

private:
    // The handler is a plain function without an object, so the lines are kept in a static list.
    // Two recorders alive at once would share it, and each new one clears it.
    static QStringList& recorded()
    {
        static QStringList lines;
        return lines;
    }
    static void record(QtMsgType, QMessageLogContext const& context, QString const& message)
    {
        // Messages of other categories are dropped while the recorder lives; they are not passed
        // on to the earlier handler.
        if (context.category && QLatin1String(context.category) == QLatin1String("parlane.webview"))
            recorded() << message;
    }
    QtMessageHandler const m_previous;
};

// Of the leaves that an authority the program added signed, only a server certificate for the
// page's host loads: its subjectAltName must name the host (the common name does not count), its
// dates hold and its extended key usage, where it has one, allows a TLS server, as that of an
// intermediate authority between them must. Each other one is refused for its own reason, which
// the log gives.
TEST(WebView, OfTheProgramsAuthorityOnlyAServerCertificateForTheHostLoads)
{
    peer_test::TempDir dir;
    peer_test::TestCertificates authority;
    if (!authority.make(dir, "Program Authority"))
        GTEST_SKIP() << "openssl missing";
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(authority.authority)));
    QSslConfiguration::setDefaultConfiguration(configuration);
    std::filesystem::create_directories(dir.file("root"));
    dir.write("root/index.html", "<html><body>secure</body></html>");

    struct Leaf {
        char const* name;
        char const* commonName;
        char const* extensions;
        // With -1 the end of the certificate's life lies in the past, which makes the expired
        // leaf.
        int days;
        char const* refusal;  // what the log says of it; none when it loads
        char const* intermediateUsage = nullptr;  // the extended key usage of an intermediate that signed it
    } const leaves[] = {
        {"for-the-host", "localhost", "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment", 2, nullptr},
        {"other-host", "elsewhere.test", "subjectAltName=DNS:elsewhere.test", 2, "hostname mismatch"},
        {"expired", "localhost", "subjectAltName=DNS:localhost", -1, "expired"},
        {"name-only-in-common-name", "localhost", "subjectAltName=DNS:elsewhere.test", 2, "hostname mismatch"},
        {"client", "localhost", "subjectAltName=DNS:localhost\nextendedKeyUsage=clientAuth", 2, "unsuitable certificate purpose"},
        {"mail", "localhost", "subjectAltName=DNS:localhost\nextendedKeyUsage=emailProtection", 2, "unsuitable certificate purpose"},
        {"no-server-key-usage", "localhost", "subjectAltName=DNS:localhost\nkeyUsage=keyCertSign", 2, "unsuitable certificate purpose"},
        {"through-a-server-intermediate", "localhost", "subjectAltName=DNS:localhost", 2, nullptr, "serverAuth"},
        {"through-a-client-intermediate", "localhost", "subjectAltName=DNS:localhost", 2, "unsuitable certificate purpose", "clientAuth"},
    };
    for (Leaf const& leaf : leaves) {
        SCOPED_TRACE(leaf.name);
        // Both start as copies of the authority: signer supplies the key that signs the leaf,
        // served is what the server shows. Keeping them apart lets an intermediate take the
        // signer's place without touching the original for the next row.
        peer_test::TestCertificates signer = authority, served = authority;
        std::string const intermediate = leaf.name + std::string("-intermediate");
        if (leaf.intermediateUsage) {
            // Makes the intermediate as a leaf of the authority that may itself sign, and writes
            // its certificate and key into signer. The call below then signs with the
            // intermediate.
            ASSERT_TRUE(authority.leaf(dir, intermediate, intermediate,
                                       "basicConstraints=critical,CA:true\nkeyUsage=keyCertSign\nextendedKeyUsage=" +
                                           std::string(leaf.intermediateUsage),
                                       &signer.authority, &signer.authorityKey));
        }
        ASSERT_TRUE(signer.leaf(dir, leaf.name, leaf.commonName, leaf.extensions, &served.serverCertificate, &served.serverKey, leaf.days));
        if (leaf.intermediateUsage) {  // nginx sends the chain of the certificate's file
            // The view knows the authority but not the intermediate, so the server has to send
            // both, with the leaf first and its signer after it.
            served.serverCertificate = dir.file(leaf.name + std::string("-chain.pem"));
            dir.write(leaf.name + std::string("-chain.pem"), peer_test::fileText(dir.file(leaf.name + std::string(".pem"))) +
                                                              peer_test::fileText(signer.authority));
        }
        peer_test::TempDir serverDir;
        peer_test::NginxServer server;
        if (!server.start(serverDir, dir.file("root"), &served))
            GTEST_SKIP() << "nginx missing";
        // Made before the view and anew for each leaf, so the list starts empty and holds the
        // lines of this load alone.
        WebViewWarnings warnings;
        WebView view;
        LoadRecorder recorder;
        view.setFrameLoadDelegate(&recorder);
        view.load(QUrl(QStringLiteral("https://localhost:%1/index.html").arg(server.tlsPort)));
        ASSERT_TRUE(test::pumpUntil([&] { return recorder.settled(); }, std::chrono::seconds(30)));
        if (!leaf.refusal) {
            EXPECT_EQ(recorder.events.last(), "finish") << recorder.events.join(", ").toStdString();
            EXPECT_EQ(view.evaluateScriptSync("document.body.innerText").value.toString(), "secure");
            // A certificate that is accepted must not leave a warning either.
            EXPECT_EQ(warnings.lines(), QStringList());
            continue;
        }
        EXPECT_NE(recorder.events.last(), "finish");
        // A refusal is logged once; the check also stops the test before first() is called on an
        // empty list.
        ASSERT_EQ(warnings.lines().size(), 1) << warnings.lines().join("\n").toStdString();
        EXPECT_TRUE(warnings.lines().first().contains(QLatin1String(leaf.refusal), Qt::CaseInsensitive))
            << warnings.lines().first().toStdString();
    }
}

// The error output of this test program run again for the tests of the filter alone; empty when
// they did not pass or were skipped.
static QString errorOutputOfAlone(QString const& filter)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits this process's environment. With the variable removed it starts without
    // engine flags left over from here.
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    bool const ended = child.waitForFinished(120000);
    QString const output = QString::fromUtf8(child.readAllStandardOutput());
    // Shows the child's own test output when it fails or does not end within the two minutes.
    EXPECT_TRUE(ended && child.exitCode() == 0) << output.toStdString();
    // A skipped test also ends with exit code 0, so the output is searched for the mark that
    // GoogleTest prints. The caller then gets empty text, in which its search for unwanted lines
    // finds nothing.
    return ended && child.exitCode() == 0 && !output.contains(u"[  SKIPPED ]") ? QString::fromUtf8(child.readAllStandardError()) : QString();
}

// The engine's own log lines (refused certificates among them) stay off the console: the test
// above, run again alone, leaves none (they begin "[pid:thread:date/time.micros:LEVEL:").
TEST(WebView, TheEnginesOwnDiagnosticsStayOffTheConsole)
{
    QString const errors = errorOutputOfAlone(QStringLiteral("WebView.HttpsPagesLoadUnderTheProgramsAuthoritiesAndNoOther"));
    // With MultilineOption ^ matches at the start of every line and not just at the start of the
    // whole output.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("^\\[\\d+:\\d+:\\d+/\\d+\\.\\d+:"), QRegularExpression::MultilineOption).match(errors).hasMatch())
        << errors.toStdString();
}

// A view kept for the whole run, as a window kept for the run keeps one.
TEST(WebViewKeptToTheEnd, LoadsAPage)
{
    servePages();
    pages()["/kept.html"] = "<html><body>kept</body></html>";
    // Not deleted here: the view has to be alive when the application ends, because that is the
    // case under test.
    auto* const view = new WebView;
    LoadRecorder* const loads = new LoadRecorder;
    view->setFrameLoadDelegate(loads);
    view->load(pageUrl("/kept.html"));
    ASSERT_TRUE(test::pumpUntil([&] { return loads->settled(); }));
    // The view outlives the recorder, so the delegate is taken out before the recorder is deleted.
    view->setFrameLoadDelegate(nullptr);
    delete loads;
}

// Its page goes before the engine lets the profile go, at the end of the application.
TEST(WebView, APageAliveAtTheEndGoesBeforeItsProfile)
{
    QString const errors = errorOutputOfAlone(QStringLiteral("WebViewKeptToTheEnd.*"));
    EXPECT_FALSE(errors.contains(u"still not deleted")) << errors.toStdString();
}

TEST(WebView, CookiesAreSetReadAndDeletedByHost)
{
    servePages();
    CookieStore& store = CookieStore::shared();
    QNetworkCookie cookie("session", "abc");
    cookie.setDomain(".orvane.example");
    cookie.setPath("/");
    QNetworkCookie other("theme", "dark");
    other.setDomain("other.example");
    other.setPath("/");
    store.setCookie(cookie);
    store.setCookie(other);
    // Setting a cookie takes effect through the event loop, so the test waits until it can be read
    // back.
    ASSERT_TRUE(test::pumpUntil([&] { return store.cookiesForHost("other.example").size() == 1; }));
    ASSERT_EQ(store.cookiesForHost("www.orvane.example").size(), 1);
    EXPECT_EQ(store.cookiesForHost("www.orvane.example")[0].value(), "abc");
    EXPECT_TRUE(store.cookiesForHost("notorvane.example").isEmpty());

    // Asks by the subdomain for a cookie that was set on the domain above it; the cookie of the
    // other host must stay.
    store.deleteCookiesForHost("www.orvane.example");
    EXPECT_TRUE(test::pumpUntil([&] { return store.cookiesForHost("www.orvane.example").isEmpty(); }));
    EXPECT_EQ(store.cookiesForHost("other.example").size(), 1);
}

TEST(WebView, PagesForAHeightCountWholePointsAndAPartPage)
{
    // 1401 over 700 is one point past two pages and gives 3. For 1400.9 over 700.5 the whole
    // points are 1400 and 700, so 2; cutting the fraction from the page alone would give 3. An
    // empty document still takes one page, and a page height of 0 gives 1 instead of a division by
    // zero.
    struct Case {
        double document, page;
        int pages;
    } const cases[] = {{1000, 700, 2}, {1400, 700, 2}, {1401, 700, 3}, {1400.9, 700.5, 2}, {10, 700, 1}, {0, 700, 1}, {700, 0, 1}};
    for (Case const& c : cases)
        EXPECT_EQ(pagesForHeight(c.document, c.page), c.pages) << c.document << " / " << c.page;
}

// An A4 page less 24-point margins is 547 by 794 points: a document one point past two pages
// takes three, and one past a hundred is refused; a hidden view draws nothing and is refused.
TEST(WebView, PrintsTheDocumentAsPagesOfItsHeight)
{
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        GTEST_SKIP() << "pdfinfo (Debian package poppler-utils) is not installed";
    ScratchFolder scratch;
    // The heights follow from 794 points a page: 2 x 794 = 1588 just fits, 1589 needs a third
    // page, and 100 x 794 + 1 = 79401 is over the limit.
    struct Case {
        int height;
        bool shown;
        int pages;  // 0: refused
    } const cases[] = {{1588, true, 2}, {1589, true, 3}, {79401, true, 0}, {1588, false, 0}};
    for (Case const& c : cases) {
        LoadedView page("/tall.html", QStringLiteral(R"(<html><body style="margin:0"><div style="height:%1px;background:#000"></div></body></html>)")
                                          .arg(c.height).toUtf8());
        page.view.setVisible(c.shown);
        // The name holds both the height and whether the view is shown. Otherwise the hidden 1588
        // case would find the file that the shown one wrote.
        QString const pdf = scratch.path(QStringLiteral("tall-%1-%2.pdf").arg(c.height).arg(c.shown));
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        EXPECT_EQ(page.view.printAsPages(printer), c.pages > 0) << c.height;
        // Printing must leave the view at the size that LoadedView gave it, also after a refusal.
        EXPECT_EQ(page.view.size(), QSize(400, 300));
        if (c.pages == 0) {
            // A refusal has to come before the printer opens its file, so that no empty document
            // is left behind.
            EXPECT_FALSE(QFileInfo::exists(pdf)) << c.height;
            continue;
        }
        QProcess info;
        info.start("pdfinfo", {pdf});
        ASSERT_TRUE(info.waitForFinished(30000));
        // The line end in the pattern keeps a 2 from matching a count such as 20.
        EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(c.pages)))) << c.height;
    }
}

TEST(WebView, PrintsAPdfThatRendersToAPageWithContent)
{
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "pdftoppm (Debian package poppler-utils) is not installed";
    ScratchFolder scratch;
    LoadedView page("/print.html", R"(<html><body><div style="width:300px;height:300px;background:#000"></div>
        <h1>Printed</h1></body></html>)");
    // Two flags, so that a failed print also ends the wait and is then reported as not written.
    bool written = false, finished = false;
    page.view.printToPdf(scratch.path("page.pdf"), [&](bool success) {
        written = success;
        finished = true;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return finished; }, std::chrono::seconds(30)));
    ASSERT_TRUE(written);
    QProcess render;
    // Draws the first page at 30 dots per inch into page.png. The 300-pixel block is 300 / 96 inch
    // wide, about 94 dots a side, which leaves the limit of 100 dark pixels far behind even with
    // some scaling.
    render.start("pdftoppm", {"-png", "-r", "30", "-f", "1", "-l", "1", "-singlefile", scratch.path("page.pdf"), scratch.path("page")});
    ASSERT_TRUE(render.waitForFinished(30000));
    QImage const image(scratch.path("page.png"));
    ASSERT_FALSE(image.isNull());
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 64;
    EXPECT_GT(dark, 100);

    page.view.show();
    int shown = 0;
    // A grab right after show() may come before the engine has drawn anything, so it is repeated
    // for up to five seconds.
    test::pumpUntil([&] {
        QImage const shot = page.view.grab().toImage();
        // Set back for each picture, so that dark pixels do not add up over several tries.
        shown = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                shown += qGray(shot.pixel(x, y)) < 64;
        return shown > 100;
    }, std::chrono::seconds(5));
    EXPECT_GT(shown, 100) << "the screenshot shows the black block";
}

TEST(SchemeHandler, ServesFilesOnlyFromBelowItsFolder)
{
    ScratchFolder scratch;
    QDir(scratch.path()).mkpath("styles/Default");
    QDir(scratch.path()).mkpath("outside");
    auto const write = [&](QString const& name) {
        QFile file(scratch.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("body {}");
    };
    write("styles/Default/main.css");
    write("styles/a b.css");
    write("outside/secret.txt");
    // The link lies inside the folder but its target does not, so a check of the path's text alone
    // would let it through.
    QFile::link(scratch.path("outside/secret.txt"), scratch.path("styles/link.txt"));
    QString const folder = scratch.path("styles");
    // Doubled slashes and an encoded space are accepted. Refused are dot segments, written plainly
    // or percent-encoded and even where they stay inside the folder, and also a link that leads
    // out, a folder, an encoded null character and an absolute path without a host.
    struct Case {
        char const* url;
        bool served;
    } const cases[] = {
        {"x-style://s/Default/main.css", true},
        {"x-style://s/a%20b.css", true},
        {"x-style://s//Default//main.css", true},
        {"x-style://s/../outside/secret.txt", false},
        {"x-style://s/Default/../../outside/secret.txt", false},
        {"x-style://s/%2e%2e/outside/secret.txt", false},
        {"x-style://s/%2E%2E%2Foutside%2Fsecret.txt", false},
        {"x-style://s/Default/./main.css", false},
        {"x-style://s/link.txt", false},
        {"x-style://s/Default", false},
        {"x-style://s/", false},
        {"x-style://s/main.css%00.png", false},
        {"x-style:///etc/passwd", false},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.url);
        QString const file = fileBelowFolder(folder, QUrl(QString::fromUtf8(each.url)));
        // An empty result means refused, so one comparison serves both kinds of row.
        EXPECT_EQ(!file.isEmpty(), each.served);
        if (!file.isEmpty()) {
            // The folder is compared in its canonical form, since the scratch path may itself run
            // through links. The slash at the end keeps a sibling whose name merely begins with
            // "styles" from passing.
            EXPECT_TRUE(file.startsWith(QFileInfo(folder).canonicalFilePath() + '/'));
        }
    }
}
