#pragma once
// The signed-in account: the primary identity the server confirmed, the identity in use, the
// profiles, its own status and invisibility, the ignore list, the sign-in's cookies and cache key,
// the mobile phone and a few account flags. currentAppUser is emptied at every sign-out;
// lastLoggedInUser keeps the identity of the last successful sign-in across sign-outs.
// Used on the main thread.

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include "app/Users/PrlStatus.h"
#include "app/Users/PrlUser.h"

class PrlPreferences;
class PrlUserController;

extern QString const kAppUserStatusChangedNotification;
extern QString const kAppUserInvisibilityChangedNotification;
extern QString const kPrlMobilePhone;
extern QString const kPrlGoMobileOnExit;

class PrlAppUser {
public:
    static PrlAppUser& currentAppUser();
    static PrlAppUser& lastLoggedInUser();
    // An account over the given preferences and registry; one that resets at sign-out observes
    // "PrlNetworkLogoffCompleted".
    PrlAppUser(PrlPreferences& preferences, PrlUserController& registry, bool resetsAtSignOut);
    ~PrlAppUser();
    PrlAppUser(PrlAppUser const&) = delete;
    PrlAppUser& operator=(PrlAppUser const&) = delete;

    void resetInfo();

    // ---- identities and profiles
    PrlPreferences& preferences() const { return m_preferences; }
    PrlUserPtr primaryUser() const { return m_primaryUser; }
    void setPrimaryUser(PrlUserPtr const& user);
    PrlUserPtr currentUser() const { return m_currentUser; }
    void setCurrentUser(PrlUserPtr const& user) { m_currentUser = user; }
    QList<PrlUserPtr> activeProfiles() const { return m_activeProfiles; }
    QList<PrlUserPtr> profiles() const { return m_profiles; }
    // The profiles to offer the user: the primary user alone while the server has listed none.
    QList<PrlUserPtr> listedProfiles() const
    {
        return m_profiles.isEmpty() && m_primaryUser ? QList<PrlUserPtr>{m_primaryUser} : m_profiles;
    }
    // The profiles as a set (duplicates by identity dropped), listed primary first.
    void setProfiles(QList<PrlUserPtr> const& profiles);
    // The active profiles with the identity in use first.
    QList<PrlUserPtr> orderedActiveProfiles() const;
    // The medium picture of the identity in use; "default_buddy_icon" without one.
    QImage mediumFriendIcon() const;

    // ---- status and visibility
    PrlStatus status() const { return m_status; }
    void setStatus(PrlStatus const& status);
    bool isInvisible() const { return m_isInvisible; }
    void setIsInvisible(bool invisible) { m_isInvisible = invisible; }
    bool userSeesMeVisible(PrlUserPtr const& user) const;
    // Ask the server through the protocol bridge; the new state is recorded and announced only
    // when the session accepted the request. Return whether it did.
    bool modifyStatus(PrlStatus const& status);
    bool modifyInvisibility(bool invisible);

    // ---- ignore list
    QList<PrlUserPtr> ignoredUsers() const { return m_ignoredUsers; }
    void setIgnoredUsers(QList<PrlUserPtr> const& users);
    bool userIsInMyIgnoreList(PrlUser const& user) const;
    // On the ignore list, or not a friend while the ignore mode is 0 (a phone number only when listed).
    bool userWillBeIgnored(PrlUser const& user) const;

    // ---- sign-in data
    QVariantList cookies() const { return m_cookies; }
    void setCookies(QVariantList const& cookies) { m_cookies = cookies; }
    // The server's key of this sign-in, else the installation's own passphrase (a setting made
    // at random on first use, so that no key is the same for every installation).
    QString cacheCryptoKey() const;
    void setCacheCryptoKey(QString const& key) { m_cacheCryptoKey = key; }
    QString mobilePhone() const { return m_mobilePhone; }
    void setMobilePhone(QString const& number);
    bool goMobileOnExitFlag() const { return m_goMobileOnExit; }
    void setGoMobileOnExitFlag(bool flag);
    QVariant mediaAccount() const { return m_mediaAccount; }
    void setMediaAccount(QVariant const& account) { m_mediaAccount = account; }
    // Seconds since 1970 (whole seconds) when the idle period started.
    qint64 idleStartTime() const { return m_idleStartTime; }
    void resetIdleTime();
    bool isInteropAllowed() const { return m_isInteropAllowed; }
    void setInteropAllowed(bool allowed);

private:
    static QList<PrlUserPtr> leadingWith(QList<PrlUserPtr> users, PrlUserPtr const& lead);

    PrlPreferences& m_preferences;
    PrlUserController& m_registry;
    bool const m_resetsAtSignOut;
    PrlUserPtr m_primaryUser;
    PrlUserPtr m_currentUser;
    QVariant m_mediaAccount;
    QList<PrlUserPtr> m_profiles;
    QList<PrlUserPtr> m_activeProfiles;
    QVariantList m_cookies;
    QString m_cacheCryptoKey;
    PrlStatus m_status = PrlStatus::statusWithCode(PrlStatus::Available);
    QList<PrlUserPtr> m_ignoredUsers;
    QString m_mobilePhone;
    qint64 m_idleStartTime = 0;
    bool m_isInvisible = false;
    bool m_isInteropAllowed = false;
    bool m_goMobileOnExit = false;
};
