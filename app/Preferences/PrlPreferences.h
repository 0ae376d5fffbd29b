#pragma once
// The application's one store of settings, over the user defaults of the platform layer. Settings
// live in the application domain (named by the bundle identifier) and in one per-user domain per
// account ("<application domain>.Users.<account>"); reads take the program's "-Key value"
// arguments first, then fall back from the current per-user domain to the application domain, to
// the bundle's defaults file "DefaultPreferences" and last to the standard user defaults. Every write names its domain and posts kPrlPreferenceChange with
// the top-level key.
//
// Any thread may use the store: the domains' files are written atomically under the user
// defaults' lock, and the store's own state (the current per-user domain, the defaults file)
// under a lock of its own.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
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
#include "platform/appframe/UserDefaults.h"

namespace appframe {
class Bundle;
class UserDefaults;
} // namespace appframe

// Preference keys, and the sub-keys of dictionary values; each is its own text except
// kPrlPrefKey_ORVID ("OrvaneID") and kPrlPrefKey_WebcamCameraSource ("CameraSource").
extern QString const kPrlPrefKey_AudioInputDevice;
extern QString const kPrlPrefKey_AudioOutputDevice;
extern QString const kPrlPrefKey_AutoConnectUser;
extern QString const kPrlPrefKey_BackupConnectionServers;
extern QString const kPrlPrefKey_BulletinDisableCode;
extern QString const kPrlPrefKey_BulletinHasBeenShown;
extern QString const kPrlPrefKey_RecentUserSearches;
extern QString const kPrlPrefKey_MaxRecentUserSearches;
extern QString const kPrlPrefKey_EnableRecentUserSearches;
extern QString const kPrlPrefKey_LastChatRooms;
extern QString const kPrlPrefKey_LastChatRoomIdentities;
extern QString const kPrlPrefKey_LastChatProfile;
extern QString const kPrlPrefKey_AutoLoginChatProfile;
extern QString const kPrlPrefKey_SeenAutoLoginChatProfile;
extern QString const kPrlPrefKey_CustomStatusList;
extern QString const kPrlPrefKey_LastStatus;
extern QString const kPrlPrefKey_IgnoreList;
extern QString const kPrlPrefKey_ActiveIdentities;
extern QString const kPrlPrefKey_WebcamAllowList;
extern QString const kPrlPrefKey_DisableDisplayImageIdentities;
extern QString const kPrlPrefKey_AddressBookIDs;
extern QString const kPrlPrefKey_UseAddressBookPictures;
extern QString const kPrlPrefKey_BulletinDisplayDate;
extern QString const kPrlPrefKey_ShowOrvaneSearch;
extern QString const kPrlPrefKey_SelectedSearchMenu;
extern QString const kPrlPrefKey_LastPrefPane;
extern QString const kPrlPrefKey_UsernameDisplayMode;
extern QString const kPrlPrefKey_InteropPromoShown;
extern QString const kPrlPrefKey_P2PEnabled;
extern QString const kPrlPrefKey_AutoStart;
extern QString const kPrlPrefKey_FloatingList;
extern QString const kPrlPrefKey_BrowserUsesNewWindow;
extern QString const kPrlPrefKey_AnimateFriendsList;
extern QString const kPrlPrefKey_DoPropertySignInOnRedirect;
extern QString const kPrlPrefKey_PropertySignInDontWarn;
extern QString const kPrlPrefKey_ShowOrvaneHelper;
extern QString const kPrlPrefKey_SignOutOnClose;
extern QString const kPrlPrefKey_ReturnSends;
extern QString const kPrlPrefKey_EnableEmoticons;
extern QString const kPrlPrefKey_EnableVoxclips;
extern QString const kPrlPrefKey_ShowVoxclipCaptions;
extern QString const kPrlPrefKey_PlayVoxclipAudio;
extern QString const kPrlPrefKey_EnableTabbedMessaging;
extern QString const kPrlPrefKey_PromptOnWindowCloseWithMultipleTabs;
extern QString const kPrlPrefKey_ArchiveMessages;
extern QString const kPrlPrefKey_ArchiveChatRooms;
extern QString const kPrlPrefKey_ShowLastMessages;
extern QString const kPrlPrefKey_ShowNumberLastMessages;
extern QString const kPrlPrefKey_MessageTheme;
extern QString const kPrlPrefKey_ConferenceTheme;
extern QString const kPrlPrefKey_ShowIMToolbar;
extern QString const kPrlPrefKey_CheckSpellingInMessageWindow;
extern QString const kPrlPrefKey_EnableTimestamps;
extern QString const kPrlPrefKey_PauseiTunesDuringCall;
extern QString const kPrlPrefKey_ForwardingIncomingCalls;
extern QString const kPrlPrefKey_RecentFriendIconURL;
extern QString const kPrlPrefKey_RecentFriendIconChecksum;
extern QString const kPrlPrefKey_EnableFriendListDisplayImages;
extern QString const kPrlPrefKey_EnableIMWindowDisplayImages;
extern QString const kPrlPrefKey_AskNonBuddyDisplayImage;
extern QString const kPrlPrefKey_WebsitesShowStatus;
extern QString const kPrlPrefKey_ShowIdle;
extern QString const kPrlPrefKey_IdleTime;
extern QString const kPrlPrefKey_NoIdleTime;
extern QString const kPrlPrefKey_GamesAutoStatus;
extern QString const kPrlPrefKey_WebcamUseCustomStatus;
extern QString const kPrlPrefKey_WebcamCustomStatusMessage;
extern QString const kPrlPrefKey_WebcamSupercamMode;
extern QString const kPrlPrefKey_WebcamSupercamIgnoreOthers;
extern QString const kPrlPrefKey_WebcamPermissionMode;
extern QString const kPrlPrefKey_WebcamAllowListOnly;
extern QString const kPrlPrefKey_WebcamDontShowWarning;
extern QString const kPrlPrefKey_WebcamImageQuality;
extern QString const kPrlPrefKey_ShowOfflineFriends;
extern QString const kPrlPrefKey_ShowFriendGroups;
extern QString const kPrlPrefKey_ShowEmptyGroups;
extern QString const kPrlPrefKey_FriendDisplayOrder;
extern QString const kPrlPrefKey_CallerIdNumber;
extern QString const kPrlPrefKey_MessageFont;
extern QString const kPrlPrefKey_DisplayFont;
extern QString const kPrlPrefKey_AllowUserFonts;
extern QString const kPrlPrefKey_AllowUserColors;
extern QString const kPrlPrefKey_SaveAccountInfo;
extern QString const kPrlPrefKey_InvisibleConnect;
extern QString const kPrlPrefKey_MyDisplayImage;
extern QString const kPrlPrefKey_AvatarHash;
extern QString const kPrlPrefKey_DisplayImageMode;
extern QString const kPrlPrefKey_Token;
extern QString const kPrlPrefKey_Actions;
extern QString const kPrlPrefKey_ActionsUsers;
extern QString const kPrlPrefKey_EnableAlertSounds;
extern QString const kPrlPrefKey_SelectedEventType;
extern QString const kPrlPrefKey_SelectedEventTypeUsers;
extern QString const kPrlPrefKey_CachePassphrase;
extern QString const kPrlPrefKey_CollapsedGroups;
extern QString const kPrlPrefKey_GroupOrder;
extern QString const kPrlPrefKey_IgnoreMode;
extern QString const kPrlPrefKey_InteropAllowed;
extern QString const kPrlPrefKey_CSPorts;
extern QString const kPrlPrefKey_CallForwardingNumber;
extern QString const kPrlPrefKey_CallForwardingNumbers;
extern QString const kPrlPrefKey_WebcamCameraSource;
extern QString const kPrlPrefKey_ColocationResponseTimeout;
extern QString const kPrlPrefKey_ColocationServers;
extern QString const kPrlPrefKey_Color;
extern QString const kPrlPrefKey_ConnectionMode;
extern QString const kPrlPrefKey_ContentFeedServer;
extern QString const kPrlPrefKey_DefaultAddressBookServer;
extern QString const kPrlPrefKey_DefaultCSPort;
extern QString const kPrlPrefKey_DefaultConnectionServer;
extern QString const kPrlPrefKey_DefaultHTTPConnectionServer;
extern QString const kPrlPrefKey_DefaultInterfaceApp;
extern QString const kPrlPrefKey_DefaultLoginServer;
extern QString const kPrlPrefKey_DefaultP2PConnectionPort;
extern QString const kPrlPrefKey_DefaultP2PListeningPort;
extern QString const kPrlPrefKey_DefaultProtocolVersion;
extern QString const kPrlPrefKey_DefaultURLHandler;
extern QString const kPrlPrefKey_DefaultUpdateURL;
extern QString const kPrlPrefKey_DefaultWebcamServer;
extern QString const kPrlPrefKey_DefaultWebcamPort;
extern QString const kPrlPrefKey_Enabled;
extern QString const kPrlPrefKey_Face;
extern QString const kPrlPrefKey_FileSharingPorts;
extern QString const kPrlPrefKey_FileSharingRelayServer;
extern QString const kPrlPrefKey_FriendIconServer;
extern QString const kPrlPrefKey_FriendListPosition;
extern QString const kPrlPrefKey_FriendListSize;
extern QString const kPrlPrefKey_HTTPProxy;
extern QString const kPrlPrefKey_HasLaunched;
extern QString const kPrlPrefKey_HomeCountry;
extern QString const kPrlPrefKey_Host;
extern QString const kPrlPrefKey_HttpColocationServers;
extern QString const kPrlPrefKey_IMWindowSize;
extern QString const kPrlPrefKey_ISPCode;
extern QString const kPrlPrefKey_LogLevel;
extern QString const kPrlPrefKey_LogPath;
extern QString const kPrlPrefKey_LoginUsers;
extern QString const kPrlPrefKey_OrvAlert;
extern QString const kPrlPrefKey_ORVID;
extern QString const kPrlPrefKey_Port;
extern QString const kPrlPrefKey_SearchMenuActions;
extern QString const kPrlPrefKey_SearchMenuItems;
extern QString const kPrlPrefKey_ShowFriendList;
extern QString const kPrlPrefKey_Size;
extern QString const kPrlPrefKey_SoundFile;
extern QString const kPrlPrefKey_SoundID;
extern QString const kPrlPrefKey_SysAlert;
extern QString const kPrlPrefKey_Underline;
extern QString const kPrlPrefKey_WebcamBroadcastSize;
extern QString const kPrlPrefKey_WebcamChannelSettings;
extern QString const kPrlPrefKey_WebcamDeviceSearchInfo;
extern QString const kPrlPrefKey_WebcamImageSize;
extern QString const kPrlPrefKey_WebcamSequenceGrabberSettings;

