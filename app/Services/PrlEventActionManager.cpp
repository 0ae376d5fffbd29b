/*
 * Turns session events into sounds, attention requests, raised windows and notifiers. A handler
 * finds the contact concerned, reads the preferences for an event type and passes the outcome to
 * PrlEventReactions, the discussion or webcam views, or a notifier queue. Several handlers ask
 * requireWindow() or requireWebcamWindow() first, because the reactions that follow may themselves
 * bring the window forward and change the answer. The collaborators are looked up at each use and
 * may be absent, in which case that part of the reaction is skipped.
 */
#include "app/Services/PrlEventActionManager.h"

#include <QWidget>

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlDockIcon.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/media/SoundPlayer.h"

namespace {

// These numbers are the keys passed to the preferences, and alert() receives them from its callers
// as plain ints, so the values are fixed and have gaps.
enum EventType {
    UserOnline = 0,
    UserOffline = 1,
    Buzz = 2,
    Message = 3,
    ReceiveWebcam = 5,
    Mail = 6,
    Calendar = 7,
    Personals = 8,
    FirstMessage = 12,
    WebAlert = 13,
    FileTransfer = 15,
};

// The English text is looked up with its "%@" still in place, and the name goes in afterwards: "%@
// Signed On" with "Ann" gives "Ann Signed On" when no translation applies. Filling in the name
// first would make the lookup key differ per contact.
QString localized(QString const& english, QString const& name = {})
{
    return appframe::Bundle::main().localizedString(english, QString()).replace(QStringLiteral("%@"), name);
}

class DesktopReactions : public PrlEventReactions {
public:
    void playSound(QString const& file) override { m_player.playFile(file); }
    void requestAttention() override { appframe::Application::shared().requestUserAttention(); }
    void activate() override
    {
        appframe::Application& application = appframe::Application::shared();
        // Prefers the main window and falls back to the key window; with neither, nothing happens.
        if (QWidget* const window = application.mainWindow() ? application.mainWindow() : application.keyWindow()) {
            window->raise();
            window->activateWindow();
        }
    }

private:
    platform::media::SoundPlayer m_player;
};

PrlConversations& conversations()
{
    static struct : PrlConversations {
        QObject* lastConversationWithUser(PrlUserPtr const&) override { return nullptr; }
        QList<QObject*> conferencesWithUser(PrlUserPtr const&) override { return {}; }
        QObject* getConversation(PrlUserPtr const&, PrlUserPtr const&) override { return nullptr; }
        PrlNotifierManager* notifierManager(QObject*) override { return nullptr; }
    } none;
    PrlConversations* const installed = PrlConversations::shared();
    return installed ? *installed : none;
}

} // namespace

PrlEventReactions& PrlEventReactions::desktop()
{
    static DesktopReactions reactions;
    return reactions;
}

PrlEventActionManager& PrlEventActionManager::sharedController()
{
    // Made on first use and never deleted, so it stays usable during shutdown. An implementation
    // that was installed earlier is left in place.
    static PrlEventActionManager* const manager = [] {
        auto* const made = new PrlEventActionManager(PrlPreferences::sharedPreferences(), PrlEventReactions::desktop());
        if (!PrlEventActions::shared())
            PrlEventActions::setShared(made);
        return made;
    }();
    return *manager;
}

PrlEventActionManager::PrlEventActionManager(PrlPreferences& preferences, PrlEventReactions& reactions)
    : m_preferences(preferences), m_reactions(reactions)
{
}

bool PrlEventActionManager::sound(int type, PrlUserPtr const& user)
{
    return sound(m_preferences.alertsForEventType(type, user));
}

// True means a sound file was chosen and handed to the player, not that it was heard.
// instantMessage() relies on this to decide whether a second choice of sound is needed.
bool PrlEventActionManager::sound(PrlPreferences::EventAlerts const& alerts)
{
    QString const file = m_preferences.soundToPlay(alerts);
    if (file.isEmpty())
        return false;
    m_reactions.playSound(file);
    return true;
}

// The program is activated even for a null discussion or without views; only the view step needs
// both.
void PrlEventActionManager::front(QObject* discussion)
{
    m_reactions.activate();
    if (PrlDiscussionViews* const views = PrlDiscussionViews::shared(); views && discussion)
        views->bringToFront(discussion);
}

void PrlEventActionManager::flagReactions(int type, PrlUserPtr const& user, QObject* discussion)
{
    if (m_preferences.sysAlertForEventType(type, user))
        m_reactions.requestAttention();
    if (!m_preferences.orvAlertForEventType(type, user))
        return;
    if (discussion)
        front(discussion);
    else
        m_reactions.activate();
}

