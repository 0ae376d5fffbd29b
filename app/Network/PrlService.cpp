/*
 * Turns the application's requests into calls on the protocol modules held by m_modules. Most
 * methods check what must be present, convert users and texts through the small helpers at the
 * top, and hand them to one module; a return value tells at most that the request went out, not
 * how it ended. Logon and logoff go to the core service instead, and the timed logoff runs the run
 * loop until m_hasClosed is set, as closeAndCleanup() does. The token authenticator is made on
 * first use, and its cookies later complete the media login.
 */
#include "app/Network/PrlService.h"

#include "app/Services/PrlGameStatusController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "app/Network/KALOConfigurationDatabaseMacOSX.h"
#include "app/Network/KALORTokenAuthHelper.h"
#include "app/Network/PrlParlaneAuthenticationHandler.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Services/PrlSecretKeyChain.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/NyxAdditions.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "kalo/Core/KALOErrors.h"
#include "app/Services/PrlEventActionManager.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"

QString const kPrlMediaAccountUpdated APPFRAME_CONSTANT = QStringLiteral("Prl_MediaAccountUpdated");
QString const kPrlServiceFriendAdded APPFRAME_CONSTANT = QStringLiteral("Prl_FriendAdded");
QString const kPrlServiceFriendRemoved APPFRAME_CONSTANT = QStringLiteral("Prl_FriendRemoved");
QString const kPrlFriendListRefresh APPFRAME_CONSTANT = QStringLiteral("RefreshFriendList");
QString const kIgnoreListChangedNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_IgnoreListChangedNotification");
QString const kPrlSavedTokenPlaceholder APPFRAME_CONSTANT = QStringLiteral("********");
QString const kABC_AddressBookChangedGetDiffFromServer APPFRAME_CONSTANT = QStringLiteral("AddressBookChangedGetDiffFromServer");
QString const kABC_AddressBookChangedUseAttachedData APPFRAME_CONSTANT = QStringLiteral("AddressBookChangedUseAttachedData");
QString const kABC_AddressBookChangedGetFullDataFromServer APPFRAME_CONSTANT =
    QStringLiteral("AddressBookChangedGetFullDataFromServer");
QString const kWebcamUserInvited APPFRAME_CONSTANT = QStringLiteral("Prl_WebcamUserInvited");
QString const kPrlAddMobileDeviceNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_AddMobileDeviceNotification");
QString const kPrlEditMobileDeviceNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_EditMobileDeviceNotification");
QString const kPrlDoAvatarWebsiteNotification APPFRAME_CONSTANT = QStringLiteral("PrlP_DoAvatarWebsiteNotification");
QString const PrlService::displayImageCacheFile APPFRAME_CONSTANT =
    QStringLiteral("~/Library/Caches/Parlane/Display Images/ImageCache.plist");

namespace {

Q_LOGGING_CATEGORY(serviceLog, "parlane.service")

// The account's web pages: default addresses, looked up as keys of the strings table "URLs".
QString const mobileRegistrationPage = QStringLiteral("https://mobile.parlane.invalid/devices/register");
QString const mobileSettingsPage = QStringLiteral("https://mobile.parlane.invalid/devices/settings");
QString const avatarSite = QStringLiteral("https://avatars.parlane.invalid/");
QString const mobileStyleSheetPath = QStringLiteral("/devices/register.css");
QString const mobileStyleSheetResource = QStringLiteral("MobileRegistration");

// Takes null and empty texts alike; where the module must be able to tell a missing value from an
// empty one, optionalText() is the one to use.
NyxSharedPtr<NyxString> text(QString const& value) { return NyxAdditions::NyxString(value); }
// An empty reference for a null text.
NyxSharedPtr<NyxString> optionalText(QString const& value) { return value.isNull() ? NyxSharedPtr<NyxString>() : text(value); }
// A missing user becomes an empty reference instead of a crash, so a method that must not send one
// has to check the user itself.
NyxSharedPtr<KALOIdentity> identity(PrlUserPtr const& user) { return user ? user->KALOIdentity() : NyxSharedPtr<KALOIdentity>(); }

std::vector<NyxSharedPtr<KALOIdentity>> identities(QList<PrlUserPtr> const& users)
{
    std::vector<NyxSharedPtr<KALOIdentity>> list;
    // Keeps the order and the length of the list: a null user leaves an empty reference in its
    // place.
    for (PrlUserPtr const& user : users)
        list.push_back(identity(user));
    return list;
}

// A display image's checksum, most significant byte first.
NyxSharedPtr<KALOBuffer> checksumBytes(quint32 checksum)
{
    // Shifting gives the same bytes on any machine, whatever its own byte order: 0x01020304
    // becomes 01 02 03 04. The buffer is given these four bytes and their count.
    unsigned char const bytes[4] = {static_cast<unsigned char>(checksum >> 24), static_cast<unsigned char>(checksum >> 16),
                                    static_cast<unsigned char>(checksum >> 8), static_cast<unsigned char>(checksum)};
    return NyxSharedPtr<KALOBuffer>(new KALOBuffer(bytes, 4));
}

// What a one-to-one message sends: the wire text when formatted, else the plain text.
QString textToSend(PrlDiscussionMessage const& message)
{
    return message.hasFormatting() ? message.text() : message.plainText();
}

} // namespace

