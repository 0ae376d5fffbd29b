/*
 * Runs the one-to-one conversation view on top of the general discussion view, adding an identity
 * picker, typing status, voxclip bar, webcam state, toolbar items and the actions on the contact.
 * Notifications, menu items and toolbar items arrive here and are turned into calls on the
 * conversation or on the shared PrlConversationViewServices, which is checked for null before use.
 * Actions that can concern somebody else resolve their user through subjectOf, which prefers the
 * user carried by the sender over the contact. The validate methods decide what is enabled, while
 * many actions test their own conditions again because they can be sent without validation. Typing
 * status rests on one timer and the time of the last keystroke.
 */
#include "app/Conversations/Views/PrlConversationView.h"

#include <QBoxLayout>
#include <QComboBox>

#include <utility>

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/FriendList/PrlContactMenus.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/ContentFeeds/OrvContentController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/UnifiedToolbar.h"
#include "app/UI/UnifiedToolbarPopUpItem.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/NotificationCenter.h"

QString const PrlConversationView::kPrlMediaConversationControllerWillRemoveCall APPFRAME_CONSTANT =
    QStringLiteral("PrlMediaConversationController - willRemoveCall - Notification");

namespace {

QString const kWebcamViewerAdded = QStringLiteral("Prl_WebcamBroadcastViewerAdded");
QString const kWebcamViewerRemoved = QStringLiteral("Prl_WebcamBroadcastViewerRemoved");
QString const kWebcamInviteRemoved = QStringLiteral("Prl_WebcamInviteRemoved");
QString const kWebcamInviteDeclined = QStringLiteral("Prl_WebcamUserInviteDeclined");

using ToolbarEntry = PrlDiscussionView::ToolbarEntry;

// The items a text conversation offers of them.
QStringList const kTextingItems = {"CallItem", "DisplayImagesItem"};

// The order here is the order in which allowedItemIdentifiers offers the items. CallItem and
// WebcamItem have an empty action because they are pop-ups, which get their menus later in
// configureToolbar.
ToolbarEntry const kItems[] = {
    {"WebcamItem", "Webcam", "Webcam", "Invite this contact to see your webcam", ""},  // a pop-up
    {"SendFileItem", "Send File", "SendFile", "Send a file to this contact", "doSendFile:"},
    {"CallItem", "Voice & SMS", "mobile", "Start voice conversation, phone call, or SMS text message", ""},
    {"ConferenceItem", "Conference", "Conference", "Invite to a multi-user conference", "inviteToConference:"},
    {"BuzzFriendItem", "Buzz", "buzz", "Buzz!", "buzzConversation:"},
    {"DisplayImagesItem", "Display Images", "display_images_on", "Toggle display images", "doShowDisplayImagesForThisDiscussion:"},
};

QString localized(char const* english)
{
    return PrlLocalizedFormat(QString::fromUtf8(english));
}

// Posted by the Messaging pane when voxclips are turned on or off.
QString const kVoxclipsEnableChanged = QStringLiteral("PrlP_VoxclipsEnableChange");

// A null user counts as capable of nothing, so callers can pass contact() straight in when there
// is no contact.
bool capable(PrlUserPtr const& user, quint64 capability)
{
    return user && user->isCapableOf(capability);
}

// Two null users are not the same user: a true result also tells the caller that both pointers can
// be used.
bool same(PrlUserPtr const& one, PrlUserPtr const& other)
{
    return one && other && one->isEqual(*other);
}

} // namespace

