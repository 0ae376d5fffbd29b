#pragma once
// Finds and makes conferences by their room, finds the conferences a contact takes part in, and
// prepares the conference invitation window for a new or a running conference. It keeps no
// state: every lookup runs over the discussion registry.

#include <QList>

#include <memory>

#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"

class PrlConferenceController {
public:
    static PrlConferenceController& sharedController();

    // "%@'s conference…" with the current user's display name.
    static QString defaultTopic();

    // The shared stand-alone invitation window, filled (not shown); null while there is none.
    PrlConferenceInviteWindow* inviteUsersToNewConference(QList<PrlUserPtr> const& users, QString const& topic = {},
                                                          PrlUserPtr const& identity = {});
    // New sheet-form invitation windows, owned by the caller; null while there are none.
    std::unique_ptr<PrlConferenceInviteWindow> createInviteControllerForNewConferenceWithUsers(QList<PrlUserPtr> const& users);
    std::unique_ptr<PrlConferenceInviteWindow> createInviteControllerForConference(PrlConferencePtr const& conference);

    // Hosts a conference on the service and registers its model.
    PrlConferencePtr createConferenceByInvitingUsers(QList<PrlUserPtr> const& users, QString const& topic, PrlUserPtr const& identity);
    // The conference of the room, made and registered (with its inviter) when there is none.
    PrlConferencePtr createConferenceWithIdentity(PrlRoomIdentityPtr const& room);
    PrlConferencePtr conferenceWithIdentity(PrlIdentityPtr const& room) const;
    void removeConference(PrlConferencePtr const& conference);
    QList<PrlConferencePtr> conferences() const;
    QList<PrlConferencePtr> conferencesWithUser(PrlUserPtr const& user) const;
};
