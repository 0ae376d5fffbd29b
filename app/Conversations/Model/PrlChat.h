#pragma once
// A public chat room the account has joined: a conference that counts as joined from the start,
// with slash commands in its input, room notifications carried in its topic, and the user
// verification (a picture of characters to type) that the service may ask for before entry.

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include "app/Conversations/Model/PrlConference.h"

class PrlChat;
using PrlChatPtr = std::shared_ptr<PrlChat>;

class PrlChat : public PrlConference {
    Q_OBJECT
public:
    static QString const archiveName;

    // The service's web domain, which verification servers must be in ("example.com"); a setting.
    static QString serviceWebDomain();
    static void setServiceWebDomain(QString const& domain);

    PrlChat();

    bool okayToSendMessage() const override;
    // The input with its commands: /help, /?, /join, /invite, /think, ": ", /em, /emote.
    void sendTextMessage(QTextDocument const& text) override;
    void inviteUsers(QList<PrlUserPtr> const& users, QString const& message);
    // Takes a room notification and a verification request out of the topic.
    void setTopic(QString const& topic) override;
    // "Name 2" for the lobby "Name:2".
    QString displayName() const override;
    PrlChatRoomIdentityPtr chatRoomIdentity() const;
    void setTargetRoomIdentity(PrlRoomIdentityPtr const& room) override;
    bool isChat() const override { return true; }
    // The room's own list, which names the user.
    QList<PrlUserPtr> members() const override { return participants(); }

    void userJoined(PrlUserPtr const& user) override;
    void userLeft(PrlUserPtr const& user) override;
    void willRemoveDiscussionFromController() override;

    // The result of the verification form.
    void updateForCaptchaSuccess(bool success);
    void updateForCaptchaFailureUsingNewURL(QUrl const& url);
    // The open verification notifier, while its manager holds it.
    PrlNotifierPtr activeCaptcha() const;
    // Where the open verification form sends its answer; empty while none is open.
    QUrl captchaFormAction() const { return activeCaptcha() ? m_captchaAction : QUrl(); }

    // "url", "img", "intl" and, with "tryagain=", "retry" of a verification text; empty when a
    // marker is missing.
    static QVariantMap captchaComponentsForString(QString const& text);
    // Whether the URL's host is the service's web domain or one of its subdomains.
    static bool isServiceHost(QUrl const& url);

    QString archiveClassName() const override { return archiveName; }
    // Not joined.
    static PrlChatPtr decode(appframe::KeyedUnarchiver& unarchiver);

private:
    void installCaptcha(QVariantMap const& components);
    void sendChatMessage(int type, QTextDocument const* formatted, QString const& plain);

    std::weak_ptr<PrlNotifier> m_activeCaptcha;
    QUrl m_captchaAction;
};
