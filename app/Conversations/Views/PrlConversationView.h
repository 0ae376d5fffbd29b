#pragma once
// The view of a one-to-one conversation: the discussion view with the choice of the local
// profile before the first message, the local typing notice, buzzes, the contact's actions
// with their enabling by the contact's capabilities, and the conversation toolbar.
//
// Typing: the first keystroke sends a typing-started notice and arms a 3-second timer on the
// run loop's clock; the notice ends 3 seconds after the last keystroke, or silently when a
// message is sent first.

#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/Voxclips/VoxclipBarView.h"
#include "platform/appframe/RunLoop.h"

class QComboBox;
class PrlConferenceInviteWindow;
namespace appframe {
class Menu;
}

// What the conversation view's contact actions reach beyond the discussion: the friend list, the
// address book and the contact windows, the service's friend and spam requests, the
// application's phone commands, the media calls and the webcam engine. Installed by those
// subsystems; while none is installed the actions do nothing and their items stay disabled.
class PrlConversationViewServices : public PrlInstalled<PrlConversationViewServices> {
public:
    virtual ~PrlConversationViewServices() = default;
    virtual void viewProfile(PrlUserPtr const& user) = 0;
    virtual void addNewFriend(PrlUserPtr const& user, PrlUserPtr const& identity) = 0;
    virtual void sendMail(PrlUserPtr const& user) = 0;
    virtual bool canShowContactDetails(PrlUserPtr const& user) = 0;
    virtual void showContactDetails(PrlUserPtr const& user) = 0;
    virtual void showUserInformation(PrlUserPtr const& user) = 0;
    // The display names of the friend groups that hold the user.
    virtual QStringList groupsForFriend(PrlUserPtr const& user) = 0;
    virtual void removeFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& identity) = 0;
    virtual void reportSpam(PrlConversation& conversation) = 0;
    // The phone, call and webcam commands below belong to windows that installers without them
    // leave out: by default there is no call and no broadcast, and the commands do nothing.
    // A phone-number item of the Voice & SMS menu: the application places the phone call.
    virtual void placePhoneCall(appframe::MenuItem& /*item*/) {}
    // The application asks for a number and opens the text conversation.
    virtual void newTextMessage() {}
    // The active call of the identity with the contact, null when none; a new call placed and
    // shown in its window.
    virtual QObject* activeCall(PrlUserPtr const& /*identity*/, PrlUserPtr const& /*contact*/) { return nullptr; }
    virtual QObject* placeCall(PrlUserPtr const& /*identity*/, PrlUserPtr const& /*contact*/) { return nullptr; }
    virtual void acceptCall(QObject* /*call*/) {}
    // Declines the call and removes it.
    virtual void declineCall(QObject* /*call*/) {}
    virtual bool isBroadcastingToPeer(PrlUserPtr const& /*user*/) { return false; }
    virtual bool isInvitingPeer(PrlUserPtr const& /*user*/) { return false; }
    virtual void stopBroadcastingTo(PrlUserPtr const& /*user*/) {}
    virtual void removeInvite(PrlUserPtr const& /*user*/) {}
};

class PrlConversationView : public PrlDiscussionView, public VoxclipBarViewDelegate {
    Q_OBJECT
public:
    // The contact's capabilities of buzzes and computer-to-computer calls.
    static constexpr quint64 IM_BUZZ = 0x4;
    static constexpr quint64 IM_NEW_VOICE = 0x10000;
    static QString const kPrlMediaConversationControllerWillRemoveCall;
    static constexpr appframe::Duration typingInterval = std::chrono::seconds(3);

    explicit PrlConversationView(std::shared_ptr<PrlConversation> conversation);
    ~PrlConversationView() override;

    PrlConversation* conversation() const { return static_cast<PrlConversation*>(discussionModel()); }
    PrlUserPtr contact() const { return conversation() ? conversation()->targetUser() : nullptr; }
    // Whether the contact is a phone number, texted.
    bool isTexting() const { return contact() && contact()->isSMS(); }
    QComboBox* identityPopup() const { return m_identityPopup; }
    bool isShowingIdentitySelection() const { return !identitySelectionView()->isHidden(); }