// The base is constructed without a discussion, and the conversation is set in the body once the
// pop-up and the observers exist. Virtual calls made while the base is being constructed would not
// reach the overrides of this class. setupIdentitySelection has to follow setDiscussion because it
// reads the contact to choose the identity.
PrlConversationView::PrlConversationView(std::shared_ptr<PrlConversation> conversation) : PrlDiscussionView(nullptr)
{
    auto* const strip = new QHBoxLayout(identitySelectionView());
    strip->setContentsMargins(4, 2, 4, 2);
    m_identityPopup = new QComboBox(identitySelectionView());
    m_identityPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    strip->addWidget(m_identityPopup);
    strip->addStretch();
    connect(m_identityPopup, &QComboBox::activated, this, [this] { changeIdentity(nullptr); });
    observeWebcam();
    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlMediaConversationControllerWillRemoveCall, {},
                                                              [this](appframe::Notification const& note) {
                                                                  QObject* const removed = note.object.value<QObject*>();
                                                                  PrlConversation* const talk = this->conversation();
                                                                  // The notification is observed for every sender, so
                                                                  // the pointer is compared with this conversation's
                                                                  // own call; the end of a call elsewhere leaves this
                                                                  // one in place. The null test keeps a notification
                                                                  // without an object from matching a conversation
                                                                  // without a call.
                                                                  if (talk && removed && talk->call() == removed)
                                                                      talk->setCall(nullptr);
                                                              });
    setDiscussion(std::move(conversation));
    setupIdentitySelection();
    updateVoxclipBar();
    appframe::NotificationCenter::defaultCenter().addObserver(this, kVoxclipsEnableChanged, {},
                                                              [this](appframe::Notification const&) { updateVoxclipBar(); });
}

// Brings the bar in line with the preference and can be called repeatedly: turned on twice it
// keeps the existing bar, turned off twice it deletes a null pointer, which does nothing. It runs
// once at construction and again on each change of the setting.
void PrlConversationView::updateVoxclipBar()
{
    bool const on = PrlDiscussionViewServices::current().preferences().enableVoxclips();
    if (!on) {
        // The member is cleared before the widget is destroyed, so nothing reached from the
        // destructor finds a dangling m_voxclipBar. Destroying the widget also takes it out of the
        // split view's layout.
        delete std::exchange(m_voxclipBar, nullptr);
        return;
    }
    if (m_voxclipBar)
        return;
    m_voxclipBar = new VoxclipBarView(OrvContentController::sharedController(), splitView());
    m_voxclipBar->setFixedHeight(m_voxclipBar->flashView()->height().toInt());
    m_voxclipBar->setDelegate(this);
    splitView()->layout()->addWidget(m_voxclipBar);
}

// Keys absent from the request become empty strings, and without a conversation the request is
// dropped.
void PrlConversationView::sendVoxclip(QVariantMap const& request)
{
    if (PrlConversation* const talk = conversation())
        talk->sendVoxclip(request.value(QStringLiteral("Voxclip")).toString(), request.value(QStringLiteral("Text")).toString(),
                          request.value(QStringLiteral("Hash")).toString());
}

// Invalidates a pending timer through the setter; the timer's callback also holds a QPointer to
// the view, in case it still runs afterwards.
PrlConversationView::~PrlConversationView()
{
    setTypingTimer(nullptr);
}

// Keeps the webcam state in step with the broadcast: a viewer added turns it on; a viewer removed,
// an invitation declined or an invitation removed turns it off. Each notification is filtered by
// contact, since they are posted for all users.
void PrlConversationView::observeWebcam()
{
    auto& center = appframe::NotificationCenter::defaultCenter();
    // With noneToo set, a notification that names no user matches whatever the contact is.
    // Otherwise both users must exist and be equal, so a conversation without a contact ignores
    // the notification.
    auto const forContact = [this](appframe::Notification const& note, bool noneToo) {
        PrlUserPtr const user = note.object.value<PrlUserPtr>();
        PrlUserPtr const peer = contact();
        return (noneToo && !user) || (user && peer && user->isEqual(*peer));
    };
    center.addObserver(this, kWebcamViewerAdded, {}, [=, this](auto const& note) {
        if (forContact(note, false))
            setWebcamActive(true);
    });
    for (QString const& name : {kWebcamViewerRemoved, kWebcamInviteDeclined, kWebcamInviteRemoved}) {
        // Of the three, just the removal of an invitation is accepted without a user, and then it
        // switches the state off in whichever conversation view receives it.
        bool const noneToo = name == kWebcamInviteRemoved;
        center.addObserver(this, name, {}, [=, this](auto const& note) {
            if (forContact(note, noneToo))
                setWebcamActive(false);
        });
    }
}

// ---- identity

