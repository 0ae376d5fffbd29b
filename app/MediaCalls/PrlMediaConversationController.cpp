/*
 * Matches calls by the identities at their two ends and keeps them in m_calls, from placing or
 * arrival until removal. A lookup converts a kept call's media parties into application identities
 * and compares them with the wanted pair; when it yields nothing and creation is asked for,
 * placeCall starts a call and appends it. Incoming calls pass an ignore check and a duplicate
 * check before they are shown and appended. An ended call stays in the list until removeCall takes
 * it out, so membership alone does not mean that a call is running.
 */
#include "app/MediaCalls/PrlMediaConversationController.h"

#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaViewController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUser.h"
#include "app/Users/PrlUserController.h"
#include "app/UI/PrlAlert.h"
#include "mediakit/OrvMediaController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

#include <algorithm>
#include <memory>

// Posted while the call is still in m_calls, so an observer can still find it with callFor.
QString const kPrlMediaConversationControllerWillRemoveCall APPFRAME_CONSTANT =
    QStringLiteral("PrlMediaConversationController - willRemoveCall - Notification");
// Posted once the call has left m_calls; the object it carries is the same call, which callFor no
// longer finds.
QString const kPrlMediaConversationControllerDidRemoveCall APPFRAME_CONSTANT =
    QStringLiteral("PrlMediaConversationController - didRemoveCall - Notification");

namespace {

// "+" and "*" count only at index 0, while digits, hyphens, brackets and spaces may stand at every
// position. "+1 (555) 010" passes, "1+555" and "anna5" do not. An empty text passes too, so
// prlIdentity rejects that before it asks.
bool isPhoneLike(QString const& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar const c = text[i];
        bool const leading = i == 0 && (c == '+' || c == '*');
        if (!c.isDigit() && !leading && !QStringLiteral("-)( ").contains(c))
            return false;
    }
    return true;
}

// Null equals nothing here, not even another null: a call whose party has no readable identity is
// not found by a null target.
bool sameIdentity(PrlIdentityPtr const& a, PrlIdentityPtr const& b)
{
    return a && b && *a == *b;
}

PrlIdentityPtr currentIdentity()
{
    PrlUserPtr const current = PrlAppUser::currentAppUser().currentUser();
    return current ? current->identity() : nullptr;
}

QString localized(QString const& english)
{
    return appframe::Bundle::main().localizedString(english, {});
}

// The user asked for a call window and no call could be placed (the voice service is not signed
// in, or refused the call): said, not left to a window that never opens.
void tellCallNotPlaced(PrlIdentity const& target)
{
    // The user ID is put in after the translation is looked up, so the lookup key stays constant
    // and a translation can place "%@" where its grammar wants it.
    std::unique_ptr<PrlAlert> const alert(PrlAlert::alertWithMessageText(
        localized(QStringLiteral("Call Not Placed")), localized(QStringLiteral("OK")), {}, {},
        localized(QStringLiteral("The call to %@ could not be placed: the voice service is not available. "
                                 "Try again once Parlane is signed in."))
            .replace(QStringLiteral("%@"), target.userID())));
    alert->runModal();
}

} // namespace

PrlIdentityPtr prlIdentity(OrvMediaIdentity const& identity)
{
    // The type is tested exactly because QVariant::toString would also turn a number into text,
    // and a call's handle would then pass for a user ID.
    if (identity.identifier().typeId() != QMetaType::QString)
        return nullptr;
    QString text = identity.identifier().toString();
    if (text.isEmpty())
        return nullptr;
    // Separators are kept and only the sign is added: "1 555-010" becomes "+1 555-010", while
    // "*123" and "anna5" stay as they are.
    if (isPhoneLike(text) && !text.startsWith('+') && !text.startsWith('*'))
        text = QStringLiteral("+%1").arg(text);
    return PrlIdentity::identityWithUserID(text, 0);
}

OrvMediaIdentity mediaIdentity(PrlIdentity const& identity)
{
    QString id = identity.userID();
    QString normalized;
    // The result goes to a separate string, so a number that cannot be normalised is still passed
    // on in its original form.
    if (identity.isPhoneNumber() && PrlPhoneNumberHelpers::normalizePhoneNumber(id, &normalized, nullptr))
        id = normalized;
    return OrvMediaIdentity(id);
}

PrlMediaConversationController& PrlMediaConversationController::sharedController()
{
    // Allocated once and not deleted, so the registry and the calls it holds are not torn down by
    // static destructors at exit.
    static PrlMediaConversationController* const shared =
        new PrlMediaConversationController(OrvMediaController::sharedController());
    return *shared;
}

PrlMediaConversationController::PrlMediaConversationController(OrvMediaController& mediaController)
    : m_mediaController(mediaController)
{
}