class PrlPreferences {
public:
    static QString const kPrlPreferenceChange;
    static PrlPreferences& sharedPreferences();
    // A store on the given defaults and bundle (tests use their own).
    PrlPreferences(appframe::UserDefaults& standardDefaults, appframe::Bundle& bundle);
    ~PrlPreferences();
    PrlPreferences(PrlPreferences const&) = delete;
    PrlPreferences& operator=(PrlPreferences const&) = delete;

    QString appDomain() const { return m_appDomain; }
    // The bundle whose defaults file and information the store reads.
    appframe::Bundle& bundle() const { return m_bundle; }
    // The current per-user domain; empty while no account has been current.
    QString appUserDomain() const;
    QString appUserDomain(PrlUserPtr const& user) const;
    // The defaults file's dictionary; invalid when it is missing (looked for again next time).
    QVariant defaults();
    // Waits until every change is on disk, for the end of the program: changes are written at
    // once without it.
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
    // Whether the program starts at the user's login: a login item of "DefaultInterfaceApp" (the
    // running program when it is not set). Setting it adds the item, not hidden, or removes it.
    bool launchOnLoginFlag();
    void setLaunchOnLoginFlag(bool launch);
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
    // The webcam servers' port; 0: the webcam service's own.
    qint32 defaultWebcamPort() { return intForKey(kPrlPrefKey_DefaultWebcamPort); }
    bool setDefaultWebcamPort(qint32 port) { return setPort(kPrlPrefKey_DefaultWebcamPort, port); }
    qint32 defaultP2PConnectionPort() { return intForKey(kPrlPrefKey_DefaultP2PConnectionPort); }
    bool setDefaultP2PConnectionPort(qint32 port) { return setPort(kPrlPrefKey_DefaultP2PConnectionPort, port); }
    qint32 defaultP2PListeningPort() { return intForKey(kPrlPrefKey_DefaultP2PListeningPort); }
    bool setDefaultP2PListeningPort(qint32 port) { return setPort(kPrlPrefKey_DefaultP2PListeningPort, port); }

