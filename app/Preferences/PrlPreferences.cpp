/*
 * Implements the program's settings: typed reads and writes of single values and the conversion of
 * what they hold. A read without a domain goes through chained, which searches the arguments, the
 * account's domain, the program's domain, the bundled defaults and last the standard defaults, and
 * keeps the answer until the defaults' generation or the account changes. Writes go through
 * setObject, which stores in a named domain and then posts kPrlPreferenceChange. m_mutex guards
 * the account's domain, the kept values and the phone normalizer; it is not recursive, so it must
 * be free whenever a setting is read or written.
 */
#include "app/Preferences/PrlPreferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <limits>

#include "app/Services/PrlLoginItemsHelpers.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/Values.h"
#include "platform/preferences/PreferenceStore.h"

// These texts are the names under which values lie in the stored domains, and some are sub-keys
// inside a stored map, such as Face, Size and SoundID. Changing a text makes the values saved
// under the old one unreachable.
QString const kPrlPrefKey_AudioInputDevice APPFRAME_CONSTANT = QStringLiteral("AudioInputDevice");
QString const kPrlPrefKey_AudioOutputDevice APPFRAME_CONSTANT = QStringLiteral("AudioOutputDevice");
QString const kPrlPrefKey_AutoConnectUser APPFRAME_CONSTANT = QStringLiteral("AutoConnectUser");
QString const kPrlPrefKey_BackupConnectionServers APPFRAME_CONSTANT = QStringLiteral("BackupConnectionServers");
QString const kPrlPrefKey_BulletinDisableCode APPFRAME_CONSTANT = QStringLiteral("BulletinDisableCode");
QString const kPrlPrefKey_BulletinHasBeenShown APPFRAME_CONSTANT = QStringLiteral("BulletinHasBeenShown");
QString const kPrlPrefKey_RecentUserSearches APPFRAME_CONSTANT = QStringLiteral("RecentUserSearches");
QString const kPrlPrefKey_MaxRecentUserSearches APPFRAME_CONSTANT = QStringLiteral("MaxRecentUserSearches");
QString const kPrlPrefKey_EnableRecentUserSearches APPFRAME_CONSTANT = QStringLiteral("EnableRecentUserSearches");
QString const kPrlPrefKey_LastChatRooms APPFRAME_CONSTANT = QStringLiteral("LastChatRooms");
QString const kPrlPrefKey_LastChatRoomIdentities APPFRAME_CONSTANT = QStringLiteral("LastChatRoomIdentities");
QString const kPrlPrefKey_LastChatProfile APPFRAME_CONSTANT = QStringLiteral("LastChatProfile");
QString const kPrlPrefKey_AutoLoginChatProfile APPFRAME_CONSTANT = QStringLiteral("AutoLoginChatProfile");
QString const kPrlPrefKey_SeenAutoLoginChatProfile APPFRAME_CONSTANT = QStringLiteral("SeenAutoLoginChatProfile");
QString const kPrlPrefKey_CustomStatusList APPFRAME_CONSTANT = QStringLiteral("CustomStatusList");
QString const kPrlPrefKey_LastStatus APPFRAME_CONSTANT = QStringLiteral("LastStatus");
QString const kPrlPrefKey_IgnoreList APPFRAME_CONSTANT = QStringLiteral("IgnoreList");
QString const kPrlPrefKey_ActiveIdentities APPFRAME_CONSTANT = QStringLiteral("ActiveIdentities");
QString const kPrlPrefKey_WebcamAllowList APPFRAME_CONSTANT = QStringLiteral("WebcamAllowList");
QString const kPrlPrefKey_DisableDisplayImageIdentities APPFRAME_CONSTANT = QStringLiteral("DisableDisplayImageIdentities");
QString const kPrlPrefKey_AddressBookIDs APPFRAME_CONSTANT = QStringLiteral("AddressBookIDs");
QString const kPrlPrefKey_UseAddressBookPictures APPFRAME_CONSTANT = QStringLiteral("UseAddressBookPictures");
QString const kPrlPrefKey_BulletinDisplayDate APPFRAME_CONSTANT = QStringLiteral("BulletinDisplayDate");
QString const kPrlPrefKey_ShowOrvaneSearch APPFRAME_CONSTANT = QStringLiteral("ShowOrvaneSearch");
QString const kPrlPrefKey_SelectedSearchMenu APPFRAME_CONSTANT = QStringLiteral("SelectedSearchMenu");
QString const kPrlPrefKey_LastPrefPane APPFRAME_CONSTANT = QStringLiteral("LastPrefPane");
QString const kPrlPrefKey_UsernameDisplayMode APPFRAME_CONSTANT = QStringLiteral("UsernameDisplayMode");
QString const kPrlPrefKey_InteropPromoShown APPFRAME_CONSTANT = QStringLiteral("InteropPromoShown");
QString const kPrlPrefKey_P2PEnabled APPFRAME_CONSTANT = QStringLiteral("P2PEnabled");
QString const kPrlPrefKey_AutoStart APPFRAME_CONSTANT = QStringLiteral("AutoStart");
QString const kPrlPrefKey_FloatingList APPFRAME_CONSTANT = QStringLiteral("FloatingList");
QString const kPrlPrefKey_BrowserUsesNewWindow APPFRAME_CONSTANT = QStringLiteral("BrowserUsesNewWindow");
QString const kPrlPrefKey_AnimateFriendsList APPFRAME_CONSTANT = QStringLiteral("AnimateFriendsList");
QString const kPrlPrefKey_DoPropertySignInOnRedirect APPFRAME_CONSTANT = QStringLiteral("DoPropertySignInOnRedirect");
QString const kPrlPrefKey_PropertySignInDontWarn APPFRAME_CONSTANT = QStringLiteral("PropertySignInDontWarn");
QString const kPrlPrefKey_ShowOrvaneHelper APPFRAME_CONSTANT = QStringLiteral("ShowOrvaneHelper");
QString const kPrlPrefKey_SignOutOnClose APPFRAME_CONSTANT = QStringLiteral("SignOutOnClose");
QString const kPrlPrefKey_ReturnSends APPFRAME_CONSTANT = QStringLiteral("ReturnSends");
QString const kPrlPrefKey_EnableEmoticons APPFRAME_CONSTANT = QStringLiteral("EnableEmoticons");
QString const kPrlPrefKey_EnableVoxclips APPFRAME_CONSTANT = QStringLiteral("EnableVoxclips");
QString const kPrlPrefKey_ShowVoxclipCaptions APPFRAME_CONSTANT = QStringLiteral("ShowVoxclipCaptions");
QString const kPrlPrefKey_PlayVoxclipAudio APPFRAME_CONSTANT = QStringLiteral("PlayVoxclipAudio");
QString const kPrlPrefKey_EnableTabbedMessaging APPFRAME_CONSTANT = QStringLiteral("EnableTabbedMessaging");
QString const kPrlPrefKey_PromptOnWindowCloseWithMultipleTabs APPFRAME_CONSTANT =
    QStringLiteral("PromptOnWindowCloseWithMultipleTabs");