PrlService& PrlService::sharedService()
{
    // The key chain is installed before the preferences and the account are fetched for the
    // constructor. The instance becomes the shared target of requests before the event action
    // manager is brought up, whose result is not needed here. It is not deleted at exit, so the
    // destructor does not run for it.
    static PrlService* const service = [] {
        PrlSecretKeyChain::installShared();
        auto* made = new PrlService(PrlPreferences::sharedPreferences(), PrlUserController::sharedController(),
                                    PrlAppUser::currentAppUser());
        PrlServiceRequests::setShared(made);
        PrlEventActionManager::sharedController();
        return made;
    }();
    return *service;
}

PrlService::PrlService(PrlPreferences& preferences, PrlUserController& users, PrlAppUser& account,
                       NyxSharedPtr<KALOConfigurationDatabaseMacOSX> configuration)
    : m_preferences(preferences), m_users(users), m_account(account)
{
    // The media framework joins through PrlMediaKitSession, which the program makes beside the
    // bridge unless "DisableMediaIntegration" is on; without it no request makes a media call.
    if (!configuration)
        configuration.reset(new KALOConfigurationDatabaseMacOSX);
    // The wrapper receives this while the constructor is still running. It must exist before
    // initializeModules(), which reaches the core service.
    m_modules = std::make_unique<KALOServiceWrapper>(this, configuration, users);
    m_gameStatus = std::make_unique<PrlGameStatusController>(account, preferences);
    initializeModules();
    auto& center = appframe::NotificationCenter::defaultCenter();
    // The three handlers capture this and are registered under it, so that the destructor can
    // remove them with one call.
    center.addObserver(this, kPrlAddMobileDeviceNotification, {}, [this](appframe::Notification const&) { addMobileDevice(); });
    center.addObserver(this, kPrlEditMobileDeviceNotification, {}, [this](appframe::Notification const&) { editMobileDevice(); });
    center.addObserver(this, kPrlDoAvatarWebsiteNotification, {}, [this](appframe::Notification const&) { doAvatarWebsite(); });
}