// Both a test and an action: a discussion without a window gets one through bringToFront() and
// counts as unseen. With a window, the answer is true unless it is in the main window. Without
// views or a discussion it is false, so callers skip their flag reactions.
bool PrlEventActionManager::requireWindow(QObject* discussion)
{
    PrlDiscussionViews* const views = PrlDiscussionViews::shared();
    if (!views || !discussion)
        return false;
    if (!views->hasWindowController(discussion)) {
        views->bringToFront(discussion);
        return true;
    }
    return !views->isInMainWindow(discussion);
}

// The webcam counterpart of requireWindow(): a missing window is created and reported as needing
// notice, an existing one only when it is not the main window.
bool PrlEventActionManager::requireWebcamWindow(QObject* session)
{
    PrlWebcams* const webcams = PrlWebcams::shared();
    if (!webcams || !session)
        return false;
    if (!webcams->hasPrimaryWindow(session)) {
        webcams->createWebcamWindowController(session);
        return true;
    }
    return !webcams->primaryWindowIsMain(session);
}

void PrlEventActionManager::instantMessage(std::shared_ptr<PrlConversationMessage> const& message, QObject* conversation)
{
    if (!message || !conversation)
        return;
    // Read before any reaction. It is true while the conversation holds no messages yet, so the
    // message must not have been added before this call.
    bool const first = conversations().isEmpty(conversation);
    // A buzz never reaches the message settings below, even as the first message. One delivered
    // from offline storage is dropped without a sound.
    if (message->type() == PrlConversationMessage::BuzzMessage) {
        if (!message->isOffline())
            buzzConversation(conversation);
        return;
    }
    PrlUserPtr const user = conversations().targetUser(conversation);
    // Records which reactions the first-message settings already caused, so that the general
    // message settings fill only the gaps. If FirstMessage has a sound but no flags, and Message
    // has a sound and the system flag, the first sound plays and attention is requested once.
    bool soundPlayed = false, attention = false, shown = false;
    if (first) {
        PrlPreferences::EventAlerts const alerts = m_preferences.alertsForEventType(FirstMessage, user);
        soundPlayed = sound(alerts);
        // The assignment inside the condition is intended: it stores the flag for the test further
        // down.
        if ((attention = alerts.sysAlert))
            m_reactions.requestAttention();
        if ((shown = alerts.orvAlert)) {
            requireWindow(conversation);
            front(conversation);
        }
    }
    // Reached by every message other than a buzz. For a later one the three marks are all false,
    // so these settings decide alone, whether or not the window is already in front.
    PrlPreferences::EventAlerts const alerts = m_preferences.alertsForEventType(Message, user);
    if (!soundPlayed)
        sound(alerts);
    if (!attention && alerts.sysAlert)
        m_reactions.requestAttention();
    if (!shown && alerts.orvAlert)
        front(conversation);
}

// The flags act differently for a buzz: the system flag brings the conversation to the front
// instead of requesting attention, and the in-application flag passes the buzz on to the
// conversation.
void PrlEventActionManager::buzzConversation(QObject* conversation)
{
    PrlUserPtr const user = conversations().targetUser(conversation);
    sound(Buzz, user);
    if (m_preferences.sysAlertForEventType(Buzz, user))
        front(conversation);
    if (m_preferences.orvAlertForEventType(Buzz, user))
        conversations().receivedBuzz(conversation);
}

// Uses the settings of an ordinary message. The sound plays in any case, while the flags count
// only if the user was not already looking at the window.
void PrlEventActionManager::systemMessage(PrlDiscussionMessagePtr const&, QObject* conversation)
{
    bool const needs = requireWindow(conversation);
    PrlUserPtr const user = conversations().targetUser(conversation);
    sound(Message, user);
    if (needs)
        flagReactions(Message, user, conversation);
}

void PrlEventActionManager::chatMessage(PrlDiscussionMessagePtr const&, QObject* discussion)
{
    // A room takes the general choices, whoever spoke.
    bool const room = conversations().targetRoomIdentity(discussion) != nullptr;
    // A null user makes the lookups below use the general settings instead of a contact's own.
    PrlUserPtr const user = room ? nullptr : conversations().targetUser(discussion);
    bool const needs = requireWindow(discussion);
    sound(Message, user);
    if (needs)
        flagReactions(Message, user, discussion);
}

// Joins and conference invitations only make sure a window exists; the result is not needed, as no
// sound or flag follows.
void PrlEventActionManager::chatRoomForJoin(QObject* chat) { requireWindow(chat); }
void PrlEventActionManager::chatInviteForConversation(QObject* conference) { requireWindow(conference); }

void PrlEventActionManager::webcamInviteForSession(QObject* session)
{
    PrlWebcams* const webcams = PrlWebcams::shared();
    PrlUserPtr const user = webcams && session ? webcams->targetUser(session) : nullptr;
    bool const needs = requireWebcamWindow(session);
    sound(ReceiveWebcam, user);
    // The session is not a discussion, so null is passed and the in-application flag just
    // activates the program.
    if (needs)
        flagReactions(ReceiveWebcam, user, nullptr);
}

