#pragma once
// The application's one store of settings, over the user defaults of the platform layer. Settings
// live in the application domain (named by the bundle identifier) and in one per-user domain per
// account ("<application domain>.Users.<account>"); reads fall back from the current per-user
// domain to the application domain, to the bundle's defaults file "DefaultPreferences" and last
// to the standard user defaults. Every write names its domain and posts kPrlPreferenceChange with
// the top-level key.
//
// Any thread may use the store: the domains' files are written atomically under the user
// defaults' lock, and the store's own state (the current per-user domain, the defaults file)
// under a lock of its own.

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

#include "app/Users/PrlIdentity.h"
#include "app/Users/PrlUser.h"

namespace appframe {
class Bundle;
class UserDefaults;
} // namespace appframe

class PrlPreferences {
public:
    static inline QString const kPrlPreferenceChange = QStringLiteral("PrlPreferenceChange");
    static PrlPreferences& sharedPreferences();
    // A store on the given defaults and bundle (tests use their own).
    PrlPreferences(appframe::UserDefaults& standardDefaults, appframe::Bundle& bundle);
    ~PrlPreferences();
    PrlPreferences(PrlPreferences const&) = delete;
    PrlPreferences& operator=(PrlPreferences const&) = delete;

    QString appDomain() const { return m_appDomain; }
    // The current per-user domain; empty while no account has been current.
    QString appUserDomain() const;
    QString appUserDomain(PrlUserPtr const& user) const;
    // The defaults file's dictionary; invalid when it is missing (looked for again next time).
    QVariant defaults();
    void synchronize() const;
    PrlUserPtr currentUser();
    void setCurrentUser(PrlUserPtr const& user);

    // Reads through the fall-back chain, and reads of one domain (nothing for an empty domain).
    QVariant objectForKey(QString const& key);
    QVariant objectForKey(QString const& key, QString const& domain) const;
    QString stringForKey(QString const& key);
    QString stringForKey(QString const& key, QString const& domain) const;
    bool boolForKey(QString const& key);
    bool boolForKey(QString const& key, QString const& domain) const;
    qint32 intForKey(QString const& key);
    qint32 intForKey(QString const& key, QString const& domain) const;
    quint32 unsignedIntForKey(QString const& key);
    quint32 unsignedIntForKey(QString const& key, QString const& domain) const;
    QVariantList arrayForKey(QString const& key);
    QVariantList arrayForKey(QString const& key, QString const& domain) const;
    QList<PrlUserPtr> usersForKey(QString const& key);
    QList<PrlUserPtr> usersForKey(QString const& key, QString const& domain) const;

    // Writes: an invalid value removes the key; an empty domain makes the call do nothing.
    void setObject(QVariant const& value, QString const& key, QString const& domain);
    void removeObjectForKey(QString const& key, QString const& domain);
    void setUsers(QList<PrlUserPtr> const& users, QString const& key, QString const& domain);

    // The stored forms, shared with the accessors of the other settings.
    static QString stringWithColor(QColor const& color);
    static QColor colorFromString(QString const& text);
    static QString stringWithSize(QSizeF const& size);   // "%d %d", height first
    static QSizeF sizeFromString(QString const& text);   // 320 x 240 unless two parts
    static QString stringFromPoint(QPointF const& point); // "{x, y}"
    static QPointF pointFromString(QString const& text);
    static QString stringFromSize(QSizeF const& size);   // "{w, h}"
    static QSizeF sizeFromFoundationString(QString const& text);
    static QString keyForUser(PrlUserPtr const& user);
    static bool flagValue(QVariant const& value);
    static qint64 integerValue(QVariant const& value);

    // One sub-key of a dictionary setting: read through the chain, written whole to the domain.
    QVariant keyValue(QString const& subKey, QString const& key);
    void setKey(QString const& subKey, QVariant const& value, QString const& key, QString const& domain);
    // The same for a keyed archive of an object stored under the sub-key.
    QVariant archivedKeyValue(QString const& subKey, QString const& key,
                              appframe::KeyedUnarchiver::AllowedClasses const& allowed);
    void setKey(QString const& subKey, appframe::CodablePtr const& archivedValue, QString const& key,
                QString const& domain);

