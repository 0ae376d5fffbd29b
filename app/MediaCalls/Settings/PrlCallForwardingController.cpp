/*
 * Reads the forwarding state with one request and changes it with two: the first fetches a crumb,
 * the second posts the change together with that crumb. Both kinds of answer arrive in onAnswer,
 * which tells them apart by whether a change is still waiting to be sent. The answer to the posted
 * change is read like that of a refresh, so the stored state follows what the service reports and
 * not what was asked for.
 */
#include "app/MediaCalls/Settings/PrlCallForwardingController.h"

#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const kCallForwardingErrorNotification APPFRAME_CONSTANT = QStringLiteral("Prl_CallForwardingErrorNotification");
QString const kCallForwardingChangedNotification APPFRAME_CONSTANT = QStringLiteral("Prl_CallForwardingChangedNotification");
QString const PrlCallForwardingController::builtInAddress APPFRAME_CONSTANT =
    QStringLiteral("https://voice.parlane.invalid/callforward");
QString const PrlCallForwardingController::noNumber APPFRAME_CONSTANT = QStringLiteral("<no number>");

PrlCallForwardingController::PrlCallForwardingController(PrlAppUser const& user, platform::urlloading::UrlLoader* loader)
    : m_requests(user, [this](QByteArray const& body) { onAnswer(body); }, loader)
{
}

platform::urlloading::UrlRequest PrlCallForwardingController::requestForPage(QString const& page) const
{
    // The page is appended as text because resolving it as a relative URL would replace the last
    // path segment. "callforward" and "api.php?_method=off" give
    // "callforward/api.php?_method=off", with the query intact.
    QString const base = PrlVoiceWebRequests::address(builtInAddress).toString();
    return m_requests.request(QUrl(base + QLatin1Char('/') + page, QUrl::StrictMode));
}

void PrlCallForwardingController::refreshSettingsFromServer()
{
    // Dropping a waiting change comes first: if it stayed, onAnswer would take the refresh's
    // answer for a crumb and send the change.
    m_requests.clear();
    m_nextNumber.reset();
    m_requests.start(requestForPage(QStringLiteral("api.php")));
}

void PrlCallForwardingController::saveSettingsToServer(bool on, QString const& number)
{
    // Switching off ignores the number argument.
    if (!on)
        prepareChange(QStringLiteral("api.php?_method=off"), {});
    else if (!number.isEmpty())
        prepareChange(QStringLiteral("api.php?_method=set"), number);
}

void PrlCallForwardingController::prepareChange(QString const& page, QString const& number)
{
    m_requests.prepareChange(requestForPage(page), requestForPage(QStringLiteral("justcrumb.php")));
    // Kept until the crumb arrives; an empty optional means that the form gets no "dest" field, as
    // when forwarding is switched off.
    m_nextNumber = number.isEmpty() ? std::nullopt : std::optional(number);
}

void PrlCallForwardingController::onAnswer(QByteArray const& body)
{
    std::optional<QVariantMap> const answer = parseXMLData(body);
    if (!answer)
        return;
    // A waiting change marks this answer as the crumb fetch. Sending it clears the mark, so the
    // next answer falls through to the state below.
    if (m_requests.hasPreparedChange()) {
        QList<std::pair<QString, QString>> fields{{"crumb", answer->value("crumb").toString()}};
        if (m_nextNumber)
            fields.append({"dest", *m_nextNumber});
        m_requests.sendPreparedChange(PrlVoiceWebRequests::form(fields));
        m_nextNumber.reset();
        return;
    }
    // Both fields are stored before the notification goes out, so observers can use the accessors
    // as well as the map.
    m_forwardIncomingCalls = answer->value("forwardIncomingCalls").toBool();
    m_callForwardingNumber = answer->value("callForwardingNumber").toString();
    appframe::NotificationCenter::defaultCenter().post(kCallForwardingChangedNotification, {}, *answer);
}

std::optional<QVariantMap> PrlCallForwardingController::parseXMLData(QByteArray const& body)
{
    std::optional<PrlVoiceWebAnswer> const answer = PrlVoiceWebRequests::parse(body, kCallForwardingErrorNotification);
    if (!answer)
        return std::nullopt;
    // These defaults stand for elements the answer lacks, so the map has its three keys in every
    // case.
    QString crumb = PrlVoiceWebRequests::noCrumb;
    QString number = noNumber;
    int status = -1;
    for (PrlVoiceWebElement const& child : answer->children) {
        if (child.name == u"crumb")
            crumb = child.text;
        if (child.name != u"cfwd")
            continue;
        // Only status 1 counts as on. A missing attribute leaves -1 and a text that is no number
        // gives 0, and both read as off.
        if (auto const found = child.attributes.constFind("status"); found != child.attributes.cend())
            status = found->toInt();
        for (PrlVoiceWebElement const& destination : child.children) {
            // With several destinations the last one wins.
            if (destination.name == u"destination")
                number = destination.text;
        }
    }
    return QVariantMap{{"forwardIncomingCalls", status == 1}, {"callForwardingNumber", number}, {"crumb", crumb}};
}