    // A text conversation has a toolbar of its own: a phone takes no webcam, file or conference.
    QString toolbarIdentifier() const override { return isTexting() ? QStringLiteral("TextConversation3") : QStringLiteral("Conversation3"); }
    // The contact's menu, the context menu of the conversation's tab.
    appframe::Menu* menu() override;
    void configureToolbar(appframe::Toolbar& toolbar) override;
    void didDisplayView() override;
    void sendCurrentMessage() override;
    bool shouldChangeText(appframe::TextView& view, int start, int length, QString const& replacement) override;
    void discussionDidAddMessage(PrlDiscussion& discussion, PrlDiscussionMessagePtr const& message) override;
    void conversationTypingStatusChangedTo(PrlDiscussion&, bool typing) override;
    void performBuzzForConversation(PrlDiscussion&) override;
    void discussionStartedBroadcastingWebcamForUser(PrlDiscussion&, PrlUserPtr const&) override { setWebcamActive(true); }

    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar& toolbar) override;
    QStringList defaultItemIdentifiers(appframe::Toolbar& toolbar) override;
    bool validateToolbarItem(appframe::ToolbarItem& item) override;
    bool validateMenuItem(appframe::MenuItem& item) override;
    // Files may be dropped when the contact takes them.
    bool validateDropForItems(QStringList const& items) const override;

    // The profiles of the account in the pop-up, the one last used with the contact selected; the
    // strip shows while there are several.
    void setupIdentitySelection();
    void setShowIdentitySelection(bool show);
    void changeIdentity(appframe::Sender sender);
    void buzzConversation(appframe::Sender sender);
    void ignoreSelection(appframe::Sender sender) override;
    bool hasTypingTimer() const { return m_typingTimer != nullptr; }
    // The voxclip bar under the input while "EnableVoxclips" is on (following its changes in the
    // preferences); null otherwise. Its pick is sent to the contact with the caption of its "Text".
    VoxclipBarView* voxclipBar() const { return m_voxclipBar; }
    void sendVoxclip(QVariantMap const& request) override;

    // ---- the contact's actions (the subject is the sender's represented user, else the contact)
    void doNewCall(appframe::Sender sender);
    void acceptIncomingCall(appframe::Sender sender);
    void declineIncomingCall(appframe::Sender sender);
    void inviteToConference(appframe::Sender sender);
    void inviteParticipantsToWebcam(appframe::Sender sender) override;
    void viewParticipantProfile(appframe::Sender sender);
    void doContactDetails(appframe::Sender sender);
    void doMail(appframe::Sender sender);
    void addNewFriend(appframe::Sender sender) override;
    void displayUserInformation(appframe::Sender sender);
    // Asks first, then removes the contact from each of its groups.
    void doRemoveFriend(appframe::Sender sender);
    void reportSpam(appframe::Sender sender);
    void startSMSWithParticipant(appframe::Sender sender) override;

protected:
    static inline appframe::ActionTable<PrlConversationView> const conversationActions{
        {
            {"buzzConversation:", &PrlConversationView::buzzConversation},
            {"buzzCurrentMessage:", &PrlConversationView::buzzConversation},
            {"changeIdentity:", &PrlConversationView::changeIdentity},
            {"ignoreSelection:", &PrlConversationView::ignoreSelection},
            {"doNewCall:", &PrlConversationView::doNewCall},
            {"doNewPSTNCall:", &PrlConversationView::doNewCall},
            {"acceptIncomingCall:", &PrlConversationView::acceptIncomingCall},
            {"declineIncomingCall:", &PrlConversationView::declineIncomingCall},
            {"inviteToConference:", &PrlConversationView::inviteToConference},
            {"doInviteToConference:", &PrlConversationView::inviteToConference},
            {"doViewProfile:", &PrlConversationView::viewParticipantProfile},
            {"viewParticipantProfile:", &PrlConversationView::viewParticipantProfile},
            {"doContactDetails:", &PrlConversationView::doContactDetails},
            {"doMail:", &PrlConversationView::doMail},
            {"displayUserInformation:", &PrlConversationView::displayUserInformation},
            {"doRemoveFriend:", &PrlConversationView::doRemoveFriend},
            {"reportSpam:", &PrlConversationView::reportSpam},
            {"sendSMSTo:", &PrlConversationView::startSMSWithParticipant},
        },
        &PrlDiscussionView::actions};
    appframe::ActionTableBase const* actionTable() const override { return &conversationActions; }
    // An alert sheet on the window.
    void showIgnoreError(QString const& error) override;

private:
    // Puts the bar in place or takes it away as "EnableVoxclips" says.
    void updateVoxclipBar();
    void setTypingTimer(std::shared_ptr<appframe::Timer> timer);
    void armTypingTimer(appframe::Duration delay);
    void typingTimerCallback();
    void observeWebcam();
    // The sender's represented user, else the contact.
    PrlUserPtr subjectOf(appframe::Sender sender) const;
    QObject* activeCall() const;

    QComboBox* m_identityPopup = nullptr;
    std::shared_ptr<appframe::Timer> m_typingTimer;
    // The clock's reading at the last change of the input's text.
    appframe::Duration m_lastKeystroke{};
    std::unique_ptr<appframe::Menu> m_contactMenu;
    VoxclipBarView* m_voxclipBar = nullptr;
};