PrlService::~PrlService()
{
    // An invitation still asked answers nobody.
    for (QPointer<appframe::Alert> const& alert : std::as_const(m_chatInvites))
        delete alert.data();
    // Taken down in a chosen order rather than that of the members: the arbitrator was given this
    // bridge, whose requests go through the modules, so it goes before them.
    m_displayImageArbitrator.reset();
    m_modules.reset();
    m_gameStatus.reset();
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- lifecycle, logon and logoff

void PrlService::setControllersForUsers()
{
    // Qt does not expand a leading tilde, so the first character is replaced by the home folder:
    // "~/Library/Caches" becomes the home path followed by "/Library/Caches". The constant must
    // therefore keep the tilde as its first character.
    QString const cacheFile = QString(displayImageCacheFile).replace(0, 1, QDir::homePath());
    // The arbitrator comes from a registered factory. With none registered, nothing is made and
    // display images have no arbitrator here.
    if (auto const& factory = PrlDisplayImageArbitrator::factory())
        m_displayImageArbitrator = factory(QUrl::fromLocalFile(cacheFile), m_users, *this);
}

void PrlService::initializeModules()
{
    NyxError error;
    // Runs from the constructor, so the capabilities are set before this bridge can be asked to
    // log on.
    kaloServicePtr()->setCapability(kPrlCapabilityMatrix, error);
}

bool PrlService::logonUser(PrlUserPtr const& user)
{
    // The account is remembered even when the request below is refused.
    m_loginIdentity = user;
    NyxError error;
    kaloServicePtr()->logon(identity(user), m_preferences.invisibleSignInFlagForUser(user) ? 1 : 0, error);
    // A default NyxError stands for no error. True therefore means that the logon was taken up,
    // not that the account is signed in: that is reported later to the network status helper,
    // which stays in Connecting until then.
    return error == NyxError();
}

// Sends the request without waiting; synchronousLogoffWithTimeout() adds the waiting on top.
void PrlService::logoff(bool goMobile) { kaloServicePtr()->logoff(goMobile ? 1 : 0); }

bool PrlService::synchronousLogoffWithTimeout(double seconds, bool goMobile)
{
    // Cleared before the request goes out, not after: a close that happens inside logoff() would
    // otherwise be wiped out, and the loop would wait for its full time.
    m_hasClosed = false;
    logoff(goMobile);
    // One deadline is fixed for the whole wait, so events that wake the loop early do not lengthen
    // it. With 4 s, an event after 1 s leaves 3 s for the next turn.
    appframe::Duration const deadline =
        appframe::clockNow() + std::chrono::duration_cast<appframe::Duration>(std::chrono::duration<double>(seconds));
    while (!m_hasClosed) {
        if (deadline - appframe::clockNow() <= appframe::Duration::zero())
            break;
        // Running the loop lets the closing report arrive on this same thread. Other callbacks can
        // run meanwhile, so callers must have their own state in order before they call. A false
        // answer ends the wait early.
        if (!appframe::RunLoop::runOnce(deadline))
            break;
    }
    return m_hasClosed;
}

void PrlService::closeAndCleanup()
{
    // Ends the loop of synchronousLogoffWithTimeout() when the close comes from a callback that
    // runs inside it.
    m_hasClosed = true;
    // Invitations of the session that ends wait no longer.
    m_chatInviteQueue.clear();
    // Emptied with clear() rather than close(), which would open the next waiting invitation in
    // the place of each one removed.
    m_conferenceInviteQueue.clear();
    kaloServicePtr()->cleanUpAndClose();
}

bool PrlService::isConnected() const { return kaloServicePtr()->isConnected(); }

void PrlService::setValueForPreference(unsigned int value, unsigned int preference)
{
    // The core service takes the preference first and the value second, the other way round from
    // this method.
    kaloServicePtr()->setPreference(preference, value);
}

void PrlService::openWebForm(QUrl const& url, QString const& title)
{
    // The window services are registered from outside; until they are, the request opens nothing.
    PrlWebFormWindowControllerServices* const forms = PrlWebFormWindowControllerServices::shared();
    if (!forms)
        return;
    appframe::Bundle& bundle = m_preferences.bundle();
    PrlWebFormWindowControllerServices::Form form;
    form.url = url;
    form.requiresLogin = true;
    form.title = title;
    form.size = QSizeF(450, 430);
    form.backgroundColor = QColor::fromRgbF(0.933f, 0.933f, 0.933f, 1.0f);
    QString const styleSheet = bundle.pathForResource(mobileStyleSheetResource, QStringLiteral("css"));
    // The override maps the address found under the style sheet's path to the file in the bundle.
    // When the bundle has no such file the form carries no override, and it is shown all the same.
    if (!styleSheet.isEmpty())
        form.overrideURLs.insert(bundle.localizedString(mobileStyleSheetPath, {}, QStringLiteral("URLs")),
                                 QUrl::fromLocalFile(styleSheet));
    form.isSingleton = true;
    forms->showWebForm(form);
}

void PrlService::launchWithLogin(QString const& defaultAddress)
{
    // Without a registered main controller the request is dropped. The address is looked up on
    // every call, so the strings table decides where it leads.
    if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
        main->launchOrvaneURLWithLogin(QUrl(m_preferences.bundle().localizedString(defaultAddress, {}, QStringLiteral("URLs"))));
}

void PrlService::addMobileDevice()
{
    // The translated address and the translated title come from the same bundle but from different
    // tables: "URLs" for the address, the default one for the title.
    appframe::Bundle& bundle = m_preferences.bundle();
    openWebForm(QUrl(bundle.localizedString(mobileRegistrationPage, {}, QStringLiteral("URLs"))),
                bundle.localizedString(QStringLiteral("Register a Mobile Device")));
}

void PrlService::editMobileDevice() { launchWithLogin(mobileSettingsPage); }

void PrlService::doAvatarWebsite() { launchWithLogin(avatarSite); }

// ---- the token login's outcome

NyxSharedPtr<TokenAuth> PrlService::tokenAuthenticator()
{
    // Made once and kept in the modules, so later calls return the same authenticator with the
    // cookies of its login. The login server is read from the preferences only at that first call.
    if (!m_modules->tokenAuth()) {
        NyxSharedPtr<PrlParlaneAuthenticationHandler> const handler(new PrlParlaneAuthenticationHandler(*this));
        NyxSharedPtr<TokenAuth> const tokenAuth(new TokenAuth(text(m_preferences.defaultLoginServer()), NyxString::make("kalor")));
        // The authenticator holds its listener weakly. The modules must therefore keep the
        // handler: with the local reference alone it would be gone at the end of this block, and
        // the events would reach nobody.
        tokenAuth->setListener(NyxWeakPtr<NyxEventListener>(handler.get()));
        m_modules->setAuthHandler(handler);
        m_modules->setTokenAuth(tokenAuth);
    }
    return m_modules->tokenAuth();
}

std::optional<QVariantMap> PrlService::mediaControllerWillCompleteLoginWithCredentials(QVariantMap const& credentials)
{
    // Read straight from the modules and not through tokenAuthenticator(), which would make a new
    // one without any login's cookies. No authenticator or no connection gives nullopt, so the
    // caller can tell that nothing was completed.
    NyxSharedPtr<TokenAuth> const tokenAuth = m_modules->tokenAuth();
    if (!isConnected() || !tokenAuth)
        return std::nullopt;
    NyxSharedPtr<KALORTokenAuthHelper> const helper(new KALORTokenAuthHelper(tokenAuth));
    helper->setChallenge(text(credentials.value(QStringLiteral("challenge")).toString()));
    QString const orvCookie = NyxAdditions::stringWithNyxString(tokenAuth->orvCookie());
    QString const tCookie = NyxAdditions::stringWithNyxString(tokenAuth->tCookie());
    // Works on a copy: the caller's other entries stay, and an entry that already has one of the
    // added names is replaced.
    QVariantMap completed = credentials;
    completed.insert(QStringLiteral("orvCookie"), orvCookie);
    completed.insert(QStringLiteral("tCookie"), tCookie);
    completed.insert(QStringLiteral("crumbHash"), NyxAdditions::stringWithNyxString(helper->crumbHash()));
    // Cookies "a" and "b" give "O=a; T=b". Both go into one arg() call, which fills the places
    // together; two calls in a row would take a "%2" inside the first cookie for a place to fill.
    completed.insert(QStringLiteral("token"), QStringLiteral("O=%1; T=%2").arg(orvCookie, tCookie));
    return completed;
}

// ---- contacts, presence and privacy

NyxSharedPtr<KALOIdentity> PrlService::currentIdentity() const { return identity(m_account.currentUser()); }

void PrlService::addFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& asIdentity,
                           QString const& message, QString const& firstName, QString const& lastName)
{
    // The test is for null, not for empty: an empty group name that is not null still goes out.
    // Removing a friend and renaming a group follow the same rule.
    if (group.isNull())
        return;
    m_modules->buddy()->sendAddBuddy(identity(asIdentity), identity(user), text(group), text(message), text(firstName),
                                     text(lastName));
}