void PrlEventActionManager::fileTransferForConversation(QObject* conversation)
{
    PrlUserPtr const user = conversations().targetUser(conversation);
    sound(FileTransfer, user);
    // No window test here: the flags apply even when the conversation is already in front.
    flagReactions(FileTransfer, user, conversation);
}

void PrlEventActionManager::friendPresence(PrlUserPtr const& user, QObject* conversation, bool signedIn)
{
    if (!user)
        return;
    int const type = signedIn ? UserOnline : UserOffline;
    sound(type, user);
    if (m_preferences.sysAlertForEventType(type, user))
        m_reactions.requestAttention();
    QImage const icon = appframe::imageNamed(signedIn ? QStringLiteral("default_buddy_icon") : QStringLiteral("default_offline_user"));
    QString const name = user->displayName();
    // The line in the conversation's own bar appears whatever the flags say, provided there is a
    // conversation with a notifier manager. The bubble below depends on the in-application flag.
    if (PrlNotifierManager* const bar = conversation ? conversations().notifierManager(conversation) : nullptr) {
        PrlNotifierPtr const line = PrlNotifier::notifierWithFamily(
            kPrlNotifierContactStatus, localized(signedIn ? "Online" : "Offline"),
            localized(signedIn ? "%@ has signed back in." : "%@ has signed out.", name));
        line->setIcon(icon);
        bar->addNotifier(line);
    }
    if (m_preferences.orvAlertForEventType(type, user)) {
        // The family is built from the user ID, so signing on and signing out share one family per
        // contact, apart from those of other contacts.
        PrlNotifierPtr const bubble = PrlNotifier::notifierWithFamily(
            PrlNotifier::familyWithID(kPrlNotifierContact, user->userID()),
            localized(signedIn ? "%@ Signed On" : "%@ Signed Out", name),
            localized(signedIn ? "Your friend %@ has signed back in." : "%@ has gone offline.", name));
        bubble->setIcon(icon);
        PrlNotifierManager::sharedManager().addNotifier(bubble);
    }
}

void PrlEventActionManager::friendLoggedIn(PrlUserPtr const& user, QObject* conversation) { friendPresence(user, conversation, true); }
void PrlEventActionManager::friendLoggedOff(PrlUserPtr const& user, QObject* conversation) { friendPresence(user, conversation, false); }

void PrlEventActionManager::alert(int eventType, QUrl const& url, QString const& title, QString const& message)
{
    sound(eventType);
    if (m_preferences.sysAlertForEventType(eventType))
        m_reactions.requestAttention();
    if (!m_preferences.orvAlertForEventType(eventType))
        return;
    // Type 6 gives "MAIL"; types outside the three named here share "UNKNOWN".
    QString const id = eventType == Mail ? QStringLiteral("MAIL")
                     : eventType == Calendar ? QStringLiteral("CALENDAR")
                     : eventType == Personals ? QStringLiteral("PERSONALS")
                                              : QStringLiteral("UNKNOWN");
    // The address travels as the notifier's action object, and viewAlert() reads it back from
    // there when "View" is pressed. The "viewAlert:" text must match the entry in the action
    // table.
    PrlNotifierManager::sharedManager().addNotifier(PrlNotifier::notifierWithFamily(
        PrlNotifier::familyWithID(kPrlNotifierAlert, id), title, message, localized("View"), "viewAlert:",
        localized("Cancel"), std::string(), this, QVariant(url)));
}

void PrlEventActionManager::webAlert(std::shared_ptr<QObject> const& alert)
{
    sound(WebAlert);
    if (m_preferences.sysAlertForEventType(WebAlert))
        m_reactions.requestAttention();
    if (PrlWebAlerts* const alerts = PrlWebAlerts::shared(); alerts && m_preferences.orvAlertForEventType(WebAlert))
        alerts->addAlert(alert);
}

void PrlEventActionManager::viewAlert(appframe::Sender sender)
{
    // A sender that is not a notifier leaves the URL empty, hence invalid, and nothing is opened.
    auto const* const notifier = qobject_cast<PrlNotifier const*>(sender);
    QUrl const url = notifier ? notifier->actionObject().toUrl() : QUrl();
    if (PrlMainControllerServices* const main = PrlMainControllerServices::shared(); main && url.isValid())
        main->launchOrvaneURLWithLogin(url);
}

void PrlEventActionManager::incrementDockIconForDiscussion(QObject* discussion)
{
    PrlDiscussionViews* const views = PrlDiscussionViews::shared();
    PrlMainControllerServices* const main = PrlMainControllerServices::shared();
    PrlDockIconBadge* const badge = main ? main->messagesBadge() : nullptr;
    // An unset answer from the views counts as no, so the badge grows only on an explicit yes.
    if (views && badge && discussion && views->shouldUpdateMessageHistory(discussion).value_or(false))
        badge->increment();
}
