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
#include "platform/appframe/RunLoop.h"

class QComboBox;

class PrlConversationView : public PrlDiscussionView {
    Q_OBJECT
public:
    // The contact's capability of buzzes.
    static constexpr quint64 IM_BUZZ = 0x4;
    static constexpr appframe::Duration typingInterval = std::chrono::seconds(3);

    explicit PrlConversationView(std::shared_ptr<PrlConversation> conversation);
    ~PrlConversationView() override;

    PrlConversation* conversation() const { return static_cast<PrlConversation*>(discussionModel()); }
    PrlUserPtr contact() const { return conversation() ? conversation()->targetUser() : nullptr; }
    QComboBox* identityPopup() const { return m_identityPopup; }
    bool isShowingIdentitySelection() const { return !identitySelectionView()->isHidden(); }

    QString toolbarIdentifier() const override { return QStringLiteral("Conversation3"); }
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

protected:
    static inline appframe::ActionTable<PrlConversationView> const conversationActions{
        {
            {"buzzConversation:", &PrlConversationView::buzzConversation},
            {"buzzCurrentMessage:", &PrlConversationView::buzzConversation},
            {"changeIdentity:", &PrlConversationView::changeIdentity},
            {"ignoreSelection:", &PrlConversationView::ignoreSelection},
        },
        &PrlDiscussionView::actions};
    appframe::ActionTableBase const* actionTable() const override { return &conversationActions; }
    // An alert sheet on the window.
    void showIgnoreError(QString const& error) override;

private:
    void setTypingTimer(std::shared_ptr<appframe::Timer> timer);
    void armTypingTimer(appframe::Duration delay);
    void typingTimerCallback();
    void observeWebcam();

    QComboBox* m_identityPopup = nullptr;
    std::shared_ptr<appframe::Timer> m_typingTimer;
    // The clock's reading at the last change of the input's text.
    appframe::Duration m_lastKeystroke{};
};