void PrlService::removeFriend(PrlUserPtr const& user, QString const& group, PrlUserPtr const& asIdentity)
{
    if (!group.isNull())
        m_modules->buddy()->sendRemoveBuddy(identity(asIdentity), identity(user), text(group));
}

void PrlService::renameGroup(QString const& oldName, QString const& newName, PrlUserPtr const& asIdentity)
{
    if (!oldName.isNull() && !newName.isNull())
        m_modules->buddy()->sendRenameGroup(identity(asIdentity), text(oldName), text(newName));
}

void PrlService::moveFriends(QVariantList const& triples, PrlUserPtr const& asIdentity)
{
    std::vector<NyxSharedPtr<KALOMoveInfo>> moves;
    qsizetype i = 0;
    // Each move takes three elements: the user, the group left and the group joined. With seven
    // elements the loop reads 0 to 2 and 3 to 5, stops at i = 6, and the one element left over is
    // counted in the warning.
    for (; i + 2 < triples.size(); i += 3) {
        NyxSharedPtr<KALOMoveInfo> const move(new KALOMoveInfo);
        move->setIdentity(identity(triples[i].value<PrlUserPtr>()));
        move->setSourceGroup(text(triples[i + 1].toString()));
        move->setTargetGroup(text(triples[i + 2].toString()));
        moves.push_back(move);
    }
    if (i < triples.size())
        qCWarning(serviceLog, "moving friends: %lld elements after the last whole move are left out",
                  static_cast<long long>(triples.size() - i));
    // Whole moves are sent even when elements were left over, and all of them in one request.
    m_modules->buddy()->sendMoveBuddies(identity(asIdentity), moves);
}

void PrlService::sendAcceptAddIdentity(PrlUserPtr const& own, PrlUserPtr const& user)
{
    m_modules->buddy()->sendAcceptBuddy(identity(own), identity(user));
}

void PrlService::sendDenyAddIdentity(PrlUserPtr const& own, PrlUserPtr const& user, QString const& message)
{
    m_modules->buddy()->sendDenyBuddy(identity(own), identity(user), text(message));
}

void PrlService::ignoreListAdd(PrlUserPtr const& user)
{
    // The last argument is the action: 1 adds to the ignore list, and ignoreListRemove() sends 2
    // to take off. Nothing is sent without a current account.
    if (NyxSharedPtr<KALOIdentity> const current = currentIdentity())
        m_modules->buddy()->sendModifyIgnoreList(current, identity(user), 1);
}

void PrlService::ignoreListRemove(PrlUserPtr const& user)
{
    if (NyxSharedPtr<KALOIdentity> const current = currentIdentity())
        m_modules->buddy()->sendModifyIgnoreList(current, identity(user), 2);
}

void PrlService::setBlockNonFriends(bool block) { m_modules->buddy()->setBlockNonFriends(block ? 1 : 0); }