OrvMediaCallPtr PrlMediaConversationController::callUsingIdentity(PrlIdentityPtr const& identity,
                                                                  PrlIdentityPtr const& target, bool create, bool display)
{
    // Can still be null when no user is current. That rules out kept calls with a known local
    // identity and new calls between users, but a phone number can still be dialled.
    PrlIdentityPtr const own = identity ? identity : currentIdentity();
    OrvMediaCallPtr result;
    for (OrvMediaCallPtr const& call : m_calls) {
        // A call without a readable local identity is matched by its remote party alone; with one,
        // both ends have to agree.
        PrlIdentityPtr const local = prlIdentity(call->localID());
        if (!sameIdentity(prlIdentity(call->remoteCallerID()), target) || (local && !sameIdentity(local, own)))
            continue;
        // An ended call is good enough for a plain lookup, but with create set it is passed over
        // and a new call is placed below.
        if (call->isActive() || !create)
            result = call;
        break;
    }
    if (!result && create)
        result = placeCall(own, target);
    // The alert needs create, display and a target together: a silent lookup or a background
    // attempt reports failure only by the null result.
    if (result && display)
        this->display(result, target);
    else if (!result && create && display && target)
        tellCallNotPlaced(*target);
    return result;
}

OrvMediaCallPtr PrlMediaConversationController::placeCall(PrlIdentityPtr const& identity, PrlIdentityPtr const& target)
{
    if (!target)
        return nullptr;
    OrvMediaCallPtr call;
    try {
        if (target->isPhoneNumber()) {
            // The caller ID is state of the media controller, not an argument of the call, so it
            // has to be set before the call starts. It is set for each phone call, with an empty
            // text when no number fits, so the number of an earlier call does not linger.
            m_mediaController.setCallerIdNumber(ownCallerIdNumber());
            call = m_mediaController.startPhoneCallToPhoneIdentity(mediaIdentity(*target));
        } else if (identity) {
            // Without a calling identity nothing is started, and the null call is returned without
            // being kept.
            call = m_mediaController.startPCToPCCallUsingIdentity(mediaIdentity(*identity), mediaIdentity(*target));
        }
    } catch (OrvMediaNoSdkHandle const&) {
        return nullptr;  // not signed in to the voice service
    }
    if (call)
        m_calls.push_back(call);
    return call;
}

QString PrlMediaConversationController::ownCallerIdNumber() const
{
    QString const wanted = PrlAppUser::currentAppUser().preferences().callerIdNumber();
    for (QString number : m_mediaController.userAccount().phoneNumbers()) {
        // The account's numbers are brought to the "+" form, the preference is compared as it
        // stands: "1555010" on the account matches the preference "+1555010".
        if (!number.startsWith('+'))
            number = QStringLiteral("+%1").arg(number);
        if (!wanted.isEmpty() && number == wanted)
            return wanted;
    }
    return {};
}

void PrlMediaConversationController::display(OrvMediaCallPtr const& call, PrlIdentityPtr const& target)
{
    // Without a target the view's user is set to null, which replaces a user it may have had
    // before.
    PrlMediaConversationView& view = PrlMediaViewController::sharedController().viewForCall(call);
    view.setUser(target ? PrlUserController::sharedController().userWithIdentity(target) : nullptr);
    view.bringToFront();
}

void PrlMediaConversationController::addIncomingCall(OrvMediaCallPtr const& call)
{
    if (!call)
        return;
    PrlIdentityPtr const caller = prlIdentity(call->remoteCallerID());
    PrlUserPtr const user = caller ? PrlUserController::sharedController().userWithIdentity(caller) : nullptr;
    // This comes before the view is fetched, so an ignored caller brings up no window; the
    // declined call is not kept either.
    if (user && PrlAppUser::currentAppUser().userWillBeIgnored(*user)) {
        call->declineCall();
        return;
    }
    // A call reported twice would otherwise have two entries and be counted twice by activeCalls.
    if (callFor(call.get()))
        return;
    PrlMediaConversationView& view = PrlMediaViewController::sharedController().viewForCall(call);
    view.setUser(user);
    view.bringToFront();
    m_calls.push_back(call);
}

void PrlMediaConversationController::removeCall(OrvMediaCall* call)
{
    // The copy returned by callFor is used to the end of the method: the notifications carry a
    // bare pointer, and the second one is sent after the list has dropped its own entry.
    OrvMediaCallPtr const kept = callFor(call);
    if (!kept)
        return;
    kept->hangup();
    auto& centre = appframe::NotificationCenter::defaultCenter();
    QVariant const object = QVariant::fromValue<QObject*>(kept.get());
    centre.post(kPrlMediaConversationControllerWillRemoveCall, object);
    std::erase(m_calls, kept);
    centre.post(kPrlMediaConversationControllerDidRemoveCall, object);
}

// Asks each kept call for its present state. The music controller uses this count by default to
// tell whether the last call has ended.
unsigned PrlMediaConversationController::activeCalls() const
{
    return unsigned(std::count_if(m_calls.begin(), m_calls.end(), [](OrvMediaCallPtr const& call) { return call->isActive(); }));
}

// Compares addresses only and does not dereference the argument, so null or an unknown pointer
// simply gives null.
OrvMediaCallPtr PrlMediaConversationController::callFor(OrvMediaCall const* call) const
{
    auto const kept = std::find_if(m_calls.begin(), m_calls.end(), [call](OrvMediaCallPtr const& each) { return each.get() == call; });
    return kept == m_calls.end() ? nullptr : *kept;
}