void PrlConversationView::setupIdentitySelection()
{
    PrlAppUser& account = PrlAppUser::currentAppUser();
    QList<PrlUserPtr> const profiles = account.orderedActiveProfiles();
    m_identityPopup->clear();
    for (PrlUserPtr const& profile : profiles)
        m_identityPopup->addItem(profile->userID(), QVariant::fromValue(profile));
    // Returns the row of a profile by equality, not by pointer. A null user gives -1, the same as
    // one not in the list, so both cases lead to the fallback below.
    auto const indexOf = [&](PrlUserPtr const& wanted) {
        for (qsizetype i = 0; wanted && i < profiles.size(); ++i)
            if (profiles[i]->isEqual(*wanted))
                return int(i);
        return -1;
    };
    int index = indexOf(contact() ? PrlConversationController::sharedController().lastIdentityUsedWithBuddy(contact()) : nullptr);
    if (index < 0)
        index = indexOf(account.currentUser());
    // An index of -1 leaves the pop-up with no selection. QComboBox emits activated for a user's
    // choice and not for this call, so changeIdentity does not run and the conversation's identity
    // is left as it is.
    m_identityPopup->setCurrentIndex(index);
    setShowIdentitySelection(profiles.size() > 1);
}

void PrlConversationView::setShowIdentitySelection(bool show)
{
    // The strip sits above the transcript in the view's layout, which gives the transcript the
    // rest of the height.
    identitySelectionView()->setVisible(show);
}

// With nothing selected the item data converts to a null user, and the conversation keeps its
// identity.
void PrlConversationView::changeIdentity(appframe::Sender)
{
    PrlUserPtr const chosen = m_identityPopup->currentData().value<PrlUserPtr>();
    if (chosen && conversation())
        conversation()->setIdentity(chosen);
}

// ---- sending and typing

void PrlConversationView::sendCurrentMessage()
{
    setTypingTimer(nullptr);
    PrlDiscussionView::sendCurrentMessage();
    PrlPreferences& prefs = PrlDiscussionViewServices::current().preferences();
    // The contact is recorded after every send request, without checking whether the base class
    // really sent something.
    if (PrlUserPtr const peer = contact(); peer && prefs.enableRecentUserSearches())
        prefs.addRecentUserSearch(peer);
}

// Marks the local user as typing at the first keystroke of a burst and arms the timer once. Later
// keystrokes just move m_lastKeystroke, and typingTimerCallback works out from it how long to go
// on waiting, so no timer is created per key.
bool PrlConversationView::shouldChangeText(appframe::TextView& view, int start, int length, QString const& replacement)
{
    bool const allowed = PrlDiscussionView::shouldChangeText(view, start, length, replacement);
    // A refused keystroke still counts as typing.
    if (PrlConversation* const talk = conversation(); talk && !talk->localUserIsTyping()) {
        talk->setLocalUserIsTyping(true);
        armTypingTimer(typingInterval);
    }
    m_lastKeystroke = appframe::clockNow();
    return allowed;
}

// The one place where m_typingTimer changes, so that a replaced timer is always invalidated and
// two never run together. Passing null cancels; passing the timer already held leaves it running.
void PrlConversationView::setTypingTimer(std::shared_ptr<appframe::Timer> timer)
{
    if (m_typingTimer && m_typingTimer != timer)
        m_typingTimer->invalidate();
    m_typingTimer = std::move(timer);
}

// Schedules a single shot, replacing the timer before it. The callback holds a QPointer because
// the timer can outlive the view.
void PrlConversationView::armTypingTimer(appframe::Duration delay)
{
    QPointer<PrlConversationView> const self(this);
    setTypingTimer(appframe::Timer::scheduled(delay, false, [self](appframe::Timer&) {
        if (self)
            self->typingTimerCallback();
    }));
}

// Ends the typing status once a full interval has passed without a keystroke. Otherwise it waits
// for the remainder: supposing an interval of 5 seconds and a last keystroke 2 seconds ago, the
// timer is armed again for 3 seconds, so the status ends 5 seconds after the last key and not
// after the first.
void PrlConversationView::typingTimerCallback()
{
    PrlConversation* const talk = conversation();
    appframe::Duration const elapsed = appframe::clockNow() - m_lastKeystroke;
    // The flag may have gone off by another path (a message sent): the timer simply ends.
    if (!talk || !talk->localUserIsTyping()) {
        setTypingTimer(nullptr);
        return;
    }
    if (elapsed >= typingInterval) {
        // The timer is dropped before the flag changes, so code that reacts to the change finds no
        // timer pending.
        setTypingTimer(nullptr);
        talk->setLocalUserIsTyping(false);
        return;
    }
    armTypingTimer(typingInterval - elapsed);
}

