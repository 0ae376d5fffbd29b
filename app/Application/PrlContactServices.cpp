/*
 * Answers the requests of the contact menus and the conversation view by passing them on to the
 * program's shared controllers, the address book and the service. Callers reach the object through
 * two global slots, which the constructor fills and the destructor empties. It caches nothing:
 * each request looks up its controller anew, and where that lookup can give null, the request does
 * nothing or returns an empty or false answer. Calls are handed out as plain QObject pointers and
 * turned back into shared ones by the call registry.
 */
#include "app/Application/PrlContactServices.h"

#include <QRegularExpression>
#include <QUrl>

#include "app/AddressBook/PrlAddressBookController.h"
#include "app/AddressBook/PrlInfoWindowController.h"
#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "app/FriendList/PrlFriendListController.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/Network/PrlService.h"
#include "app/Services/PrlAddressBook.h"
#include "app/Webcam/PrlWebcamListManager.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "platform/appframe/Application.h"
#include "platform/desktop/Workspace.h"

namespace {

// The card's address when it is one: a local part and a domain, without spaces or controls.
QString mailAddressOfCard(PrlUser const& user)
{
    // Without an address book the address is empty, fails the pattern and comes back empty, just
    // as an implausible one does.
    PrlAddressBook* const book = PrlAddressBook::shared();
    QString const address = book ? book->emailAddressWithUser(user).trimmed() : QString();
    // Exactly one @ with something on both sides: a@b passes, a@b@c and a b@c do not. The outer
    // spaces are trimmed beforehand, so they do not count against a card.
    static QRegularExpression const plausible(QStringLiteral("^[^@\\s\\x00-\\x1f]+@[^@\\s\\x00-\\x1f]+$"));
    return plausible.match(address).hasMatch() ? address : QString();
}

// Lets activeCall and placeCall hand on an absent user as a null identity instead of dereferencing
// it.
PrlIdentityPtr identityOf(PrlUserPtr const& user)
{
    return user ? user->identity() : nullptr;
}

} // namespace

// The service is kept by reference and must outlive this object. A later instance takes over both
// slots.
PrlContactServices::PrlContactServices(PrlService& service) : m_service(service)
{
    PrlConversationViewServices::setShared(this);
    PrlContactMenuSources::setShared(this);
}

PrlContactServices::~PrlContactServices()
{
    // Each slot is cleared only while it still holds this object. If a second instance was
    // installed after this one, destroying this one leaves the second in place.
    if (PrlConversationViewServices::shared() == this)
        PrlConversationViewServices::setShared(nullptr);
    if (PrlContactMenuSources::shared() == this)
        PrlContactMenuSources::setShared(nullptr);
}

void PrlContactServices::viewProfile(PrlUserPtr const& user)
{
    if (user)
        user->viewProfile();
}

void PrlContactServices::addNewFriend(PrlUserPtr const& user, PrlUserPtr const& identity)
{
    if (PrlFriendListController* const friendList = PrlFriendListController::sharedController()) {
        friendList->showFriendList();  // the sheet opens on it
        friendList->addFriend(user, identity);
    }
}

// A plausible address on the card opens the desktop's mail program; without one the friend list's
// own mail action runs. A null user gets neither.
void PrlContactServices::sendMail(PrlUserPtr const& user)
{
    if (!user)
        return;
    if (QString const address = mailAddressOfCard(*user); !address.isEmpty()) {
        // Built from its parts so that the address is taken as a path alone: a ? in it gets
        // encoded instead of starting the mail's header fields.
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        mail.setPath(address);
        platform::desktop::Workspace::shared().openUrl(mail);
    } else if (PrlFriendListController* const friendList = PrlFriendListController::sharedController()) {
        friendList->doMail(nullptr);
    }
}

// Every contact: the address book shows the card, or offers to make one.
bool PrlContactServices::canShowContactDetails(PrlUserPtr const& user)
{
    return user && PrlAddressBookController::sharedController();
}

void PrlContactServices::showContactDetails(PrlUserPtr const& user)
{
    if (PrlAddressBookController* const book = PrlAddressBookController::sharedController())
        book->showCardForUser(user);
}

void PrlContactServices::showUserInformation(PrlUserPtr const& user)
{
    if (PrlInfoWindowController* const info = PrlInfoWindowController::infoWindowWithUser(user))
        info->showWindow();
}

void PrlContactServices::newTextMessage()
{
    // Sent by name with a null target, so this class does not need to know who handles it.
    appframe::Application::shared().sendAction("newTextMessage:", nullptr, nullptr);
}

