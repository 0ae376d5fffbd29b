/*
 * Turns the callbacks of a live client into plain text lines that a test can compare word for
 * word. A client object owns the service, the modules and two recorders, and attaches the
 * recorders as weak observers before it registers the modules. The second recorder passes its
 * lines to the first, so sign-in, messages, presence, chat rooms and conferences share one list in
 * order of arrival. Nothing here waits: a test signs in, turns the run loop and then looks in the
 * list, and peer links have to be enabled before sign-in. The wording of each line is therefore a
 * contract with the tests that look for it.
 */
#pragma once
// One application on the loopback service: a protocol service for an account with the
// messaging, buddy-management, presence and stealth modules registered, and one recorder that notes what
// they and the service report, one line each. The caller pumps the main run loop.

#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/BuddyManagement/KALOBuddyManagementModule.h"
#include "kalo/Modules/ChatRoom/KALOChatModule.h"
#include "kalo/Modules/Conference/KALOConferenceModule.h"
#include "kalo/Modules/SMS/KALOSMSModule.h"
#include "kalo/Modules/ServerSideConference/KALOServerSideConferenceModule.h"
#include "kalo/Modules/Messaging/KALOMessagingModule.h"
#include "kalo/Modules/PeerToPeer/KALOP2PModule.h"
#include "kalo/Modules/Presence/KALOPresenceModule.h"
#include "kalo/Modules/Stealth/KALOStealthModule.h"
#include "kalo/Service/KALOService.h"
#include "kalo/Util/KALOStringConversions.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kalo_test {

// Goes through a pointer to const so that the const form of username() is called. The identity is
// used without a null check, so callers have to pass one that exists.
inline std::string nameOf(NyxSharedPtr<KALOIdentity> const& identity)
{
    return UTF8Text(NyxSharedPtr<KALOIdentity const>(identity)->username());
}