// The identity strip disappears with the first message added, whoever wrote it, so the choice is
// offered at the start of a conversation.
void PrlConversationView::discussionDidAddMessage(PrlDiscussion& discussion, PrlDiscussionMessagePtr const& message)
{
    PrlDiscussionView::discussionDidAddMessage(discussion, message);
    setShowIdentitySelection(false);
}

void PrlConversationView::conversationTypingStatusChangedTo(PrlDiscussion&, bool typing)
{
    messageView()->displayFriendIsTyping(typing);
}

void PrlConversationView::performBuzzForConversation(PrlDiscussion&)
{
    // The view may not be in a window, in which case the buzz shakes nothing.
    if (windowController())
        windowController()->shakeWindow();
}

void PrlConversationView::buzzConversation(appframe::Sender)
{
    if (conversation())
        conversation()->sendBuzz();
}

// ---- ignoring

void PrlConversationView::ignoreSelection(appframe::Sender)
{
    if (PrlUserPtr const peer = contact())
        ignoreUser(peer);
}

void PrlConversationView::showIgnoreError(QString const& error)
{
    // The alert is on the heap because the sheet ends after this method has returned. It is
    // released with deleteLater, since the handler is called with the alert still in use.
    auto* const alert = new appframe::Alert(view());
    alert->setUp(localized("Ignore Error"), localized("OK"), {}, {}, error);
    alert->beginSheetModalForWindow(view()->window(), [](appframe::Alert& ended, int) { ended.deleteLater(); });
}

// ---- toolbar and enabling

appframe::ToolbarItem* PrlConversationView::itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted)
{
    // The call names the base class on purpose: the virtual version would also list the items of
    // kItems, and these would then go to the base instead of being built below. An identifier
    // known to both is built by the base.
    if (PrlDiscussionView::allowedItemIdentifiers(toolbar).contains(identifier))
        return PrlDiscussionView::itemForItemIdentifier(toolbar, identifier, willBeInserted);
    for (ToolbarEntry const& entry : kItems) {
        if (identifier != QLatin1String(entry.identifier))
            continue;
        QImage const image = appframe::imageNamed(QString::fromUtf8(entry.image));
        appframe::ToolbarItem* item = nullptr;
        if (identifier == QLatin1String("CallItem") || identifier == QLatin1String("WebcamItem")) {
            // The pop-up shows its button only with a picture: a blank one stands in for a
            // missing resource.
            QImage icon = image;
            if (icon.isNull()) {
                icon = QImage(32, 32, QImage::Format_ARGB32);
                icon.fill(Qt::transparent);
            }
            item = new UnifiedToolbarPopUpItem(identifier, icon);
        }
        else
            item = new UnifiedToolbarItem(identifier);
        return setUpToolbarItem(item, entry);
    }
    // An identifier in neither list yields null.
    return nullptr;
}

// The base's items come first, then those of kItems in table order: all six for an ordinary
// conversation, but CallItem and DisplayImagesItem alone when texting.
QStringList PrlConversationView::allowedItemIdentifiers(appframe::Toolbar& toolbar)
{
    QStringList identifiers = PrlDiscussionView::allowedItemIdentifiers(toolbar);
    for (ToolbarEntry const& entry : kItems)
        if (QString const identifier = QString::fromUtf8(entry.identifier); !isTexting() || kTextingItems.contains(identifier))
            identifiers << identifier;
    return identifiers;
}

// ConferenceItem and BuzzFriendItem are left out of the default set although
// allowedItemIdentifiers offers them in an ordinary conversation. The flexible space takes up the
// free width and so pushes DisplayImagesItem to the far end.
QStringList PrlConversationView::defaultItemIdentifiers(appframe::Toolbar& toolbar)
{
    QStringList const items = isTexting() ? QStringList{"CallItem", appframe::ToolbarItem::flexibleSpaceIdentifier, "DisplayImagesItem"}
                                          : QStringList{"WebcamItem", "SendFileItem", "CallItem",
                                                        appframe::ToolbarItem::flexibleSpaceIdentifier, "DisplayImagesItem"};
    return PrlDiscussionView::defaultItemIdentifiers(toolbar) + items;
}