QString const kPrlPrefKey_ArchiveMessages APPFRAME_CONSTANT = QStringLiteral("ArchiveMessages");
QString const kPrlPrefKey_ArchiveChatRooms APPFRAME_CONSTANT = QStringLiteral("ArchiveChatRooms");
QString const kPrlPrefKey_ShowLastMessages APPFRAME_CONSTANT = QStringLiteral("ShowLastMessages");
QString const kPrlPrefKey_ShowNumberLastMessages APPFRAME_CONSTANT = QStringLiteral("ShowNumberLastMessages");
QString const kPrlPrefKey_MessageTheme APPFRAME_CONSTANT = QStringLiteral("MessageTheme");
QString const kPrlPrefKey_ConferenceTheme APPFRAME_CONSTANT = QStringLiteral("ConferenceTheme");
QString const kPrlPrefKey_ShowIMToolbar APPFRAME_CONSTANT = QStringLiteral("ShowIMToolbar");
QString const kPrlPrefKey_CheckSpellingInMessageWindow APPFRAME_CONSTANT = QStringLiteral("CheckSpellingInMessageWindow");
QString const kPrlPrefKey_EnableTimestamps APPFRAME_CONSTANT = QStringLiteral("EnableTimestamps");
QString const kPrlPrefKey_PauseiTunesDuringCall APPFRAME_CONSTANT = QStringLiteral("PauseiTunesDuringCall");
QString const kPrlPrefKey_ForwardingIncomingCalls APPFRAME_CONSTANT = QStringLiteral("ForwardingIncomingCalls");
QString const kPrlPrefKey_RecentFriendIconURL APPFRAME_CONSTANT = QStringLiteral("RecentFriendIconURL");
QString const kPrlPrefKey_RecentFriendIconChecksum APPFRAME_CONSTANT = QStringLiteral("RecentFriendIconChecksum");
QString const kPrlPrefKey_EnableFriendListDisplayImages APPFRAME_CONSTANT = QStringLiteral("EnableFriendListDisplayImages");
QString const kPrlPrefKey_EnableIMWindowDisplayImages APPFRAME_CONSTANT = QStringLiteral("EnableIMWindowDisplayImages");
QString const kPrlPrefKey_AskNonBuddyDisplayImage APPFRAME_CONSTANT = QStringLiteral("AskNonBuddyDisplayImage");
QString const kPrlPrefKey_WebsitesShowStatus APPFRAME_CONSTANT = QStringLiteral("WebsitesShowStatus");
QString const kPrlPrefKey_ShowIdle APPFRAME_CONSTANT = QStringLiteral("ShowIdle");
QString const kPrlPrefKey_IdleTime APPFRAME_CONSTANT = QStringLiteral("IdleTime");
QString const kPrlPrefKey_NoIdleTime APPFRAME_CONSTANT = QStringLiteral("NoIdleTime");
QString const kPrlPrefKey_GamesAutoStatus APPFRAME_CONSTANT = QStringLiteral("GamesAutoStatus");
QString const kPrlPrefKey_WebcamUseCustomStatus APPFRAME_CONSTANT = QStringLiteral("WebcamUseCustomStatus");
QString const kPrlPrefKey_WebcamCustomStatusMessage APPFRAME_CONSTANT = QStringLiteral("WebcamCustomStatusMessage");
QString const kPrlPrefKey_WebcamSupercamMode APPFRAME_CONSTANT = QStringLiteral("WebcamSupercamMode");
QString const kPrlPrefKey_WebcamSupercamIgnoreOthers APPFRAME_CONSTANT = QStringLiteral("WebcamSupercamIgnoreOthers");
QString const kPrlPrefKey_WebcamPermissionMode APPFRAME_CONSTANT = QStringLiteral("WebcamPermissionMode");
QString const kPrlPrefKey_WebcamAllowListOnly APPFRAME_CONSTANT = QStringLiteral("WebcamAllowListOnly");
QString const kPrlPrefKey_WebcamDontShowWarning APPFRAME_CONSTANT = QStringLiteral("WebcamDontShowWarning");
QString const kPrlPrefKey_WebcamImageQuality APPFRAME_CONSTANT = QStringLiteral("WebcamImageQuality");
QString const kPrlPrefKey_ShowOfflineFriends APPFRAME_CONSTANT = QStringLiteral("ShowOfflineFriends");
QString const kPrlPrefKey_ShowFriendGroups APPFRAME_CONSTANT = QStringLiteral("ShowFriendGroups");
QString const kPrlPrefKey_ShowEmptyGroups APPFRAME_CONSTANT = QStringLiteral("ShowEmptyGroups");
QString const kPrlPrefKey_FriendDisplayOrder APPFRAME_CONSTANT = QStringLiteral("FriendDisplayOrder");
QString const kPrlPrefKey_CallerIdNumber APPFRAME_CONSTANT = QStringLiteral("CallerIdNumber");
QString const kPrlPrefKey_MessageFont APPFRAME_CONSTANT = QStringLiteral("MessageFont");
QString const kPrlPrefKey_DisplayFont APPFRAME_CONSTANT = QStringLiteral("DisplayFont");
QString const kPrlPrefKey_AllowUserFonts APPFRAME_CONSTANT = QStringLiteral("AllowUserFonts");
QString const kPrlPrefKey_AllowUserColors APPFRAME_CONSTANT = QStringLiteral("AllowUserColors");
QString const kPrlPrefKey_SaveAccountInfo APPFRAME_CONSTANT = QStringLiteral("SaveAccountInfo");
QString const kPrlPrefKey_InvisibleConnect APPFRAME_CONSTANT = QStringLiteral("InvisibleConnect");
QString const kPrlPrefKey_MyDisplayImage APPFRAME_CONSTANT = QStringLiteral("MyDisplayImage");
QString const kPrlPrefKey_AvatarHash APPFRAME_CONSTANT = QStringLiteral("AvatarHash");
QString const kPrlPrefKey_DisplayImageMode APPFRAME_CONSTANT = QStringLiteral("DisplayImageMode");
QString const kPrlPrefKey_Token APPFRAME_CONSTANT = QStringLiteral("Token");
QString const kPrlPrefKey_Actions APPFRAME_CONSTANT = QStringLiteral("Actions");
QString const kPrlPrefKey_ActionsUsers APPFRAME_CONSTANT = QStringLiteral("ActionsUsers");
QString const kPrlPrefKey_EnableAlertSounds APPFRAME_CONSTANT = QStringLiteral("EnableAlertSounds");
QString const kPrlPrefKey_SelectedEventType APPFRAME_CONSTANT = QStringLiteral("SelectedEventType");
QString const kPrlPrefKey_SelectedEventTypeUsers APPFRAME_CONSTANT = QStringLiteral("SelectedEventTypeUsers");
QString const kPrlPrefKey_CachePassphrase APPFRAME_CONSTANT = QStringLiteral("CachePassphrase");
QString const kPrlPrefKey_CollapsedGroups APPFRAME_CONSTANT = QStringLiteral("CollapsedGroups");
QString const kPrlPrefKey_GroupOrder APPFRAME_CONSTANT = QStringLiteral("GroupOrder");
QString const kPrlPrefKey_IgnoreMode APPFRAME_CONSTANT = QStringLiteral("IgnoreMode");
QString const kPrlPrefKey_InteropAllowed APPFRAME_CONSTANT = QStringLiteral("InteropAllowed");
QString const kPrlPrefKey_CSPorts APPFRAME_CONSTANT = QStringLiteral("CSPorts");
QString const kPrlPrefKey_CallForwardingNumber APPFRAME_CONSTANT = QStringLiteral("CallForwardingNumber");
QString const kPrlPrefKey_CallForwardingNumbers APPFRAME_CONSTANT = QStringLiteral("CallForwardingNumbers");
// Stored as "CameraSource", unlike the constant's name; the text is what finds the saved value.
QString const kPrlPrefKey_WebcamCameraSource APPFRAME_CONSTANT = QStringLiteral("CameraSource");
QString const kPrlPrefKey_ColocationResponseTimeout APPFRAME_CONSTANT = QStringLiteral("ColocationResponseTimeout");
QString const kPrlPrefKey_ColocationServers APPFRAME_CONSTANT = QStringLiteral("ColocationServers");
QString const kPrlPrefKey_Color APPFRAME_CONSTANT = QStringLiteral("Color");
QString const kPrlPrefKey_ConnectionMode APPFRAME_CONSTANT = QStringLiteral("ConnectionMode");
QString const kPrlPrefKey_ContentFeedServer APPFRAME_CONSTANT = QStringLiteral("ContentFeedServer");
QString const kPrlPrefKey_DefaultAddressBookServer APPFRAME_CONSTANT = QStringLiteral("DefaultAddressBookServer");
QString const kPrlPrefKey_DefaultCSPort APPFRAME_CONSTANT = QStringLiteral("DefaultCSPort");
QString const kPrlPrefKey_DefaultConnectionServer APPFRAME_CONSTANT = QStringLiteral("DefaultConnectionServer");
QString const kPrlPrefKey_DefaultHTTPConnectionServer APPFRAME_CONSTANT = QStringLiteral("DefaultHTTPConnectionServer");
QString const kPrlPrefKey_DefaultInterfaceApp APPFRAME_CONSTANT = QStringLiteral("DefaultInterfaceApp");
QString const kPrlPrefKey_DefaultLoginServer APPFRAME_CONSTANT = QStringLiteral("DefaultLoginServer");
QString const kPrlPrefKey_DefaultP2PConnectionPort APPFRAME_CONSTANT = QStringLiteral("DefaultP2PConnectionPort");
QString const kPrlPrefKey_DefaultP2PListeningPort APPFRAME_CONSTANT = QStringLiteral("DefaultP2PListeningPort");
QString const kPrlPrefKey_DefaultProtocolVersion APPFRAME_CONSTANT = QStringLiteral("DefaultProtocolVersion");
QString const kPrlPrefKey_DefaultURLHandler APPFRAME_CONSTANT = QStringLiteral("DefaultURLHandler");
QString const kPrlPrefKey_DefaultUpdateURL APPFRAME_CONSTANT = QStringLiteral("DefaultUpdateURL");
QString const kPrlPrefKey_DefaultWebcamServer APPFRAME_CONSTANT = QStringLiteral("DefaultWebcamServer");
QString const kPrlPrefKey_DefaultWebcamPort APPFRAME_CONSTANT = QStringLiteral("DefaultWebcamPort");
QString const kPrlPrefKey_Enabled APPFRAME_CONSTANT = QStringLiteral("Enabled");
QString const kPrlPrefKey_Face APPFRAME_CONSTANT = QStringLiteral("Face");
QString const kPrlPrefKey_FileSharingPorts APPFRAME_CONSTANT = QStringLiteral("FileSharingPorts");
QString const kPrlPrefKey_FileSharingRelayServer APPFRAME_CONSTANT = QStringLiteral("FileSharingRelayServer");
QString const kPrlPrefKey_FriendIconServer APPFRAME_CONSTANT = QStringLiteral("FriendIconServer");
QString const kPrlPrefKey_FriendListPosition APPFRAME_CONSTANT = QStringLiteral("FriendListPosition");
QString const kPrlPrefKey_FriendListSize APPFRAME_CONSTANT = QStringLiteral("FriendListSize");
QString const kPrlPrefKey_HTTPProxy APPFRAME_CONSTANT = QStringLiteral("HTTPProxy");
QString const kPrlPrefKey_HasLaunched APPFRAME_CONSTANT = QStringLiteral("HasLaunched");
QString const kPrlPrefKey_HomeCountry APPFRAME_CONSTANT = QStringLiteral("HomeCountry");
QString const kPrlPrefKey_Host APPFRAME_CONSTANT = QStringLiteral("Host");
QString const kPrlPrefKey_HttpColocationServers APPFRAME_CONSTANT = QStringLiteral("HttpColocationServers");
QString const kPrlPrefKey_IMWindowSize APPFRAME_CONSTANT = QStringLiteral("IMWindowSize");
QString const kPrlPrefKey_ISPCode APPFRAME_CONSTANT = QStringLiteral("ISPCode");
QString const kPrlPrefKey_LogLevel APPFRAME_CONSTANT = QStringLiteral("LogLevel");
QString const kPrlPrefKey_LogPath APPFRAME_CONSTANT = QStringLiteral("LogPath");
QString const kPrlPrefKey_LoginUsers APPFRAME_CONSTANT = QStringLiteral("LoginUsers");
QString const kPrlPrefKey_OrvAlert APPFRAME_CONSTANT = QStringLiteral("OrvAlert");
// Here too the stored text, "OrvaneID", differs from the constant's name. It holds the current
// account's name, from which the constructor makes the account's domain.
QString const kPrlPrefKey_ORVID APPFRAME_CONSTANT = QStringLiteral("OrvaneID");
QString const kPrlPrefKey_Port APPFRAME_CONSTANT = QStringLiteral("Port");
QString const kPrlPrefKey_SearchMenuActions APPFRAME_CONSTANT = QStringLiteral("SearchMenuActions");
QString const kPrlPrefKey_SearchMenuItems APPFRAME_CONSTANT = QStringLiteral("SearchMenuItems");
QString const kPrlPrefKey_ShowFriendList APPFRAME_CONSTANT = QStringLiteral("ShowFriendList");
QString const kPrlPrefKey_Size APPFRAME_CONSTANT = QStringLiteral("Size");
QString const kPrlPrefKey_SoundFile APPFRAME_CONSTANT = QStringLiteral("SoundFile");
QString const kPrlPrefKey_SoundID APPFRAME_CONSTANT = QStringLiteral("SoundID");
QString const kPrlPrefKey_SysAlert APPFRAME_CONSTANT = QStringLiteral("SysAlert");
QString const kPrlPrefKey_Underline APPFRAME_CONSTANT = QStringLiteral("Underline");
QString const kPrlPrefKey_WebcamBroadcastSize APPFRAME_CONSTANT = QStringLiteral("WebcamBroadcastSize");
QString const kPrlPrefKey_WebcamChannelSettings APPFRAME_CONSTANT = QStringLiteral("WebcamChannelSettings");
QString const kPrlPrefKey_WebcamDeviceSearchInfo APPFRAME_CONSTANT = QStringLiteral("WebcamDeviceSearchInfo");
QString const kPrlPrefKey_WebcamImageSize APPFRAME_CONSTANT = QStringLiteral("WebcamImageSize");
QString const kPrlPrefKey_WebcamSequenceGrabberSettings APPFRAME_CONSTANT = QStringLiteral("WebcamSequenceGrabberSettings");
// Posted by setObject after a write, with the key of the setting written.
QString const PrlPreferences::kPrlPreferenceChange APPFRAME_CONSTANT = QStringLiteral("PrlPreferenceChange");