// One object stands behind six observer interfaces, so reports from different modules land in the
// list in the order they were made. Numbers such as errors and states are written as they come,
// and arguments a line doesn't show can't be checked by a test.
class KaloTestRecorder : public KALOServiceObserver,
                         public KALOMessagingObserver,
                         public KALOBuddyManagementObserver,
                         public KALOPresenceObserver,
                         public KALOStealthObserver,
                         public KALOP2PObserver {
public:
    // Set by the client's constructor and needed to answer the token request. It is weak so that a
    // recorder kept by a test doesn't keep the service alive as well.
    NyxWeakPtr<KALOService> service;
    // Lines in order of arrival, with duplicates kept. Nothing in these classes clears it, so a
    // line from an earlier step still matches later unless the test empties the list itself.
    std::vector<std::string> events;
    // Raised only by onReceiveInstantMessage; system messages and saved messages leave it alone.
    std::size_t messages = 0;  // instant messages received
    // Keeps the list from growing in tests that send a great many messages. Saved and system
    // messages are still noted when this is false.
    bool keepMessages = true;  // false: count instant messages without noting them

    // Compares whole lines, not prefixes: with "login alice" in the list, has("login al") is
    // false. It doesn't tell how often or when the line came; for that, read the list directly.
    bool has(std::string const& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    void note(std::string line) { events.push_back(std::move(line)); }

    // The service: the token login is answered at once.
    void onTokenAuthenticationNeeded(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override
    {
        // The reply is the same fixed text whatever identity and token came in. The strong pointer
        // holds the service for the length of the call, and if the service is already gone the
        // request goes unanswered.
        if (NyxSharedPtr<KALOService> owner = service.makeStrong())
            owner->continueLogon(NyxString::make("orv"), NyxString::make("tee"), NyxString::make("crumb"));
    }
    // signedIn() searches for exactly this wording, so change the two together. The second
    // identity is not shown.
    void onLogin(NyxSharedPtr<KALOIdentity> current, NyxSharedPtr<KALOIdentity>) override { note("login " + nameOf(current)); }
    // Although this also begins with "login ", it can't pass for a sign-in of "alice", because
    // has() compares the full line.
    void onLoginFailure(NyxError const& error) override { note(std::string("login failure ") + error.error()); }
    void onLogoff() override { note("logoff"); }
    void onLogoffError(NyxError const& error, NyxSharedPtr<NyxString>) override { note(std::string("logoff error ") + error.error()); }
    // This and the other empty handlers here leave no trace in the list, so a test that waits for
    // one of these reports needs a line added first.
    void onCsPortSelected(short) override {}
    void onPreloginData(NyxSharedPtr<KALOPreloginData>) override {}
    void onReceiveAddressBookChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>, int) override {}
    void onNewUser() override {}
    void onMessageSent(NyxSharedPtr<KALOMessage>) override {}
    void onMessageFailed(NyxSharedPtr<KALOMessage>, NyxError const&) override {}
    void onPreferenceFailed(KALOPreferenceList const&) override {}
    void onPreferences(KALOPreferenceList const&) override {}

    // Messaging.
    void onReceiveInstantMessage(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from,
                                 NyxSharedPtr<KALOInstantMessage> m) override
    {
        // Counted before the flag is looked at, so the count is the same whether or not lines are
        // kept. The recipient comes first in the line: "im bob from alice: hello".
        ++messages;
        if (keepMessages)
            note("im " + nameOf(to) + " from " + nameOf(from) + ": " + UTF8Text(m->messageText()));
    }
    void onReceiveSystemMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from,
                                NyxSharedPtr<KALOInstantMessage> m, int) override
    {
        // The recipient and the trailing number are left out, so equal texts from one sender give
        // equal lines.
        note("system from " + nameOf(from) + ": " + UTF8Text(m->messageText()));
    }
    void onReceiveSavedIM(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> from,
                          NyxSharedPtr<KALOInstantMessage> m, int more) override
    {
        // A nonzero last argument adds a suffix, as in "saved bob from alice: hello (more)". As
        // has() wants the full line, a test has to know which of the saved messages carries it.
        note("saved " + nameOf(to) + " from " + nameOf(from) + ": " + UTF8Text(m->messageText()) + (more ? " (more)" : ""));
    }
    void onTypingNotification(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> from, int typing) override
    {
        // The state is written as its number, so a value of 1 from alice reads "typing alice 1".
        note("typing " + nameOf(from) + " " + std::to_string(typing));
    }
    void onReceiveVoxclip(NyxSharedPtr<KALOVoxclipInfo> v) override { note("voxclip from " + nameOf(v->sender())); }
    void onSendIMError(NyxSharedPtr<NyxString> text, NyxSharedPtr<KALOIdentity> user) override
    {
        // The name is that of the user the text was meant for, not the sender.
        note("not sent to " + nameOf(user) + ": " + UTF8Text(text));
    }

    // Buddy management.
    void onBuddyList(NyxSharedPtr<KALOBuddyListData> data) override
    {
        // Builds one line for the whole list. A group Friends with alice and bob and an empty
        // group Work give "buddies Friends:alice,bob Work:"; a list without groups gives just
        // "buddies". The comma is put before every user but the first, so none trails. Groups and
        // users keep the order in which the list holds them.
        std::string line = "buddies";
        for (int g = 0; g < data->buddyList()->numItems(); ++g) {
            // The index counts up from 0 and is never negative, so the cast doesn't change its
            // value.
            NyxSharedPtr<KALOGroupItem> const& group = data->buddyList()->getItem(static_cast<unsigned int>(g));
            line += " " + UTF8Text(group->displayName()) + ":";
            for (unsigned int u = 0; u < group->users()->numIdentities(); ++u)
                line += (u ? "," : "") + nameOf(group->users()->getIdentity(u));
        }
        note(line);
    }
    void onBuddyAddAccepted(NyxSharedPtr<KALOIdentity> buddy) override { note("accepted by " + nameOf(buddy)); }
    void onBuddyAddDenied(NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxString> text) override
    {
        note("denied by " + nameOf(buddy) + ": " + UTF8Text(text));
    }
    void onBuddyAddRequest(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> requester, NyxSharedPtr<NyxString> text,
                           std::int64_t, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override
    {
        note("request from " + nameOf(requester) + ": " + UTF8Text(text));
    }
    void onBuddyAddConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOUserInfo> buddy, NyxSharedPtr<NyxString> group) override
    {
        // The suffix tells the two kinds of confirmation apart: "added alice to Friends" against
        // "added alice to Friends (unauthorized)". A test for the plain line fails when the buddy
        // is marked unauthorized.
        note("added " + nameOf(buddy->identity()) + " to " + UTF8Text(group) + (buddy->isUnauth() ? " (unauthorized)" : ""));
    }
    void onBuddyAddError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOUserInfo> buddy, NyxSharedPtr<NyxString>, int error) override
    {
        // The group is not shown, so failures for the same buddy in two groups with the same
        // number look alike.
        note("add error " + nameOf(buddy->identity()) + " " + std::to_string(error));
    }
    void onBuddyRemoveConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxString> group) override
    {
        note("removed " + nameOf(buddy) + " from " + UTF8Text(group));
    }
    void onBuddyRemoveError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxString>, int error) override
    {
        note("remove error " + nameOf(buddy) + " " + std::to_string(error));
    }
    void onRenameGroupConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> from, NyxSharedPtr<NyxString> to) override
    {
        note("renamed " + UTF8Text(from) + " to " + UTF8Text(to));
    }
    void onRenameGroupError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> from, NyxSharedPtr<NyxString>, int error) override
    {
        // Only the old name appears; the name that was asked for is dropped.
        note("rename error " + UTF8Text(from) + " " + std::to_string(error));
    }
    void onMoveBuddiesConfirm(NyxSharedPtr<KALOIdentity>, std::vector<NyxSharedPtr<KALOMoveInfo>> const& moves) override
    {
        // One report can cover several buddies and gives a line for each, in the order received.
        // Two moves add two lines, and an empty list adds none, so an empty confirmation can't be
        // seen.
        for (auto const& move : moves)
            note("moved " + nameOf(move->identity()) + " from " + UTF8Text(move->sourceGroup()) + " to " +
                 UTF8Text(move->targetGroup()));
    }
    void onAcceptParlaneInvitation(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> buddy, NyxSharedPtr<NyxString>,
                                   NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>) override
    {
        note("invitation accepted by " + nameOf(buddy));
    }
    void onModifyIgnoreListConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> user, int action, int error) override
    {
        // Only action 1 reads as "ignoring"; any other value reads as "not ignoring". The error
        // comes last as a word, not a number: action 1 with error 5 for bob gives "ignoring bob
        // failed".
        note(std::string(action == 1 ? "ignoring " : "not ignoring ") + nameOf(user) + (error ? " failed" : ""));
    }
    // The text is the same each time, so has() can't tell a second change from the first. Count
    // the entries to tell them apart.
    void onUpdateIgnoreList() override { note("ignore list changed"); }

    // Presence.
    static std::string presence(NyxSharedPtr<KALOUserInfo> const& user)
    {
        // The line grows only with what is known. Without status info it stops at "alice offline";
        // with status 2 and no message it is "alice online 2"; with the message "lunch" it is
        // "alice online 2 lunch". The empty check avoids a trailing space that would break an
        // exact match.
        std::string line = nameOf(user->identity()) + (user->isOnline() ? " online" : " offline");
        if (NyxSharedPtr<KALOUserStatusInfo> status = user->statusInfo()) {
            line += " " + std::to_string(status->awayStatus());
            if (!status->customMessage()->isEmpty())
                line += " " + UTF8Text(status->customMessage());
        }
        return line;
    }
    void onUserChangeStatus(NyxSharedPtr<KALOUserInfo> user) override { note("status " + presence(user)); }
    // Gives only the name, unlike a status change, which carries the full presence text.
    void onUserLoggedOff(NyxSharedPtr<KALOUserInfo> user) override { note("signed out " + nameOf(user->identity())); }
    void onAvatarChanged(NyxSharedPtr<KALOUserInfo> user) override { note("avatar " + nameOf(user->identity())); }
    void onAvatarPrefs(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, KALODisplayImageType) override {}
    // The three list reports differ only in their first words, so a test can tell which kind of
    // update brought a user's presence.
    void onInitialUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) override { notePresence("initial", users); }
    void onUpdateUserStatus(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) override { notePresence("signed in", users); }
    void onUserStatusRefresh(std::vector<NyxSharedPtr<KALOUserInfo>> const& users) override { notePresence("refresh", users); }
    void onUpdateCapability(NyxSharedPtr<KALOUserInfo>) override {}

    // Visibility lists.
    void onEditInvisibleToListConfirm(KALO_VisibilityCommand command, KALO_VisibilityState,
                                      std::vector<NyxSharedPtr<KALOIdentity>> const& users, int error) override
    {
        // The visibility state is not passed on; the line shows the command, the users and whether
        // it failed.
        noteVisibility("invisible-to", command, users, error);
    }
    void onEditVisibleToListConfirm(KALO_VisibilityCommand command, KALO_VisibilityState,
                                    std::vector<NyxSharedPtr<KALOIdentity>> const& users, int error) override
    {
        noteVisibility("visible-to", command, users, error);
    }

    // Peer links.
    void onEstablishedP2PConnection(NyxSharedPtr<KALOIdentity> contact) override { note("link to " + nameOf(contact)); }
    void onFailedToEstablishP2PConnection(NyxSharedPtr<KALOIdentity> contact) override
    {
        note("no link to " + nameOf(contact));
    }
    void onLostP2PConnection(NyxSharedPtr<KALOIdentity> contact) override { note("lost link to " + nameOf(contact)); }