bool PrlConversationView::validateToolbarItem(appframe::ToolbarItem& item)
{
    // A refusal by the base is final; the tests below can disable an item further but not enable
    // it again.
    if (!PrlDiscussionView::validateToolbarItem(item))
        return false;
    QString const& identifier = item.itemIdentifier();
    PrlUserPtr const peer = contact();
    if (identifier == QLatin1String("ConferenceItem"))
        return capable(peer, PrlUser::CLIENT_CONFERENCE);
    if (identifier == QLatin1String("SendFileItem"))
        return capable(peer, PrlUser::NEW_FT);
    if (identifier == QLatin1String("WebcamItem")) {
        PrlConversationViewServices* const services = PrlConversationViewServices::shared();
        // Validation also refreshes the webcam state from the services, which corrects it when no
        // notification told of a change. Without services or a contact the state goes off.
        setWebcamActive(services && peer && (services->isBroadcastingToPeer(peer) || services->isInvitingPeer(peer)));
        return capable(peer, PrlUser::WEBCAM);
    }
    if (identifier == QLatin1String("BuzzFriendItem"))
        return capable(peer, IM_BUZZ);
    return true;
}

// Enables a menu item and, for ignoring and webcam, sets its title to what choosing it would do
// now. The tests apply to the user the item represents, or to the contact when it represents none;
// with neither, the base's approval stands.
bool PrlConversationView::validateMenuItem(appframe::MenuItem& item)
{
    if (!PrlDiscussionView::validateMenuItem(item))
        return false;
    PrlUserPtr const peer = contact();
    PrlUserPtr const represented = item.representedObject().value<PrlUserPtr>();
    PrlUserPtr const subject = represented ? represented : peer;
    if (!subject)
        return true;
    std::string const& action = item.action();
    if (action == "ignoreSelection:") {
        bool const ignored = PrlAppUser::currentAppUser().userIsInMyIgnoreList(*subject);
        item.setTitle(localized(ignored ? "Unignore" : "Ignore"));
        return !subject->isSMS();
    }
    if (action == "doSendFile:")
        return subject->isCapableOf(PrlUser::NEW_FT);
    if (action == "inviteParticipantToViewMyWebcam:") {
        // The same item withdraws the invitation or stops the broadcast, as the webcam item did.
        PrlConversationViewServices* const services = PrlConversationViewServices::shared();
        bool const active = services && (services->isBroadcastingToPeer(subject) || services->isInvitingPeer(subject));
        item.setTitle(localized(active ? "Stop Webcam Broadcast" : "Invite to View My Webcam"));
        // An active broadcast or invitation keeps the item enabled even with no camera available,
        // so that it can still be stopped.
        return active || PrlDiscussionViewServices::current().isCameraAvailable();
    }
    if (action == "doInviteToConference:")
        return subject->isCapableOf(PrlUser::CLIENT_CONFERENCE);
    if (action == "buzzCurrentMessage:")
        return subject->isCapableOf(IM_BUZZ);
    if (action == "doRemoveFriend:")
        return subject->isFriend();
    PrlConversationViewServices* const services = PrlConversationViewServices::shared();
    // Tags above 19 skip this test and end at the final true: tag 19 needs a voice-capable user
    // and no active call, tag 20 does not. doNewCall splits the tags at the same point and hands
    // the higher ones to placePhoneCall.
    if (action == "doNewCall:" && item.tag() <= 19)
        return !activeCall() && subject->isCapableOf(IM_NEW_VOICE);
    if (action == "doViewProfile:")
        return subject->canViewProfile();
    if (action == "doContactDetails:")
        return services && services->canShowContactDetails(subject);
    if (action == "doMail:")
        return !subject->isSMS();
    // Disabled in one case: the item represents the contact itself and the contact is already an
    // SMS user. The first half being false implies that peer is set, so the dereference in the
    // second half never meets null.
    if (action == "sendSMSTo:")
        return !(represented && peer && represented->isEqual(*peer)) || !peer->isSMS();
    return true;
}