    // ---- settings of the whole installation
    QList<PrlUserPtr> loginUsers();
    void setLoginUsers(QList<PrlUserPtr> const& users);
    void addLoginUser(PrlUserPtr const& user);
    void removeLoginUser(PrlUserPtr const& user);
    PrlUserPtr autoConnectUser() const;
    void setAutoConnectUser(PrlUserPtr const& user);
    QString logLevel();
    void setLogLevel(QString const& level);
    QString logPath();
    void setLogPath(QString const& path);
    quint32 defaultProtocolVersion();
    qint32 connectionMode();
    void setConnectionMode(qint32 mode);
    bool httpProxyEnabled();
    void setHTTPProxyEnabled(bool enabled);
    QString httpProxyHost();
    void setHTTPProxyHost(QString const& host);
    qint32 httpProxyPort();
    void setHTTPProxyPort(qint32 port);
    bool hasLaunched();
    void setHasLaunched(bool launched);
    bool showFriendListFlag();
    void setShowFriendListFlag(bool show);
    QPointF friendListPosition();
    void setFriendListPosition(QPointF const& position);
    QSizeF friendListSize();
    void setFriendListSize(QSizeF const& size);
    QSizeF IMWindowSize();
    void setIMWindowSize(QSizeF const& size);
    QString defaultInterfaceApp();
    void setDefaultInterfaceApp(QString const& path);
    QVariantMap searchMenuActions();
    QVariant bulletinDisableCode() const;
    void setBulletinDisableCode(QVariant const& code);
    bool bulletinHasBeenShown() const;
    void setBulletinHasBeenShown(bool shown);
    bool showReleaseNotes();
    void setShowReleaseNotes(bool show);
    // Text settings with a plain accessor pair ("HomeCountry", "DefaultConnectionServer", ...),
    // lists ("ColocationServers", "CSPorts", ...) and settings of any value ("AudioInputDevice",
    // ...): read through the chain, written to the application domain.
    QString textSetting(QString const& key) { return stringForKey(key); }
    void setTextSetting(QString const& key, QString const& value) { setObject(value, key, m_appDomain); }
    QVariantList listSetting(QString const& key) { return arrayForKey(key); }
    void setListSetting(QString const& key, QVariantList const& value) { setObject(value, key, m_appDomain); }
    QVariant valueSetting(QString const& key) { return objectForKey(key); }
    void setValueSetting(QString const& key, QVariant const& value) { setObject(value, key, m_appDomain); }
    qint32 integerSetting(QString const& key) { return intForKey(key); }
    void setIntegerSetting(QString const& key, qint32 value) { setObject(value, key, m_appDomain); }
    // Port settings ("DefaultCSPort", "DefaultP2PConnectionPort", "DefaultP2PListeningPort"): a
    // port outside 1-65535 is refused and changes nothing.
    bool setPortSetting(QString const& key, qint32 port);

    // ---- value conversions of per-user settings
    QSizeF webcamImageSize();
    void setWebcamImageSize(QSizeF const& size);
    void setWebcamBroadcastSize(qint32 code);
    QVariantList callForwardingNumbers();
    void setCallForwardingNumbers(QVariantList const& numbers);
    // Makes the number current and keeps it among the 5 most recent; nil removes the current one.
    void setCallForwardingNumber(std::optional<QString> const& number);
    // The normalisation of phone numbers that the list compares with; the calling subsystem
    // installs its own. By default: the digits, with a leading "+".
    using PhoneNormalizer = std::function<std::optional<QString>(QString const&)>;
    void setPhoneNormalizer(PhoneNormalizer normalizer);

private:
    QVariant chained(QString const& key);

    appframe::UserDefaults& m_defaults;
    appframe::Bundle& m_bundle;
    QString const m_appDomain;
    mutable std::mutex m_mutex;  // guards the fields below
    QString m_appUserDomain;
    QVariant m_defaultsDictionary;
    PhoneNormalizer m_normalizer;
};
