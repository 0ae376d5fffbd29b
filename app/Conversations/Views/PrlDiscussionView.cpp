/*
 * Shows one discussion as a transcript over a text input and keeps both in step with the model,
 * the preferences and the window. Model events arrive as delegate calls and are passed to the
 * transcript; typed text, chosen or dropped files and webcam commands go the other way, to the
 * discussion. The flag m_isShowingDisplayImages ties the transcript, the toolbar item and the
 * window's minimum size together and is read from the preferences or set by an action. Connection,
 * ignore list, camera, sound and preferences are reached through
 * PrlDiscussionViewServices::current().
 */
#include "app/Conversations/Views/PrlDiscussionView.h"

#include <QBoxLayout>
#include <QMimeData>
#include <QFrame>
#include <QToolButton>

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Model/PrlSmileys.h"
#include "app/Conversations/Styles/PrlStyle.h"
#include "app/Conversations/Views/PrlMessageLimit.h"
#include "app/FileTransfer/PrlFilePanelFolders.h"
#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/PrlTestReport.h"
#include "app/UI/UnifiedToolbar.h"
#include "app/UI/UnifiedToolbarPopUpItem.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "app/Webcam/PrlWebcamListManager.h"
#include "app/WebWindows/PrlWebModule.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Fonts.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Observation.h"
#include "platform/appframe/Panels.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/media/SoundPlayer.h"
#include "platform/urlloading/UrlLoader.h"

namespace {

// Notifications are matched by this text in observeNotifications, so the spelling has to agree
// with whoever posts them.
QString const kDisplayImagesChanged = QStringLiteral("PrlP_IMWindowDisplayImagesEnableChange");
QString const kDefaultFontChanged = QStringLiteral("PrlP_DefaltFontChanged");
QString const kWebcamStopped = QStringLiteral("Prl_WebcamStoppedNotification");
QString const kWebcamItem = QStringLiteral("WebcamItem");
QString const kDisplayImagesItem = QStringLiteral("DisplayImagesItem");
// Menu item tags by which validateMenuItem finds the two closing commands and gives them their
// shortcuts.
constexpr int kCloseTabTag = 21;
constexpr int kCloseWindowTag = 22;

QString localized(QString const& english, QStringList const& arguments = {})
{
    return PrlLocalizedFormat(english, arguments);
}

// The shared service bridge and the platform's sound player.
class BridgeServices final : public PrlDiscussionViewServices {
public:
    bool isConnected() override { return PrlService::sharedService().isConnected(); }
    void ignoreListAdd(PrlUserPtr const& user) override { PrlService::sharedService().ignoreListAdd(user); }
    void ignoreListRemove(PrlUserPtr const& user) override { PrlService::sharedService().ignoreListRemove(user); }
    bool isCameraAvailable() override { return !PrlWebcamListManager::sharedWebcamListManager().availableWebcams().isEmpty(); }
    void playSound(QString const& file) override { m_player.playFile(file); }
    PrlPreferences& preferences() override { return PrlPreferences::sharedPreferences(); }
    appframe::UserDefaults& userDefaults() override { return appframe::UserDefaults::standard(); }

private:
    platform::media::SoundPlayer m_player;
};

} // namespace

// One loader for the whole process, created on first use. It is held by pointer and not deleted,
// so no destructor runs for it at exit while other static objects may still use it.
platform::urlloading::UrlLoader& PrlDiscussionViewServices::urlLoader()
{
    static platform::urlloading::UrlLoader* const loader = new platform::urlloading::UrlLoader;
    return *loader;
}

PrlDiscussionViewServices& PrlDiscussionViewServices::current()
{
    // Looked up on each call, so services installed later take over from the bridge. The bridge,
    // with its sound player, is built only when a call finds nothing installed.
    if (PrlDiscussionViewServices* installed = shared())
        return *installed;
    static BridgeServices bridge;
    return bridge;
}

namespace {

PrlPreferences& preferences()
{
    return PrlDiscussionViewServices::current().preferences();
}

} // namespace

PrlDiscussionView::PrlDiscussionView(PrlDiscussionPtr discussion)
{
    // The order matters: the observers and setDiscussion use the transcript and the input that
    // buildViews creates.
    buildViews();
    observeNotifications();
    setDiscussion(std::move(discussion));
}

PrlDiscussionView::~PrlDiscussionView()
{
    // The observers capture this, so they go first; then the discussion lets go of its delegate.
    // The style binding targets the transcript's widget and is dropped before deleting m_view
    // takes the child widgets with it.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    unbind();
    m_inviteSheet.reset();
    m_styleBinding.reset();
    delete m_view.data();
}

