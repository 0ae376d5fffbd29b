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
#include <QMap>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/Users/PrlIdentity.h"
#include "app/Users/PrlUser.h"

namespace appframe {
class Bundle;
class UserDefaults;
} // namespace appframe

// Preference keys, and the sub-keys of dictionary values; each is its own text except
// kPrlPrefKey_ORVID ("OrvaneID") and kPrlPrefKey_WebcamCameraSource ("CameraSource").
inline QString const kPrlPrefKey_AudioInputDevice = QStringLiteral("AudioInputDevice");
inline QString const kPrlPrefKey_AudioOutputDevice = QStringLiteral("AudioOutputDevice");
inline QString const kPrlPrefKey_AutoConnectUser = QStringLiteral("AutoConnectUser");
inline QString const kPrlPrefKey_BackupConnectionServers = QStringLiteral("BackupConnectionServers");
inline QString const kPrlPrefKey_BulletinDisableCode = QStringLiteral("BulletinDisableCode");
inline QString const kPrlPrefKey_BulletinHasBeenShown = QStringLiteral("BulletinHasBeenShown");
inline QString const kPrlPrefKey_RecentUserSearches = QStringLiteral("RecentUserSearches");
inline QString const kPrlPrefKey_MaxRecentUserSearches = QStringLiteral("MaxRecentUserSearches");
inline QString const kPrlPrefKey_EnableRecentUserSearches = QStringLiteral("EnableRecentUserSearches");
inline QString const kPrlPrefKey_LastChatRooms = QStringLiteral("LastChatRooms");
inline QString const kPrlPrefKey_LastChatRoomIdentities = QStringLiteral("LastChatRoomIdentities");
inline QString const kPrlPrefKey_LastChatProfile = QStringLiteral("LastChatProfile");
inline QString const kPrlPrefKey_AutoLoginChatProfile = QStringLiteral("AutoLoginChatProfile");
inline QString const kPrlPrefKey_SeenAutoLoginChatProfile = QStringLiteral("SeenAutoLoginChatProfile");
inline QString const kPrlPrefKey_CustomStatusList = QStringLiteral("CustomStatusList");
inline QString const kPrlPrefKey_LastStatus = QStringLiteral("LastStatus");
inline QString const kPrlPrefKey_IgnoreList = QStringLiteral("IgnoreList");
inline QString const kPrlPrefKey_ActiveIdentities = QStringLiteral("ActiveIdentities");
inline QString const kPrlPrefKey_WebcamAllowList = QStringLiteral("WebcamAllowList");
inline QString const kPrlPrefKey_DisableDisplayImageIdentities = QStringLiteral("DisableDisplayImageIdentities");
inline QString const kPrlPrefKey_AddressBookIDs = QStringLiteral("AddressBookIDs");
inline QString const kPrlPrefKey_UseAddressBookPictures = QStringLiteral("UseAddressBookPictures");
inline QString const kPrlPrefKey_Actions = QStringLiteral("Actions");
inline QString const kPrlPrefKey_ActionsUsers = QStringLiteral("ActionsUsers");
inline QString const kPrlPrefKey_EnableAlertSounds = QStringLiteral("EnableAlertSounds");
inline QString const kPrlPrefKey_SelectedEventType = QStringLiteral("SelectedEventType");
inline QString const kPrlPrefKey_SelectedEventTypeUsers = QStringLiteral("SelectedEventTypeUsers");
inline QString const kPrlPrefKey_CachePassphrase = QStringLiteral("CachePassphrase");
inline QString const kPrlPrefKey_CollapsedGroups = QStringLiteral("CollapsedGroups");
inline QString const kPrlPrefKey_GroupOrder = QStringLiteral("GroupOrder");
inline QString const kPrlPrefKey_IgnoreMode = QStringLiteral("IgnoreMode");
inline QString const kPrlPrefKey_InteropAllowed = QStringLiteral("InteropAllowed");
inline QString const kPrlPrefKey_CSPorts = QStringLiteral("CSPorts");
inline QString const kPrlPrefKey_CallForwardingNumber = QStringLiteral("CallForwardingNumber");
inline QString const kPrlPrefKey_CallForwardingNumbers = QStringLiteral("CallForwardingNumbers");
inline QString const kPrlPrefKey_WebcamCameraSource = QStringLiteral("CameraSource");
inline QString const kPrlPrefKey_ColocationResponseTimeout = QStringLiteral("ColocationResponseTimeout");
inline QString const kPrlPrefKey_ColocationServers = QStringLiteral("ColocationServers");
inline QString const kPrlPrefKey_Color = QStringLiteral("Color");
inline QString const kPrlPrefKey_ConnectionMode = QStringLiteral("ConnectionMode");
inline QString const kPrlPrefKey_ContentFeedServer = QStringLiteral("ContentFeedServer");
inline QString const kPrlPrefKey_DefaultAddressBookServer = QStringLiteral("DefaultAddressBookServer");
inline QString const kPrlPrefKey_DefaultCSPort = QStringLiteral("DefaultCSPort");
inline QString const kPrlPrefKey_DefaultConnectionServer = QStringLiteral("DefaultConnectionServer");
inline QString const kPrlPrefKey_DefaultHTTPConnectionServer = QStringLiteral("DefaultHTTPConnectionServer");
inline QString const kPrlPrefKey_DefaultInterfaceApp = QStringLiteral("DefaultInterfaceApp");
inline QString const kPrlPrefKey_DefaultLoginServer = QStringLiteral("DefaultLoginServer");
inline QString const kPrlPrefKey_DefaultP2PConnectionPort = QStringLiteral("DefaultP2PConnectionPort");
inline QString const kPrlPrefKey_DefaultP2PListeningPort = QStringLiteral("DefaultP2PListeningPort");
inline QString const kPrlPrefKey_DefaultProtocolVersion = QStringLiteral("DefaultProtocolVersion");
inline QString const kPrlPrefKey_DefaultURLHandler = QStringLiteral("DefaultURLHandler");
inline QString const kPrlPrefKey_DefaultUpdateURL = QStringLiteral("DefaultUpdateURL");
inline QString const kPrlPrefKey_DefaultWebcamServer = QStringLiteral("DefaultWebcamServer");
inline QString const kPrlPrefKey_Enabled = QStringLiteral("Enabled");
inline QString const kPrlPrefKey_Face = QStringLiteral("Face");
inline QString const kPrlPrefKey_FileSharingPorts = QStringLiteral("FileSharingPorts");
inline QString const kPrlPrefKey_FileSharingRelayServer = QStringLiteral("FileSharingRelayServer");
inline QString const kPrlPrefKey_FriendIconServer = QStringLiteral("FriendIconServer");
inline QString const kPrlPrefKey_FriendListPosition = QStringLiteral("FriendListPosition");
inline QString const kPrlPrefKey_FriendListSize = QStringLiteral("FriendListSize");
inline QString const kPrlPrefKey_HTTPProxy = QStringLiteral("HTTPProxy");
inline QString const kPrlPrefKey_HasLaunched = QStringLiteral("HasLaunched");
inline QString const kPrlPrefKey_HomeCountry = QStringLiteral("HomeCountry");
inline QString const kPrlPrefKey_Host = QStringLiteral("Host");
inline QString const kPrlPrefKey_HttpColocationServers = QStringLiteral("HttpColocationServers");
inline QString const kPrlPrefKey_IMWindowSize = QStringLiteral("IMWindowSize");
inline QString const kPrlPrefKey_ISPCode = QStringLiteral("ISPCode");
inline QString const kPrlPrefKey_LogLevel = QStringLiteral("LogLevel");
inline QString const kPrlPrefKey_LogPath = QStringLiteral("LogPath");
inline QString const kPrlPrefKey_LoginUsers = QStringLiteral("LoginUsers");
inline QString const kPrlPrefKey_OrvAlert = QStringLiteral("OrvAlert");
inline QString const kPrlPrefKey_ORVID = QStringLiteral("OrvaneID");
inline QString const kPrlPrefKey_Port = QStringLiteral("Port");
inline QString const kPrlPrefKey_SearchMenuActions = QStringLiteral("SearchMenuActions");
inline QString const kPrlPrefKey_SearchMenuItems = QStringLiteral("SearchMenuItems");
inline QString const kPrlPrefKey_ShowFriendList = QStringLiteral("ShowFriendList");
inline QString const kPrlPrefKey_Size = QStringLiteral("Size");
inline QString const kPrlPrefKey_SoundFile = QStringLiteral("SoundFile");
inline QString const kPrlPrefKey_SoundID = QStringLiteral("SoundID");
inline QString const kPrlPrefKey_SysAlert = QStringLiteral("SysAlert");
inline QString const kPrlPrefKey_Underline = QStringLiteral("Underline");
inline QString const kPrlPrefKey_WebcamBroadcastSize = QStringLiteral("WebcamBroadcastSize");
inline QString const kPrlPrefKey_WebcamChannelSettings = QStringLiteral("WebcamChannelSettings");
inline QString const kPrlPrefKey_WebcamDeviceSearchInfo = QStringLiteral("WebcamDeviceSearchInfo");
inline QString const kPrlPrefKey_WebcamImageSize = QStringLiteral("WebcamImageSize");
inline QString const kPrlPrefKey_WebcamSequenceGrabberSettings = QStringLiteral("WebcamSequenceGrabberSettings");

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
    // A dictionary value, else an empty one; the texts of a list, other entries skipped.
    static QVariantMap mapValue(QVariant const& value);
    static QStringList textList(QVariantList const& list);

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
    // Plain settings: read through the chain, written to the application domain.
    QString homeCountry() { return stringForKey(kPrlPrefKey_HomeCountry); }
    void setHomeCountry(QString const& value) { setObject(value, kPrlPrefKey_HomeCountry, m_appDomain); }
    QString defaultConnectionServer() { return stringForKey(kPrlPrefKey_DefaultConnectionServer); }
    void setDefaultConnectionServer(QString const& value) { setObject(value, kPrlPrefKey_DefaultConnectionServer, m_appDomain); }
    QString defaultHTTPConnectionServer() { return stringForKey(kPrlPrefKey_DefaultHTTPConnectionServer); }
    void setDefaultHTTPConnectionServer(QString const& value) { setObject(value, kPrlPrefKey_DefaultHTTPConnectionServer, m_appDomain); }
    QString defaultWebcamServer() { return stringForKey(kPrlPrefKey_DefaultWebcamServer); }
    void setDefaultWebcamServer(QString const& value) { setObject(value, kPrlPrefKey_DefaultWebcamServer, m_appDomain); }
    QString friendIconServer() { return stringForKey(kPrlPrefKey_FriendIconServer); }
    void setFriendIconServer(QString const& value) { setObject(value, kPrlPrefKey_FriendIconServer, m_appDomain); }
    QString defaultLoginServer() { return stringForKey(kPrlPrefKey_DefaultLoginServer); }
    void setDefaultLoginServer(QString const& value) { setObject(value, kPrlPrefKey_DefaultLoginServer, m_appDomain); }
    QString fileSharingRelayServer() { return stringForKey(kPrlPrefKey_FileSharingRelayServer); }
    void setFileSharingRelayServer(QString const& value) { setObject(value, kPrlPrefKey_FileSharingRelayServer, m_appDomain); }
    QString contentFeedServer() { return stringForKey(kPrlPrefKey_ContentFeedServer); }
    void setContentFeedServer(QString const& value) { setObject(value, kPrlPrefKey_ContentFeedServer, m_appDomain); }
    QString defaultURLHandler() { return stringForKey(kPrlPrefKey_DefaultURLHandler); }
    void setDefaultURLHandler(QString const& value) { setObject(value, kPrlPrefKey_DefaultURLHandler, m_appDomain); }
    QString webcamCameraSource() { return stringForKey(kPrlPrefKey_WebcamCameraSource); }
    void setWebcamCameraSource(QString const& value) { setObject(value, kPrlPrefKey_WebcamCameraSource, m_appDomain); }
    QString defaultUpdateURL() { return stringForKey(kPrlPrefKey_DefaultUpdateURL); }
    QString defaultAddressBookServer() { return stringForKey(kPrlPrefKey_DefaultAddressBookServer); }
    QVariantList colocationServers() { return arrayForKey(kPrlPrefKey_ColocationServers); }
    void setColocationServers(QVariantList const& value) { setObject(value, kPrlPrefKey_ColocationServers, m_appDomain); }
    QVariantList httpColocationServers() { return arrayForKey(kPrlPrefKey_HttpColocationServers); }
    void setHttpColocationServers(QVariantList const& value) { setObject(value, kPrlPrefKey_HttpColocationServers, m_appDomain); }
    QVariantList backupConnectionServers() { return arrayForKey(kPrlPrefKey_BackupConnectionServers); }
    void setBackupConnectionServers(QVariantList const& value) { setObject(value, kPrlPrefKey_BackupConnectionServers, m_appDomain); }
    QVariantList csPorts() { return arrayForKey(kPrlPrefKey_CSPorts); }
    void setCSPorts(QVariantList const& value) { setObject(value, kPrlPrefKey_CSPorts, m_appDomain); }
    QVariantList fileSharingPorts() { return arrayForKey(kPrlPrefKey_FileSharingPorts); }
    void setFileSharingPorts(QVariantList const& value) { setObject(value, kPrlPrefKey_FileSharingPorts, m_appDomain); }
    QVariantList searchMenuItems() { return arrayForKey(kPrlPrefKey_SearchMenuItems); }
    qint32 ispCode() { return intForKey(kPrlPrefKey_ISPCode); }
    void setISPCode(qint32 value) { setObject(value, kPrlPrefKey_ISPCode, m_appDomain); }
    qint32 colocationResponseTimeout() { return intForKey(kPrlPrefKey_ColocationResponseTimeout); }
    void setColocationResponseTimeout(qint32 value) { setObject(value, kPrlPrefKey_ColocationResponseTimeout, m_appDomain); }
    QVariant audioInputDevice() { return objectForKey(kPrlPrefKey_AudioInputDevice); }
    void setAudioInputDevice(QVariant const& value) { setObject(value, kPrlPrefKey_AudioInputDevice, m_appDomain); }
    QVariant audioOutputDevice() { return objectForKey(kPrlPrefKey_AudioOutputDevice); }
    void setAudioOutputDevice(QVariant const& value) { setObject(value, kPrlPrefKey_AudioOutputDevice, m_appDomain); }
    QVariant webcamSequenceGrabberSettings() { return objectForKey(kPrlPrefKey_WebcamSequenceGrabberSettings); }
    void setWebcamSequenceGrabberSettings(QVariant const& value) { setObject(value, kPrlPrefKey_WebcamSequenceGrabberSettings, m_appDomain); }
    QVariant webcamChannelSettings() { return objectForKey(kPrlPrefKey_WebcamChannelSettings); }
    void setWebcamChannelSettings(QVariant const& value) { setObject(value, kPrlPrefKey_WebcamChannelSettings, m_appDomain); }
    QVariant webcamDeviceSearchInfo() { return objectForKey(kPrlPrefKey_WebcamDeviceSearchInfo); }
    void setWebcamDeviceSearchInfo(QVariant const& value) { setObject(value, kPrlPrefKey_WebcamDeviceSearchInfo, m_appDomain); }
    // Ports: one outside 1-65535 is refused and changes nothing.
    qint32 defaultCSPort() { return intForKey(kPrlPrefKey_DefaultCSPort); }
    bool setDefaultCSPort(qint32 port) { return setPort(kPrlPrefKey_DefaultCSPort, port); }
    qint32 defaultP2PConnectionPort() { return intForKey(kPrlPrefKey_DefaultP2PConnectionPort); }
    bool setDefaultP2PConnectionPort(qint32 port) { return setPort(kPrlPrefKey_DefaultP2PConnectionPort, port); }
    qint32 defaultP2PListeningPort() { return intForKey(kPrlPrefKey_DefaultP2PListeningPort); }
    bool setDefaultP2PListeningPort(qint32 port) { return setPort(kPrlPrefKey_DefaultP2PListeningPort, port); }

    // The passphrase of the content cache while the server sent no key of its own; kept for the
    // installation.
    QString cachePassphrase() { return stringForKey(kPrlPrefKey_CachePassphrase); }
    void setCachePassphrase(QString const& value) { setObject(value, kPrlPrefKey_CachePassphrase, m_appDomain); }

    // ---- per-user settings: read through the chain, written to the current per-user domain
    qint32 ignoreMode() { return intForKey(kPrlPrefKey_IgnoreMode); }
    void setIgnoreMode(qint32 mode) { setObject(mode, kPrlPrefKey_IgnoreMode, appUserDomain()); }
    bool interopAllowed() { return boolForKey(kPrlPrefKey_InteropAllowed); }
    void setInteropAllowed(bool allowed) { setObject(allowed, kPrlPrefKey_InteropAllowed, appUserDomain()); }
    // Group identifiers, read from the current per-user domain only.
    bool groupCollapsed(QString const& groupID) const;
    // Also writes the list when nothing changed.
    void setGroupCollapsed(QString const& groupID, bool collapsed);
    QStringList groupOrder() const;
    void setGroupOrder(QStringList const& order) { setObject(order, kPrlPrefKey_GroupOrder, appUserDomain()); }

    // ---- per-user lists; the limits apply when an entry is added. Users are stored as their
    // identity strings.
    QList<PrlUserPtr> recentUserSearches() { return usersForKey(kPrlPrefKey_RecentUserSearches); }
    void setRecentUserSearches(QList<PrlUserPtr> const& users) { setUsers(users, kPrlPrefKey_RecentUserSearches, appUserDomain()); }
    // Appended unless listed; the oldest leave beyond "MaxRecentUserSearches".
    void addRecentUserSearch(PrlUserPtr const& user);
    quint32 maxRecentUserSearches() { return unsignedIntForKey(kPrlPrefKey_MaxRecentUserSearches); }
    void setMaxRecentUserSearches(quint32 max) { setObject(max, kPrlPrefKey_MaxRecentUserSearches, appUserDomain()); }
    bool enableRecentUserSearches() { return boolForKey(kPrlPrefKey_EnableRecentUserSearches); }
    void setEnableRecentUserSearches(bool enable) { setObject(enable, kPrlPrefKey_EnableRecentUserSearches, appUserDomain()); }
    // Newest first, at most 10; nil removes the key.
    QStringList lastChatRooms() { return textList(arrayForKey(kPrlPrefKey_LastChatRooms)); }
    void setLastChatRooms(std::optional<QStringList> const& rooms);
    void addLastChatRoom(QString const& room);
    QMap<QString, PrlUserPtr> lastChatRoomIdentities();
    void setLastChatRoomIdentities(std::optional<QMap<QString, PrlUserPtr>> const& identities);
    void setLastChatRoom(QString const& room, PrlUserPtr const& identity);
    void removeLastChatRoomIdentities(QString const& room);
    // The identity last used for chat, else the signed-in account's identity in use.
    PrlUserPtr lastChatProfile();
    void setLastChatProfile(PrlUserPtr const& user) { setObject(keyForUser(user), kPrlPrefKey_LastChatProfile, appUserDomain()); }
    bool autoLoginChatProfile() { return boolForKey(kPrlPrefKey_AutoLoginChatProfile); }
    void setAutoLoginChatProfile(bool on) { setObject(on, kPrlPrefKey_AutoLoginChatProfile, appUserDomain()); }
    bool seenAutoLoginChatProfile() { return boolForKey(kPrlPrefKey_SeenAutoLoginChatProfile); }
    void setSeenAutoLoginChatProfile(bool seen) { setObject(seen, kPrlPrefKey_SeenAutoLoginChatProfile, appUserDomain()); }
    // Oldest first, at most 5, no two equal.
    QStringList recentCustomStatusStorageStrings() { return textList(arrayForKey(kPrlPrefKey_CustomStatusList)); }
    void addRecentCustomStatusStorageString(QString const& storage);
    // Read from the current per-user domain only; written to disk at once.
    QString lastStatusString() const { return stringForKey(kPrlPrefKey_LastStatus, appUserDomain()); }
    void setLastStatusString(QString const& storage);
    QList<PrlUserPtr> ignoreList() { return usersForKey(kPrlPrefKey_IgnoreList); }
    void setIgnoreList(QList<PrlUserPtr> const& users) { setUsers(users, kPrlPrefKey_IgnoreList, appUserDomain()); }
    QList<PrlUserPtr> activeIdentities() { return usersForKey(kPrlPrefKey_ActiveIdentities); }
    void setActiveIdentities(QList<PrlUserPtr> const& users) { setUsers(users, kPrlPrefKey_ActiveIdentities, appUserDomain()); }
    QList<PrlUserPtr> webcamAllowList() { return usersForKey(kPrlPrefKey_WebcamAllowList); }
    void setWebcamAllowList(QList<PrlUserPtr> const& users) { setUsers(users, kPrlPrefKey_WebcamAllowList, appUserDomain()); }
    QVariant disableDisplayImageIdentities() { return objectForKey(kPrlPrefKey_DisableDisplayImageIdentities); }
    void setDisableDisplayImageIdentities(QStringList const& identities) { setObject(identities, kPrlPrefKey_DisableDisplayImageIdentities, appUserDomain()); }
    bool enableDisplayImagesForIdentity(PrlIdentityPtr const& identity);
    void setEnableDisplayImages(bool enable, PrlIdentityPtr const& identity);
    // Identity strings to Address Book record identifiers, read back by identity.
    QList<std::pair<PrlIdentityPtr, QString>> addressBookIDs();
    void setAddressBookIDs(QList<std::pair<PrlIdentityPtr, QString>> const& ids);
    // Only contacts of the service's own network have a record.
    std::optional<QString> addressBookIDForUser(PrlUserPtr const& user);
    void setAddressBookID(std::optional<QString> const& recordID, PrlUserPtr const& user);
    QVariantMap useAddressBookPictures() { return mapValue(objectForKey(kPrlPrefKey_UseAddressBookPictures)); }
    void setUseAddressBookPictures(QVariantMap const& flags) { setObject(flags, kPrlPrefKey_UseAddressBookPictures, appUserDomain()); }
    bool useAddressBookPictureForID(QString const& recordID) { return flagValue(useAddressBookPictures().value(recordID)); }
    void setUseAddressBookPicture(bool use, QString const& recordID);

    // ---- alert settings of events, per event type and optionally per contact
    // The event types 0-15 have key names ("user_online" ... "file_transfer"); any other type
    // has none, reads as absent and is never written.
    enum EventType { FileTransferEvent = 15 };
    static QString keyNameForEventType(int type);
    bool enableAlertSoundsFlag() { return boolForKey(kPrlPrefKey_EnableAlertSounds); }
    void setEnableAlertSoundsFlag(bool enable) { setObject(enable, kPrlPrefKey_EnableAlertSounds, appUserDomain()); }
    qint32 selectedEventType() { return intForKey(kPrlPrefKey_SelectedEventType); }
    void setSelectedEventType(qint32 type) { setObject(type, kPrlPrefKey_SelectedEventType, appUserDomain()); }
    // With a user, the contact's own choice where it made one, else the event type's.
    bool sysAlertForEventType(int type, PrlUserPtr const& user = nullptr);
    void setSysAlert(bool on, int type, PrlUserPtr const& user = nullptr);
    bool orvAlertForEventType(int type, PrlUserPtr const& user = nullptr);
    void setOrvAlert(bool on, int type, PrlUserPtr const& user = nullptr);
    // -1 no sound, 1-11 a built-in sound, anything else the sound path's.
    qint32 soundIDForEventType(int type, PrlUserPtr const& user = nullptr);
    void setSoundID(qint32 soundID, int type, PrlUserPtr const& user = nullptr);
    QString soundPathForEventType(int type, PrlUserPtr const& user = nullptr);
    void setSoundPath(QString const& path, int type, PrlUserPtr const& user = nullptr);
    // Sounds are enabled and the event has a sound; setting it picks the first built-in sound
    // or none, and writes nothing when the answer is already the asked one.
    bool playSoundFlagForEventType(int type, PrlUserPtr const& user = nullptr);
    void setPlaySoundFlag(bool play, int type, PrlUserPtr const& user = nullptr);
    // The file of the sound to play for the event; empty for none.
    QString soundToPlayForEventType(int type, PrlUserPtr const& user = nullptr);
    // The file of the built-in sound of index 0-10; empty otherwise or when it is missing.
    QString defaultSoundForIndex(int index) const;
    // Where the bare names of system sounds are looked for ("<name>.aiff").
    void setSystemSoundsFolder(QString const& folder) { m_systemSoundsFolder = folder; }
    QVariantMap actionsForUser(PrlUserPtr const& user);
    void setActions(QVariantMap const& actions, PrlUserPtr const& user);
    QVariantMap selectedEventTypeUsers();
    void setSelectedEventTypeUsers(QVariantMap const& types) { setObject(types, kPrlPrefKey_SelectedEventTypeUsers, appUserDomain()); }
    qint32 selectedEventTypeForUser(PrlUserPtr const& user);
    void setSelectedEventType(qint32 type, PrlUserPtr const& user);
    // One sub-key of an event entry: nil when a level is missing or malformed. Writing copies
    // each level, so the entry's other sub-keys stay.
    QVariant eventKeyValue(QString const& subKey, int type, PrlUserPtr const& user = nullptr);
    void setEventKey(QString const& subKey, QVariant const& value, int type, PrlUserPtr const& user = nullptr);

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
    bool setPort(QString const& key, qint32 port);

    appframe::UserDefaults& m_defaults;
    appframe::Bundle& m_bundle;
    QString const m_appDomain;
    mutable std::mutex m_mutex;  // guards the fields below
    QString m_appUserDomain;
    QVariant m_defaultsDictionary;
    PhoneNormalizer m_normalizer;
    QString m_systemSoundsFolder = QStringLiteral("/usr/share/sounds");
};
