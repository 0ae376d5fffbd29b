/*
 * Runs one web request at a time for the voice settings and turns XML answers into plain Qt
 * values. A change is a two-step exchange: prepareChange stores the POST and fetches the crumb,
 * the owner's answer handler builds a form from it, and sendPreparedChange posts the stored
 * request with that form. start collects the body and calls the handler only when loading has
 * finished; starting again cancels the request before it. Parsing is separate from loading and
 * copies what it reads, so its result does not depend on the XML document.
 */
#include "app/MediaCalls/Settings/PrlVoiceWebRequests.h"

#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const PrlVoiceWebRequests::noCrumb APPFRAME_CONSTANT = QStringLiteral("<no crumb>");

using namespace platform::urlloading;

namespace {

QString text(xmlChar const* utf8) { return QString::fromUtf8(reinterpret_cast<char const*>(utf8)); }

// Calls itself for each child element; the depth is bounded by the parser's own nesting limit,
// which stays in force because XML_PARSE_HUGE is not set.
PrlVoiceWebElement element(xmlNode const* node)
{
    PrlVoiceWebElement read;
    read.name = text(node->name);
    for (xmlAttr const* attribute = node->properties; attribute; attribute = attribute->next) {
        // libxml2 allocates this string and leaves it to the caller to free. It is null for an
        // empty attribute, which is still inserted so that it can be told from a missing one.
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        read.attributes.insert(text(attribute->name), value ? text(value) : QString());
        xmlFree(value);
    }
    // The text is the element's own text and character data: entity references stay unexpanded.
    for (xmlNode const* child = node->children; child; child = child->next) {
        // Text on both sides of a child element is joined: "a<b/>c" gives the text "ac" and one
        // child.
        if (child->type == XML_ELEMENT_NODE)
            read.children.append(element(child));
        else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            read.text += text(child->content);
    }
    return read;
}

// The leading decimal integer of a text, 0 when there is none.
int leadingInteger(QString const& value)
{
    QString const trimmed = value.trimmed();
    // Starts behind an optional sign, then takes ASCII digits only: " -12 x" gives -12, "abc" and
    // a lone "-" give 0. A number too large for int gives 0 as well, since toInt fails.
    qsizetype end = trimmed.startsWith(u'-') || trimmed.startsWith(u'+') ? 1 : 0;
    while (end < trimmed.size() && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 128)
        ++end;
    return trimmed.left(end).toInt();
}

} // namespace

// A loader passed in stays the caller's and has to outlive this object; otherwise one is made and
// owned here. m_loader is taken from m_ownLoader, so m_ownLoader has to be initialised first.
PrlVoiceWebRequests::PrlVoiceWebRequests(PrlAppUser const& user, AnswerHandler answer, UrlLoader* loader)
    : m_user(user),
      m_answer(std::move(answer)),
      m_ownLoader(loader ? nullptr : std::make_unique<UrlLoader>()),
      m_loader(loader ? loader : m_ownLoader.get())
{
}

// The callbacks of a running request capture this, so the request is cancelled before the object
// goes.
PrlVoiceWebRequests::~PrlVoiceWebRequests() { clear(); }

// The built-in address is the lookup key in the "URLs" table, so the bundle can supply a different
// one. Strict mode makes a malformed entry an invalid URL instead of a repaired one.
QUrl PrlVoiceWebRequests::address(QString const& builtIn)
{
    return QUrl(appframe::Bundle::main().localizedString(builtIn, {}, QStringLiteral("URLs")), QUrl::StrictMode);
}

UrlRequest PrlVoiceWebRequests::request(QUrl const& url) const
{
    UrlRequest request;
    request.url = url;
    // A refresh has to show the service's present state, not an earlier answer.
    request.cachePolicy = CachePolicy::ReloadIgnoringCache;
    request.bodyLimit = largestAnswer;
    PrlRequest::configureOrvaneCookies(request, m_user);
    // The cookies go with every request, so a redirect leaves neither https nor the domain.
    QString const domain = appframe::Bundle::main().localizedString(QStringLiteral("orvane.com"));
    // The domain is captured by value because the check runs while the request loads, after this
    // method has returned.
    request.redirectAllowed = [domain](QUrl const& target) {
        return target.scheme() == u"https" && PrlRequest::isServiceHost(target.host(), domain);
    };
    return request;
}

// Ends the running request and also forgets a waiting change; start does only the former, so a
// change survives its own crumb fetch.
void PrlVoiceWebRequests::clear()
{
    if (m_connection)
        m_connection->cancel();
    m_connection = nullptr;
    m_nextRequest.reset();
}

void PrlVoiceWebRequests::start(UrlRequest const& request)
{
    if (m_connection)
        m_connection->cancel();
    // Shared by the data and finished callbacks, so the bytes live as long as either of them does.
    auto body = std::make_shared<QByteArray>();
    UrlLoadCallbacks callbacks;
    callbacks.data = [body](QByteArray const& bytes) { body->append(bytes); };
    // A refused redirect, an oversized body or a network failure ends the request quietly.
    callbacks.failed = [this](UrlLoadError const&) { m_connection = nullptr; };
    callbacks.finished = [this, body] {
        // Reset before the handler runs: the handler may call start for the posted change, and
        // resetting afterwards would lose the new connection.
        m_connection = nullptr;
        m_answer(*body);
    };
    m_connection = m_loader->load(request, std::move(callbacks));
}

void PrlVoiceWebRequests::prepareChange(UrlRequest change, UrlRequest const& crumbFetch)
{
    // Has to come before the change is stored, since clear would drop it again.
    clear();
    change.method = "POST";
    change.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    m_nextRequest = std::move(change);
    start(crumbFetch);
}

void PrlVoiceWebRequests::sendPreparedChange(QString const& form)
{
    if (!m_nextRequest)
        return;
    UrlRequest change = std::move(*m_nextRequest);
    // A moved-from optional still holds a value. Without the reset the change would count as
    // waiting, and its own answer would be taken for another crumb.
    m_nextRequest.reset();
    change.body = form.toUtf8();
    start(change);
}

QString PrlVoiceWebRequests::form(QList<std::pair<QString, QString>> const& fields)
{
    QStringList parts;
    // Names are written as given, so they have to be plain; values are percent-encoded. {"crumb",
    // "a b"} and {"dest", "+1555"} give "crumb=a%20b&dest=%2B1555"; a bare "+" would be read as a
    // space in a form.
    for (auto const& [name, value] : fields)
        parts << name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return parts.join(QLatin1Char('&'));
}

std::optional<PrlVoiceWebAnswer> PrlVoiceWebRequests::parse(QByteArray const& body, QString const& errorNotification)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(body);
    if (body.isEmpty() || decoder.hasError() || body.size() > largestAnswer)
        return std::nullopt;
    // No network, no DTD loading, entities left unexpanded.
    int const options = XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Text that is not well formed gives a null document. The nodes belong to the document and are
    // freed with it when this method returns.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> const document(
        xmlReadMemory(body.constData(), int(body.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
    xmlNode const* const root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root || xmlStrcmp(root->name, reinterpret_cast<xmlChar const*>("response")) != 0)
        return std::nullopt;
    PrlVoiceWebElement const response = element(root);
    PrlVoiceWebAnswer answer;
    if (auto const result = response.attributes.constFind(QStringLiteral("result")); result != response.attributes.cend())
        answer.result = leadingInteger(*result);
    answer.children = response.children;
    // The notification carries the number as its object. The answer is returned all the same, so
    // the caller can still read its children.
    if (answer.result < 0)
        appframe::NotificationCenter::defaultCenter().post(errorNotification, answer.result);
    return answer;
}