void PrlDiscussionView::buildViews()
{
    m_view = new QWidget;
    // Commands from the menus reach the view while the focus is within it.
    appframe::setResponder(m_view, this);
    auto* const layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_identityStrip = new QWidget(m_view);
    m_identityStrip->hide();
    layout->addWidget(m_identityStrip);

    // The transcript over the input, with a divider that does not move: the transcript takes
    // every change of the window's height, the input pane changes only with its text.
    m_splitView = new QWidget(m_view);
    auto* const panes = new QVBoxLayout(m_splitView);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    layout->addWidget(m_splitView, 1);
    m_messageView = PrlWebModule::shared().makeTranscriptView(this, m_splitView);
    panes->addWidget(m_messageView->widget(), 1);
    auto* const divider = new QFrame(m_splitView);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgb(169, 169, 169);"));
    panes->addWidget(divider);

    m_inputPane = new QWidget(m_splitView);
    // A fixed height sets the maximum height as well, which textInputNeedsHeight later reads back
    // as the height last set.
    m_inputPane->setFixedHeight(minimumInputHeight);
    auto* const inputLayout = new QHBoxLayout(m_inputPane);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->setSpacing(0);
    m_textInput = new PrlAutoResizingTextInput(m_inputPane);
    m_textInput->setMinimumHeight(1);
    m_textInput->setInputDelegate(this);
    // The input sends its action by name; the name is resolved in the view's action table, so it
    // has to match the entry there.
    m_textInput->setTarget(this);
    m_textInput->setAction("sendCurrentMessage:");
    inputLayout->addWidget(m_textInput, 1);
    m_smileyButton = new QToolButton(m_inputPane);
    m_smileyButton->setToolTip(localized(QStringLiteral("Insert a smiley")));
    m_smileyButton->setIcon(QPixmap::fromImage(PrlSmileys::image(u":)")));
    m_smileyButton->setAutoRaise(true);
    inputLayout->addWidget(m_smileyButton, 0, Qt::AlignTop);
    connect(m_smileyButton, &QToolButton::clicked, this, [this] { displaySmilies(m_smileyButton); });
    panes->addWidget(m_inputPane);

    // Both calls come last because they need the finished input and transcript.
    onDefaultFontChange();
    bindTranscriptStyle("currentStyle");
}

// Takes ownership of the sheet and destroys the one held before. Null only drops the old sheet.
void PrlDiscussionView::showInviteSheet(std::unique_ptr<PrlConferenceInviteWindow> sheet)
{
    m_inviteSheet = std::move(sheet);
    if (m_inviteSheet)
        m_inviteSheet->beginSheetForWindow(m_view->window());
}

// The new binding replaces the one held, so the transcript follows a single property of the style
// controller at a time.
void PrlDiscussionView::bindTranscriptStyle(char const* styleProperty)
{
    m_styleBinding.reset(appframe::bindProperty(m_messageView->widget(), "style", &PrlStyleController::sharedController(), styleProperty));
}

void PrlDiscussionView::observeNotifications()
{
    auto& center = appframe::NotificationCenter::defaultCenter();
    // True makes the view read the preferences again, since the notice reports a change made
    // outside this view.
    center.addObserver(this, kDisplayImagesChanged, {}, [this](auto const&) { onDisplayImageEnableChange(true); });
    // The notification's object is the new value, as doShowTimestamps posts it. The switch made in
    // one view therefore reaches the other open views by the same path as its own transcript.
    center.addObserver(this, kPrlPrefKey_EnableTimestamps, {}, [this](appframe::Notification const& note) {
        m_messageView->displayTimeStamps(note.object.toBool());
    });
    center.addObserver(this, kIgnoreListChangedNotification, {}, [this](auto const&) { onIgnoreListChange(); });
    // The object is the key of the changed preference. Emoticons are part of messages already
    // drawn, so only a fresh load of the transcript shows the change; other keys are ignored here.
    center.addObserver(this, PrlPreferences::kPrlPreferenceChange, {}, [this](appframe::Notification const& note) {
        if (note.object.toString() == kPrlPrefKey_EnableEmoticons)
            m_messageView->loadTranscript();
    });
    center.addObserver(this, kWebcamStopped, {}, [this](auto const&) { setWebcamActive(false); });
    center.addObserver(this, kDefaultFontChanged, {}, [this](auto const&) { onDefaultFontChange(); });
    center.addObserver(this, kUC_FriendIconChanged, {}, [this](appframe::Notification const& note) {
        participantIconUpdated(note.object.value<PrlUserPtr>());
    });
}

void PrlDiscussionView::setDiscussion(PrlDiscussionPtr discussion)
{
    // Has to run while m_discussion still holds the old discussion, otherwise that one would keep
    // this view as its delegate. Passing null therefore just detaches the view.
    unbind();
    m_discussion = std::move(discussion);
    if (!m_discussion)
        return;
    m_discussion->setDelegate(this);
    m_unreadConnection = connect(m_discussion.get(), &PrlDiscussion::unreadMessagesChanged, this, &PrlDiscussionView::objectCountChanged);
    m_isShowingDisplayImages = displayImagesFromPreferences();
    m_messageView->loadTranscript();
    // The unread count now comes from another discussion, so listeners are told even though no
    // message has arrived.
    emit objectCountChanged();
}

void PrlDiscussionView::unbind()
{
    disconnect(m_unreadConnection);
    // The delegate is cleared only while it is still this view: another view may have taken the
    // discussion over in the meantime, and it must keep its callbacks.
    if (m_discussion && m_discussion->delegate() == this)
        m_discussion->setDelegate(nullptr);
}