bool PrlConversationView::validateDropForItems(QStringList const& items) const
{
    PrlUserPtr const peer = contact();
    // Without a contact the capability test is passed over and the base decides alone.
    if (peer && !peer->isCapableOf(PrlUser::NEW_FT))
        return false;
    return PrlDiscussionView::validateDropForItems(items);
}

// ---- the contact's menus

appframe::Menu* PrlConversationView::menu()
{
    // The view keeps the menu, and each call replaces it, so the returned pointer should not be
    // held across calls. It is null without a contact.
    m_contactMenu = contact() ? PrlContactMenus(PrlAppUser::currentAppUser()).menuForUser(contact(), this) : nullptr;
    return m_contactMenu.get();
}

void PrlConversationView::configureToolbar(appframe::Toolbar& bar)
{
    PrlDiscussionView::configureToolbar(bar);
    if (!contact())
        return;
    // Each pop-up item owns the contact's menu it is given: Voice & SMS the phone menu, Webcam
    // the contact menu's webcam items. Its calls, texts and webcams are this conversation's: the
    // menu's items go to the view whichever window has the keyboard (else the application's own
    // would dial a number instead of calling the contact).
    PrlContactMenus const menus(PrlAppUser::currentAppUser());
    for (appframe::ToolbarItem* item : bar.items()) {
        auto* const popUp = qobject_cast<UnifiedToolbarPopUpItem*>(item);
        if (!popUp || !popUp->button())
            continue;
        QString const& identifier = item->itemIdentifier();
        std::unique_ptr<appframe::Menu> menu = identifier == QLatin1String("CallItem")     ? menus.phonesMenuForUser(contact())
                                               : identifier == QLatin1String("WebcamItem") ? menus.webcamMenuForUser(contact())
                                                                                           : nullptr;
        // Other pop-up items get no menu here and keep what they have.
        if (!menu)
            continue;
        for (appframe::MenuItem* each : menu->items())
            if (!each->action().empty() && respondsToSelector(each->action()))
                each->setTarget(this);
        popUp->setMenu(menu.release());
    }
}

void PrlConversationView::didDisplayView()
{
    // The smiley controller belongs to the window, not to the view, so the contact's cloud type is
    // set again each time this view is displayed.
    if (windowController() && contact())
        windowController()->smileyController().setCloudType(contact()->cloudType());
    setupDisplayImagesToolbarItem();
}

// ---- the contact's actions

PrlUserPtr PrlConversationView::subjectOf(appframe::Sender sender) const
{
    PrlUserPtr const represented = representedUser(sender);
    return represented ? represented : contact();
}

// Asks the services for a call between this identity and this contact, and does not look at the
// call stored in the conversation. Null means no call, but also no services or no conversation.
QObject* PrlConversationView::activeCall() const
{
    PrlConversationViewServices* const services = PrlConversationViewServices::shared();
    return services && conversation() ? services->activeCall(conversation()->identity(), contact()) : nullptr;
}

void PrlConversationView::doNewCall(appframe::Sender sender)
{
    PrlConversationViewServices* const services = PrlConversationViewServices::shared();
    if (!services || !contact() || activeCall())
        return;
    auto* const item = qobject_cast<appframe::MenuItem*>(sender);
    // A menu item tagged 20 or higher is placed as a phone call and not stored in the
    // conversation. Lower tags, and senders that are not menu items such as a button, go on to the
    // call below, whose result is stored so that it can be cleared when the call is removed.
    if (item && item->tag() > 19)
        return services->placePhoneCall(*item);
    conversation()->setCall(services->placeCall(conversation()->identity(), contact()));
}

void PrlConversationView::acceptIncomingCall(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && conversation() && conversation()->call())
        services->acceptCall(conversation()->call());
}

void PrlConversationView::declineIncomingCall(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && conversation() && conversation()->call())
        services->declineCall(conversation()->call());
}

