#pragma once
// A multi-party conference in a room of the service: its topic, who invited the local user (the
// local user as host), the members who joined and those invited so far. Notifiers other than
// those with buttons wait until the local user has joined.

#include <QList>
#include <QObject>

#include "app/Conversations/Model/PrlDiscussion.h"
#include "app/Conversations/Model/PrlRoomIdentity.h"

class PrlConference;
using PrlConferencePtr = std::shared_ptr<PrlConference>;

class PrlConference : public PrlDiscussion {
    Q_OBJECT
    // "displayName" follows "topic".
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged)

public:
    static QString const archiveName;

    PrlConference() = default;
    PrlConference(PrlRoomIdentityPtr room, PrlUserPtr const& inviter);

    QString topic() const { return m_topic; }
    // Then tells the delegate.
    virtual void setTopic(QString const& topic);
    PrlUserPtr inviter() const { return m_inviter; }
    // The own user as inviter makes the local user the host, joined.
    void setInviter(PrlUserPtr const& inviter);
    QList<PrlUserPtr> invitedParticipants() const { return m_invitedParticipants; }
    void setInvitedParticipants(QList<PrlUserPtr> const& users);
    virtual PrlRoomIdentityPtr targetRoomIdentity() const { return m_targetRoomIdentity; }
    virtual void setTargetRoomIdentity(PrlRoomIdentityPtr const& room) { m_targetRoomIdentity = room; }
    PrlIdentityPtr persistentIdentity() const override { return targetRoomIdentity(); }
    QString displayName() const override { return m_topic; }
    bool selfHasJoined() const { return m_selfHasJoined; }
    // Who takes part in the room: the participants (the others) and, once joined, the user.
    virtual QList<PrlUserPtr> members() const;
    QList<PrlNotifierPtr> queuedNotifiers() const { return m_queuedNotifiers; }
    bool isGroupDiscussion() const override { return true; }

    bool okayToSendMessage() const override;
    void sendTextMessage(QTextDocument const& text) override;
    void inviteUser(PrlUserPtr const& user) { inviteUsers({user}); }
    void inviteUsers(QList<PrlUserPtr> const& users);
    void addUser(PrlUserPtr const& user);
    void removeUser(PrlUserPtr const& user);

    // The room's events.
    void receiveConferenceInvitationFromUser(PrlUserPtr const& inviter, QString const& topic, PrlUserPtr const& asUser);
    void acceptConferenceInvitation(appframe::Sender = nullptr);
    void declineConferenceInvitation(appframe::Sender = nullptr);
    void userInvited(PrlUserPtr const& user);
    virtual void userJoined(PrlUserPtr const& user);
    virtual void userLeft(PrlUserPtr const& user);
    void userDeclinedInvite(PrlUserPtr const& user);

    void addNotifier(PrlNotifierPtr const& notifier) override;
    // A shared broadcast, unless one is running or starting.
    void startBroadcastingWebcamForParticipants() override;
    void willRemoveDiscussionFromController() override;

    QString archiveClassName() const override { return archiveName; }
    // The discussion's keys only: no topic, inviter or room, not joined.
    static PrlConferencePtr decode(appframe::KeyedUnarchiver& unarchiver);

signals:
    void topicChanged();

protected:
    void setSelfHasJoined(bool joined) { m_selfHasJoined = joined; }
    bool isParticipant(PrlUserPtr const& user) const;
    // Shows a "Contact Status" notifier, then adds the user; nothing for a participant.
    void announceJoined(PrlUserPtr const& user, QString const& message);
    void announceLeft(PrlUserPtr const& user, QString const& message);

    static inline appframe::ActionTable<PrlConference> const actions{{
        {"acceptConferenceInvitation", &PrlConference::acceptConferenceInvitation},
        {"declineConferenceInvitation", &PrlConference::declineConferenceInvitation},
    }, &PrlDiscussion::actions};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    void removeInvited(PrlUserPtr const& user);

    QString m_topic = QStringLiteral("");
    PrlUserPtr m_inviter;
    QList<PrlUserPtr> m_invitedParticipants;
    PrlRoomIdentityPtr m_targetRoomIdentity;
    QList<PrlNotifierPtr> m_queuedNotifiers;
    bool m_selfHasJoined = false;
};
