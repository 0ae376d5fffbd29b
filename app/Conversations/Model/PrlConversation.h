#pragma once
// A one-to-one conversation: the discussion with exactly one participant, the target user. It
// keeps the typing states of both sides, sends buzzes (at most one a minute) and voxclips, and
// offers files only to peers of the service's own network.

#include <QObject>
#include <QPointer>

#include "app/Conversations/Model/PrlDiscussion.h"

class PrlConversation;
using PrlConversationPtr = std::shared_ptr<PrlConversation>;

class PrlConversation : public PrlDiscussion {
    Q_OBJECT
public:
    static QString const archiveName;
    // The least time between two buzzes of the local user.
    static constexpr qint64 buzzInterval = 60;

    PrlUserPtr targetUser() const { return firstParticipant(); }
    QString displayName() const override;

    bool localUserIsTyping() const { return m_localUserIsTyping; }
    // The media call with the contact; null when none (or once the call is gone).
    QObject* call() const { return m_call; }
    void setCall(QObject* call) { m_call = call; }
    // A change is told to the peer first.
    void setLocalUserIsTyping(bool typing);
    bool remoteUserIsTyping() const { return m_remoteUserIsTyping; }
    // A change is told to the delegate.
    void setRemoteUserIsTyping(bool typing);

    // The discussion's send; the typing flag is then cleared without a notice. Sent to an offline
    // friend, a notifier says once (until the friend is seen online) what becomes of the message.
    void sendTextMessage(QTextDocument const& text) override;
    // Nothing when the local user buzzed less than a minute ago or no message may be sent.
    void sendBuzz();
    void sendVoxclip(QString const& voxclipID, QString const& caption, QString const& hash);
    // Any message ends the peer's typing. A buzz shakes nothing by itself: the event actions
    // decide, by the user's choices, whether the window shows it (receivedBuzz).
    void addNewIncomingMessage(PrlDiscussionMessagePtr const& message) override;
    // The delegate shows the buzz.
    void receivedBuzz();
    // Files go only to peers of the service's own network.
    bool canSendFile(QString const& path, PrlNotifierPtr* refusal) override;

    // Asks the user, in a notifier, whether the contact may watch his webcam; the answer goes to
    // the webcam engine.
    void addWebcamPermission(PrlUserPtr const& user);

    QString archiveClassName() const override { return archiveName; }
    // The discussion's keys; the typing flags start clear.
    static PrlConversationPtr decode(appframe::KeyedUnarchiver& unarchiver);

private:
    bool buzzedRecently() const;
    void tellIfTargetIsOffline();
    void acceptWebcamPermission(appframe::Sender notifier);
    void declineWebcamPermission(appframe::Sender notifier);
    void answerWebcamPermission(appframe::Sender notifier, bool grant);

    static inline appframe::ActionTable<PrlConversation> const conversationActions{
        {{"acceptWebcamPermission:", &PrlConversation::acceptWebcamPermission},
         {"declineWebcamPermission:", &PrlConversation::declineWebcamPermission}},
        &actions};
    appframe::ActionTableBase const* actionTable() const override { return &conversationActions; }

    bool m_localUserIsTyping = false;
    QPointer<QObject> m_call;
    bool m_remoteUserIsTyping = false;
    bool m_toldTargetIsOffline = false;
};