namespace {

// setCallForwardingNumber drops the oldest numbers beyond this count.
qsizetype constexpr maximumForwardingNumbers = 5;
// Width first, although stringWithSize writes the height first. Used when no size is stored, when
// the stored text does not have two parts, and for broadcast codes other than 0.
QSizeF const defaultWebcamSize(320, 240);

// Keeps bools out, so that flagValue can treat them on their own and a bool is not taken for a
// port or an integer.
bool isNumber(QVariant const& value)
{
    return value.typeId() != QMetaType::Bool && appframe::isNumber(value);
}

// The first two numbers of a text such as "{12, 34.5}"; missing ones are 0.
std::pair<double, double> twoNumbers(QString const& text)
{
    // Braces and commas are skipped because just the numbers are matched. The exponent is needed:
    // QString::arg writes 1234567.0 as 1.23457e+06, which would otherwise be read as the two
    // numbers 1.23457 and 6.
    static QRegularExpression const number(QStringLiteral("[-+]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?"));
    auto matches = number.globalMatch(text);
    double values[2] = {0, 0};
    // A text without numbers gives 0 for both, so a window position that was not stored reads as
    // the origin.
    for (double& value : values)
        if (matches.hasNext())
            value = matches.next().captured().toDouble();
    return {values[0], values[1]};
}

// The value of the leading hexadecimal digits of a text, as strtoul with base 16 reads them.
int leadingHex(QStringView text)
{
    int value = 0;
    for (QChar c : text) {
        // Upper and lower case read alike, and the first other character ends the number: "7g"
        // gives 7 and "g7" gives 0.
        int const digit = QStringView(u"0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

QString defaultPhoneNormalization(QString const& number)
{
    QString digits;
    // A plus sign is kept just at the start of the result: "+1 (555) 0100" becomes "+15550100",
    // and "555+1" becomes "5551".
    for (qsizetype i = 0; i < number.size(); ++i)
        if (number[i].isDigit() || (number[i] == u'+' && digits.isEmpty()))
            digits += number[i];
    return digits;
}

} // namespace

PrlPreferences& PrlPreferences::sharedPreferences()
{
    // Made at the first call and held by a pointer that is not deleted here, so the object is
    // still there for code that reads settings while the program ends. Its destructor does not run
    // then, so a last synchronize has to be asked for.
    static PrlPreferences* const shared = new PrlPreferences(appframe::UserDefaults::standard(), appframe::Bundle::main());
    return *shared;
}

// The defaults, the bundle and m_appDomain must be in place before the body runs, since
// stringForKey already goes through chained. At that time m_appUserDomain is still empty, so the
// account's name cannot come from an account's own domain.
PrlPreferences::PrlPreferences(appframe::UserDefaults& standardDefaults, appframe::Bundle& bundle)
    : m_defaults(standardDefaults),
      m_bundle(bundle),
      m_appDomain(bundle.identifier().isEmpty() ? QString::fromStdString(platform::preferences::PreferenceStore::applicationDomain())
                                                : bundle.identifier())
{
    // The account's domain from its stored name alone: the shared user registry is made over the
    // shared preferences, so it is not asked while they are being made.
    QString const account = stringForKey(kPrlPrefKey_ORVID);
    PrlIdentityPtr const identity = account.isEmpty() ? nullptr : PrlIdentity::identityWithUserID(account, 0);
    // The normalized name makes the domain, so that spellings of one account share their settings.
    // With no account, or a name that gives no identity, the domain stays empty: reads skip it and
    // setObject drops writes to it.
    if (PrlIdentityPtr const normalized = identity ? identity->normalizedIdentity() : nullptr)
        m_appUserDomain = m_appDomain + QStringLiteral(".Users.") + normalized->userID();
}

PrlPreferences::~PrlPreferences()
{
    synchronize();
}

QString PrlPreferences::appUserDomain() const
{
    // A copy is handed out under the lock, because setCurrentUser may replace the text on another
    // thread.
    std::lock_guard lock(m_mutex);
    return m_appUserDomain;
}

QString PrlPreferences::appUserDomain(PrlUserPtr const& user) const
{
    // Takes no lock, so it can be called with m_mutex held, as setCurrentUser does. No user gives
    // a null text, which reads and writes treat as no domain.
    return user ? m_appDomain + QStringLiteral(".Users.") + user->userID() : QString();
}

QVariant PrlPreferences::defaults()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag, not the value, tells that the resource was read: a missing resource leaves an
        // invalid value and still counts as loaded.
        if (m_defaultsLoaded)
            return m_defaultsDictionary;
    }
    // Read once: a missing resource is not looked for again at every read of a setting.
    QVariant loaded = m_bundle.propertyListResource(QStringLiteral("DefaultPreferences"));
    if (loaded.typeId() != QMetaType::QVariantMap)
        loaded = QVariant();
    // The resource was read without the lock, so two threads may both have read it; the later one
    // then stores its copy over the first.
    std::lock_guard lock(m_mutex);
    m_defaultsDictionary = loaded;
    m_defaultsLoaded = true;
    return loaded;
}

void PrlPreferences::synchronize() const
{
    m_defaults.synchronize();  // waits for the writes still on their way to disk
}

PrlUserPtr PrlPreferences::currentUser()
{
    // Read through the chain, so an argument "-OrvaneID name" decides the user instead of the
    // stored account.
    QString const account = stringForKey(kPrlPrefKey_ORVID);
    return account.isEmpty() ? nullptr : PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(account, 0));
}