bool PrlService::changeStatus(PrlStatus const& status)
{
    // False means that there was no connection and nothing was sent, so the caller must set the
    // status again after signing in.
    if (!isConnected())
        return false;
    int const noIdle = m_preferences.noIdleTime() ? 1 : 0;
    // Every status but Custom needs no text, and its code is cast straight to the module's enum.
    // The codes of PrlStatus must therefore keep the same numbers as KALO_UserAwayStatus.
    if (status.statusCode() != PrlStatus::Custom) {
        m_modules->presence()->setStatus(static_cast<KALO_UserAwayStatus>(status.statusCode()), noIdle);
        return true;
    }
    // A music link goes out as a web link; the other link types keep their number through the cast
    // below.
    int const linkType = status.linkType() == PrlStatus::MusicLink ? PrlStatus::WebLink : status.linkType();
    // Missing link data is sent as an empty reference, apart from data that is there but empty,
    // while the message is passed as a text in either case.
    m_modules->presence()->setCustomStatus(static_cast<KALO_CustomDNDStatus>(status.dndFlag()),
                                           static_cast<KALO_CustomStatusLinkType>(linkType), text(status.message()), noIdle,
                                           optionalText(status.linkData()));
    return true;
}

void PrlService::sendAvatarPrefs(long preference)
{
    if (NyxSharedPtr<KALOIdentity> const current = currentIdentity())
        m_modules->presence()->sendAvatarPrefs(current, static_cast<int>(preference));
}

bool PrlService::setInvisibility(bool invisible)
{
    if (!isConnected())
        return false;
    // The module is told about visibility, not invisibility, so the flag is turned round: true
    // sends 0 and false sends 1.
    m_modules->stealth()->sendSetVisibility(invisible ? 0 : 1);
    // Going invisible also resets the current identity's visible-to list. Becoming visible again
    // leaves that list alone.
    if (invisible)
        m_modules->stealth()->resetVisibleToList(currentIdentity(), 0);
    return true;
}

void PrlService::addUsersToVisibleList(Users const& users, PrlUserPtr const& asIdentity)
{
    // The last number goes with the list: 0 in the calls about the visible-to list, 1 in those
    // about the invisible-to list. The adding, removing and resetting calls must agree on it.
    m_modules->stealth()->addToVisibleToList(identity(asIdentity), identities(users), 0);
}

void PrlService::removeUsersFromVisibleList(Users const& users, PrlUserPtr const& asIdentity)
{
    m_modules->stealth()->removeFromVisibleToList(identity(asIdentity), identities(users), 0);
}

void PrlService::addUsersToInvisibleList(Users const& users, PrlUserPtr const& asIdentity)
{
    m_modules->stealth()->addToInvisibleToList(identity(asIdentity), identities(users), 1);
}

void PrlService::removeUsersFromInvisibleList(Users const& users, PrlUserPtr const& asIdentity)
{
    m_modules->stealth()->removeFromInvisibleToList(identity(asIdentity), identities(users), 1);
}

void PrlService::resetVisibleListAsIdentity(PrlUserPtr const& asIdentity)
{
    m_modules->stealth()->resetVisibleToList(identity(asIdentity), 0);
}

void PrlService::resetInvisibleListAsIdentity(PrlUserPtr const& asIdentity)
{
    m_modules->stealth()->resetInvisibleToList(identity(asIdentity), 1);
}

void PrlService::activateProfile(PrlIdentityPtr const& profile)
{
    // The request is made from the profile's own identity, so a null profile has nothing to send
    // and is skipped.
    if (profile)
        m_modules->profiles()->activateProfile(profile->KALOIdentity());
}

void PrlService::deactivateProfile(PrlIdentityPtr const& profile)
{
    if (profile)
        m_modules->profiles()->deactivateProfile(profile->KALOIdentity());
}

// ---- messages, texts, typing, voxclips and spam

bool PrlService::sendIM(PrlDiscussionMessage const& message)
{
    // A null text is refused with false, while an empty one is sent. False can also come from
    // sendText(), when the recipient's number cannot be normalised.
    if (message.text().isNull())
        return false;
    PrlUserPtr const recipient = message.recipient();
    if (recipient && recipient->isSMS()) {
        // The number and the carrier come from the recipient identity, not from the user. When it
        // is missing, null texts go to sendText(), which puts the number to its usual test.
        PrlIdentityPtr const phone = message.recipientIdentity();
        return sendText(message, phone ? phone->phoneNumber() : QString(), phone ? phone->carrierCode() : QString(), QString());
    }
    NyxSharedPtr<KALOInstantMessage> const im(new KALOInstantMessage);
    im->setMessageText(text(textToSend(message)));
    // Must agree with textToSend(): the flag is 1 exactly when the wire text with its formatting
    // was chosen, so the receiving side reads the text as it was meant.
    im->setHasFormatting(message.hasFormatting() ? 1 : 0);
    im->setDisplayType(static_cast<std::uint32_t>(m_preferences.displayImageModeForUser(m_account.currentUser())));
    // A message without a recipient identity is sent with an empty reference in its place.
    PrlIdentityPtr const to = message.recipientIdentity();
    // The last argument tells the module whether the recipient is among the user's friends.
    m_modules->messaging()->sendIM(im, identity(message.sender()), to ? to->KALOIdentity() : NyxSharedPtr<KALOIdentity>(),
                                   m_users.containsFriend(recipient) ? 1 : 0);
    return true;
}

