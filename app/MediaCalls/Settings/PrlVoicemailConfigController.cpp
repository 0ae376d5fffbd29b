#include "app/MediaCalls/Settings/PrlVoicemailConfigController.h"

#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const kVoicemailConfigErrorNotification APPFRAME_CONSTANT = QStringLiteral("Prl_VoicemailConfigErrorNotification");
QString const kVoicemailConfigChangedNotification APPFRAME_CONSTANT = QStringLiteral("Prl_VoicemailConfigChangedNotification");
QString const PrlVoicemailConfigController::builtInAddress APPFRAME_CONSTANT =
    QStringLiteral("https://voice.parlane.invalid/go/voicelogs/api/xml");

PrlVoicemailConfigController::PrlVoicemailConfigController(PrlAppUser const& user, platform::urlloading::UrlLoader* loader)
    : m_user(user), m_requests(user, [this](QByteArray const& body) { onAnswer(body); }, loader)
{
}

void PrlVoicemailConfigController::refreshSettingsFromServer()
{
    m_requests.clear();
    m_isFetch = true;
    m_requests.start(m_requests.request(PrlVoiceWebRequests::address(builtInAddress)));
}

void PrlVoicemailConfigController::setSelectedEmailAddress(QString const& address, std::optional<QString> const& language)
{
    m_isFetch = false;
    QUrl const url = PrlVoiceWebRequests::address(builtInAddress);
    m_requests.prepareChange(m_requests.request(url), m_requests.request(url));
    m_nextEmail = address;
    m_nextLanguage = language.value_or(bestLanguageCode());
}

void PrlVoicemailConfigController::onAnswer(QByteArray const& body)
{
    std::optional<QVariantMap> const answer = parseXMLData(body);
    if (!answer)
        return;
    if (m_requests.hasPreparedChange()) {
        m_requests.sendPreparedChange(PrlVoiceWebRequests::form(
            {{"crumb", answer->value("crumb").toString()}, {"em", m_nextEmail}, {"pl", m_nextLanguage}}));
        m_nextEmail.clear();
        m_nextLanguage.clear();
        return;
    }
    m_emails = answer->value("emailAddresses").toList();
    appframe::NotificationCenter::defaultCenter().post(kVoicemailConfigChangedNotification, {}, *answer);
    if (m_isFetch)
        chooseDestination();
}

void PrlVoicemailConfigController::chooseDestination()
{
    PrlUserPtr const primary = m_user.primaryUser();
    QString const ownPrefix = primary ? primary->userID() + QLatin1Char('@') : QString();
    QString chosen;
    for (QVariant const& entry : m_emails) {
        QVariantMap const destination = entry.toMap();
        if (destination.value("selected").toBool())
            return;
        QString const email = destination.value("email").toString();
        if (primary && email.startsWith(ownPrefix))
            chosen = email;
    }
    if (chosen.isEmpty() && !m_emails.isEmpty())
        chosen = m_emails.first().toMap().value("email").toString();
    if (!m_emails.isEmpty())
        setSelectedEmailAddress(chosen);
}

std::optional<QVariantMap> PrlVoicemailConfigController::parseXMLData(QByteArray const& body)
{
    std::optional<PrlVoiceWebAnswer> const answer = PrlVoiceWebRequests::parse(body, kVoicemailConfigErrorNotification);
    if (!answer)
        return std::nullopt;
    QString crumb = PrlVoiceWebRequests::noCrumb;
    QVariantList emails;
    for (PrlVoiceWebElement const& child : answer->children) {
        if (child.name == u"crumb")
            crumb = child.text;
        if (child.name != u"vmdest")
            continue;
        for (PrlVoiceWebElement const& email : child.children) {
            if (email.name == u"email")
                emails.append(QVariantMap{{"email", email.text}, {"selected", email.attributes.value("selected") == u"true"}});
        }
    }
    return QVariantMap{{"crumb", crumb}, {"emailAddresses", emails}};
}

QString PrlVoicemailConfigController::bestLanguageCode(QLocale const& locale)
{
    return bestLanguageCode(QLocale::languageToCode(locale.language()), QLocale::territoryToCode(locale.territory()));
}

QString PrlVoicemailConfigController::bestLanguageCode(QString const& language, QString const& country)
{
    struct Row {
        QStringList languages;
        QString country;  // empty: any
        QString code;
    };
    static QStringList const chinese{"zh", "zh_Hans", "zh_Hant"};
    static Row const rows[] = {
        {{"en"}, "AU", "AU"}, {{"en"}, "PH", "PH"}, {{"en"}, "GB", "UK"}, {{"en"}, "", "US"},
        {{"es"}, "AR", "AR"}, {{"es"}, "US", "E1"}, {{"es"}, "MX", "MX"}, {{"es"}, "", "ES"},
        {chinese, "HK", "HK"}, {chinese, "TW", "TW"}, {chinese, "", "CN"},
        {{"fr"}, "CA", "CF"}, {{"fr"}, "", "FR"},
        {{"pt"}, "", "BR"}, {{"de"}, "", "DE"}, {{"id"}, "", "ID"}, {{"it"}, "", "IT"},
        {{"ko"}, "", "KR"}, {{"th"}, "", "TH"}, {{"vi"}, "", "VN"},
    };
    for (Row const& row : rows) {
        if (row.languages.contains(language) && (row.country.isEmpty() || row.country == country))
            return row.code;
    }
    return QStringLiteral("US");
}