bool PrlDiscussionView::displayImagesFromPreferences() const
{
    PrlPreferences& prefs = preferences();
    bool const global = prefs.enableIMWindowDisplayImages();
    PrlIdentityPtr const identity = m_discussion ? m_discussion->persistentIdentity() : nullptr;
    // The conditional covers the whole "global && identity". With the global switch off the result
    // is false whatever the identity says; with it on, the identity's own setting decides, and
    // without an identity the result is true.
    return global && identity ? prefs.enableDisplayImagesForIdentity(identity) : global;
}

void PrlDiscussionView::setWindowController(PrlDiscussionViewWindow* window)
{
    // Stored before toolbar() is called, because toolbar() asks this controller. A null controller
    // gives no toolbar and nothing more happens.
    m_windowController = window;
    if (appframe::Toolbar* const bar = toolbar())
        bar->setDelegate(this);
}

bool PrlDiscussionView::isShowingEmoticons() const
{
    return preferences().enableEmoticons();
}

bool PrlDiscussionView::isConference() const
{
    return dynamic_cast<PrlConference const*>(m_discussion.get()) != nullptr;
}

bool PrlDiscussionView::isChat() const
{
    return dynamic_cast<PrlChat const*>(m_discussion.get()) != nullptr;
}

// ---- the discussion's delegate

bool PrlDiscussionView::discussionShouldUpdateMessageHistory(PrlDiscussion&)
{
    // A message counts as seen only if this view is the current tab and its window is both key and
    // main. In a background tab, or before a window controller is set, the answer is true.
    bool const seen = m_windowController && m_windowController->currentDiscussionView() == this && m_windowController->isKeyAndMain();
    return !seen;
}

void PrlDiscussionView::discussionDidAddMessage(PrlDiscussion&, PrlDiscussionMessagePtr const& message)
{
    m_messageView->addMessage(message);
    // A message without a sender still goes to the transcript but is left out of the test report.
    if (message && message->sender())
        PrlTestReport::message(message->sender()->userID(), message->plainText());
}

void PrlDiscussionView::discussionDidAddParticipant(PrlDiscussion&, PrlUserPtr const& user)
{
    m_messageView->addParticipant(user);
}

void PrlDiscussionView::discussionDidRemoveParticipant(PrlDiscussion&, PrlUserPtr const& user)
{
    m_messageView->removeParticipant(user);
}

void PrlDiscussionView::discussionDidAddNotifier(PrlDiscussion&, PrlNotifierPtr const& notifier)
{
    // A notifier that already has a delegate keeps it; the view only steps in where nobody handles
    // the notifier's actions.
    if (!notifier->delegate())
        notifier->setDelegate(this);
    m_messageView->addNotifier(notifier);
}

void PrlDiscussionView::discussionDidUpdateNotifier(PrlDiscussion&, PrlNotifierPtr const& notifier)
{
    m_messageView->updateNotifier(notifier);
}

void PrlDiscussionView::discussionWillRemoveNotifier(PrlDiscussion&, PrlNotifierPtr const& notifier)
{
    m_messageView->removeNotifier(notifier);
}

QString PrlDiscussionView::discussionPathForFileTransferWithID(PrlDiscussion&, QString const&)
{
    appframe::OpenPanel panel;
    panel.setWindowTitle(localized(QStringLiteral("Select Destination")));
    panel.setLabelText(QFileDialog::Accept, localized(QStringLiteral("Select")));
    panel.setAllowsMultipleSelection(false);
    panel.setCanChooseDirectories(true);
    panel.setCanChooseFiles(false);
    PrlFilePanelFolders folders(preferences());
    folders.prepare(panel, PrlFilePanelFolders::Panel::Destination);
    // The modal run blocks until the user has chosen. Cancelling returns an empty path and leaves
    // the remembered folder as it was.
    if (panel.runModal() != QDialog::Accepted)
        return {};
    folders.remember(PrlFilePanelFolders::Panel::Destination, panel.filenames());
    return panel.filenames().value(0);
}

// ---- the message entry

void PrlDiscussionView::sendCurrentMessage()
{
    QString const sound = preferences().soundToPlayForEventType(sendMessageEventType);
    // The sound is tied to the input having content, so it must be decided before the input is
    // cleared below. An empty sound name means silence.
    if (!m_textInput->document()->isEmpty() && !sound.isEmpty())
        PrlDiscussionViewServices::current().playSound(sound);
    // The document is passed by reference, so the input may be emptied only after this call. An
    // empty document is passed on too; what becomes of it is up to the discussion.
    if (m_discussion)
        m_discussion->sendTextMessage(*m_textInput->document());
    m_textInput->setString(QString());
    m_textInput->update();
}

qsizetype PrlDiscussionView::messageByteLimit() const
{
    // The first participant sets the limit, also when there are several. Without a discussion or
    // participants the lookup gets a null recipient.
    return PrlMessageLimit::bytesForRecipient(m_discussion ? m_discussion->participants().value(0) : nullptr);
}