// Any label other than Work is looked up as the home number.
QString PrlContactServices::firstPhoneNumberWithLabel(PrlUser const& user, int label)
{
    PrlAddressBook* const book = PrlAddressBook::shared();
    return book ? book->firstPhoneNumberWithLabel(user, label == Work ? kABPhoneWorkLabel : kABPhoneHomeLabel) : QString();
}

bool PrlContactServices::hasWebcam()
{
    return !PrlWebcamListManager::sharedWebcamListManager().availableWebcams().isEmpty();
}

// Lists only editable groups, in the service's order; a friend in two of them yields two names,
// and a null user none.
QStringList PrlContactServices::groupsForFriend(PrlUserPtr const& user)
{
    QStringList names;
    for (PrlFriendGroupPtr const& group : m_service.userController().editableGroups())
        if (user && group->containsUser(user))
            names << group->displayName();
    return names;
}

// Removes from the one named group, so a friend in several groups takes one call for each. An
// empty group name removes nothing.
void PrlContactServices::removeFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& identity)
{
    if (user && !group.isEmpty())
        m_service.removeFriend(user, group, identity);
}

void PrlContactServices::reportSpam(PrlConversation& conversation)
{
    QList<std::shared_ptr<PrlConversationMessage>> messages;
    // The cast keeps only conversation messages, in their order: of five entries with two of
    // another kind, three are reported.
    for (PrlDiscussionMessagePtr const& message : conversation.messages())
        if (auto conversationMessage = std::dynamic_pointer_cast<PrlConversationMessage>(message))
            messages << conversationMessage;
    m_service.reportDiscussionWithSpam(conversation.identity(), conversation.participants(), messages);
}

void PrlContactServices::placePhoneCall(appframe::MenuItem& item)
{
    // The menu item carries the number as a user object. A represented object of another type
    // converts to null, and no call is placed.
    if (PrlUserPtr const number = item.representedObject().value<PrlUserPtr>())
        PrlMediaConversationController::sharedController().callWithTargetIdentity(number->identity(), true, true);
}

// Returns null for a call that exists but is not active. The pointer does not own the call: it is
// valid only while something else, such as the registry, keeps the call.
QObject* PrlContactServices::activeCall(PrlUserPtr const& identity, PrlUserPtr const& contact)
{
    OrvMediaCallPtr const call =
        PrlMediaConversationController::sharedController().callUsingIdentity(identityOf(identity), identityOf(contact));
    return call && call->isActive() ? call.get() : nullptr;
}

QObject* PrlContactServices::placeCall(PrlUserPtr const& identity, PrlUserPtr const& contact)
{
    // The third argument, true, is what sets this apart from the lookup in activeCall. The result
    // is null when the registry returns no call.
    return PrlMediaConversationController::sharedController().callUsingIdentity(identityOf(identity), identityOf(contact), true).get();
}

void PrlContactServices::acceptCall(QObject* call)
{
    // The cast gives null for an object that is not a call. The shared pointer from the registry
    // keeps the call alive while it is being accepted.
    if (OrvMediaCallPtr const kept = PrlMediaConversationController::sharedController().callFor(qobject_cast<OrvMediaCall*>(call)))
        kept->acceptCall();
}

void PrlContactServices::declineCall(QObject* call)
{
    PrlMediaConversationController& registry = PrlMediaConversationController::sharedController();
    if (OrvMediaCallPtr const kept = registry.callFor(qobject_cast<OrvMediaCall*>(call))) {
        // Declined first and then taken out of the registry; the local shared pointer keeps the
        // call alive through both steps, even if the registry held the last other reference.
        kept->declineCall();
        registry.removeCall(kept.get());
    }
}

// This and the three methods below hold no webcam state of their own, so their answers follow the
// shared manager at the moment of asking.
bool PrlContactServices::isBroadcastingToPeer(PrlUserPtr const& user) { return PrlWebcamManager::sharedManager().isBroadcastingToPeer(user); }

bool PrlContactServices::isInvitingPeer(PrlUserPtr const& user) { return PrlWebcamManager::sharedManager().isInvitingPeer(user); }

void PrlContactServices::stopBroadcastingTo(PrlUserPtr const& user) { PrlWebcamManager::sharedManager().stopBroadcastingTo(user); }

void PrlContactServices::removeInvite(PrlUserPtr const& user) { PrlWebcamManager::sharedManager().removeInvite(user); }