PrlUserPtr PrlService::userForTextingNumber(PrlUserPtr const& number) const
{
    if (!number || !number->isSMS())
        return nullptr;
    // No country code is guessed: a number that cannot be normalised (a national number without
    // a home country) has no user to text.
    std::optional<QString> phone = m_preferences.normalizePhoneNumber(number->userID());
    if (!phone)
        return nullptr;
    // Brings the number into the form with a leading plus, once: "49301234" becomes "+49301234",
    // and a number that already has the plus is left as it is.
    if (!phone->startsWith(u'+'))
        phone->prepend(u'+');
    // This local hides the identity() helper for the rest of the method. The given user must have
    // an identity, because its carrier code is carried over to the new one.
    PrlIdentityPtr const identity = PrlIdentity::identityWithPhoneNumber(*phone, number->identity()->carrierCode());
    // When no identity can be made from the number, the given user itself is the answer. That
    // differs from the null results above, which mean that there is nobody to text.
    return identity ? m_users.userWithIdentity(identity) : number;
}

bool PrlService::sendText(PrlDiscussionMessage const& message, QString const& phone, QString const& carrierCode,
                          QString const& screenName)
{
    if (message.text().isNull())
        return false;
    // Sent as typed, a national number would go to whatever country the server takes it for.
    std::optional<QString> const number = m_preferences.normalizePhoneNumber(phone);
    if (!number)
        return false;
    // The number goes out as the preferences normalised it; the plus that userForTextingNumber()
    // puts in front is not added here.
    m_modules->sms()->sendText(text(textToSend(message)), identity(message.sender()), text(*number), text(carrierCode),
                               text(screenName));
    return true;
}

void PrlService::sendTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& asIdentity)
{
    // Users reached by SMS get no typing notices, and a missing user is treated the same way.
    if (!user || user->isSMS())
        return;
    m_modules->messaging()->sendTypingNotification(typing ? 1 : 0, identity(asIdentity), identity(user));
}

void PrlService::sendVoxclip(PrlConversationMessage const& message)
{
    // Passes on the clip's ID and hash and not its sound, so the message must already hold both.
    m_modules->messaging()->sendVoxclip(text(message.text()), text(message.voxclipID()), text(message.voxclipHash()),
                                        identity(message.sender()), identity(message.recipient()));
}

void PrlService::reportDiscussionWithSpam(PrlUserPtr const& account, QList<PrlUserPtr> const& participants,
                                          QList<std::shared_ptr<PrlConversationMessage>> const& messages)
{
    // Only the first participant is reported. value(0) gives null for an empty list where at()
    // would fail an assertion, and then no record is marked as the reported user's.
    PrlUserPtr const spammer = participants.value(0);
    std::vector<NyxSharedPtr<KALOSpimModule::ArchivedIm>> records;
    for (auto const& message : messages) {
        NyxSharedPtr<KALOSpimModule::ArchivedIm> const record(new KALOSpimModule::ArchivedIm);
        record->messageText = text(message->text());
        record->messageHash = optionalText(message->messageHash());
        // Messages of both sides go into the report, so each needs its mark: 1 for those of the
        // reported user, 0 for the others and for messages without a sender.
        record->fromReportedUser = spammer && message->sender() && message->sender()->isEqual(*spammer) ? 1 : 0;
        records.push_back(record);
    }
    NyxError error;
    m_modules->spim()->reportSpim(identity(account), identity(spammer), 1, records, error);
    // The ignore list request follows every report, for the same account and the same user, with
    // an action number of its own beside the 1 and 2 of the ignoreList methods.
    m_modules->buddy()->sendModifyIgnoreList(identity(account), identity(spammer), 3);
}

void PrlService::setFilters(NyxSharedPtr<NyxXMLNode> const& filters) { m_modules->filter()->setFilters(filters); }

void PrlService::setLoginToMobileAutomatically(bool automatically)
{
    m_modules->sms()->setMobilePreference(automatically ? 1 : 0);
}

// ---- chat rooms and conferences

void PrlService::sendChatLogin(QString const& name, PrlUserPtr const& asIdentity)
{
    m_modules->chat()->sendChatLogin(identity(asIdentity), text(name));
}

void PrlService::sendChatLogoffAsIdentity(PrlUserPtr const& asIdentity) { m_modules->chat()->sendChatLogoff(identity(asIdentity)); }

void PrlService::sendJoinChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity)
{
    // Joining and leaving both use joinName(), so that a room is left under the name it was
    // entered by. An invitation sends roomName() instead, along with the space.
    m_modules->chat()->sendChatJoin(identity(asIdentity), text(room.joinName()), room.spaceID(), 0);
}

void PrlService::sendPartFromChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity)
{
    m_modules->chat()->sendChatPart(identity(asIdentity), text(room.joinName()));
}

void PrlService::sendChatGotoUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity)
{
    m_modules->chat()->sendChatGoto(identity(asIdentity), identity(user));
}

