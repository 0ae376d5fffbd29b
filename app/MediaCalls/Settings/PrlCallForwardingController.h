#pragma once
// Whether the voice service forwards incoming calls, and to which number: read from, set on and
// switched off at the voice web service.

#include <QVariantMap>

#include <memory>
#include <optional>

#include "app/MediaCalls/Settings/PrlVoiceWebRequests.h"

extern QString const kCallForwardingErrorNotification;
extern QString const kCallForwardingChangedNotification;

class PrlCallForwardingController : public PrlSharedVoiceWebController<PrlCallForwardingController> {
public:
    static QString const builtInAddress;
    static QString const noNumber;

    explicit PrlCallForwardingController(PrlAppUser const& user, platform::urlloading::UrlLoader* loader = nullptr);

    void refreshSettingsFromServer();
    // A request runs.
    bool isBusy() const { return m_requests.isRunning(); }
    // Off: forwarding is switched off. On with a number: forwarding to it. On without one: nothing.
    void saveSettingsToServer(bool on, QString const& number = {});

    bool forwardIncomingCalls() const { return m_forwardIncomingCalls; }
    // Null before the first answer.
    QString callForwardingNumber() const { return m_callForwardingNumber; }

    // "forwardIncomingCalls", "callForwardingNumber" and "crumb"; none for a body that is no
    // answer. Posts the error notification for a missing or negative result.
    static std::optional<QVariantMap> parseXMLData(QByteArray const& body);

private:
    platform::urlloading::UrlRequest requestForPage(QString const& page) const;
    void prepareChange(QString const& page, QString const& number);
    void onAnswer(QByteArray const& body);

    PrlVoiceWebRequests m_requests;
    std::optional<QString> m_nextNumber;
    bool m_forwardIncomingCalls = false;
    QString m_callForwardingNumber;
};