void PrlPreferences::setCurrentUser(PrlUserPtr const& user)
{
    // No user, or one for whom isOrvane is false, changes nothing, so the current account cannot
    // be cleared through this method.
    if (!user || !user->isOrvane())
        return;
    // Written before the lock is taken: setObject posts a notification, and a listener that reads
    // a setting takes the same mutex.
    setObject(user->userID(), kPrlPrefKey_ORVID, m_appDomain);
    std::lock_guard lock(m_mutex);
    // Another domain makes another read state, so the next read empties the values kept for the
    // account before.
    m_appUserDomain = appUserDomain(user);
}

// The lock_guard parameter is not used; it makes the caller show that m_mutex is held. Call this
// before a lookup in m_chained or m_alerts, as it empties both when the defaults' generation or
// the account's domain is no longer the one their values were read under.
PrlPreferences::ReadState PrlPreferences::keptReadState(std::lock_guard<std::mutex> const&,
                                                         appframe::UserDefaults::Generation const& generation)
{
    ReadState state{generation, m_appUserDomain};
    if (state != m_keptState) {
        m_chained.clear();
        m_alerts.clear();
        m_keptState = state;
    }
    return state;
}

// Finds a setting by asking one place after the other and keeps the answer. The first valid value
// ends the search whatever its type, so a text stored where a number belongs hides the default
// below it. A key found nowhere is kept too, as an invalid value, and is not searched for again
// until the state changes.
QVariant PrlPreferences::chained(QString const& key)
{
    auto const generation = m_defaults.recentGeneration();
    ReadState state;
    {
        // The lock ends with this block, because defaults(), called further down, takes the same
        // mutex.
        std::lock_guard lock(m_mutex);
        state = keptReadState(lock, generation);
        if (auto const found = m_chained.constFind(key); found != m_chained.constEnd())
            return *found;
    }
    // The program's "-Key value" arguments beat every stored value.
    QVariant value = m_defaults.argument(key);
    // The account's domain comes from the noted state, not from m_appUserDomain, which another
    // thread may have changed since; so the value belongs to the state it is kept under.
    if (!value.isValid())
        value = objectForKey(key, state.userDomain);
    if (!value.isValid())
        value = objectForKey(key, m_appDomain);
    if (!value.isValid())
        value = defaults().toMap().value(key);
    // The bundled defaults come before this last step, so a value that just the standard defaults'
    // own search finds cannot override a built-in one.
    if (!value.isValid())
        value = m_defaults.object(key);
    // Kept only under the state it was read in: a change meanwhile was already seen above.
    std::lock_guard lock(m_mutex);
    if (state == m_keptState)
        m_chained.insert(key, value);
    return value;
}

