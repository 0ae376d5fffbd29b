#pragma once
// The event actions: what the user chose for each kind of event, generally and per contact (the
// sound, the system alert flag and the in-application alert flag), carried out through the
// platform (sounds, attention, activation), the discussion views, the notifier queue and the
// messages badge. It keeps no state; every decision comes from the preferences and the windows.
// Main thread only.

#include <QString>

#include "app/Alerts/PrlNotifier.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "platform/appframe/Responder.h"

// What the reactions ask of the desktop.
class PrlEventReactions {
public:
    virtual ~PrlEventReactions() = default;
    // A sound file.
    virtual void playSound(QString const& file) = 0;
    // The informational request: the window system marks the program once.
    virtual void requestAttention() = 0;
    // Brings the program to the front.
    virtual void activate() = 0;
    // The desktop's: a sound player and the application.
    static PrlEventReactions& desktop();
};

class PrlEventActionManager : public PrlEventActions, public appframe::Responder {
public:
    // Over the shared preferences and the desktop; installed as the process's event actions.
    static PrlEventActionManager& sharedController();
    PrlEventActionManager(PrlPreferences& preferences, PrlEventReactions& reactions);

    void instantMessage(std::shared_ptr<PrlConversationMessage> const& message, QObject* conversation) override;
    void buzzConversation(QObject* conversation) override;
    void systemMessage(PrlDiscussionMessagePtr const& message, QObject* conversation) override;
    void chatMessage(PrlDiscussionMessagePtr const& message, QObject* discussion) override;
    void chatRoomForJoin(QObject* chat) override;
    void chatInviteForConversation(QObject* conference) override;
    void webcamInviteForSession(QObject* session) override;
    void fileTransferForConversation(QObject* conversation) override;
    void friendLoggedIn(PrlUserPtr const& user, QObject* conversation) override;
    void friendLoggedOff(PrlUserPtr const& user, QObject* conversation) override;
    void alert(int eventType, QUrl const& url, QString const& title, QString const& message) override;
    void webAlert(std::shared_ptr<QObject> const& alert) override;
    void incrementDockIconForDiscussion(QObject* discussion) override;
    // The "View" button of an alert notifier: its page in the browser, signed in.
    void viewAlert(appframe::Sender notifier);

    static inline appframe::ActionTable<PrlEventActionManager> const actions{{"viewAlert:", &PrlEventActionManager::viewAlert}};
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    // Plays the type's sound for the contact (the general one for none); whether one played.
    bool sound(int type, PrlUserPtr const& user = nullptr);
    bool sound(PrlPreferences::EventAlerts const& alerts);  // the same for settings already read
    // Brings the program and the discussion's view to the front.
    void front(QObject* discussion);
    // Attention when the system flag is set; with the in-application flag, the discussion brought
    // to the front, or the program alone for none.
    void flagReactions(int type, PrlUserPtr const& user, QObject* discussion);
    // Whether the user is not looking at the discussion's window yet; a view without a window is
    // brought to the front.
    bool requireWindow(QObject* discussion);
    bool requireWebcamWindow(QObject* session);
    void friendPresence(PrlUserPtr const& user, QObject* conversation, bool signedIn);

    PrlPreferences& m_preferences;
    PrlEventReactions& m_reactions;
};