void PrlService::sendChatMessage(PrlChatMessage const& message)
{
    // The room of a chat message is its recipient identity, and that identity's user ID is sent as
    // the room's name. Without one, a null text is converted in its place.
    PrlIdentityPtr const room = message.recipientIdentity();
    m_modules->chat()->sendChatMessage(identity(message.sender()), text(room ? room->userID() : QString()),
                                       text(message.text()), message.type());
}

void PrlService::sendInviteToUser(PrlUserPtr const& user, PrlChatRoomIdentity const& room, QString const& message,
                                  PrlUserPtr const& asIdentity)
{
    m_modules->chat()->sendChatInvite(identity(asIdentity), identity(user), text(room.roomName()), room.spaceID(),
                                      text(message));
}

void PrlService::sendCreateChatRoom(QString const& roomName, unsigned int category, unsigned int spaceID,
                                    QString const& topic, bool allowVoice, bool inviteOnly, bool secret,
                                    PrlUserPtr const& asIdentity)
{
    m_modules->chat()->sendChatRoomCreate(identity(asIdentity), text(roomName), category, spaceID, text(topic),
                                          allowVoice ? 1 : 0, inviteOnly ? 1 : 0, secret ? 1 : 0);
}

PrlRoomIdentityPtr PrlService::hostConferenceForUsers(QList<PrlUserPtr> const& users, QString const& topic,
                                                      PrlUserPtr const& asIdentity)
{
    NyxSharedPtr<KALOIdentityList> const invitees(new KALOIdentityList(identities(users)));
    // The module returns the room's name directly. The identity made from it is what inviteUsers()
    // and leaveConferenceRoom() need to name the same room.
    NyxSharedPtr<NyxString> const room = m_modules->conference()->sendHostConference(identity(asIdentity), invitees, text(topic));
    return PrlRoomIdentity::identityWithRoomName(NyxAdditions::stringWithNyxString(room));
}

void PrlService::inviteUsers(QList<PrlUserPtr> const& users, PrlRoomIdentityPtr const& room, QString const& topic,
                             PrlUserPtr const& asIdentity)
{
    if (!room)
        return;
    // The invitees travel as one text with commas between the IDs: "a" and "b" become "a,b". An
    // empty list is sent as an empty reference, not as an empty text. The users must not be null,
    // as each is asked for its ID.
    QStringList ids;
    for (PrlUserPtr const& user : users)
        ids << user->userID();
    m_modules->conference()->sendConferenceInvitation(identity(asIdentity), text(room->roomName()),
                                                      users.isEmpty() ? NyxSharedPtr<NyxString>() : text(ids.join(u',')),
                                                      text(topic));
}

void PrlService::sendConferenceMessage(PrlConferenceMessage const& message)
{
    // The room comes from roomIdentity() here, not from the recipient as it does in
    // sendChatMessage().
    PrlIdentityPtr const room = message.roomIdentity();
    m_modules->conference()->sendConferenceMessage(identity(message.sender()), text(room ? room->userID() : QString()),
                                                   text(message.text()));
}

void PrlService::leaveConferenceRoom(PrlRoomIdentityPtr const& room, PrlUserPtr const& asIdentity)
{
    if (room)
        m_modules->conference()->sendLeaveConference(identity(asIdentity), text(room->roomName()));
}

void PrlService::sendConferenceInvitationResponse(QString const& declineText, PrlRoomIdentityPtr const& room,
                                                  PrlUserPtr const& asIdentity)
{
    // A null decline text becomes an empty reference and an empty one stays a text, so the module
    // can tell them apart.
    if (room)
        m_modules->conference()->sendConferenceInviteReply(identity(asIdentity), text(room->roomName()),
                                                           optionalText(declineText));
}

PrlUserPtr PrlService::inviterForConferenceRoom(PrlRoomIdentityPtr const& room)
{
    if (!room)
        return nullptr;
    // The module remembers who invited to the room. The user controller turns that library
    // identity into the application's user, and an unknown inviter gives null.
    NyxSharedPtr<KALOIdentity> const inviter = m_modules->conference()->conferenceInvitor(text(room->roomName()));
    return inviter ? m_users.userWithKALOIdentity(inviter) : nullptr;
}

// ---- file transfer, display images and webcam

QString PrlService::sendFTInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QStringList const& files)
{
    std::vector<NyxSharedPtr<NyxString>> paths;
    for (QString const& path : files)
        paths.push_back(text(path));
    NyxSharedPtr<NyxString> const session =
        m_modules->fileTransfer()->sendFileTransferInvitation(identity(asIdentity), identity(user), paths, {});
    // A missing session and one with an empty ID both become a null text, so callers have one
    // thing to test for a transfer that did not start.
    return session && session->length() > 0 ? NyxAdditions::stringWithNyxString(session) : QString();
}