bool PrlDiscussionView::shouldChangeText(appframe::TextView& view, int start, int length, QString const& replacement)
{
    if (start < 0)
        return false;
    // Lengths are compared in the bytes PrlMessageLimit counts, not in characters, so one typed
    // character may use up more than one unit of the limit.
    QString const text = view.string();
    qsizetype const current = PrlMessageLimit::byteLength(text);
    qsizetype const added = PrlMessageLimit::byteLength(replacement);
    qsizetype const removed = PrlMessageLimit::byteLength(text.mid(start, length));
    qsizetype const limit = messageByteLimit();
    // An edit that does not lengthen the text is always allowed, so that text over the limit
    // (the recipient's limit can fall) can still be shortened.
    if (current + added - removed <= limit || added <= removed)
        return true;
    // The selected text is not credited: what is inserted fits even before it goes.
    qsizetype const room = limit - current;
    // For example, with a limit of 10, 8 bytes present and 3 selected, pasting 6 gives 8 + 6 - 3 =
    // 11, which is too long. The room is 10 - 8 = 2, so at most the first 2 bytes' worth is
    // inserted. The view then beeps and returns false, because the edit as requested must not
    // happen as well.
    if (room > 0) {
        QString const fitting = PrlMessageLimit::fittingPrefix(replacement, room);
        if (!fitting.isEmpty())
            view.insertText(fitting);
    }
    appframe::beep();
    return false;
}

void PrlDiscussionView::textInputNeedsHeight(PrlAutoResizingTextInput&, int height)
{
    // The height last set (the pane's geometry may not be laid out yet).
    int const current = m_inputPane->maximumHeight();
    // Heights below the minimum are raised to it, so an emptied input shrinks the pane back to
    // minimumInputHeight and no further.
    int const wanted = std::max(height, minimumInputHeight);
    // Setting the pane's height resizes the input, which asks again from inside.
    if (wanted == current || m_inputIsResizing)
        return;
    m_inputIsResizing = true;
    // The window grows at its bottom edge by what the pane gains, so the transcript keeps its
    // height; not for the input's first height, which is its font's and no change the user
    // made: the window keeps the size it was given (the size saved from the last one).
    QWidget* const window = m_view->window();
    m_inputPane->setFixedHeight(wanted);
    // The exchange yields false on the first change and true from then on. Later, a pane going
    // from 40 to 55 makes a window 400 high 415 high, and the same step back returns it to 400.
    if (std::exchange(m_inputHasHeight, true))
        window->resize(window->width(), window->height() + wanted - current);
    m_inputIsResizing = false;
}

void PrlDiscussionView::textInputScrollPageUp(PrlAutoResizingTextInput&)
{
    m_messageView->scrollPageUp();
}

void PrlDiscussionView::textInputScrollPageDown(PrlAutoResizingTextInput&)
{
    m_messageView->scrollPageDown();
}

bool PrlDiscussionView::textInputAcceptFilesDropped(PrlAutoResizingTextInput&, QStringList const& files)
{
    // The checks run from left to right: files the view does not accept never reach the
    // discussion. The result tells the input whether the drop was taken.
    return validateDropForItems(files) && m_discussion && m_discussion->sendFiles(files);
}

bool PrlDiscussionView::performDropOperation(QMimeData const* data)
{
    // The same rule as for files dropped on the input, here for a drop that arrives as raw mime
    // data and first has to be turned into file paths.
    QStringList const files = PrlAutoResizingTextInput::droppedFiles(data);
    return validateDropForItems(files) && m_discussion && m_discussion->sendFiles(files);
}

appframe::TextAttributes PrlDiscussionView::defaultTypingAttributes() const
{
    PrlPreferences& prefs = preferences();
    appframe::TextAttributes attributes;
    attributes.font = prefs.messageFont();
    // The colour stays unset unless the user has chosen one, so the text view's own colour applies
    // and no default is forced on the text.
    if (prefs.hasChosenMessageFontColor())
        attributes.color = prefs.messageFontColor();
    attributes.underline = prefs.messageFontUnderline();
    return attributes;
}

void PrlDiscussionView::onDefaultFontChange()
{
    m_textInput->setTypingAttributes(defaultTypingAttributes());
}

void PrlDiscussionView::smileySelected(QString const& text)
{
    m_textInput->insertText(text);
    // Picking a smiley moves the focus to another window, so it is given back and typing can go
    // on.
    m_textInput->setFocus();
}

void PrlDiscussionView::setTextInputString(QString const& text)
{
    m_textInput->setString(text);
}

