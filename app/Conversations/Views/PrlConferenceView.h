#pragma once
// The view of a conference: the discussion view with the conference message style, typed lines
// sent to the whole room (no typing notices), private conversations, files and webcams with
// single members, invitations by sheet or by dropping friends from the friend list, the
// conference topic in the transcript, and the conference toolbar.

#include <memory>

#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Views/PrlDiscussionView.h"

class PrlConferenceView : public PrlDiscussionView {
    Q_OBJECT
public:
    explicit PrlConferenceView(PrlConferencePtr conference);
    ~PrlConferenceView() override;

    PrlConference* conference() const { return static_cast<PrlConference*>(discussionModel()); }
    QString toolbarIdentifier() const override { return QStringLiteral("Conference3"); }

    // Refused by the room (nothing joined yet, or the input empty): the input keeps its text.
    void sendCurrentMessage() override;
    void conferenceSetTopic(PrlConference&, QString const& topic) override;
    bool validateMenuItem(appframe::MenuItem& item) override;
    // Friends dropped from the friend list are invited; a dropped group does nothing; anything
    // else is the base's (files are sent).
    bool performDropOperation(QMimeData const* data) override;

    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar& toolbar) override;
    QStringList defaultItemIdentifiers(appframe::Toolbar& toolbar) override;

    // ---- a member's actions (the member is the sender, its represented user or identity)
    void startInstantMessageWithParticipant(appframe::Sender sender);
    void startInstantMessageWithUser(PrlUserPtr const& member);
    void sendFileToParticipant(appframe::Sender sender);
    // The files chosen for the member go to the private conversation with it.
    void sendFilesToParticipant(PrlUserPtr const& member, QStringList const& files);
    void inviteParticipantToViewMyWebcam(appframe::Sender sender);
    void viewWebcamOfParticipant(appframe::Sender sender);
    void viewParticipantProfile(appframe::Sender sender);
    virtual void doInviteToConference(appframe::Sender sender);

    // The member a sender carries: a user itself, a represented user, or a represented identity
    // turned into its user; null when none.
    static PrlUserPtr memberOf(appframe::Sender sender);

protected:
    static inline appframe::ActionTable<PrlConferenceView> const conferenceActions{
        {
            {"startInstantMessageWithParticipant:", &PrlConferenceView::startInstantMessageWithParticipant},
            {"sendFileToParticipant:", &PrlConferenceView::sendFileToParticipant},
            {"inviteParticipantToViewMyWebcam:", &PrlConferenceView::inviteParticipantToViewMyWebcam},
            {"viewWebcamOfParticipant:", &PrlConferenceView::viewWebcamOfParticipant},
            {"viewParticipantProfile:", &PrlConferenceView::viewParticipantProfile},
            {"doViewProfile:", &PrlConferenceView::viewParticipantProfile},
            {"doInviteToConference:", &PrlConferenceView::doInviteToConference},
        },
        &PrlDiscussionView::actions};
    appframe::ActionTableBase const* actionTable() const override { return &conferenceActions; }
};
