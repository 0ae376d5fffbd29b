#pragma once
// What the modules learn about one contact: presence and session facts, status and avatar. The
// text-form setters take a field's text as received and convert it as the packets mean it.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALORecordSupport.h"
#include "kalo/Util/KALOStringConversions.h"

#include <cstdint>

// The names of the 23 capability bits, indexed by bit number.
extern char const* const CAPABILITIES_STRINGS[23];

enum KALO_UserAwayStatus : std::int32_t {
    KALO_StatusSignedOut = -1,
    KALO_StatusAvailable = 0,
    KALO_StatusInvisible = 12,
    KALO_StatusUnknown = 14,
    KALO_StatusCustom = 99,
    KALO_StatusIdle = 999,
};
enum KALO_CustomDNDStatus : std::int32_t { KALO_DNDNone = 0, KALO_DNDBusy = 1, KALO_DNDIdle = 2 };
enum KALO_CustomStatusLinkType : std::int32_t { KALO_LinkNone = 0 };
enum KALO_DeviceType : std::int32_t { KALO_DeviceDesktop = 0, KALO_DeviceSMS = 1 };

class KALOUserStatusInfo : public NyxObject {
public:
    KALO_UserAwayStatus awayStatus() const { return m_awayStatus; }
    void setAwayStatus(KALO_UserAwayStatus status) { m_awayStatus = status; }
    // Keeps -1 to 9, 12, 99 and 999; anything else becomes 14.
    void setAwayStatus(NyxSharedPtr<NyxString const> const& text);
    // Empty until set.
    NyxSharedPtr<NyxString> customMessage() const { return orEmpty(m_customMessage); }
    void setCustomMessage(NyxSharedPtr<NyxString const> const& text) { m_customMessage = copyOf(text); }
    KALO_CustomDNDStatus customDNDStatus() const { return m_customDNDStatus; }
    void setCustomDNDStatus(KALO_CustomDNDStatus status) { m_customDNDStatus = status; }
    // Keeps 1 and 2; anything else becomes 0.
    void setCustomDNDStatus(NyxSharedPtr<NyxString const> const& text);
    KALO_CustomStatusLinkType customStatusLinkType() const { return m_customStatusLinkType; }
    void setCustomStatusLinkType(KALO_CustomStatusLinkType type) { m_customStatusLinkType = type; }
    // Keeps 1 to 4; anything else becomes 0.
    void setCustomStatusLinkType(NyxSharedPtr<NyxString const> const& text);
    // Empty until set.
    NyxSharedPtr<NyxString> linkData() const { return orEmpty(m_linkData); }
    void setLinkData(NyxSharedPtr<NyxString const> const& text) { m_linkData = copyOf(text); }

private:
    KALO_UserAwayStatus m_awayStatus = KALO_StatusUnknown;
    // None until set: most contacts carry neither, and a record is kept for each of them.
    NyxSharedPtr<NyxString> m_customMessage;
    KALO_CustomDNDStatus m_customDNDStatus = KALO_DNDNone;
    KALO_CustomStatusLinkType m_customStatusLinkType = KALO_LinkNone;
    NyxSharedPtr<NyxString> m_linkData;
};

class KALOAvatarInfo : public NyxObject {
public:
    int systemId() const { return m_systemId; }
    void setSystemId(int id) { m_systemId = id; }
    void setSystemId(NyxSharedPtr<NyxString const> const& text) { m_systemId = StrToIntegerValue(text); }
    // The three texts are copied both ways; none until set.
    NyxSharedPtr<NyxString> avatarHash() const { return copyIfAny(m_avatarHash); }
    void setAvatarHash(NyxSharedPtr<NyxString const> const& text) { m_avatarHash = copyOf(text); }
    NyxSharedPtr<NyxString> avatarZoom() const { return copyIfAny(m_avatarZoom); }
    void setAvatarZoom(NyxSharedPtr<NyxString const> const& text) { m_avatarZoom = copyOf(text); }
    NyxSharedPtr<NyxString> avatarMood() const { return copyIfAny(m_avatarMood); }
    void setAvatarMood(NyxSharedPtr<NyxString const> const& text) { m_avatarMood = copyOf(text); }
    int showAvatarInList() const { return m_showAvatarInList; }
    void setShowAvatarInList(NyxSharedPtr<NyxString const> const& text) { m_showAvatarInList = StrToIntegerValue(text); }

private:
    static NyxSharedPtr<NyxString> copyIfAny(NyxSharedPtr<NyxString> const& text)
    {
        return text ? copyOf(text) : NyxSharedPtr<NyxString>();
    }

    int m_systemId = 0;
    NyxSharedPtr<NyxString> m_avatarHash;
    NyxSharedPtr<NyxString> m_avatarZoom;
    NyxSharedPtr<NyxString> m_avatarMood;
    int m_showAvatarInList = 0;
};

class KALOUserInfo : public NyxObject, public KALOIdentityHolder {
public:
    KALOUserInfo();