void PrlDiscussionView::promptForFileTransfer()
{
    auto* const panel = new appframe::OpenPanel(m_view);
    panel->setWindowTitle(localized(QStringLiteral("Send File")));
    panel->setLabelText(QFileDialog::Accept, localized(QStringLiteral("Send")));
    panel->setAllowsMultipleSelection(true);
    panel->setCanChooseDirectories(false);
    panel->setCanChooseFiles(true);
    PrlFilePanelFolders(preferences()).prepare(*panel, PrlFilePanelFolders::Panel::SendFile);
    // The sheet ends later, when this view may already be gone. The guarded pointer turns null in
    // that case, so the callback must test it before touching the discussion.
    QPointer<PrlDiscussionView> const self(this);
    panel->beginSheetForWindow(m_view->window(), [self](appframe::SavePanel& ended, int code) {
        QStringList const files = static_cast<appframe::OpenPanel&>(ended).filenames();
        ended.deleteLater();
        // Needs only the shared preferences, so the folder is remembered even if the view has been
        // closed meanwhile.
        if (code == QDialog::Accepted)
            PrlFilePanelFolders(preferences()).remember(PrlFilePanelFolders::Panel::SendFile, files);
        if (self && code == QDialog::Accepted && self->m_discussion)
            self->m_discussion->sendFiles(files);
    });
}

// ---- toolbar

appframe::Toolbar* PrlDiscussionView::toolbar() const
{
    // The window hands out its toolbar by identifier, which subclasses override to get a different
    // set of items. Null until a window controller is set, so callers have to check.
    return m_windowController ? m_windowController->toolbarWithIdentifier(toolbarIdentifier()) : nullptr;
}

void PrlDiscussionView::configureToolbar(appframe::Toolbar& bar)
{
    bar.setDelegate(this);
    // A toolbar shown for the first time gets the default items.
    if (bar.items().empty())
        bar.setItemIdentifiers(defaultItemIdentifiers(bar));
    // Items that were already in the toolbar get this view as their target too; otherwise their
    // actions would go wherever they pointed before.
    for (appframe::ToolbarItem* item : bar.items())
        item->setTarget(this);
}

appframe::ToolbarItem* PrlDiscussionView::itemForItemIdentifier(appframe::Toolbar&, QString const& identifier, bool)
{
    return new UnifiedToolbarItem(identifier);
}

QStringList PrlDiscussionView::allowedItemIdentifiers(appframe::Toolbar&)
{
    using Item = appframe::ToolbarItem;
    // The base view offers spacing only and no default items; a subclass adds its commands by
    // overriding both lists.
    return {Item::separatorIdentifier, Item::spaceIdentifier, Item::flexibleSpaceIdentifier};
}

QStringList PrlDiscussionView::defaultItemIdentifiers(appframe::Toolbar&)
{
    return {};
}

bool PrlDiscussionView::validateToolbarItem(appframe::ToolbarItem& item)
{
    PrlDiscussionViewServices& services = PrlDiscussionViewServices::current();
    // The webcam item needs a camera as well as a connection. The display images item depends on
    // the global preference alone and so works offline; the remaining items need a connection.
    if (item.action() == "inviteParticipantsToWebcam:")
        return services.isCameraAvailable() && services.isConnected();
    if (item.action() == "doShowDisplayImagesForThisDiscussion:")
        return preferences().enableIMWindowDisplayImages();
    return services.isConnected();
}

