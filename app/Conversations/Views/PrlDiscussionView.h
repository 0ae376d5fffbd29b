#pragma once
// The controller of one discussion's content in a discussion window: the transcript over the
// message input, with a divider that does not move. It is the discussion's delegate
// (moving the model's events into the transcript and counting unread messages), the
// transcript's owner, the input's delegate (sending on Return within the recipient's byte
// limit, growing the input pane with its text, files dropped), the delegate of the window's
// toolbar while its tab is selected, and the target of the participant actions of the user
// menus. The base serves every kind of discussion; the conversation view extends it.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "app/Conversations/Model/PrlDiscussion.h"
#include "app/Conversations/Views/PrlAutoResizingTextInput.h"
#include "app/Conversations/Views/PrlSmileyController.h"
#include "app/Conversations/WebView/PrlTranscriptView.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "platform/appframe/Toolbar.h"

class PrlConferenceInviteWindow;
class PrlPreferences;
class QToolButton;
class PrlDiscussionView;
namespace appframe {
class MenuItem;
class UserDefaults;
}
namespace platform::urlloading {
class UrlLoader;
}

// The window that holds a discussion view's tab, as the view reaches it.
class PrlDiscussionViewWindow {
public:
    virtual ~PrlDiscussionViewWindow() = default;
    virtual QWidget* window() = 0;
    virtual PrlDiscussionView* currentDiscussionView() = 0;
    // The window is the key window and the main window.
    virtual bool isKeyAndMain() = 0;
    // The window's toolbar kept for that identifier, made when missing.
    virtual appframe::Toolbar* toolbarWithIdentifier(QString const& identifier) = 0;
    virtual void removeDiscussionView(PrlDiscussionView& view) = 0;
    virtual void bringDiscussionViewToFront(PrlDiscussionView& view) = 0;
    // Shakes the window (a buzz arrived).
    virtual void shakeWindow() = 0;
    // The window's smiley chooser, shared by its tabs.
    virtual PrlSmileyController& smileyController() = 0;
};

// What the views ask of the service bridge, the webcam engine and the sounds. The installed one,
// else the shared service bridge and the platform's sound player.
class PrlDiscussionViewServices : public PrlInstalled<PrlDiscussionViewServices> {
public:
    virtual ~PrlDiscussionViewServices() = default;
    static PrlDiscussionViewServices& current();

    virtual bool isConnected() = 0;
    virtual void ignoreListAdd(PrlUserPtr const& user) = 0;
    virtual void ignoreListRemove(PrlUserPtr const& user) = 0;
    virtual bool isCameraAvailable() = 0;
    virtual void playSound(QString const& file) = 0;
    virtual PrlPreferences& preferences() = 0;
    // Where the windows keep their frames and toolbars.
    virtual appframe::UserDefaults& userDefaults() = 0;
    // What loads the chat rooms' verification answers.
    virtual platform::urlloading::UrlLoader& urlLoader();
};