private:
    void noteVisibility(char const* list, KALO_VisibilityCommand command, std::vector<NyxSharedPtr<KALOIdentity>> const& users,
                        int error)
    {
        // Command 1 is "added", 2 is "removed" and any other value falls through to "reset".
        // Adding alice and bob without an error gives "visible-to added alice bob".
        std::string line = std::string(list) + (command == 1 ? " added" : command == 2 ? " removed" : " reset");
        for (auto const& user : users)
            line += " " + nameOf(user);
        // The word goes after the names, so a failed edit never equals the line of a successful
        // one for the same users.
        note(error ? line + " failed" : line);
    }
    void notePresence(char const* kind, std::vector<NyxSharedPtr<KALOUserInfo>> const& users)
    {
        // Presence text contains spaces, so brackets mark where each user begins and ends:
        // "initial [alice online 0] [bob offline]". An empty list still notes the bare kind, which
        // shows that the report came.
        std::string line = kind;
        for (auto const& user : users)
            line += " [" + presence(user) + "]";
        note(line);
    }
};

// What the conversation modules report, noted in the client's recorder, one line each.
class KaloConversationRecorder : public KALOConferenceObserver,
                                 public KALOChatObserver,
                                 public KALOSMSObserver,
                                 public KALOServerSideConferenceObserver {
public:
    // Shares ownership of the recorder, so the target of note() lives at least as long as this
    // object.
    explicit KaloConversationRecorder(NyxSharedPtr<KaloTestRecorder> into) : m_into(std::move(into)) {}
    // Keeps no list of its own. Lines from here interleave with those of the service and are found
    // through the first recorder's has().
    void note(std::string line) { m_into->note(std::move(line)); }
    // Takes a pointer to const, so it serves both the callbacks that pass const strings and those
    // that don't.
    static std::string text(NyxSharedPtr<NyxString const> const& value) { return UTF8Text(value); }

    // Client-hosted conferences; the room's name is left out, being random.
    void onReceiveConferenceInvitation(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> inviter,
                                       NyxSharedPtr<NyxString const> room, NyxSharedPtr<NyxString const> topic) override
    {
        // The room name can't be in an expected line, so it is kept here for a test that wants to
        // answer the invitation. The callback brings a const string while the field holds a
        // non-const one, hence copyOf. Each new invitation replaces the last.
        lastRoom = copyOf(room);
        note("conference invitation from " + nameOf(inviter) + ": " + text(topic));
    }
    void onAddUserToConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const>,
                               NyxSharedPtr<KALOIdentity> user, int joined) override
    {
        // One callback covers two stages: zero gives "conference invited bob" and any other value
        // "conference joined bob".
        note(std::string("conference ") + (joined ? "joined " : "invited ") + nameOf(user));
    }
    void onRemoveUserFromConference(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString const>,
                                    NyxSharedPtr<KALOIdentity> user) override
    {
        note("conference removed " + nameOf(user));
    }
    void onReceiveConferenceMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString const>,
                                    NyxSharedPtr<KALOInstantMessage> message) override
    {
        note("conference line from " + nameOf(sender) + ": " + text(message->messageText()));
    }
    void onReceiveConferenceDecline(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity> decliner,
                                    NyxSharedPtr<NyxString const>, NyxSharedPtr<NyxString const> reason) override
    {
        note("conference declined by " + nameOf(decliner) + ": " + text(reason));
    }

    // Chat rooms.
    void onChatMessage(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString> room, NyxSharedPtr<NyxString> line,
                       KALO_ChatMessageType) override
    {
        // The room comes before the sender, as in "chat line in lobby from alice: hello". The
        // message type is dropped, so lines of different types with equal text look the same.
        note("chat line in " + text(room) + " from " + nameOf(sender) + ": " + text(line));
    }
    // The prefix keeps this apart from the service's own "login alice", so a chat login doesn't
    // make signedIn() true.
    void onChatLoginConfirm(NyxSharedPtr<KALOIdentity> identity) override { note("chat login " + nameOf(identity)); }
    void onChatLoginError(int error) override { note("chat login error " + std::to_string(error)); }
    void onChatLogoffConfirm(NyxSharedPtr<KALOIdentity> identity) override { note("chat logoff " + nameOf(identity)); }
    void onChatLogoffError(int error) override { note("chat logoff error " + std::to_string(error)); }
    // This client's own departure reads "chat left lobby"; another user's reads "chat bob left
    // lobby".
    void onChatPartConfirm(NyxSharedPtr<NyxString> room) override { note("chat left " + text(room)); }
    void onChatPartError(int error) override { note("chat part error " + std::to_string(error)); }
    void onChatPart(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> room) override
    {
        note("chat " + nameOf(user) + " left " + text(room));
    }
    void onChatInviteReceive(NyxSharedPtr<KALOIdentity> inviter, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> room,
                             unsigned int, NyxSharedPtr<NyxString> invitation) override
    {
        // The word "to" is followed by the room here, not by the invited user, who isn't shown.
        note("chat invitation from " + nameOf(inviter) + " to " + text(room) + ": " + text(invitation));
    }
    void onChatInviteConfirm(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> room, unsigned int) override
    {
        note("chat invitation sent to " + text(room));
    }
    void onChatInviteError(int error) override { note("chat invite error " + std::to_string(error)); }
    void onChatJoinConfirm(NyxSharedPtr<KALOChatData> room) override
    {
        // Lists the users the report brought, in its order: "chat joined lobby: alice bob". With
        // no users the line ends at the colon.
        std::string line = "chat joined " + text(room->roomName()) + ":";
        for (auto const& user : room->users())
            line += " " + text(user->username());
        note(line);
    }
    void onChatJoinError(int error, NyxSharedPtr<NyxString>) override { note("chat join error " + std::to_string(error)); }
    void onChatJoin(NyxSharedPtr<KALOChatData> room) override
    {
        // Only the first user is named, and front() needs a list that isn't empty. Several users
        // in one report would still give a single line.
        note("chat " + text(room->users().front()->username()) + " entered " + text(room->roomName()));
    }
    void onChatGotoError(int error) override { note("chat goto error " + std::to_string(error)); }
    void onChatMessageError(int error) override { note("chat line error " + std::to_string(error)); }

    // Texts.
    void onReceiveTextMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> phone, NyxSharedPtr<NyxString>,
                              NyxSharedPtr<NyxString> message, NyxSharedPtr<NyxString>) override
    {
        note("text from " + text(phone) + ": " + text(message));
    }
    void onReceiveOfflineTextMessage(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> phone, NyxSharedPtr<NyxString>,
                                     NyxSharedPtr<NyxString> message, std::int64_t) override
    {
        note("stored text from " + text(phone) + ": " + text(message));
    }
    void onSendTextError(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString> phone, int error, NyxSharedPtr<NyxString> why,
                         NyxSharedPtr<NyxString>) override
    {
        note("text to " + text(phone) + " refused " + std::to_string(error) + ": " + text(why));
    }
    // The mask is written in decimal, so bits 1 and 4 set together read as 5.
    void onMobilePreferenceFailed(unsigned int mask) override { note("mobile preference failed " + std::to_string(mask)); }
    void onMobileNumberChanged(NyxSharedPtr<NyxString const> number) override { note("mobile number " + text(number)); }

    // Server-side conferences.
    void onCreateConference(NyxSharedPtr<NyxString> id, int error) override
    {
        // The number is written whatever it is, so success and failure share the same wording and
        // a test has to include the number it expects.
        note("conference " + text(id) + " created " + std::to_string(error));
    }
    void onJoinConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<NyxString> topic, NyxSharedPtr<NyxString>,
                          NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxSharedPtr<KALOConferenceUserList> members,
                          NyxSharedPtr<NyxString>, int error) override
    {
        // Shows the number before the members, as in "in conference c1 (plans) 0: alice bob". The
        // member list is read whatever the number says, so it has to be present, though it may be
        // empty.
        std::string line = "in conference " + text(id) + " (" + text(topic) + ") " + std::to_string(error) + ":";
        for (int i = 0; i < members->numIdentities(); ++i)
            line += " " + nameOf(members->getConferenceUser(static_cast<unsigned int>(i))->user());
        note(line);
    }
    void onJoinAnnounceConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<NyxString>, NyxSharedPtr<KALOConferenceUser> member,
                                  int) override
    {
        note(nameOf(member->user()) + " came to conference " + text(id));
    }
    void onLeaveConference(NyxSharedPtr<NyxString> id, int error) override
    {
        note("left conference " + text(id) + " " + std::to_string(error));
    }
    void onLeaveAnnounceConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<KALOIdentity> member, int) override
    {
        note(nameOf(member) + " left conference " + text(id));
    }
    // The report brings no conference id, so with several conferences the line doesn't tell which
    // one was deleted.
    void onDeleteConference(int error) override { note("conference deleted " + std::to_string(error)); }
    void onReceiveMsgConference(NyxSharedPtr<NyxString> id, NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString> line,
                                int) override
    {
        // The id after "conference" separates this from a client-hosted line, which reads
        // "conference line from alice: hello".
        note("conference " + text(id) + " line from " + nameOf(sender) + ": " + text(line));
    }
    void onGetAttrConference(unsigned long long, NyxSharedPtr<KALOConferenceDataList> attributes) override
    {
        std::string line = "conference attributes";
        // The list may be null; the test in the loop condition then leaves the bare "conference
        // attributes". Otherwise key 3 with the value "blue" adds " 3=blue".
        for (int i = 0; attributes && i < attributes->numberData(); ++i) {
            int key = 0;
            // Fetched in a statement of its own because the same call is handed the key. Inside
            // the expression below, the key could be turned into text before the call had run.
            NyxSharedPtr<NyxString> value = attributes->stringDataIndex(i, key);
            line += " " + std::to_string(key) + "=" + text(value);
        }
        note(line);
    }
    void onSetAttrConference(int error) override { note("conference attributes written " + std::to_string(error)); }

    // The last conference room this client was invited into.
    NyxSharedPtr<NyxString> lastRoom;