void PrlService::sendFTInvitationResponse(bool accept, QString const& destination, QVariantMap const& fileNames,
                                          QString const& sessionID)
{
    KALOFileTransferModule::NameMap names;
    // Names on both sides of each pair are converted, since the module's map holds library
    // strings.
    for (auto it = fileNames.cbegin(); it != fileNames.cend(); ++it)
        names.emplace(text(it.key()), text(it.value().toString()));
    // The destination and the names are passed on for a refusal too; a null destination goes as an
    // empty reference.
    m_modules->fileTransfer()->sendFileTransferInvitationReply(text(sessionID), accept ? FTSession_Accepted : FTSession_Declined,
                                                               optionalText(destination), names, {});
}

PrlServiceRequests::TransferCancel PrlService::cancelFileTransfer(QString const& session)
{
    using Outcome = KALOFileTransferModule::CancelOutcome;
    NyxSharedPtr<KALOFileTransferModule> const module = m_modules->fileTransfer();
    // A missing module counts as NotSent, so it ends in the same warning and Refused as a cancel
    // that the module could not send. There is no default case, which lets a compiler point out an
    // outcome added later.
    switch (module ? module->sendFileTransferCancel(text(session)) : Outcome::NotSent) {
    case Outcome::Sent:
        return TransferCancel::Sent;
    case Outcome::NothingLeft:
        return TransferCancel::NothingLeft;
    case Outcome::NotSent:
        break;
    }
    qCWarning(serviceLog, "the file transfer %s could not be cancelled: no such session, or signed out",
              qUtf8Printable(session));
    return TransferCancel::Refused;
}

void PrlService::sendFriendIconFileTransferFromData(QByteArray const& data, PrlUserPtr const& user, QString const& fileName,
                                                    PrlUserPtr const& asIdentity)
{
    // A null array is how sendFriendIconFileTransfer() passes on a file that it could not open, so
    // nothing is sent for it.
    if (data.isNull())
        return;
    // The size goes along with the pointer because image data may contain zero bytes and cannot be
    // measured as a text.
    m_modules->friendIcon()->sendFriendIconFT(identity(asIdentity), identity(user), text(fileName),
                                              static_cast<unsigned int>(data.size()), data.constData(), uploadLifetime);
}

void PrlService::sendFriendIconFileTransfer(QString const& path, PrlUserPtr const& asIdentity)
{
    QFile file(path);
    QByteArray const data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The other side gets only the file's name, without its folder. No recipient is given, so the
    // module receives an empty reference for it.
    sendFriendIconFileTransferFromData(data, nullptr, QFileInfo(path).fileName(), asIdentity);
}

void PrlService::sendFriendIconRequestForPersonalProfile(PrlUserPtr const& profile)
{
    // Goes through the same module call as an upload, but with no data and a size and lifetime of
    // zero, so a change to that call concerns this request as well.
    m_modules->friendIcon()->sendFriendIconFT(identity(profile), KALOIdentity::make(""), NyxString::make(""), 0, nullptr, 0);
}

void PrlService::sendIconToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, quint32 checksum, bool applyToAll)
{
    // The checksum must pass through checksumBytes() here as in the download response, so that
    // both send it in the same byte order.
    m_modules->friendIcon()->sendIcon(identity(asIdentity), identity(user), checksumBytes(checksum), applyToAll ? 1 : 0);
}

void PrlService::sendIconDownloadRequestToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity)
{
    m_modules->friendIcon()->sendIconDownloadRequest(identity(asIdentity), identity(user));
}

void PrlService::sendIconDownloadRefreshToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& url)
{
    // An empty address that is not null is let through here, while
    // sendIconDownloadResponseToUser() refuses both.
    if (!url.isNull())
        m_modules->friendIcon()->sendIconDownloadRefresh(identity(asIdentity), identity(user), text(url));
}

void PrlService::sendIconDownloadResponseToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& url,
                                                quint32 checksum)
{
    if (!url.isEmpty())
        m_modules->friendIcon()->sendIconDownloadResponse(identity(asIdentity), identity(user), text(url),
                                                          checksumBytes(checksum));
}

void PrlService::sendWebcamInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity)
{
    // Tested before anything is sent, since the notification below hands the user to its
    // observers.
    if (!user)
        return;
    m_modules->webcam()->sendWebcamInvitation(identity(asIdentity), identity(user), text(QString()));
    // Posted once the invitation was handed to the module. It tells that the user was invited, not
    // that the invitation was accepted.
    appframe::NotificationCenter::defaultCenter().post(kWebcamUserInvited, QVariant::fromValue(user));
}

void PrlService::sendWebcamInvitationResponse(bool accept, PrlUserPtr const& user, PrlUserPtr const& asIdentity)
{
    m_modules->webcam()->sendWebcamInvitationResponse(identity(asIdentity), identity(user), accept ? 1 : 0);
}

void PrlService::requestWebcamTokenForUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity)
{
    // Sends the request alone: the token is not available when this returns.
    m_modules->webcam()->sendRequestWebcamToken(identity(asIdentity), identity(user));
}