class PrlDiscussionView : public QObject,
                          public appframe::Responder,
                          public PrlDiscussionDelegate,
                          public OrvIMHTMLViewOwner,
                          public PrlAutoResizingTextInputDelegate,
                          public appframe::ToolbarDelegate,
                          public appframe::ToolbarItemValidation,
                          public appframe::MenuValidation,
                          public PrlSmileyDelegate {
    Q_OBJECT
    // The tab's badge and icon.
    Q_PROPERTY(int objectCount READ objectCount NOTIFY objectCountChanged)

public:
    static constexpr int minimumInputHeight = 25;
    static inline QSize const minimumSizeWithImages{370, 252};
    static inline QSize const minimumSizeWithoutImages{350, 230};
    // The event whose sound plays when a message is sent.
    static constexpr int sendMessageEventType = 4;

    explicit PrlDiscussionView(PrlDiscussionPtr discussion);
    ~PrlDiscussionView() override;

    PrlDiscussion* discussionModel() const { return m_discussion.get(); }
    PrlDiscussionPtr const& discussionPtr() const { return m_discussion; }
    void setDiscussion(PrlDiscussionPtr discussion);
    // Ends the links to the model before the view is dropped.
    void unbind();
    bool readyToDispose() const { return m_readyToDispose; }
    void setReadyToDispose(bool ready) { m_readyToDispose = ready; }

    QWidget* view() const { return m_view; }
    PrlTranscriptView* messageView() const { return m_messageView; }
    PrlAutoResizingTextInput* textInput() const { return m_textInput; }
    // The transcript (first) over the input pane (last).
    QWidget* splitView() const { return m_splitView; }
    QWidget* inputPane() const { return m_inputPane; }
    QToolButton* smileyButton() const { return m_smileyButton; }
    // The strip above the transcript that the conversation view fills; hidden in the base.
    QWidget* identitySelectionView() const { return m_identityStrip; }

    PrlDiscussionViewWindow* windowController() const { return m_windowController; }
    void setWindowController(PrlDiscussionViewWindow* window);
    // The context menu of the view's tab; none in the base.
    virtual appframe::Menu* menu() { return nullptr; }
    int objectCount() const { return m_discussion ? m_discussion->objectCount() : 0; }

    // ---- the transcript's owner
    OrvTranscriptDiscussion* discussion() override { return m_discussion.get(); }
    bool isShowingDisplayImages() const override { return m_isShowingDisplayImages; }
    bool isShowingEmoticons() const override;
    bool isConference() const override;
    bool isChat() const override;
    void handleURLLoadRequest(QUrl const&, QList<QPair<QString, QString>> const&) override {}

    // ---- the discussion's delegate
    bool discussionShouldUpdateMessageHistory(PrlDiscussion& discussion) override;
    void discussionDidAddMessage(PrlDiscussion& discussion, PrlDiscussionMessagePtr const& message) override;
    void discussionDidAddParticipant(PrlDiscussion&, PrlUserPtr const& user) override;
    void discussionDidRemoveParticipant(PrlDiscussion&, PrlUserPtr const& user) override;
    void discussionDidAddNotifier(PrlDiscussion&, PrlNotifierPtr const& notifier) override;
    void discussionDidUpdateNotifier(PrlDiscussion&, PrlNotifierPtr const& notifier) override;
    void discussionWillRemoveNotifier(PrlDiscussion&, PrlNotifierPtr const& notifier) override;
    QString discussionPathForFileTransferWithID(PrlDiscussion&, QString const& sessionID) override;

    // ---- the message entry
    virtual void sendCurrentMessage();
    bool shouldChangeText(appframe::TextView& view, int start, int length, QString const& replacement) override;
    void textInputNeedsHeight(PrlAutoResizingTextInput& input, int height) override;
    void textInputScrollPageUp(PrlAutoResizingTextInput&) override;
    void textInputScrollPageDown(PrlAutoResizingTextInput&) override;
    bool textInputAcceptFilesDropped(PrlAutoResizingTextInput&, QStringList const& files) override;
    // The recipient's limit of one message in UTF-8 bytes.
    qsizetype messageByteLimit() const;
    appframe::TextAttributes defaultTypingAttributes() const;
    void onDefaultFontChange();
    void smileySelected(QString const& text) override;
    void setTextInputString(QString const& text);
    // A drop on the view's tab: files go to the discussion, anything else is ignored.
    virtual bool performDropOperation(QMimeData const* data);
    void promptForFileTransfer();

    // ---- toolbar
    virtual QString toolbarIdentifier() const { return QStringLiteral("Discussion Toolbar"); }
    appframe::Toolbar* toolbar() const;
    virtual void configureToolbar(appframe::Toolbar& toolbar);
    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar& toolbar) override;
    QStringList defaultItemIdentifiers(appframe::Toolbar& toolbar) override;
    bool validateToolbarItem(appframe::ToolbarItem& item) override;
    bool validateMenuItem(appframe::MenuItem& item) override;
    // Whether files may be dropped on the discussion: any that are there.
    virtual bool validateDropForItems(QStringList const& items) const { return !items.isEmpty(); }
    void setWebcamActive(bool active);
    // The display-images item (the toolbar's first when none is given) shows the current choice.
    void setupDisplayImagesToolbarItem(appframe::ToolbarItem* item = nullptr);
    // The window selected the view's tab.
    virtual void didDisplayView();

    // ---- settings and participant actions (the sender's represented object is the user)
    virtual void onDisplayImageEnableChange(bool recompute);
    void doShowDisplayImages(appframe::Sender sender);
    void doShowDisplayImagesForThisDiscussion(appframe::Sender sender);
    void doShowTimestamps(appframe::Sender sender);
    virtual void ignoreSelection(appframe::Sender sender);
    // Refuses oneself and friends, else toggles the user on the ignore list.
    void ignoreUser(PrlUserPtr const& user);
    virtual void onIgnoreListChange();
    void closeTab(appframe::Sender sender);
    void doSendFile(appframe::Sender sender);
    void sendFileToParticipant(appframe::Sender sender);
    virtual void inviteParticipantsToWebcam(appframe::Sender sender);
    void requestParticipantsWebcam(appframe::Sender sender);
    virtual void addNewFriend(appframe::Sender sender);
    // Opens the friend list's status editor with the link (the represented URL) as the status.
    void putLinkInMyStatus(appframe::Sender sender);
    // Opens or brings forward the text conversation with a phone user.
    virtual void startSMSWithParticipant(appframe::Sender sender);
    void inviteParticipantToConference(appframe::Sender sender);
    // The window's smiley chooser below the sender; the choice is inserted into the input.
    void displaySmilies(appframe::Sender sender);
    void showFontPanel(appframe::Sender sender);
    // The input's font with or without the trait (bold, italic).
    void setInputFontTrait(int trait, bool on);
    // The sender's tag is the trait added to the input's font.
    void fontTrait(appframe::Sender sender);
    // The sender's tag 3 makes the input's font a point larger, 4 a point smaller.
    void modifyFontSize(appframe::Sender sender);
    // Prints the transcript into the PDF file chosen in a sheet.
    void printDocument(appframe::Sender sender);
    void bringToFront();
    // The open invitation sheet, null when none.
    PrlConferenceInviteWindow* inviteSheet() const { return m_inviteSheet.get(); }
    virtual void participantIconUpdated(PrlUserPtr const& user);

    // The item's image, and its label and tool tip unless null, on the item and its button.
    static void setItemLook(appframe::ToolbarItem& item, QString const& imageName, QString const& label, QString const& toolTip);
    // A toolbar item of a view's own table: its look, palette label and action, aimed at this view.
    struct ToolbarEntry {
        char const* identifier;
        char const* label;
        char const* image;
        char const* toolTip;
        char const* action;
    };
    appframe::ToolbarItem* setUpToolbarItem(appframe::ToolbarItem* item, ToolbarEntry const& entry);
    // The user a menu item or control carries as its represented object.
    static PrlUserPtr representedUser(appframe::Sender sender);