bool PrlDiscussionView::validateMenuItem(appframe::MenuItem& item)
{
    using appframe::ControlState;
    // Only items without a represented object get the closing shortcuts here. An item that carries
    // one, such as a user, keeps its key even if its tag is 21 or 22.
    if (!item.representedObject().isValid()) {
        if (item.tag() == kCloseTabTag)
            item.setKeyEquivalent(QKeySequence(Qt::CTRL | Qt::Key_W));
        else if (item.tag() == kCloseWindowTag)
            item.setKeyEquivalent(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
    }
    PrlPreferences& prefs = preferences();
    if (item.action() == "doShowDisplayImages:") {
        bool const allowed = prefs.enableIMWindowDisplayImages();
        item.setState(allowed && m_isShowingDisplayImages ? ControlState::On : ControlState::Off);
        // Returns early: with the global preference off the item is both unchecked and disabled,
        // whatever this view's own flag says.
        return allowed;
    }
    if (item.action() == "doShowTimestamps:")
        item.setState(prefs.enableTimestamps() ? ControlState::On : ControlState::Off);
    // Items not decided above are enabled exactly when the view has an action of that name, so a
    // new command needs its entry in the action table to be selectable.
    return respondsToSelector(item.action());
}

void PrlDiscussionView::setWebcamActive(bool active)
{
    appframe::Toolbar* const bar = toolbar();
    if (!bar)
        return;
    for (appframe::ToolbarItem* item : bar->items()) {
        // The tag remembers the state shown, 1 for broadcasting and 0 for not. An item already in
        // the wanted state is skipped, so repeated notices do not set its pictures again.
        if (item->itemIdentifier() != kWebcamItem || item->tag() == int(active))
            continue;
        item->setTag(int(active));
        // The null label leaves the item's present label alone; only the picture and the tool tip
        // change.
        setItemLook(*item, active ? QStringLiteral("Webcam_stop") : QStringLiteral("Webcam"), {},
                    localized(active ? QStringLiteral("Stop webcam broadcast") : QStringLiteral("Invite this contact to see your webcam")));
    }
}

appframe::ToolbarItem* PrlDiscussionView::setUpToolbarItem(appframe::ToolbarItem* item, ToolbarEntry const& entry)
{
    setItemLook(*item, QString::fromUtf8(entry.image), localized(entry.label), localized(entry.toolTip));
    item->setPaletteLabel(localized(entry.label));
    item->setAction(entry.action);
    item->setTarget(this);
    // This item's look depends on the current flag, so it replaces the fixed look from the entry
    // that was set just above.
    if (item->itemIdentifier() == QLatin1String("DisplayImagesItem"))
        setupDisplayImagesToolbarItem(item);
    return item;
}

// Null and empty differ here: a null label or tool tip means "leave as it is", while an empty one
// is set and clears the text. The picture has no such rule for the item itself and is always
// replaced.
void PrlDiscussionView::setItemLook(appframe::ToolbarItem& item, QString const& imageName, QString const& label, QString const& toolTip)
{
    QImage const image = appframe::imageNamed(imageName);
    item.setImage(QIcon(QPixmap::fromImage(image)));
    // A unified item has segments with looks of their own, so the picture and texts are set on
    // segment 0 besides the item.
    auto* const unified = qobject_cast<UnifiedToolbarItem*>(&item);
    if (unified)
        unified->setImage(image, 0);
    // A pop-up item may not have its button yet, and a picture that was not found must not wipe
    // the icon the button has.
    if (auto* const popUp = qobject_cast<UnifiedToolbarPopUpItem*>(&item); popUp && popUp->button() && !image.isNull())
        popUp->button()->setIcon(image);
    if (!label.isNull()) {
        item.setLabel(label);
        if (unified)
            unified->setLabel(label, 0);
    }
    if (!toolTip.isNull()) {
        item.setPlainToolTip(toolTip);
        if (unified)
            unified->setToolTip(toolTip, 0);
    }
}

void PrlDiscussionView::setupDisplayImagesToolbarItem(appframe::ToolbarItem* item)
{
    // Without an item the toolbar is searched for it. An item still being set up is passed in
    // directly, so this does not depend on its being in the toolbar already.
    if (!item) {
        if (appframe::Toolbar* const bar = toolbar()) {
            for (appframe::ToolbarItem* candidate : bar->items()) {
                if (candidate->itemIdentifier() == kDisplayImagesItem) {
                    item = candidate;
                    break;
                }
            }
        }
    }
    if (!item)
        return;
    bool const shown = m_isShowingDisplayImages;
    item->setTag(int(shown));
    // The look names what a click will do, not the present state: while images are shown it reads
    // "Hide Images" and uses the "off" picture.
    setItemLook(*item, shown ? QStringLiteral("display_images_off") : QStringLiteral("display_images_on"),
                localized(shown ? QStringLiteral("Hide Images") : QStringLiteral("Show Images")), {});
}

void PrlDiscussionView::didDisplayView()
{
    // The toolbar item may still show another state from before this view came to the front, so it
    // is set again from this view's flag.
    setupDisplayImagesToolbarItem();
}

// ---- settings and actions

void PrlDiscussionView::onDisplayImageEnableChange(bool recompute)
{
    // A caller that has just set the flag itself passes false. With true the stored preferences
    // win over the flag.
    if (recompute)
        m_isShowingDisplayImages = displayImagesFromPreferences();
    m_messageView->displayUserImages(m_isShowingDisplayImages);
    setupDisplayImagesToolbarItem();
    QWidget* const window = m_view->window();
    // The pictures need more room, so the smallest allowed window size follows the flag.
    QSize const least = m_isShowingDisplayImages ? minimumSizeWithImages : minimumSizeWithoutImages;
    window->setMinimumSize(least);
    if (least.width() > window->width() || least.height() > window->height())
        window->resize(least);
}

void PrlDiscussionView::doShowDisplayImages(appframe::Sender sender)
{
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    // The item's state is the one from before the click, so On means hide. Without a menu item as
    // sender the images are always shown, not toggled.
    bool const show = !item || item->state() != appframe::ControlState::On;
    if (item)
        item->setState(show ? appframe::ControlState::On : appframe::ControlState::Off);
    m_isShowingDisplayImages = show;
    // The choice is stored only when the discussion has an identity to store it under; otherwise
    // it lives in this view's flag alone.
    if (PrlIdentityPtr const identity = m_discussion ? m_discussion->persistentIdentity() : nullptr)
        preferences().setEnableDisplayImages(show, identity);
    onDisplayImageEnableChange(false);
}

void PrlDiscussionView::doShowDisplayImagesForThisDiscussion(appframe::Sender)
{
    m_isShowingDisplayImages = !m_isShowingDisplayImages;
    if (PrlIdentityPtr const identity = m_discussion ? m_discussion->persistentIdentity() : nullptr)
        preferences().setEnableDisplayImages(m_isShowingDisplayImages, identity);
    // The flag is computed again from the preferences, so while the global switch is off the
    // images stay hidden whatever was toggled above.
    onDisplayImageEnableChange(true);
}

void PrlDiscussionView::doShowTimestamps(appframe::Sender sender)
{
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    // A menu item is toggled by its own check mark; any other sender toggles the stored
    // preference.
    bool const show = item ? item->state() != appframe::ControlState::On : !preferences().enableTimestamps();
    if (item)
        item->setState(show ? appframe::ControlState::On : appframe::ControlState::Off);
    preferences().setEnableTimestamps(show);
    // The transcripts are not touched here directly: this view and the others update through their
    // observers of this notification.
    appframe::NotificationCenter::defaultCenter().post(kPrlPrefKey_EnableTimestamps, show);
}

// Senders carry their subject as a represented object. A null sender, one that is no TargetAction,
// or one whose object holds something other than a user gives null, which the actions take as "do
// nothing".
PrlUserPtr PrlDiscussionView::representedUser(appframe::Sender sender)
{
    if (auto* const carrier = dynamic_cast<appframe::TargetAction*>(sender))
        return carrier->representedObject().value<PrlUserPtr>();
    return nullptr;
}

void PrlDiscussionView::addIgnoreNotifier(QString const& title, QString const& message)
{
    if (m_discussion)
        m_discussion->addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierIgnore, title, message));
}