private:
    // The client's main recorder, where the lines are stored.
    NyxSharedPtr<KaloTestRecorder> m_into;
};

// Owns everything one signed-in account needs, so a test can run several accounts side by side.
// Its parts are public so that tests can call the modules directly. The observers are attached
// weakly, which means this object has to outlive any use of the service that should still be
// recorded.
class KaloTestClient {
public:
    // The members with initializers below are already built when the body runs, so it only has to
    // connect them. The account name goes through c_str() and so ends at its first zero byte.
    KaloTestClient(std::string const& account, int port)
        : identity(KALOIdentity::make(account.c_str()))
    {
        configuration->setConnectionServer(NyxString::make("127.0.0.1"));
        // The cast keeps the low 16 bits, so a port above 32767 is held as a negative number:
        // 40000 becomes -25536.
        configuration->setConnectionServerPort(static_cast<short>(port));
        // Has to be set before sign-in, or the token request finds no service to answer and the
        // login stays open.
        recorder->service = NyxWeakPtr<KALOService>(service.get());
        // Observers are attached before the modules are registered, so anything reported during
        // registration already has a place to go.
        service->addObserver(NyxWeakPtr<KALOServiceObserver>(recorder.get()));
        messaging->addObserver(NyxWeakPtr<KALOMessagingObserver>(recorder.get()));
        buddies->addObserver(NyxWeakPtr<KALOBuddyManagementObserver>(recorder.get()));
        presence->addObserver(NyxWeakPtr<KALOPresenceObserver>(recorder.get()));
        stealth->addObserver(NyxWeakPtr<KALOStealthObserver>(recorder.get()));
        service->registerModule(messaging);
        service->registerModule(buddies);
        service->registerModule(presence);
        registerConversationModules();
        service->registerModule(stealth);
    }
    // The body runs before the members are destroyed, so the recorders and modules still exist
    // while the service closes, and reports made during the close can still be noted.
    ~KaloTestClient() { service->cleanUpAndClose(); }
    // A copy would share the same service pointer, and each destructor would close that service
    // again.
    KaloTestClient(KaloTestClient const&) = delete;
    KaloTestClient& operator=(KaloTestClient const&) = delete;

