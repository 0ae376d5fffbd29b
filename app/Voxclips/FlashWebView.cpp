/*
 * Serves local movie files to web views under a private scheme and turns calls on the movie into
 * script lines. loadSWF() enters the file in a table shared by all views and loads an address
 * whose host is the file's key; answer() looks that key up when the page is requested.
 * callFunctions() queues its calls and runs them one by one through scriptForCall(). In the other
 * direction, the page's doFSCommand reaches the handler given to setCommandHandler().
 */
#include "app/Voxclips/FlashWebView.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrlQuery>

#include <map>

#include "app/Utility/PrlStringAdditions.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/Values.h"

namespace {

// Built during static initialization, before any view exists. The scheme's name is an inline
// member defined earlier in this unit, so it is ready by then.
appframe::UrlSchemeRegistration const movieScheme(FlashWebView::scheme.toUtf8());

// The movie files given out, by number: a page address names only a file that a view loaded.
std::map<QString, QString>& servedMovies()
{
    static std::map<QString, QString> movies;
    return movies;
}

QString hostFor(QString const& path)
{
    auto& movies = servedMovies();
    // A path loaded again keeps its host. Entries are never removed, so the size plus one is a
    // free number: with two files in the table the next is "m3".
    for (auto const& [host, served] : movies)
        if (served == path)
            return host;
    QString const host = QStringLiteral("m%1").arg(movies.size() + 1);
    movies[host] = path;
    return host;
}

appframe::SchemeAnswer answer(QUrl const& url)
{
    auto const found = servedMovies().find(url.host());
    if (found == servedMovies().end() || url.path() != u"/movie.html")
        return appframe::SchemeAnswer::failure();
    QFile file(found->second);
    // The size is tested before reading, and the read itself is bounded too, in case the file
    // grows in between.
    if (file.size() > FlashWebView::largestMovie || !file.open(QIODevice::ReadOnly))
        return appframe::SchemeAnswer::failure();
    return appframe::SchemeAnswer::withData(appframe::readAtMost(file, FlashWebView::largestMovie), "text/html");
}

void installScheme()
{
    // The static's initializer runs once in the process, however many views are made.
    static bool const installed = [] {
        appframe::installSchemeHandler(FlashWebView::scheme.toUtf8(),
                                       new appframe::SchemeHandler(&answer, QCoreApplication::instance()));
        return true;
    }();
    (void)installed;
}

} // namespace

FlashWebView::FlashWebView(QWidget* parent) : appframe::WebView(parent)
{
    installScheme();
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void FlashWebView::loadSWF(QString const& path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QUrl url;
    url.setScheme(scheme);
    url.setHost(hostFor(path));
    url.setPath(QStringLiteral("/movie.html"));
    url.setQuery(QUrlQuery{{QStringLiteral("width"), width()}, {QStringLiteral("height"), height()}});
    load(url);
}

// For SetVariable with "a" and "it's" this gives document.getElementById('flash').SetVariable('a',
// 'it\'s'); where the arguments are escaped but the function's name goes in as it is.
QString FlashWebView::scriptForCall(QString const& function, QVariantList const& arguments)
{
    QStringList texts;
    for (QVariant const& argument : arguments)
        texts << (appframe::isNumber(argument)
                      ? appframe::description(argument)
                      : QStringLiteral("'%1'").arg(PrlStringAdditions::stringByAddingJavascriptEscaping(appframe::description(argument))));
    return QStringLiteral("document.getElementById('flash').%1(%2);").arg(function, texts.join(QStringLiteral(", ")));
}

void FlashWebView::callFunctions(std::vector<Call> calls)
{
    m_pendingCalls.insert(m_pendingCalls.end(), std::make_move_iterator(calls.begin()), std::make_move_iterator(calls.end()));
    // A batch that arrives while a call waits for the page only joins the queue; the outer loop,
    // still running, takes its calls in turn.
    if (std::exchange(m_calling, true))
        return;
    while (!m_pendingCalls.empty()) {
        // Taken off the queue before the script runs, since a nested batch can add to the queue
        // during the wait.
        Call const call = std::move(m_pendingCalls.front());
        m_pendingCalls.pop_front();
        // A page that does not answer by the deadline is not waited for again for each call.
        if (evaluateScriptSync(scriptForCall(call.function, call.arguments)).error == u"timed out")
            m_pendingCalls.clear();
    }
    m_calling = false;
}

QString FlashWebView::callFunction(QString const& function, QVariantList const& arguments)
{
    // Goes straight to the page, without the queue, because the caller needs the result.
    return stringByEvaluatingJavaScript(scriptForCall(function, arguments));
}

void FlashWebView::setCommandHandler(CommandHandler handler)
{
    auto external = std::make_shared<appframe::ScriptObject>();
    external->addMethod(QStringLiteral("doFSCommand"), [handler = std::move(handler)](QVariantList const& arguments) {
        // A command sent with fewer arguments arrives as an empty text or an invalid value, as
        // value() supplies a default.
        if (handler)
            handler(arguments.value(0).toString(), arguments.value(1));
        return QVariant();
    });
    setScriptObject(QStringLiteral("external"), std::move(external));
}

void FlashWebView::setDelegates(appframe::FrameLoadDelegate* loads, appframe::UIDelegate* ui)
{
    setFrameLoadDelegate(loads);
    setUIDelegate(ui);
}