    // The passphrase of the content cache while the server sent no key of its own; kept for the
    // installation.
    QString cachePassphrase() { return stringForKey(kPrlPrefKey_CachePassphrase); }
    void setCachePassphrase(QString const& value) { setObject(value, kPrlPrefKey_CachePassphrase, m_appDomain); }

    // ---- per-user settings: read through the chain, written to the current per-user domain
    // Plain settings of the account.
    QVariant bulletinDisplayDate() { return objectForKey(kPrlPrefKey_BulletinDisplayDate); }
    void setBulletinDisplayDate(QVariant const& value) { setObject(value, kPrlPrefKey_BulletinDisplayDate, appUserDomain()); }
    bool showOrvaneSearch() { return boolForKey(kPrlPrefKey_ShowOrvaneSearch); }
    void setShowOrvaneSearch(bool value) { setObject(value, kPrlPrefKey_ShowOrvaneSearch, appUserDomain()); }
    QString selectedSearchMenu() { return stringForKey(kPrlPrefKey_SelectedSearchMenu); }
    void setSelectedSearchMenu(QString const& value) { setObject(value, kPrlPrefKey_SelectedSearchMenu, appUserDomain()); }
    QString lastPrefPane() { return stringForKey(kPrlPrefKey_LastPrefPane); }
    void setLastPrefPane(QString const& value) { setObject(value, kPrlPrefKey_LastPrefPane, appUserDomain()); }
    qint32 usernameDisplayMode() { return intForKey(kPrlPrefKey_UsernameDisplayMode); }
    void setUsernameDisplayMode(qint32 value) { setObject(value, kPrlPrefKey_UsernameDisplayMode, appUserDomain()); }
    bool interopPromoShown() { return boolForKey(kPrlPrefKey_InteropPromoShown); }
    void setInteropPromoShown(bool value) { setObject(value, kPrlPrefKey_InteropPromoShown, appUserDomain()); }
    bool p2pEnabled() { return boolForKey(kPrlPrefKey_P2PEnabled); }
    void setP2PEnabled(bool value) { setObject(value, kPrlPrefKey_P2PEnabled, appUserDomain()); }
    bool autoStartFlag() { return boolForKey(kPrlPrefKey_AutoStart); }
    void setAutoStartFlag(bool value) { setObject(value, kPrlPrefKey_AutoStart, appUserDomain()); }
    bool floatingListFlag() { return boolForKey(kPrlPrefKey_FloatingList); }
    void setFloatingListFlag(bool value) { setObject(value, kPrlPrefKey_FloatingList, appUserDomain()); }
    bool browserUsesNewWindowFlag() { return boolForKey(kPrlPrefKey_BrowserUsesNewWindow); }
    void setBrowserUsesNewWindowFlag(bool value) { setObject(value, kPrlPrefKey_BrowserUsesNewWindow, appUserDomain()); }
    bool animateFriendsList() { return boolForKey(kPrlPrefKey_AnimateFriendsList); }
    void setAnimateFriendsList(bool value) { setObject(value, kPrlPrefKey_AnimateFriendsList, appUserDomain()); }
    bool propertySignInFlag() { return boolForKey(kPrlPrefKey_DoPropertySignInOnRedirect); }
    void setPropertySignInFlag(bool value) { setObject(value, kPrlPrefKey_DoPropertySignInOnRedirect, appUserDomain()); }
    bool propertySignInDontWarn() { return boolForKey(kPrlPrefKey_PropertySignInDontWarn); }
    void setPropertySignInDontWarn(bool value) { setObject(value, kPrlPrefKey_PropertySignInDontWarn, appUserDomain()); }
    bool showOrvaneHelperFlag() { return boolForKey(kPrlPrefKey_ShowOrvaneHelper); }
    void setShowOrvaneHelperFlag(bool value) { setObject(value, kPrlPrefKey_ShowOrvaneHelper, appUserDomain()); }
    bool signOutOnCloseFlag() { return boolForKey(kPrlPrefKey_SignOutOnClose); }
    void setSignOutOnCloseFlag(bool value) { setObject(value, kPrlPrefKey_SignOutOnClose, appUserDomain()); }
    bool returnSends() { return boolForKey(kPrlPrefKey_ReturnSends); }
    void setReturnSends(bool value) { setObject(value, kPrlPrefKey_ReturnSends, appUserDomain()); }
    bool enableEmoticons() { return boolForKey(kPrlPrefKey_EnableEmoticons); }
    void setEnableEmoticons(bool value) { setObject(value, kPrlPrefKey_EnableEmoticons, appUserDomain()); }
    bool enableVoxclips() { return boolForKey(kPrlPrefKey_EnableVoxclips); }
    void setEnableVoxclips(bool value) { setObject(value, kPrlPrefKey_EnableVoxclips, appUserDomain()); }
    bool showVoxclipCaptions() { return boolForKey(kPrlPrefKey_ShowVoxclipCaptions); }
    void setShowVoxclipCaptions(bool value) { setObject(value, kPrlPrefKey_ShowVoxclipCaptions, appUserDomain()); }
    bool playVoxclipAudio() { return boolForKey(kPrlPrefKey_PlayVoxclipAudio); }
    void setPlayVoxclipAudio(bool value) { setObject(value, kPrlPrefKey_PlayVoxclipAudio, appUserDomain()); }
    bool enabledTabbedMessaging() { return boolForKey(kPrlPrefKey_EnableTabbedMessaging); }
    void setEnableTabbedMessaging(bool value) { setObject(value, kPrlPrefKey_EnableTabbedMessaging, appUserDomain()); }
    bool shouldPromptOnWindowCloseWithMultipleTabs() { return boolForKey(kPrlPrefKey_PromptOnWindowCloseWithMultipleTabs); }
    void setShouldPromptOnWindowCloseWithMultipleTabs(bool value) { setObject(value, kPrlPrefKey_PromptOnWindowCloseWithMultipleTabs, appUserDomain()); }
    bool archiveMessages() { return boolForKey(kPrlPrefKey_ArchiveMessages); }
    void setArchiveMessages(bool value) { setObject(value, kPrlPrefKey_ArchiveMessages, appUserDomain()); }
    bool archiveChatRooms() { return boolForKey(kPrlPrefKey_ArchiveChatRooms); }
    void setArchiveChatRooms(bool value) { setObject(value, kPrlPrefKey_ArchiveChatRooms, appUserDomain()); }
    bool showLastMessages() { return boolForKey(kPrlPrefKey_ShowLastMessages); }
    void setShowLastMessages(bool value) { setObject(value, kPrlPrefKey_ShowLastMessages, appUserDomain()); }
    qint32 showNumberLastMessages() { return intForKey(kPrlPrefKey_ShowNumberLastMessages); }
    void setShowNumberLastMessages(qint32 value) { setObject(value, kPrlPrefKey_ShowNumberLastMessages, appUserDomain()); }
    QString messageTheme() { return stringForKey(kPrlPrefKey_MessageTheme); }
    void setMessageTheme(QString const& value) { setObject(value, kPrlPrefKey_MessageTheme, appUserDomain()); }
    QString conferenceTheme() { return stringForKey(kPrlPrefKey_ConferenceTheme); }
    void setConferenceTheme(QString const& value) { setObject(value, kPrlPrefKey_ConferenceTheme, appUserDomain()); }
    bool showToolbarInMessageWindows() { return boolForKey(kPrlPrefKey_ShowIMToolbar); }
    void setShowToolbarInMessageWindows(bool value) { setObject(value, kPrlPrefKey_ShowIMToolbar, appUserDomain()); }
    bool checkSpellingInMessageWindows() { return boolForKey(kPrlPrefKey_CheckSpellingInMessageWindow); }
    void setCheckSpellingInMessageWindows(bool value) { setObject(value, kPrlPrefKey_CheckSpellingInMessageWindow, appUserDomain()); }
    bool enableTimestamps() { return boolForKey(kPrlPrefKey_EnableTimestamps); }
    void setEnableTimestamps(bool value) { setObject(value, kPrlPrefKey_EnableTimestamps, appUserDomain()); }
    bool pauseiTunesDuringCall() { return boolForKey(kPrlPrefKey_PauseiTunesDuringCall); }
    void setPauseiTunesDuringCall(bool value) { setObject(value, kPrlPrefKey_PauseiTunesDuringCall, appUserDomain()); }
    bool forwardIncomingCalls() { return boolForKey(kPrlPrefKey_ForwardingIncomingCalls); }
    void setForwardIncomingCalls(bool value) { setObject(value, kPrlPrefKey_ForwardingIncomingCalls, appUserDomain()); }
    QString recentFriendIconURL() { return stringForKey(kPrlPrefKey_RecentFriendIconURL); }
    void setRecentFriendIconURL(QString const& value) { setObject(value, kPrlPrefKey_RecentFriendIconURL, appUserDomain()); }
    quint32 recentFriendIconChecksum() { return unsignedIntForKey(kPrlPrefKey_RecentFriendIconChecksum); }
    void setRecentFriendIconChecksum(quint32 value) { setObject(value, kPrlPrefKey_RecentFriendIconChecksum, appUserDomain()); }
    bool enableFriendListDisplayImages() { return boolForKey(kPrlPrefKey_EnableFriendListDisplayImages); }
    void setEnableFriendListDisplayImages(bool value) { setObject(value, kPrlPrefKey_EnableFriendListDisplayImages, appUserDomain()); }
    bool enableIMWindowDisplayImages() { return boolForKey(kPrlPrefKey_EnableIMWindowDisplayImages); }
    void setEnableIMWindowDisplayImages(bool value) { setObject(value, kPrlPrefKey_EnableIMWindowDisplayImages, appUserDomain()); }
    bool askNonBuddyDisplayImage() { return boolForKey(kPrlPrefKey_AskNonBuddyDisplayImage); }
    void setAskNonBuddyDisplayImage(bool value) { setObject(value, kPrlPrefKey_AskNonBuddyDisplayImage, appUserDomain()); }
    bool websitesShowStatus() { return boolForKey(kPrlPrefKey_WebsitesShowStatus); }
    void setWebsitesShowStatus(bool value) { setObject(value, kPrlPrefKey_WebsitesShowStatus, appUserDomain()); }
    bool showIdle() { return boolForKey(kPrlPrefKey_ShowIdle); }
    void setShowIdle(bool value) { setObject(value, kPrlPrefKey_ShowIdle, appUserDomain()); }
    qint32 idleTime() { return intForKey(kPrlPrefKey_IdleTime); }
    void setIdleTime(qint32 value) { setObject(value, kPrlPrefKey_IdleTime, appUserDomain()); }
    bool noIdleTime() { return boolForKey(kPrlPrefKey_NoIdleTime); }
    void setNoIdleTime(bool value) { setObject(value, kPrlPrefKey_NoIdleTime, appUserDomain()); }
    bool gamesAutoStatus() { return boolForKey(kPrlPrefKey_GamesAutoStatus); }
    void setGamesAutoStatus(bool value) { setObject(value, kPrlPrefKey_GamesAutoStatus, appUserDomain()); }
    bool webcamUseCustomStatus() { return boolForKey(kPrlPrefKey_WebcamUseCustomStatus); }
    void setWebcamUseCustomStatus(bool value) { setObject(value, kPrlPrefKey_WebcamUseCustomStatus, appUserDomain()); }
    QString webcamCustomStatusMessage() { return stringForKey(kPrlPrefKey_WebcamCustomStatusMessage); }
    void setWebcamCustomStatusMessage(QString const& value) { setObject(value, kPrlPrefKey_WebcamCustomStatusMessage, appUserDomain()); }
    qint32 webcamSuperMode() { return intForKey(kPrlPrefKey_WebcamSupercamMode); }
    void setWebcamSuperMode(qint32 value) { setObject(value, kPrlPrefKey_WebcamSupercamMode, appUserDomain()); }
    bool webcamSuperIgnoreOthers() { return boolForKey(kPrlPrefKey_WebcamSupercamIgnoreOthers); }
    void setWebcamSuperIgnoreOthers(bool value) { setObject(value, kPrlPrefKey_WebcamSupercamIgnoreOthers, appUserDomain()); }
    qint32 webcamPermissionMode() { return intForKey(kPrlPrefKey_WebcamPermissionMode); }
    void setWebcamPermissionMode(qint32 value) { setObject(value, kPrlPrefKey_WebcamPermissionMode, appUserDomain()); }
    bool webcamAllowListOnly() { return boolForKey(kPrlPrefKey_WebcamAllowListOnly); }
    void setWebcamAllowListOnly(bool value) { setObject(value, kPrlPrefKey_WebcamAllowListOnly, appUserDomain()); }
    bool webcamDontShowWarning() { return boolForKey(kPrlPrefKey_WebcamDontShowWarning); }
    void setWebcamDontShowWarning(bool value) { setObject(value, kPrlPrefKey_WebcamDontShowWarning, appUserDomain()); }
    qint32 webcamImageQuality() { return intForKey(kPrlPrefKey_WebcamImageQuality); }
    void setWebcamImageQuality(qint32 value) { setObject(value, kPrlPrefKey_WebcamImageQuality, appUserDomain()); }
    bool showOfflineFriends() { return boolForKey(kPrlPrefKey_ShowOfflineFriends); }
    void setShowOfflineFriends(bool value) { setObject(value, kPrlPrefKey_ShowOfflineFriends, appUserDomain()); }
    bool showFriendGroups() { return boolForKey(kPrlPrefKey_ShowFriendGroups); }
    void setShowFriendGroups(bool value) { setObject(value, kPrlPrefKey_ShowFriendGroups, appUserDomain()); }
    bool showEmptyGroups() { return boolForKey(kPrlPrefKey_ShowEmptyGroups); }
    void setShowEmptyGroups(bool value) { setObject(value, kPrlPrefKey_ShowEmptyGroups, appUserDomain()); }
    qint32 friendDisplayOrder() { return intForKey(kPrlPrefKey_FriendDisplayOrder); }
    void setFriendDisplayOrder(qint32 value) { setObject(value, kPrlPrefKey_FriendDisplayOrder, appUserDomain()); }
    QString callerIdNumber() { return stringForKey(kPrlPrefKey_CallerIdNumber); }
    // Nil removes the account's number.
    void setCallerIdNumber(std::optional<QString> const& number)
    {
        setObject(number ? QVariant(*number) : QVariant(), kPrlPrefKey_CallerIdNumber, appUserDomain());
    }
    // The account's own font ("MessageFont") and the font of others' messages when it uses its
    // own ("DisplayFont"); the system font unless "Face" names an installed font and "Size" is a
    // number.
    QFont messageFont() { return fontForKey(kPrlPrefKey_MessageFont); }
    void setMessageFont(QFont const& font) { setFont(font, kPrlPrefKey_MessageFont); }
    QFont displayFont() { return fontForKey(kPrlPrefKey_DisplayFont); }
    void setDisplayFont(QFont const& font) { setFont(font, kPrlPrefKey_DisplayFont); }
    // "#000000" unless "Color" is text.
    QString messageFontColorAsString() { return colorTextForKey(kPrlPrefKey_MessageFont); }
    void setMessageFontColorFromString(QString const& color) { setKey(kPrlPrefKey_Color, color, kPrlPrefKey_MessageFont, appUserDomain()); }
    QColor messageFontColor() { return colorFromString(messageFontColorAsString()); }
    // Whether the account chose a colour for its messages ("Color" is text); without one, what the
    // user types shows in the palette's text colour and goes out in black.
    bool hasChosenMessageFontColor() { return keyValue(kPrlPrefKey_Color, kPrlPrefKey_MessageFont).typeId() == QMetaType::QString; }
    void setMessageFontColor(QColor const& color) { setMessageFontColorFromString(stringWithColor(color)); }
    QString displayFontColorAsString() { return colorTextForKey(kPrlPrefKey_DisplayFont); }
    void setDisplayFontColorFromString(QString const& color) { setKey(kPrlPrefKey_Color, color, kPrlPrefKey_DisplayFont, appUserDomain()); }
    QColor displayFontColor() { return colorFromString(displayFontColorAsString()); }
    void setDisplayFontColor(QColor const& color) { setDisplayFontColorFromString(stringWithColor(color)); }
    bool messageFontUnderline();
    void setMessageFontUnderline(bool underline) { setKey(kPrlPrefKey_Underline, underline, kPrlPrefKey_MessageFont, appUserDomain()); }
    // True only when both "AllowUserFonts" and "AllowUserColors" are false.
    bool useMyFontsAndColors() { return !boolForKey(kPrlPrefKey_AllowUserFonts) && !boolForKey(kPrlPrefKey_AllowUserColors); }
    void setUseMyFontsAndColors(bool use);