    void signIn()
    {
        NyxError error;
        // Only starts the login. The local error is not handed to the caller; the outcome shows up
        // as a "login" or "login failure" line once the run loop turns.
        service->logon(identity, 0, error);
    }
    // Looks at the record, not at the present state: after a logoff the earlier login line is
    // still there and this stays true. The name reported at login has to match the account's
    // exactly.
    bool signedIn() const { return recorder->has("login " + nameOf(identity)); }
    // Before signing in: peer links, accepted on a port the system picks.
    // The test clients share this host: their links go over its own address.
    void enablePeerLinks()
    {
        configuration->setP2PListeningPort(0);
        p2p->setPeersOnThisHost(true);
        p2p->addObserver(NyxWeakPtr<KALOP2PObserver>(recorder.get()));
        // The module exists in every client but joins the service only here, so clients that don't
        // call this get no peer link lines. Call it once, as each call attaches the recorder and
        // registers the module again.
        service->registerModule(p2p);
    }
    void sendIM(std::string const& to, std::string const& text)
    {
        // Returns nothing; a failure reported by the module appears as a "not sent to" line. Both
        // strings are passed as C strings, so text after a zero byte is not sent.
        messaging->sendIM(NyxString::make(text.c_str()), 0, 0, identity, KALOIdentity::make(to.c_str()), 1);
    }

