/*
 * Holds the account state behind two shared objects, one emptied when sign-out completes and one
 * that keeps its contents. Lists of users pass through asSet before they are stored, so they hold
 * no nulls and no two users of one identity, which the lookups and the sorting rely on. The modify
 * methods ask the service first, and record and post a change only once it is accepted; the plain
 * setters skip the service. The primary user leads the listed profiles, the current user the
 * ordered active ones.
 */
#include "app/Users/PrlAppUser.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlServiceRequests.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/NotificationCenter.h"

QString const kAppUserStatusChangedNotification APPFRAME_CONSTANT = QStringLiteral("KALO_AppUserStatusChangedNotification");
QString const kAppUserInvisibilityChangedNotification APPFRAME_CONSTANT =
    QStringLiteral("KALO_AppUserInvisibilityChangedNotification");
// Both are also notification names: setMobilePhone and setGoMobileOnExitFlag post them with the
// new value.
QString const kPrlMobilePhone APPFRAME_CONSTANT = QStringLiteral("PrlMobilePhone");
QString const kPrlGoMobileOnExit APPFRAME_CONSTANT = QStringLiteral("PrlGoMobileOnExit");

namespace {

appframe::NotificationCenter& center()
{
    return appframe::NotificationCenter::defaultCenter();
}

bool containsUser(QList<PrlUserPtr> const& users, PrlUser const& user)
{
    return std::ranges::any_of(users, [&](PrlUserPtr const& entry) { return entry->isEqual(user); });
}

// The users without nulls and without a second user of one identity.
QList<PrlUserPtr> asSet(QList<PrlUserPtr> const& users)
{
    QList<PrlUserPtr> set;
    // The first user of an identity wins: A, null, B and a second A become A, B.
    for (PrlUserPtr const& user : users)
        if (user && !containsUser(set, *user))
            set.append(user);
    return set;
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

PrlAppUser& PrlAppUser::currentAppUser()
{
    // Never deleted, so the reference stays valid until the process ends and the destructor does
    // not run for it.
    static PrlAppUser* const shared = new PrlAppUser(PrlPreferences::sharedPreferences(), PrlUserController::sharedController(), true);
    return *shared;
}

PrlAppUser& PrlAppUser::lastLoggedInUser()
{
    static PrlAppUser* const shared = new PrlAppUser(PrlPreferences::sharedPreferences(), PrlUserController::sharedController(), false);
    return *shared;
}

PrlAppUser::PrlAppUser(PrlPreferences& preferences, PrlUserController& registry, bool resetsAtSignOut)
    : m_preferences(preferences), m_registry(registry), m_resetsAtSignOut(resetsAtSignOut), m_idleStartTime(now())
{
    // The observer captures this, so the destructor has to remove it.
    if (m_resetsAtSignOut)
        center().addObserver(this, kPrlNetworkLogoffCompleted, {}, [this](appframe::Notification const&) { resetInfo(); });
}

PrlAppUser::~PrlAppUser()
{
    center().removeObserver(this);
}

void PrlAppUser::resetInfo()
{
    m_primaryUser.reset();
    m_currentUser.reset();
    m_activeProfiles.clear();
    m_profiles.clear();
    m_ignoredUsers.clear();
    m_cookies.clear();
    m_cacheCryptoKey.clear();
    // Written straight to the field, so no status notification goes out; setMobilePhone below does
    // post its own, with an empty number.
    m_status = PrlStatus::statusWithCode(PrlStatus::Available);
    resetIdleTime();
    setMobilePhone(QString());
    m_goMobileOnExit = false;
}

// ---- identities and profiles

// Sorted by user ID ignoring case, with the lead moved (or added) to the front.
QList<PrlUserPtr> PrlAppUser::leadingWith(QList<PrlUserPtr> users, PrlUserPtr const& lead)
{
    // The list is a copy, so the caller's stays untouched; the lead must not be null. With Bob as
    // lead, cat, Ann, Bob sort to Ann, Bob, cat and come out as Bob, Ann, cat. The lead object
    // itself replaces an equal entry.
    std::ranges::stable_sort(users, [](PrlUserPtr const& a, PrlUserPtr const& b) { return a->userIDCompare(*b) < 0; });
    users.removeIf([&](PrlUserPtr const& user) { return user->isEqual(*lead); });
    users.prepend(lead);
    return users;
}

void PrlAppUser::setPrimaryUser(PrlUserPtr const& user)
{
    m_primaryUser = user;
    // A list of none or one stays as it is, so the primary user is not added to it. setProfiles
    // applies the same test, so either may be called first.
    if (m_primaryUser && m_profiles.size() > 1)
        m_profiles = leadingWith(m_profiles, m_primaryUser);
}

void PrlAppUser::setProfiles(QList<PrlUserPtr> const& profiles)
{
    m_activeProfiles = asSet(profiles);
    m_profiles = m_primaryUser && m_activeProfiles.size() > 1 ? leadingWith(m_activeProfiles, m_primaryUser) : m_activeProfiles;
}

QImage PrlAppUser::mediumFriendIcon() const
{
    if (!m_currentUser || m_currentUser->icon().isNull())
        return appframe::imageNamed(QStringLiteral("default_buddy_icon"));
    return m_currentUser->mediumFriendIcon();
}

QList<PrlUserPtr> PrlAppUser::orderedActiveProfiles() const
{
    // An empty list stays empty, but a list of one does get the current user put in front if it
    // holds someone else.
    if (m_activeProfiles.isEmpty() || !m_currentUser)
        return m_activeProfiles;
    return leadingWith(m_activeProfiles, m_currentUser);
}

// ---- status and visibility

void PrlAppUser::setStatus(PrlStatus const& status)
{
    m_status = status;
    center().post(kAppUserStatusChangedNotification, QVariant::fromValue(m_status));
}

bool PrlAppUser::userSeesMeVisible(PrlUserPtr const& user) const
{
    // The registry's lists are the exceptions: while invisible, only users on the visible list see
    // the account; otherwise everyone outside the invisible list does.
    return m_isInvisible ? m_registry.visibleListContains(user) : !m_registry.invisibleListContains(user);
}

bool PrlAppUser::modifyStatus(PrlStatus const& status)
{
    PrlServiceRequests* const service = PrlServiceRequests::shared();
    if (!service || !service->changeStatus(status))
        return false;
    setStatus(status);
    return true;
}

bool PrlAppUser::modifyInvisibility(bool invisible)
{
    PrlServiceRequests* const service = PrlServiceRequests::shared();
    if (!service || !service->setInvisibility(invisible))
        return false;
    setIsInvisible(invisible);
    // setIsInvisible only records, unlike setStatus, so the notification is posted here.
    center().post(kAppUserInvisibilityChangedNotification);
    return true;
}

// ---- ignore list

void PrlAppUser::setIgnoredUsers(QList<PrlUserPtr> const& users)
{
    m_ignoredUsers = asSet(users);
}

bool PrlAppUser::userIsInMyIgnoreList(PrlUser const& user) const
{
    return containsUser(m_ignoredUsers, user);
}

// Ignoring the senders who are no friends is about people of the networks: a phone number is no
// friend of any list, and is only ignored when the user put it on the list.
bool PrlAppUser::userWillBeIgnored(PrlUser const& user) const
{
    return userIsInMyIgnoreList(user) || (m_preferences.ignoreMode() == 0 && !user.isFriend() && !user.isSMS());
}

// ---- sign-in data

QString PrlAppUser::cacheCryptoKey() const
{
    if (!m_cacheCryptoKey.isEmpty())
        return m_cacheCryptoKey;
    QString passphrase = m_preferences.cachePassphrase();
    if (passphrase.isEmpty()) {
        static QLatin1StringView const alphabet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        for (int i = 0; i < 5; ++i)
            passphrase.append(QChar(alphabet[QRandomGenerator::system()->bounded(int(alphabet.size()))]));
        // Saved at once so that later calls return the same one; m_cacheCryptoKey stays empty, and
        // a key set later takes over.
        m_preferences.setCachePassphrase(passphrase);
    }
    return passphrase;
}

void PrlAppUser::setMobilePhone(QString const& number)
{
    m_mobilePhone = number;
    center().post(kPrlMobilePhone, m_mobilePhone);
}

void PrlAppUser::setGoMobileOnExitFlag(bool flag)
{
    m_goMobileOnExit = flag;
    center().post(kPrlGoMobileOnExit, flag);
}

void PrlAppUser::resetIdleTime()
{
    m_idleStartTime = now();
}

void PrlAppUser::setInteropAllowed(bool allowed)
{
    // Both are written because isInteropAllowed answers from the field, not from the preferences.
    m_preferences.setInteropAllowed(allowed);
    m_isInteropAllowed = allowed;
}