signals:
    void objectCountChanged();

protected:
    void sendCurrentMessageAction(appframe::Sender) { sendCurrentMessage(); }
    static inline appframe::ActionTable<PrlDiscussionView> const actions{
        {"sendCurrentMessage:", &PrlDiscussionView::sendCurrentMessageAction},
        {"doShowDisplayImages:", &PrlDiscussionView::doShowDisplayImages},
        {"doShowDisplayImagesForThisDiscussion:", &PrlDiscussionView::doShowDisplayImagesForThisDiscussion},
        {"doShowTimestamps:", &PrlDiscussionView::doShowTimestamps},
        {"ignoreSelection:", &PrlDiscussionView::ignoreSelection},
        {"closeTab:", &PrlDiscussionView::closeTab},
        {"doSendFile:", &PrlDiscussionView::doSendFile},
        {"sendFileToParticipant:", &PrlDiscussionView::sendFileToParticipant},
        {"inviteParticipantsToWebcam:", &PrlDiscussionView::inviteParticipantsToWebcam},
        {"inviteParticipantToViewMyWebcam:", &PrlDiscussionView::inviteParticipantsToWebcam},
        {"requestParticipantsWebcam:", &PrlDiscussionView::requestParticipantsWebcam},
        {"viewWebcamOfParticipant:", &PrlDiscussionView::requestParticipantsWebcam},
        {"addNewFriend:", &PrlDiscussionView::addNewFriend},
        {"putLinkInMyStatus:", &PrlDiscussionView::putLinkInMyStatus},
        {"startSMSWithParticipant:", &PrlDiscussionView::startSMSWithParticipant},
        {"inviteParticipantToConference:", &PrlDiscussionView::inviteParticipantToConference},
        {"displaySmilies:", &PrlDiscussionView::displaySmilies},
        {"showFontPanel:", &PrlDiscussionView::showFontPanel},
        {"fontTrait:", &PrlDiscussionView::fontTrait},
        {"modifyFontSize:", &PrlDiscussionView::modifyFontSize},
        {"printDocument:", &PrlDiscussionView::printDocument},
    };
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

    // The display-images choice from the preferences: the discussion's own under the global one.
    bool displayImagesFromPreferences() const;
    void addIgnoreNotifier(QString const& title, QString const& message);
    // A notifier bar in the base.
    virtual void showIgnoreError(QString const& error);
    // Shows the invitation window as a sheet on the view's window; it lives until replaced or
    // until the view goes.
    void showInviteSheet(std::unique_ptr<PrlConferenceInviteWindow> sheet);
    // The transcript's message style follows that property of the style controller.
    void bindTranscriptStyle(char const* styleProperty);
    // Opens or brings forward the private conversation with the user.
    static void bringConversationForward(PrlUserPtr const& user);

private:
    void buildViews();
    void observeNotifications();

    PrlDiscussionPtr m_discussion;
    PrlDiscussionViewWindow* m_windowController = nullptr;
    QPointer<QWidget> m_view;
    QWidget* m_identityStrip = nullptr;
    QWidget* m_splitView = nullptr;
    PrlTranscriptView* m_messageView = nullptr;
    QWidget* m_inputPane = nullptr;
    PrlAutoResizingTextInput* m_textInput = nullptr;
    QToolButton* m_smileyButton = nullptr;
    std::unique_ptr<QObject> m_styleBinding;
    std::unique_ptr<PrlConferenceInviteWindow> m_inviteSheet;
    QMetaObject::Connection m_unreadConnection;
    // True only while the view resizes the input pane to fit its text.
    bool m_inputIsResizing = false;
    bool m_inputHasHeight = false;  // the input asked for its first height
    bool m_readyToDispose = true;
    bool m_isShowingDisplayImages = false;
};