QVariant PrlPreferences::objectForKey(QString const& key)
{
    return chained(key);
}

QVariant PrlPreferences::objectForKey(QString const& key, QString const& domain) const
{
    // Asks one domain alone: no arguments, no defaults, nothing kept. It serves where an inherited
    // value must not count. An empty domain, as without an account, gives an invalid value.
    return domain.isEmpty() ? QVariant() : m_defaults.objectInDomain(key, domain);
}

bool PrlPreferences::flagValue(QVariant const& value)
{
    // A fraction counts as on: 0.5 is true, though integerValue makes it 0. Further down a text
    // goes by its leading integer, and an invalid value, a list or a map is false.
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.typeId() == QMetaType::QString && appframe::leadingInteger(value.toString()) != 0;
}

qint64 PrlPreferences::integerValue(QVariant const& value)
{
    // The cast cuts the fraction off, 2.7 to 2, where QVariant's own conversion would round to 3.
    // A bool is no number here and gives 0.
    if (isNumber(value))
        return value.typeId() == QMetaType::Double ? static_cast<qint64>(value.toDouble()) : value.toLongLong();
    return value.typeId() == QMetaType::QString ? appframe::leadingInteger(value.toString()) : 0;
}

namespace {

QString textOf(QVariant const& value)
{
    // Never a null text: callers compare it with texts and show it.
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("");
}

QVariantList listOf(QVariant const& value)
{
    // Another type reads as an empty list, so callers can loop without a check.
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QList<PrlUserPtr> usersOf(QVariantList const& identities)
{
    QList<PrlUserPtr> users;
    // Entries that give no user are left out, so the result can be shorter than the stored list,
    // and writing it back would drop them for good.
    for (QVariant const& text : identities)
        if (PrlUserPtr user = PrlUser::userWithIdentity(PrlIdentity::initWithString(textOf(text))))
            users.append(std::move(user));
    return users;
}

} // namespace

QString PrlPreferences::stringForKey(QString const& key) { return textOf(chained(key)); }
QString PrlPreferences::stringForKey(QString const& key, QString const& domain) const { return textOf(objectForKey(key, domain)); }
bool PrlPreferences::boolForKey(QString const& key) { return flagValue(chained(key)); }
bool PrlPreferences::boolForKey(QString const& key, QString const& domain) const { return flagValue(objectForKey(key, domain)); }
// The low 32 bits are kept, so 4294967297 reads as 1; in the unsigned form -1 reads as 4294967295.
qint32 PrlPreferences::intForKey(QString const& key) { return static_cast<qint32>(integerValue(chained(key))); }
qint32 PrlPreferences::intForKey(QString const& key, QString const& domain) const
{
    return static_cast<qint32>(integerValue(objectForKey(key, domain)));
}
quint32 PrlPreferences::unsignedIntForKey(QString const& key) { return static_cast<quint32>(integerValue(chained(key))); }
quint32 PrlPreferences::unsignedIntForKey(QString const& key, QString const& domain) const
{
    return static_cast<quint32>(integerValue(objectForKey(key, domain)));
}
QVariantList PrlPreferences::arrayForKey(QString const& key) { return listOf(chained(key)); }
QVariantList PrlPreferences::arrayForKey(QString const& key, QString const& domain) const { return listOf(objectForKey(key, domain)); }
QList<PrlUserPtr> PrlPreferences::usersForKey(QString const& key) { return usersOf(arrayForKey(key)); }
QList<PrlUserPtr> PrlPreferences::usersForKey(QString const& key, QString const& domain) const
{
    return usersOf(arrayForKey(key, domain));
}

void PrlPreferences::setObject(QVariant const& value, QString const& key, QString const& domain)
{
    // An empty domain means that no account is set: the value is dropped without an error or a
    // notification.
    if (domain.isEmpty())
        return;
    // Stored first and posted second, so that a listener can read what was written. Old and new
    // are not compared here, so an unchanged value is announced too. m_mutex must be free at this
    // point, as a listener may read settings.
    m_defaults.setObjectInDomain(key, value, domain);
    appframe::NotificationCenter::defaultCenter().post(kPrlPreferenceChange, key);
}

void PrlPreferences::removeObjectForKey(QString const& key, QString const& domain)
{
    // An invalid value stands for removal; listeners are told as for a write.
    setObject(QVariant(), key, domain);
}

void PrlPreferences::setUsers(QList<PrlUserPtr> const& users, QString const& key, QString const& domain)
{
    // Writes the form that usersForKey reads back, the identity string. A list with no users in it
    // is stored as an empty list, not removed.
    QVariantList identities;
    identities.reserve(users.size());
    for (PrlUserPtr const& user : users)
        if (user)
            identities.append(keyForUser(user));
    setObject(identities, key, domain);
}

QString PrlPreferences::keyForUser(PrlUserPtr const& user)
{
    // The identity's string, not the user ID: the keys of ActionsUsers and the entries of setUsers
    // are made here, so another form would no longer match what is stored.
    return user ? user->identity()->stringValue() : QString();
}

QString PrlPreferences::stringWithColor(QColor const& color)
{
    // Converted first, so a colour given as HSV or CMYK is written by its RGB channels; its alpha
    // is not written.
    QColor const rgb = color.toRgb();
    if (!color.isValid() || !rgb.isValid())
        return QStringLiteral("#000000");
    // Cuts instead of rounding: 0.5 times 255 is 127.5 and is written as 7f.
    auto const channel = [](float component) { return static_cast<int>(component * 255.0) & 0xff; };
    return appframe::format(QStringLiteral("#%.2x%.2x%.2x"), channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
}

QColor PrlPreferences::colorFromString(QString const& text)
{
    // Just the length is checked, not the "#". "#ff8000" gives 255, 128 and 0; in "#zz8000" the
    // unreadable pair counts as 0.
    if (text.size() != 7)
        return QColor(Qt::black);
    QStringView const view(text);
    return QColor::fromRgbF(leadingHex(view.mid(1, 2)) / 255.0f, leadingHex(view.mid(3, 2)) / 255.0f,
                            leadingHex(view.mid(5, 2)) / 255.0f, 1.0f);
}

QString PrlPreferences::stringWithSize(QSizeF const& size)
{
    // The height goes first: 320 by 240 is written "240 320", and sizeFromString swaps the parts
    // back. Each side is cut to a whole number and then to 16 bits, so 40000 would become -25536.
    auto const truncated = [](qreal value) { return static_cast<qint16>(static_cast<qint64>(value)); };
    return QStringLiteral("%1 %2").arg(truncated(size.height())).arg(truncated(size.width()));
}

QSizeF PrlPreferences::sizeFromString(QString const& text)
{
    QStringList const parts = text.split(u' ');
    // Two spaces between the numbers make three parts and give the default size. Two parts that
    // are not numbers pass this test and read as 0.
    if (parts.size() != 2)
        return defaultWebcamSize;
    return QSizeF(parts[1].toFloat(), parts[0].toFloat());
}

QString PrlPreferences::stringFromPoint(QPointF const& point)
{
    // Horizontal first, unlike stringWithSize, so the two text forms must not be mixed.
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

QPointF PrlPreferences::pointFromString(QString const& text)
{
    auto const [x, y] = twoNumbers(text);
    return QPointF(x, y);
}

QString PrlPreferences::stringFromSize(QSizeF const& size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

QSizeF PrlPreferences::sizeFromFoundationString(QString const& text)
{
    // A missing or unreadable text gives 0 by 0, not a default size, so callers of friendListSize
    // and IMWindowSize have to expect an empty size.
    auto const [width, height] = twoNumbers(text);
    return QSizeF(width, height);
}

QVariant PrlPreferences::keyValue(QString const& subKey, QString const& key)
{
    QVariant const dictionary = chained(key);
    // The map comes whole from the first place in the chain that has the key; maps of several
    // places are not merged. A font stored with just a Face does not get its Size from the
    // defaults.
    return dictionary.typeId() == QMetaType::QVariantMap ? dictionary.toMap().value(subKey) : QVariant();
}

void PrlPreferences::setKey(QString const& subKey, QVariant const& value, QString const& key, QString const& domain)
{
    // An invalid value is refused, so a sub-key cannot be removed this way.
    if (!value.isValid())
        return;
    // Starts from the map that the chain finds, so inherited sub-keys go along into the written
    // domain. If just the defaults hold a proxy Host, setting Port to 8080 writes both to the
    // program's domain.
    QVariant const stored = chained(key);
    QVariantMap dictionary = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    dictionary.insert(subKey, value);
    setObject(dictionary, key, domain);
}

QVariant PrlPreferences::archivedKeyValue(QString const& subKey, QString const& key,
                                          appframe::KeyedUnarchiver::AllowedClasses const& allowed)
{
    QVariant const data = keyValue(subKey, key);
    // Data of another type is not handed to the unarchiver, which gets the list of classes the
    // caller accepts.
    if (data.typeId() != QMetaType::QByteArray)
        return {};
    return appframe::KeyedUnarchiver::unarchive(data.toByteArray(), allowed);
}

void PrlPreferences::setKey(QString const& subKey, appframe::CodablePtr const& archivedValue, QString const& key,
                            QString const& domain)
{
    QByteArray const data = appframe::KeyedArchiver::archivedData(archivedValue);
    // A value that yields no data leaves the stored one as it is.
    if (!data.isEmpty())
        setKey(subKey, data, key, domain);
}

// ---- settings of the whole installation

QList<PrlUserPtr> PrlPreferences::loginUsers()
{
    QList<PrlUserPtr> users;
    // These entries are plain user IDs, not the identity strings that usersForKey reads, so the
    // two readers cannot be exchanged.
    for (QVariant const& name : arrayForKey(kPrlPrefKey_LoginUsers))
        if (PrlUserPtr user = PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(textOf(name), 0)))
            users.append(std::move(user));
    return users;
}

void PrlPreferences::setLoginUsers(QList<PrlUserPtr> const& users)
{
    QVariantList names;
    for (PrlUserPtr const& user : users)
        if (user)
            names.append(user->userID());
    // Kept in the program's domain, since the list spans several accounts and must be readable
    // with no account set.
    setObject(names, kPrlPrefKey_LoginUsers, m_appDomain);
}

namespace {

QString normalizedAccountName(PrlUserPtr const& user)
{
    // Normalized so that two spellings of one account compare equal in the stored list. A user
    // without a normalized identity gives an empty name, on which both adding and removing do
    // nothing.
    PrlIdentityPtr const normalized = user ? user->identity()->normalizedIdentity() : nullptr;
    return normalized ? normalized->userID() : QString();
}

} // namespace

void PrlPreferences::addLoginUser(PrlUserPtr const& user)
{
    QString const name = normalizedAccountName(user);
    QVariantList names = arrayForKey(kPrlPrefKey_LoginUsers);
    // A name already listed is neither moved nor written again, so no notification is posted.
    if (name.isEmpty() || names.contains(name))
        return;
    names.append(name);
    setObject(names, kPrlPrefKey_LoginUsers, m_appDomain);
}

void PrlPreferences::removeLoginUser(PrlUserPtr const& user)
{
    QString const name = normalizedAccountName(user);
    QVariantList names = arrayForKey(kPrlPrefKey_LoginUsers);
    // The empty name is tested first. removeAll changes the local copy, and a count of 0 means
    // that there is nothing to store.
    if (name.isEmpty() || names.removeAll(name) == 0)
        return;
    setObject(names, kPrlPrefKey_LoginUsers, m_appDomain);
}

PrlUserPtr PrlPreferences::autoConnectUser() const
{
    // Asked of the program's domain alone, so neither an argument nor the account's own settings
    // can choose the user.
    QString const name = stringForKey(kPrlPrefKey_AutoConnectUser, m_appDomain);
    return name.isEmpty() ? nullptr : PrlUser::userWithIdentity(PrlIdentity::identityWithUserID(name, 0));
}

void PrlPreferences::setAutoConnectUser(PrlUserPtr const& user)
{
    // No user is stored as an empty text, not removed; autoConnectUser reads that as none.
    setObject(user ? user->userID() : QString(), kPrlPrefKey_AutoConnectUser, m_appDomain);
}

QString PrlPreferences::logLevel()
{
    QString const level = stringForKey(kPrlPrefKey_LogLevel);
    // The environment is a fallback: a level from the arguments or the stored settings wins over
    // it.
    if (level.isEmpty() && qEnvironmentVariableIsSet("LogLevel"))
        return qEnvironmentVariable("LogLevel");
    return level;
}

void PrlPreferences::setLogLevel(QString const& level)
{
    setObject(level, kPrlPrefKey_LogLevel, m_appDomain);
}

QString PrlPreferences::logPath()
{
    QString path = stringForKey(kPrlPrefKey_LogPath);
    // The setting comes first, then LogPath in the environment, then the default file, which is
    // returned before the clean-up below.
    if (path.isEmpty() && qEnvironmentVariableIsSet("LogPath"))
        path = qEnvironmentVariable("LogPath");
    if (path.isEmpty())
        return appframe::libraryFolder(QStringLiteral("Logs")) + QStringLiteral("/prl_network.log");
    // mid(1) keeps the slash, so "~/a.log" becomes the home folder followed by "/a.log". A form
    // such as "~name/a.log" is not expanded.
    if (path == u"~" || path.startsWith(u"~/"))
        path = appframe::homeFolder() + path.mid(1);
    return QDir::cleanPath(path);
}

void PrlPreferences::setLogPath(QString const& path)
{
    setObject(path, kPrlPrefKey_LogPath, m_appDomain);
}

quint32 PrlPreferences::defaultProtocolVersion() { return unsignedIntForKey(kPrlPrefKey_DefaultProtocolVersion); }
qint32 PrlPreferences::connectionMode() { return intForKey(kPrlPrefKey_ConnectionMode); }
void PrlPreferences::setConnectionMode(qint32 mode) { setObject(mode, kPrlPrefKey_ConnectionMode, m_appDomain); }

bool PrlPreferences::httpProxyEnabled()
{
    QVariant const enabled = keyValue(kPrlPrefKey_Enabled, kPrlPrefKey_HTTPProxy);
    // A number is required, which is why the setter stores 1 or 0 and not a bool.
    return isNumber(enabled) && enabled.toDouble() != 0;
}

void PrlPreferences::setHTTPProxyEnabled(bool enabled)
{
    setKey(kPrlPrefKey_Enabled, enabled ? 1 : 0, kPrlPrefKey_HTTPProxy, m_appDomain);
}

QString PrlPreferences::httpProxyHost()
{
    return textOf(keyValue(kPrlPrefKey_Host, kPrlPrefKey_HTTPProxy));
}

void PrlPreferences::setHTTPProxyHost(QString const& host)
{
    setKey(kPrlPrefKey_Host, host.isNull() ? QStringLiteral("") : host, kPrlPrefKey_HTTPProxy, m_appDomain);
}

qint32 PrlPreferences::httpProxyPort()
{
    QVariant const port = keyValue(kPrlPrefKey_Port, kPrlPrefKey_HTTPProxy);
    qint64 const number = isNumber(port) ? integerValue(port) : 0;
    // A missing, non-numeric or out-of-range port reads as 80: 0 and 65536 do, 65535 stays, and
    // "8080" stored as text does not count.
    return number >= 1 && number <= 65535 ? static_cast<qint32>(number) : 80;
}

void PrlPreferences::setHTTPProxyPort(qint32 port)
{
    // A port outside 1 to 65535 is ignored without notice and the stored one stays; setPort has
    // the same limits but reports the refusal.
    if (port >= 1 && port <= 65535)
        setKey(kPrlPrefKey_Port, port, kPrlPrefKey_HTTPProxy, m_appDomain);
}

bool PrlPreferences::setPort(QString const& key, qint32 port)
{
    if (port < 1 || port > 65535)
        return false;
    setObject(port, key, m_appDomain);
    return true;
}

bool PrlPreferences::hasLaunched() { return boolForKey(kPrlPrefKey_HasLaunched); }
void PrlPreferences::setHasLaunched(bool launched) { setObject(launched, kPrlPrefKey_HasLaunched, m_appDomain); }
bool PrlPreferences::showFriendListFlag() { return boolForKey(kPrlPrefKey_ShowFriendList); }
void PrlPreferences::setShowFriendListFlag(bool show) { setObject(show, kPrlPrefKey_ShowFriendList, m_appDomain); }

QPointF PrlPreferences::friendListPosition() { return pointFromString(stringForKey(kPrlPrefKey_FriendListPosition)); }
void PrlPreferences::setFriendListPosition(QPointF const& position)
{
    setObject(stringFromPoint(position), kPrlPrefKey_FriendListPosition, m_appDomain);
}
QSizeF PrlPreferences::friendListSize() { return sizeFromFoundationString(stringForKey(kPrlPrefKey_FriendListSize)); }
void PrlPreferences::setFriendListSize(QSizeF const& size)
{
    setObject(stringFromSize(size), kPrlPrefKey_FriendListSize, m_appDomain);
}
QSizeF PrlPreferences::IMWindowSize() { return sizeFromFoundationString(stringForKey(kPrlPrefKey_IMWindowSize)); }
void PrlPreferences::setIMWindowSize(QSizeF const& size)
{
    setObject(stringFromSize(size), kPrlPrefKey_IMWindowSize, m_appDomain);
}

QString PrlPreferences::defaultInterfaceApp() { return stringForKey(kPrlPrefKey_DefaultInterfaceApp); }
void PrlPreferences::setDefaultInterfaceApp(QString const& path) { setObject(path, kPrlPrefKey_DefaultInterfaceApp, m_appDomain); }

namespace {
QString loginItemPath(PrlPreferences& preferences)
{
    // The flag's reader and writer must name the same program, so both take the path from here.
    // After a change of defaultInterfaceApp they ask about the new path, and nothing here removes
    // an item added for the old one.
    QString const path = preferences.defaultInterfaceApp();
    return path.isEmpty() ? QCoreApplication::applicationFilePath() : path;
}
} // namespace

bool PrlPreferences::launchOnLoginFlag() { return PrlLoginItemsHelpers_IsAppInLoginItems(loginItemPath(*this)); }

void PrlPreferences::setLaunchOnLoginFlag(bool launch)
{
    // The flag lives in the login items and not in a stored setting, so setObject is not involved
    // and no kPrlPreferenceChange is posted from here.
    QString const path = loginItemPath(*this);
    if (launch)
        PrlLoginItemsHelpers_AddAppToLoginItems(path, 0);
    else
        PrlLoginItemsHelpers_RemoveAppFromLoginItems(path);
}

QVariantMap PrlPreferences::searchMenuActions()
{
    QVariant const actions = objectForKey(kPrlPrefKey_SearchMenuActions);
    return actions.typeId() == QMetaType::QVariantMap ? actions.toMap() : QVariantMap();
}

QVariant PrlPreferences::bulletinDisableCode() const { return objectForKey(kPrlPrefKey_BulletinDisableCode, m_appDomain); }
void PrlPreferences::setBulletinDisableCode(QVariant const& code) { setObject(code, kPrlPrefKey_BulletinDisableCode, m_appDomain); }
bool PrlPreferences::bulletinHasBeenShown() const { return boolForKey(kPrlPrefKey_BulletinHasBeenShown, m_appDomain); }
void PrlPreferences::setBulletinHasBeenShown(bool shown) { setObject(shown, kPrlPrefKey_BulletinHasBeenShown, m_appDomain); }

namespace {

QString releaseNotesKey(appframe::Bundle const& bundle)
{
    // The version is part of the key, so another version has a value of its own and starts without
    // one.
    return QStringLiteral("ShowReleaseNotes %1").arg(bundle.objectForInfoKey(QStringLiteral("CFBundleShortVersionString")).toString());
}

} // namespace

// Stored inverted: true means that the notes are not to be shown. A version without a value reads
// as false, so its notes are shown.
bool PrlPreferences::showReleaseNotes() { return !boolForKey(releaseNotesKey(m_bundle)); }
void PrlPreferences::setShowReleaseNotes(bool show) { setObject(!show, releaseNotesKey(m_bundle), m_appDomain); }

// ---- value conversions of per-user settings

QSizeF PrlPreferences::webcamImageSize()
{
    QVariant const text = objectForKey(kPrlPrefKey_WebcamImageSize);
    return text.typeId() == QMetaType::QString ? sizeFromString(text.toString()) : defaultWebcamSize;
}

void PrlPreferences::setWebcamImageSize(QSizeF const& size)
{
    setObject(stringWithSize(size), kPrlPrefKey_WebcamImageSize, appUserDomain());
}

void PrlPreferences::setWebcamBroadcastSize(qint32 code)
{
    setObject(code, kPrlPrefKey_WebcamBroadcastSize, appUserDomain());
    // Keeps the size in step with the code: 0 stores 160 by 120, written "120 160", and other
    // codes 320 by 240. Setting the image size alone does not change the code.
    setWebcamImageSize(code == 0 ? QSizeF(160, 120) : defaultWebcamSize);
}

QVariantList PrlPreferences::callForwardingNumbers() { return arrayForKey(kPrlPrefKey_CallForwardingNumbers); }
void PrlPreferences::setCallForwardingNumbers(QVariantList const& numbers)
{
    setObject(numbers, kPrlPrefKey_CallForwardingNumbers, appUserDomain());
}

void PrlPreferences::setPhoneNormalizer(PhoneNormalizer normalizer)
{
    std::lock_guard lock(m_mutex);
    // An empty normalizer brings defaultPhoneNormalization back into use.
    m_normalizer = std::move(normalizer);
}

std::optional<QString> PrlPreferences::normalizePhoneNumber(QString const& number)
{
    PhoneNormalizer normalizer;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the call runs without the lock: a normalizer that reads a setting would
        // otherwise wait for itself.
        normalizer = m_normalizer;
    }
    std::optional<QString> const result = normalizer ? normalizer(number) : defaultPhoneNormalization(number);
    // An empty result counts as no number: the default rule turns "abc" into an empty text.
    return result && !result->isEmpty() ? result : std::nullopt;
}

void PrlPreferences::setCallForwardingNumber(std::optional<QString> const& number)
{
    QString const domain = appUserDomain();
    if (!number) {
        // The current number goes, but the list of numbers stays.
        removeObjectForKey(kPrlPrefKey_CallForwardingNumber, domain);
        return;
    }
    // A text that cannot be normalized is compared as it stands, so it can still be found again.
    auto const normalized = [&](QString const& text) { return normalizePhoneNumber(text).value_or(text); };
    QString const wanted = normalized(*number);
    QVariantList numbers = callForwardingNumbers();
    // Compared normalized but stored as given: under the default rule "+1 555 0100" matches a
    // stored "+15550100", and the list keeps the older spelling.
    bool const known = std::ranges::any_of(numbers, [&](QVariant const& entry) { return normalized(textOf(entry)) == wanted; });
    if (!known) {
        numbers.append(*number);
        // A sixth number pushes out the first, which is the oldest. The loop also shortens a
        // stored list that was longer already.
        while (numbers.size() > maximumForwardingNumbers)
            numbers.removeFirst();
        setCallForwardingNumbers(numbers);
    }
    // Set last, so the list is written before listeners hear of the number. A known number keeps
    // its place in the list.
    setObject(*number, kPrlPrefKey_CallForwardingNumber, domain);
}

QVariantMap PrlPreferences::mapValue(QVariant const& value)
{
    // Other types read as an empty map, so nested lookups such as the one in actionsForUser run
    // through and end in an empty result.
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QStringList PrlPreferences::textList(QVariantList const& list)
{
    QStringList texts;
    for (QVariant const& entry : list)
        if (entry.typeId() == QMetaType::QString)
            texts.append(entry.toString());
    return texts;
}

bool PrlPreferences::groupCollapsed(QString const& groupID) const
{
    // The account's own list alone, without the chain: with no account set, no group is collapsed.
    return textList(arrayForKey(kPrlPrefKey_CollapsedGroups, appUserDomain())).contains(groupID);
}

void PrlPreferences::setGroupCollapsed(QString const& groupID, bool collapsed)
{
    QString const domain = appUserDomain();
    QStringList groups = textList(arrayForKey(kPrlPrefKey_CollapsedGroups, domain));
    if (groups.contains(groupID) == collapsed)
        return;  // a group made or expanded again writes nothing new
    if (collapsed)
        groups.append(groupID);
    else
        groups.removeAll(groupID);
    setObject(groups, kPrlPrefKey_CollapsedGroups, domain);
}

QStringList PrlPreferences::groupOrder() const
{
    // No stored order, or no account, gives an empty list.
    return textList(arrayForKey(kPrlPrefKey_GroupOrder, appUserDomain()));
}