void PrlDiscussionView::ignoreSelection(appframe::Sender sender)
{
    if (PrlUserPtr const user = representedUser(sender))
        ignoreUser(user);
}

void PrlDiscussionView::ignoreUser(PrlUserPtr const& user)
{
    PrlAppUser& account = PrlAppUser::currentAppUser();
    // The comparison dereferences the user, so callers must not pass null; ignoreSelection checks
    // this first. Users are compared with isEqual because the same person may be held in different
    // objects.
    auto const same = [&user](PrlUserPtr const& other) { return other && other->isEqual(*user); };
    // The order of the tests decides the outcome: one's own profiles and friends are refused
    // before the ignore list is looked at. For anyone else the action is a toggle, so choosing it
    // twice for a user who was not ignored adds and then removes them.
    if (std::ranges::any_of(account.profiles(), same))
        showIgnoreError(localized(QStringLiteral("You can't ignore yourself.")));
    else if (user->isFriend())
        showIgnoreError(localized(QStringLiteral("You must first remove %@ from your friend list before you can ignore them."), {user->displayName()}));
    else if (std::ranges::any_of(account.ignoredUsers(), same))
        PrlDiscussionViewServices::current().ignoreListRemove(user);
    else
        PrlDiscussionViewServices::current().ignoreListAdd(user);
}

void PrlDiscussionView::showIgnoreError(QString const& error)
{
    // The base view reports the error inside the discussion as a notifier; a subclass can override
    // this to show it another way.
    addIgnoreNotifier(localized(QStringLiteral("Ignore Error")), error);
}

void PrlDiscussionView::onIgnoreListChange()
{
    auto* const conversation = dynamic_cast<PrlConversation*>(m_discussion.get());
    PrlUserPtr const contact = conversation ? conversation->targetUser() : nullptr;
    // Only a conversation with a contact is locked; conferences and chat rooms leave here
    // unchanged.
    if (!contact)
        return;
    bool const ignored = PrlAppUser::currentAppUser().userWillBeIgnored(*contact);
    m_textInput->setReadOnly(ignored);
    // The old notice goes first, so repeated changes of the list do not pile up notices and
    // lifting the ignore removes it. Ignore errors belong to the same family and disappear with
    // it.
    conversation->notifierManager().removeNotifierFamily(kPrlNotifierIgnore);
    if (ignored)
        addIgnoreNotifier(localized(QStringLiteral("%@ is being ignored"), {contact->displayName()}),
                          localized(QStringLiteral("%@ is on your ignore list.  If you wish to contact this person you should first unblock him."),
                                    {contact->userID()}));
}

void PrlDiscussionView::closeTab(appframe::Sender)
{
    if (m_windowController)
        m_windowController->removeDiscussionView(*this);
}

void PrlDiscussionView::doSendFile(appframe::Sender)
{
    // The panel opens as a sheet on this view's window, so the view is brought forward before it.
    bringToFront();
    promptForFileTransfer();
}

void PrlDiscussionView::sendFileToParticipant(appframe::Sender sender)
{
    // The represented user only decides whether the panel opens; the chosen files go to this
    // view's discussion.
    if (representedUser(sender))
        doSendFile(nullptr);
}

void PrlDiscussionView::inviteParticipantsToWebcam(appframe::Sender)
{
    if (m_discussion)
        m_discussion->startBroadcastingWebcamForParticipants();
}

void PrlDiscussionView::requestParticipantsWebcam(appframe::Sender)
{
    if (m_discussion)
        m_discussion->startViewingWebcamForParticipants();
}

void PrlDiscussionView::bringToFront()
{
    if (m_windowController)
        m_windowController->bringDiscussionViewToFront(*this);
    m_textInput->setFocus();
}

void PrlDiscussionView::participantIconUpdated(PrlUserPtr const& user)
{
    if (!user || !m_discussion)
        return;
    auto const same = [&user](PrlUserPtr const& other) { return other && other->isEqual(*user); };
    PrlUserPtr const me = PrlAppUser::currentAppUser().currentUser();
    // The signed-in user is tested apart from the participants, so a new picture of one's own is
    // updated in the transcript too. Pictures of people outside the discussion are ignored.
    if (std::ranges::any_of(m_discussion->participants(), same) || (me && same(me)))
        m_messageView->updateParticipant(user);
}