void PrlConversationView::inviteToConference(appframe::Sender sender)
{
    PrlUserPtr const subject = subjectOf(sender);
    // Tested again here because the action can arrive without validation; this also covers a null
    // subject.
    if (!capable(subject, PrlUser::CLIENT_CONFERENCE))
        return;
    showInviteSheet(PrlConferenceController::sharedController().createInviteControllerForNewConferenceWithUsers({subject}));
}

// One action both starts and stops. A running broadcast is stopped first, else a pending
// invitation is withdrawn, else a new broadcast starts, for the conversation's own contact alone.
// Starting does not set the webcam state: that follows from the viewer-added notification or the
// next toolbar validation.
void PrlConversationView::inviteParticipantsToWebcam(appframe::Sender sender)
{
    PrlUserPtr const subject = subjectOf(sender);
    PrlConversationViewServices* const services = PrlConversationViewServices::shared();
    if (!subject || !services)
        return;
    if (services->isBroadcastingToPeer(subject)) {
        services->stopBroadcastingTo(subject);
        setWebcamActive(false);
    } else if (services->isInvitingPeer(subject)) {
        services->removeInvite(subject);
        setWebcamActive(false);
    } else if (same(subject, contact())) {
        conversation()->startBroadcastingWebcamForParticipants();
    }
}

void PrlConversationView::viewParticipantProfile(appframe::Sender sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && subjectOf(sender))
        services->viewProfile(subjectOf(sender));
}

void PrlConversationView::doContactDetails(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && contact())
        services->showContactDetails(contact());
}

void PrlConversationView::doMail(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && contact())
        services->sendMail(contact());
}

void PrlConversationView::addNewFriend(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && contact())
        services->addNewFriend(contact(), conversation()->identity());
}

void PrlConversationView::displayUserInformation(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && contact())
        services->showUserInformation(contact());
}

void PrlConversationView::doRemoveFriend(appframe::Sender)
{
    PrlUserPtr const peer = contact();
    if (!peer)
        return;
    auto* const alert = new appframe::Alert(view());
    alert->setObjectName(QStringLiteral("deleteContact"));
    alert->setUp(localized("Delete Contact"), localized("Delete"), localized("Cancel"), {},
                 PrlLocalizedFormat(QStringLiteral("Are you sure you want to delete %@ from your Parlane List?"), {peer->displayName()}));
    QPointer<PrlConversationView> const self(this);
    // The sheet ends later, when the view may be gone or show someone else. The view is therefore
    // held weakly, while the contact is captured by value so that the user named in the question
    // is the one deleted.
    alert->beginSheetModalForWindow(view()->window(), [self, peer](appframe::Alert& ended, int code) {
        ended.deleteLater();
        PrlConversationViewServices* const services = PrlConversationViewServices::shared();
        if (!self || !services || code != appframe::AlertDefaultReturn)
            return;
        // Removal works per group: a friend in two groups takes two calls, and one in no group
        // takes none.
        for (QString const& group : services->groupsForFriend(peer))
            services->removeFriend(peer, group, self->conversation()->identity());
    });
}

void PrlConversationView::reportSpam(appframe::Sender)
{
    if (PrlConversationViewServices* const services = PrlConversationViewServices::shared(); services && conversation())
        services->reportSpam(*conversation());
}

// Opens the text conversation with the subject, using its mobile user when the subject itself is
// not an SMS user. If that yields no SMS user, or there is no subject, a new text message is
// started instead. For example, a contact with a mobile user goes to that conversation, while one
// without gets the new message.
void PrlConversationView::startSMSWithParticipant(appframe::Sender sender)
{
    PrlUserPtr subject = subjectOf(sender);
    if (subject && !subject->isSMS() && subject->mobileUser())
        subject = subject->mobileUser();
    if (subject && subject->isSMS()) {
        PrlConversationPtr const text = PrlConversationController::sharedController().getConversationAs(nullptr, subject);
        // The conversation's delegate is its view if it has one; a conversation without a view is
        // left as it is and nothing comes to the front.
        if (auto* const view = text ? dynamic_cast<PrlDiscussionView*>(text->delegate()) : nullptr)
            view->bringToFront();
    } else if (PrlConversationViewServices* const services = PrlConversationViewServices::shared()) {
        services->newTextMessage();
    }
}
