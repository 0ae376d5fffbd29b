#pragma once
// Where the voice service sends its voicemail notices: the account's e-mail addresses with the
// selected one, and the notice language, read from and changed at the voice web service. A
// refresh whose answer has no selected address chooses one: the last address of the account's
// own name, else the first.

#include <QLocale>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "app/MediaCalls/Settings/PrlVoiceWebRequests.h"

extern QString const kVoicemailConfigErrorNotification;
extern QString const kVoicemailConfigChangedNotification;

class PrlVoicemailConfigController : public PrlSharedVoiceWebController<PrlVoicemailConfigController> {
public:
    static QString const builtInAddress;

    explicit PrlVoicemailConfigController(PrlAppUser const& user, platform::urlloading::UrlLoader* loader = nullptr);

    void refreshSettingsFromServer();
    // A request runs.
    bool isBusy() const { return m_requests.isRunning(); }
    // The entries of the last stored answer: "email" and "selected".
    QVariantList emailAddresses() const { return m_emails; }
    // Without a language code, the locale's.
    void setSelectedEmailAddress(QString const& address, std::optional<QString> const& language = std::nullopt);

    static QString bestLanguageCode(QLocale const& locale = QLocale());
    static QString bestLanguageCode(QString const& language, QString const& country);
    // "crumb" and "emailAddresses"; none for a body that is no answer. Posts the error
    // notification for a missing or negative result.
    static std::optional<QVariantMap> parseXMLData(QByteArray const& body);

private:
    void onAnswer(QByteArray const& body);
    void chooseDestination();

    PrlAppUser const& m_user;
    PrlVoiceWebRequests m_requests;
    QString m_nextEmail;
    QString m_nextLanguage;
    QVariantList m_emails;
    bool m_isFetch = false;
};
