/*
 * Gives each message style a numbered page address and answers the web view's requests for that
 * style's files. pageURL enters a style in a table under a number, and answer reads the number
 * back from the host to find the style again. The table holds weak pointers, so an address fails
 * once nothing else keeps its style alive.
 */
#include "app/Conversations/WebView/PrlStyleScheme.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <map>

#include "platform/appframe/PropertyList.h"

namespace {

appframe::UrlSchemeRegistration const styleScheme(PrlStyleScheme::scheme.toUtf8());

// The styles given out, by number.
std::map<int, std::weak_ptr<PrlStyle>>& servedStyles()
{
    static std::map<int, std::weak_ptr<PrlStyle>> styles;
    return styles;
}

int numberOf(PrlStylePtr const& style)
{
    auto& styles = servedStyles();
    for (auto it = styles.begin(); it != styles.end();) {
        PrlStylePtr const served = it->second.lock();
        // An expired entry locks to null and can't match, since pageURL turns a null style away;
        // the walk drops such entries as it goes.
        if (served == style)
            return it->first;
        it = served ? std::next(it) : styles.erase(it);
    }
    // One past the highest number still held: 1 and 3 give 4.
    int const number = styles.empty() ? 1 : styles.rbegin()->first + 1;
    styles[number] = style;
    return number;
}

// The policy goes in front of the page, after a document type line if there is one, so that it
// holds before anything of the page is read.
QByteArray withPolicy(QByteArray page)
{
    QByteArray const meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                            PrlStyleScheme::contentSecurityPolicy.toUtf8() + "\">\n";
    qsizetype at = 0;
    // Trimming is for the test alone; the position is found in the page as it stands. Without a
    // closing '>' indexOf gives -1, so the policy goes in at 0.
    if (page.trimmed().left(9).compare("<!doctype", Qt::CaseInsensitive) == 0)
        at = page.indexOf('>') + 1;
    return page.insert(at, meta);
}

} // namespace

QUrl PrlStyleScheme::pageURL(PrlStylePtr const& style)
{
    if (!style)
        return {};
    return QUrl(QStringLiteral("%1://s%2/chatscape.html").arg(scheme).arg(numberOf(style)));
}

appframe::SchemeAnswer PrlStyleScheme::answer(QUrl const& url)
{
    QString const host = url.host();
    bool numbered = false;
    // "s12" gives 12; a host such as "sx" leaves numbered false and ends in the failure answer.
    int const number = host.startsWith(u's') ? host.mid(1).toInt(&numbered, 10) : 0;
    auto const found = numbered ? servedStyles().find(number) : servedStyles().end();
    PrlStylePtr const style = found == servedStyles().end() ? nullptr : found->second.lock();
    QString const path = style ? style->resourceFile(url.path(QUrl::FullyEncoded)) : QString();
    QFile file(path);
    if (path.isEmpty() || file.size() > maximumFileSize || !file.open(QIODevice::ReadOnly))
        return appframe::SchemeAnswer::failure();
    QByteArray const type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    QByteArray data = appframe::readAtMost(file, maximumFileSize);
    if (type == "text/html")
        data = withPolicy(std::move(data));
    return appframe::SchemeAnswer::withData(std::move(data), type);
}

void PrlStyleScheme::install()
{
    static bool const installed = [] {
        appframe::installSchemeHandler(scheme.toUtf8(), new appframe::SchemeHandler(&PrlStyleScheme::answer, QCoreApplication::instance()));
        return true;
    }();
    (void)installed;
}