void PrlDiscussionView::addNewFriend(appframe::Sender)
{
    if (PrlFriendListWindow* const friendList = PrlFriendListWindow::shared())
        friendList->addNewFriend(nullptr, nullptr);
}

void PrlDiscussionView::putLinkInMyStatus(appframe::Sender sender)
{
    auto* const carrier = dynamic_cast<appframe::TargetAction*>(sender);
    // An object that does not convert to a URL ends as an empty string, which is filtered out
    // below, so the status is not overwritten with nothing.
    QString const link = carrier ? carrier->representedObject().toUrl().toString() : QString();
    if (PrlFriendListWindow* const friendList = PrlFriendListWindow::shared(); friendList && !link.isEmpty())
        friendList->newStatusMessage(link);
}

void PrlDiscussionView::startSMSWithParticipant(appframe::Sender sender)
{
    PrlUserPtr const user = representedUser(sender);
    if (user && user->isSMS())
        bringConversationForward(user);
}

void PrlDiscussionView::bringConversationForward(PrlUserPtr const& user)
{
    // The view is found through the conversation's delegate, which setDiscussion sets. If the
    // conversation has no view as its delegate, nothing is brought forward.
    PrlConversationPtr const conversation = PrlConversationController::sharedController().getConversationAs(nullptr, user);
    if (auto* const view = conversation ? dynamic_cast<PrlDiscussionView*>(conversation->delegate()) : nullptr)
        view->bringToFront();
}

void PrlDiscussionView::inviteParticipantToConference(appframe::Sender sender)
{
    if (PrlUserPtr const user = representedUser(sender))
        PrlConferenceController::sharedController().inviteUsersToNewConference({user});
}

void PrlDiscussionView::displaySmilies(appframe::Sender sender)
{
    if (m_windowController)
        m_windowController->smileyController().showWindowWithParent(m_view->window(), qobject_cast<QWidget*>(sender), this);
}

void PrlDiscussionView::showFontPanel(appframe::Sender)
{
    appframe::FontManager::shared().orderFrontFontPanel();
}

void PrlDiscussionView::setInputFontTrait(int trait, bool on)
{
    appframe::FontManager& fonts = appframe::FontManager::shared();
    appframe::TextAttributes attributes = m_textInput->typingAttributes();
    // The typing attributes may carry no font; the input's own font is then the base for the
    // change.
    QFont const font = attributes.font.value_or(m_textInput->font());
    attributes.font = on ? fonts.convertFontToHaveTrait(font, trait) : fonts.convertFontToNotHaveTrait(font, trait);
    m_textInput->setTypingAttributes(attributes);
}

void PrlDiscussionView::fontTrait(appframe::Sender sender)
{
    if (auto* const carrier = dynamic_cast<appframe::TargetAction*>(sender))
        setInputFontTrait(carrier->tag(), true);
}

void PrlDiscussionView::modifyFontSize(appframe::Sender sender)
{
    auto* const carrier = dynamic_cast<appframe::TargetAction*>(sender);
    // Tag 3 enlarges by one point and tag 4 shrinks by one. Another tag, or a sender without one,
    // gives step 0 and changes nothing.
    int const step = !carrier ? 0 : carrier->tag() == 3 ? 1 : carrier->tag() == 4 ? -1 : 0;
    appframe::TextAttributes attributes = m_textInput->typingAttributes();
    QFont const font = attributes.font.value_or(m_textInput->font());
    double const size = font.pointSizeF() + step;
    // Sizes below one point are refused: 12 with tag 4 becomes 11, but 1.5 would become 0.5 and
    // stays. A font set in pixels reports a point size of -1, so it is left alone as well.
    if (step == 0 || size < 1)
        return;
    attributes.font = appframe::FontManager::shared().convertFontToSize(font, size);
    m_textInput->setTypingAttributes(attributes);
}

void PrlDiscussionView::printDocument(appframe::Sender)
{
    auto* const panel = new appframe::SavePanel(m_view);
    panel->setWindowTitle(localized(QStringLiteral("Print")));
    panel->setAllowedFileTypes({QStringLiteral("pdf")});
    // Printing writes a PDF file, so the panel suggests the discussion's name with that extension.
    panel->selectFile((m_discussion ? m_discussion->displayName() : QString()) + QStringLiteral(".pdf"));
    QPointer<PrlDiscussionView> const self(this);
    panel->beginSheetForWindow(m_view->window(), [self](appframe::SavePanel& ended, int code) {
        QString const path = ended.filename();
        ended.deleteLater();
        // The transcript belongs to the view, so nothing is written if the view was closed while
        // the sheet was open, or if no path was chosen.
        if (self && code == appframe::PanelOK && !path.isEmpty())
            self->m_messageView->performPrintOperation(path, [](bool) {});
    });
}