    NyxSharedPtr<KALOIdentity> identity;
    // Has to stay above the service, whose initializer takes it. Members are built in the order
    // they are declared, not in the order the constructor mentions them.
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration{new KALOConfigurationDatabaseUniversal};
    NyxSharedPtr<KALOService> service{new KALOService(configuration)};
    NyxSharedPtr<KALOMessagingModule> messaging{new KALOMessagingModule};
    NyxSharedPtr<KALOBuddyManagementModule> buddies{new KALOBuddyManagementModule};
    NyxSharedPtr<KALOPresenceModule> presence{new KALOPresenceModule};
    NyxSharedPtr<KALOStealthModule> stealth{new KALOStealthModule};
    // Has to stay above the conversation recorder, which takes this pointer when it is built.
    NyxSharedPtr<KaloTestRecorder> recorder{new KaloTestRecorder};
    NyxSharedPtr<KALOP2PModule> p2p{new KALOP2PModule};

    // Conferences, chat rooms, texts and the server-side conferences that only tests register.
    void registerConversationModules()
    {
        // Follows the constructor's order, observers first and registration after. The constructor
        // already calls this, so a test has no need to.
        conference->addObserver(NyxWeakPtr<KALOConferenceObserver>(conversations.get()));
        chat->addObserver(NyxWeakPtr<KALOChatObserver>(conversations.get()));
        sms->addObserver(NyxWeakPtr<KALOSMSObserver>(conversations.get()));
        serverConference->addObserver(NyxWeakPtr<KALOServerSideConferenceObserver>(conversations.get()));
        service->registerModule(conference);
        service->registerModule(chat);
        service->registerModule(sms);
        service->registerModule(serverConference);
    }
    // These may stand below the method that uses them, because they are built before the
    // constructor's body calls it.
    NyxSharedPtr<KALOConferenceModule> conference{new KALOConferenceModule};
    NyxSharedPtr<KALOChatModule> chat{new KALOChatModule};
    NyxSharedPtr<KALOSMSModule> sms{new KALOSMSModule};
    NyxSharedPtr<KALOServerSideConferenceModule> serverConference{new KALOServerSideConferenceModule};
    // Kept as a member because the modules get only weak pointers to it; without an owner it would
    // be gone before the first report.
    NyxSharedPtr<KaloConversationRecorder> conversations{new KaloConversationRecorder(recorder)};
};

}  // namespace kalo_test