    NyxSharedPtr<KALOUserStatusInfo> statusInfo() const { return m_statusInfo; }
    void setStatusInfo(NyxSharedPtr<KALOUserStatusInfo> const& status) { m_statusInfo = status; }
    int isOnline() const { return m_isOnline; }
    void setIsOnline(int value) { m_isOnline = value; }
    void setIsOnline(NyxSharedPtr<NyxString const> const& text) { m_isOnline = StrToBooleanValue(text); }
    int isUnauth() const { return m_isUnauth; }
    void setIsUnauth(int value) { m_isUnauth = value; }
    void setIsUnauth(NyxSharedPtr<NyxString const> const& text) { m_isUnauth = StrToBooleanValue(text); }
    int sessionID() const { return m_sessionID; }
    void setSessionID(int value) { m_sessionID = value; }
    void setSessionID(NyxSharedPtr<NyxString const> const& text) { m_sessionID = StrToIntegerValue(text); }
    int port() const { return m_port; }
    void setPort(int value) { m_port = value; }
    void setPort(NyxSharedPtr<NyxString const> const& text) { m_port = StrToIntegerValue(text); }
    int inParlane() const { return m_inParlane; }
    void setInParlane(int value) { m_inParlane = value; }
    void setInParlane(NyxSharedPtr<NyxString const> const& text) { m_inParlane = StrToBooleanValue(text); }
    int inGames() const { return m_inGames; }
    void setInGames(int value) { m_inGames = value; }
    void setInGames(NyxSharedPtr<NyxString const> const& text) { m_inGames = StrToBooleanValue(text); }
    int inChat() const { return m_inChat; }
    void setInChat(int value) { m_inChat = value; }
    void setInChat(NyxSharedPtr<NyxString const> const& text) { m_inChat = StrToBooleanValue(text); }
    // Bit 0: in the messaging client, bit 1: in chat, bit 2: in games.
    void setLocation(int const& mask);
    void setLocation(NyxSharedPtr<NyxString> const& text) { setLocation(StrToIntegerValue(text)); }
    KALO_DeviceType deviceType() const { return m_deviceType; }
    void setDeviceType(KALO_DeviceType value) { m_deviceType = value; }
    void setDeviceType(NyxSharedPtr<NyxString const> const& text)
    {
        m_deviceType = static_cast<KALO_DeviceType>(StrToIntegerValue(text));
    }
    bool isMobile() const { return m_deviceType != KALO_DeviceDesktop; }
    bool isSMS() const { return m_deviceType == KALO_DeviceSMS; }
    int isRelogin() const { return m_isRelogin; }
    void setIsRelogin(int value) { m_isRelogin = value; }
    void setIsRelogin(NyxSharedPtr<NyxString const> const& text) { m_isRelogin = StrToBooleanValue(text); }
    int idleTime() const { return m_idleTime; }
    void setIdleTime(int value) { m_idleTime = value; }
    void setIdleTime(NyxSharedPtr<NyxString const> const& text) { m_idleTime = StrToIntegerValue(text); }
    int noIdleTimeFlag() const { return m_noIdleTimeFlag; }
    void setNoIdleTimeFlag(int value) { m_noIdleTimeFlag = value; }
    void setNoIdleTimeFlag(NyxSharedPtr<NyxString const> const& text) { m_noIdleTimeFlag = StrToBooleanValue(text); }
    NyxSharedPtr<KALOBuffer> iconChecksum() const { return m_iconChecksum; }
    void setIconChecksum(NyxSharedPtr<KALOBuffer> const& checksum) { m_iconChecksum = checksum; }
    NyxSharedPtr<KALOAvatarInfo> avatarInfo() const { return m_avatarInfo; }
    void setAvatarInfo(NyxSharedPtr<KALOAvatarInfo> const& avatar) { m_avatarInfo = avatar; }
    int brandingID() const { return m_brandingID; }
    void setBrandingID(int value) { m_brandingID = value; }
    void setBrandingID(NyxSharedPtr<NyxString const> const& text) { m_brandingID = StrToIntegerValue(text); }
    unsigned long long capabilityMatrix() const { return m_capabilityMatrix; }
    int capabilityMatrixValid() const { return m_capabilityMatrixValid; }
    // The numeric form also marks the matrix valid; the text form stores the bits only.
    void setCapabilityMatrix(unsigned long long matrix)
    {
        m_capabilityMatrix = matrix;
        m_capabilityMatrixValid = 1;
    }
    void setCapabilityMatrix(NyxSharedPtr<NyxString const> const& text) { m_capabilityMatrix = StrTo64BitValue(text); }

private:
    NyxSharedPtr<KALOUserStatusInfo> m_statusInfo;
    int m_isOnline = 0;
    int m_isUnauth = 0;
    int m_sessionID = 0;
    int m_port = 0;
    int m_inParlane = 0;
    int m_inGames = 0;
    int m_inChat = 0;
    KALO_DeviceType m_deviceType = KALO_DeviceDesktop;
    int m_isRelogin = 0;
    int m_idleTime = 0;
    int m_noIdleTimeFlag = 0;
    NyxSharedPtr<KALOBuffer> m_iconChecksum;
    NyxSharedPtr<KALOAvatarInfo> m_avatarInfo;
    int m_brandingID = 0;
    unsigned long long m_capabilityMatrix = 0;
    int m_capabilityMatrixValid = 0;
};
