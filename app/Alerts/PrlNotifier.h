#pragma once
// A notifier: a piece of news for the user, perhaps with a choice of up to three actions sent by
// selector to its delegate, held by a notifier manager until an action ends it. Notifiers are
// keyed-archivable; an archive keeps only the family, title, message, creation date, identifier
// and user info, so a notifier read back offers no actions.

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <string>

#include "platform/appframe/KeyedArchive.h"
#include "platform/appframe/Responder.h"

class PrlNotifierManager;

extern QString const kPrlNotifierIgnore;
extern QString const kPrlNotifierInvisible;
extern QString const kPrlNotifierSignIn;
extern QString const kPrlNotifierWebcam;
extern QString const kPrlNotifierFileTransfer;
extern QString const kPrlNotifierConference;
extern QString const kPrlNotifierChatCaptcha;
extern QString const kPrlNotifierMedia;
extern QString const kPrlNotifierContactStatus;
extern QString const kPrlNotifierContact;
extern QString const kPrlNotifierCapabilities;
extern QString const kPrlNotifierAlert;

class PrlNotifier : public QObject, public appframe::Codable, public std::enable_shared_from_this<PrlNotifier> {
    Q_OBJECT
public:
    static QString const archiveName;

    // Every form is the shortest followed by setters. The delegate is not retained.
    static std::shared_ptr<PrlNotifier> notifierWithFamily(QString const& family, QString const& title, QString const& message = {});
    static std::shared_ptr<PrlNotifier> notifierWithFamily(QString const& family, QString const& title, QString const& message,
                                                           QString const& defaultActionText, std::string defaultAction,
                                                           appframe::Responder* delegate, QVariant actionObject = {});
    static std::shared_ptr<PrlNotifier> notifierWithFamily(QString const& family, QString const& title, QString const& message,
                                                           QString const& defaultActionText, std::string defaultAction,
                                                           QString const& alternateActionText, std::string alternateAction,
                                                           appframe::Responder* delegate, QVariant actionObject = {});
    PrlNotifier(QString family, QString title);

    // "family:identifier", which keeps notifiers about different objects apart.
    static QString familyWithID(QString const& family, QString const& identifier);
    // The bubble; for "Webcam" with the webcam picture as a badge, for "Chat Captcha" the shield.
    static QImage iconForNotifierOfFamily(QString const& family);

    QString family() const { return m_family; }
    QString title() const { return m_title; }
    void setTitle(QString title) { m_title = std::move(title); }
    QString message() const { return m_message; }
    void setMessage(QString message) { m_message = std::move(message); }
    QString additionalMessage() const { return m_additionalMessage; }
    void setAdditionalMessage(QString message) { m_additionalMessage = std::move(message); }
    QDateTime created() const { return m_created; }
    QDateTime timeDate() const { return m_created; }
    qint32 identifier() const { return m_identifier; }

    QString defaultActionText() const { return m_defaultActionText; }
    void setDefaultActionText(QString text) { m_defaultActionText = std::move(text); }
    std::string const& defaultAction() const { return m_defaultAction; }
    void setDefaultAction(std::string action) { m_defaultAction = std::move(action); }
    QString alternateActionText() const { return m_alternateActionText; }
    void setAlternateActionText(QString text) { m_alternateActionText = std::move(text); }
    std::string const& alternateAction() const { return m_alternateAction; }
    void setAlternateAction(std::string action) { m_alternateAction = std::move(action); }
    QString extraActionText() const { return m_extraActionText; }
    void setExtraActionText(QString text) { m_extraActionText = std::move(text); }
    std::string const& extraAction() const { return m_extraAction; }
    void setExtraAction(std::string action) { m_extraAction = std::move(action); }
    // Whether it offers a choice: a default or an alternate action text.
    bool isActionNotifier() const { return !m_defaultActionText.isEmpty() || !m_alternateActionText.isEmpty(); }

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    // The manager that holds it; not retained, and null once that manager is gone.
    PrlNotifierManager* manager() const;
    void setManager(PrlNotifierManager* manager);
    appframe::Responder* delegate() const { return m_delegate; }
    void setDelegate(appframe::Responder* delegate) { m_delegate = delegate; }
    // The dialog that shows it, when its manager shows one.
    QObject* uiObject() const { return m_uiObject; }
    void setUIObject(QObject* object) { m_uiObject = object; }
    // What the news is about; a newer notifier about an equal object replaces it in the queue.
    QVariant actionObject() const { return m_actionObject; }
    void setActionObject(QVariant object) { m_actionObject = std::move(object); }
    // Seconds a desktop notification of it stays.
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    QImage ownIcon() const { return m_icon; }
    void setIcon(QImage icon) { m_icon = std::move(icon); }
    // The family's icon, or the bubble with the notifier's own icon as a badge.
    QImage icon() const;
    QVariantMap userInfo() const { return m_userInfo; }
    void setUserInfo(QVariantMap info) { m_userInfo = std::move(info); }
    bool isModalNotifier() const { return m_modal; }
    void setModalNotifier(bool modal) { m_modal = modal; }

    // The time alone when created today, else the date and time (the locale's short forms).
    QString formattedTimestamp(QDateTime const& now = QDateTime::currentDateTime()) const;
    QString description() const;
    bool operator<(PrlNotifier const& other) const { return description() < other.description(); }

    // Sends the action to the delegate when it has it, then dismisses the notifier from its manager.
    void doDefaultAction() { perform(m_defaultAction); }
    void doAlternateAction() { perform(m_alternateAction); }
    void doExtraAction() { perform(m_extraAction); }

    QString archiveClassName() const override { return archiveName; }
    void encode(appframe::KeyedArchiver& archiver) const override;
    static std::shared_ptr<PrlNotifier> decode(appframe::KeyedUnarchiver& unarchiver);
    // The classes a notifier archive may hold.
    static appframe::KeyedUnarchiver::AllowedClasses const& allowedClasses();

private:
    void perform(std::string const& action);

    QString m_family;
    QString m_title;
    QDateTime m_created;
    qint32 m_identifier;
    QString m_message;
    QString m_additionalMessage;
    QString m_defaultActionText;
    QString m_alternateActionText;
    std::string m_defaultAction;
    std::string m_alternateAction;
    QString m_extraActionText;
    std::string m_extraAction;
    bool m_active = false;
    std::weak_ptr<PrlNotifierManager* const> m_manager;
    appframe::Responder* m_delegate = nullptr;
    QPointer<QObject> m_uiObject;
    QVariant m_actionObject;
    double m_duration = 4.0;
    QImage m_icon;
    QVariantMap m_userInfo;
    bool m_modal = false;
};

using PrlNotifierPtr = std::shared_ptr<PrlNotifier>;