    // Settings of a given account, in its own domain only (no fall-back); a null user reads as
    // absent and writes nothing.
    bool saveAccountInfoForUser(PrlUserPtr const& user) const { return boolForKey(kPrlPrefKey_SaveAccountInfo, accountDomain(user)); }
    void setSaveAccountInfo(bool save, PrlUserPtr const& user) { setObject(save, kPrlPrefKey_SaveAccountInfo, accountDomain(user)); }
    bool invisibleSignInFlagForUser(PrlUserPtr const& user) const { return boolForKey(kPrlPrefKey_InvisibleConnect, accountDomain(user)); }
    void setInvisibleSignInFlag(bool invisible, PrlUserPtr const& user) { setObject(invisible, kPrlPrefKey_InvisibleConnect, accountDomain(user)); }
    QString displayImageForUser(PrlUserPtr const& user) const { return stringForKey(kPrlPrefKey_MyDisplayImage, accountDomain(user)); }
    void setDisplayImage(QString const& path, PrlUserPtr const& user) { setObject(path, kPrlPrefKey_MyDisplayImage, accountDomain(user)); }
    QString avatarHashForUser(PrlUserPtr const& user) const { return stringForKey(kPrlPrefKey_AvatarHash, accountDomain(user)); }
    void setAvatarHash(QString const& hash, PrlUserPtr const& user) { setObject(hash, kPrlPrefKey_AvatarHash, accountDomain(user)); }
    qint32 displayImageModeForUser(PrlUserPtr const& user) const { return intForKey(kPrlPrefKey_DisplayImageMode, accountDomain(user)); }
    void setDisplayImageMode(qint32 mode, PrlUserPtr const& user) { setObject(mode, kPrlPrefKey_DisplayImageMode, accountDomain(user)); }
    // The login token from the keychain, else one that earlier versions left in the account's
    // domain; empty when there is none. Setting one stores it in the keychain only and removes
    // any left in the preferences; false when the keychain failed (or there is none to hold a
    // token), so the token is not saved.
    QString tokenForUser(PrlUserPtr const& user) const;
    bool setToken(std::optional<QString> const& token, PrlUserPtr const& user);
    // The image of the file, or a null image when there is no readable one.
    static QImage displayImageFromPath(QString const& path);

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
    std::optional<QString> addressBookIDForUser(PrlUserPtr const& user) { return user ? addressBookIDForUser(*user) : std::nullopt; }
    std::optional<QString> addressBookIDForUser(PrlUser const& user);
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
    // An event's settings at once, each as its getter above gives it; read again only once the
    // settings changed.
    struct EventAlerts {
        bool sysAlert = false;
        bool orvAlert = false;
        bool playSound = false;
        qint32 soundID = -1;
        QString soundPath;
    };
    EventAlerts alertsForEventType(int type, PrlUserPtr const& user = nullptr);
    QString soundToPlay(EventAlerts const& alerts);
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
    qint32 webcamBroadcastSize() { return intForKey(kPrlPrefKey_WebcamBroadcastSize); }
    void setWebcamBroadcastSize(qint32 code);
    QVariantList callForwardingNumbers();
    void setCallForwardingNumbers(QVariantList const& numbers);
    // Makes the number current and keeps it among the 5 most recent; nil removes the current one.
    void setCallForwardingNumber(std::optional<QString> const& number);
    // The normalisation of phone numbers that the list compares with; the calling subsystem
    // installs its own. By default: the digits, with a leading "+".
    using PhoneNormalizer = std::function<std::optional<QString>(QString const&)>;
    void setPhoneNormalizer(PhoneNormalizer normalizer);
    // The installed normalisation of a number; none when it cannot be normalised.
    std::optional<QString> normalizePhoneNumber(QString const& number);

private:
    QVariant chained(QString const& key);
    EventAlerts readAlerts(int type, PrlUserPtr const& user);
    // What reads are kept under: the defaults' recent generation (reads come with every event, so
    // an edit of the files from outside shows up to a millisecond late) and the account's domain.
    // Taking it, under the lock, drops the kept reads once either changed.
    struct ReadState {
        appframe::UserDefaults::Generation generation;
        QString userDomain;
        bool operator==(ReadState const&) const = default;
    };
    ReadState keptReadState(std::lock_guard<std::mutex> const& lock, appframe::UserDefaults::Generation const& generation);
    QString accountDomain(PrlUserPtr const& user) const { return user ? appUserDomain(user) : QString(); }
    QFont fontForKey(QString const& key);
    void setFont(QFont const& font, QString const& key);
    QString colorTextForKey(QString const& key);
    bool setPort(QString const& key, qint32 port);

    appframe::UserDefaults& m_defaults;
    appframe::Bundle& m_bundle;
    QString const m_appDomain;
    mutable std::mutex m_mutex;  // guards the fields below
    QString m_appUserDomain;
    QVariant m_defaultsDictionary;
    bool m_defaultsLoaded = false;
    PhoneNormalizer m_normalizer;
    QString m_systemSoundsFolder = QStringLiteral("/usr/share/sounds");
    // The values chained() and alertsForEventType() found, while the read state stays theirs.
    ReadState m_keptState;
    QHash<QString, QVariant> m_chained;
    struct KeptAlerts {
        std::weak_ptr<PrlUser> user;  // tells a new user at a freed one's address from it
        EventAlerts alerts;
        bool isOf(PrlUserPtr const& other) const { return !user.owner_before(other) && !other.owner_before(user); }
    };
    QHash<QPair<int, PrlUser const*>, KeptAlerts> m_alerts;
};
