#pragma once
// What the server sends about the account before the login completes; the service hands it to
// the application.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Records/KALOStringList.h"
#include "kalo/Records/KALOUserInfo.h"

#include <optional>
#include <vector>

class KALOPreloginData : public NyxObject {
public:
    KALOPreloginData();

    int hasMail() const { return m_hasMail; }
    void setHasMail(int const& value) { m_hasMail = value; }
    // 1 exactly for the text "TRUE".
    void setHasMail(NyxSharedPtr<NyxString> const& text);
    NyxSharedPtr<KALOIdentity> const& user() const { return m_user; }
    void setUser(NyxSharedPtr<KALOIdentity> const& identity) { m_user = identity; }
    NyxSharedPtr<KALOIdentity> const& blindedUser() const { return m_blindedUser; }
    void setBlindedUser(NyxSharedPtr<KALOIdentity> const& identity) { m_blindedUser = identity; }
    int ageCode() const { return m_ageCode; }
    void setAgeCode(int value) { m_ageCode = value; }
    void setAgeCode(NyxSharedPtr<NyxString const> const& text) { m_ageCode = StrToIntegerValue(text); }
    NyxSharedPtr<NyxString> webcamFarm() const { return orEmpty(m_webcamFarm); }
    void setWebcamFarm(NyxSharedPtr<NyxString> const& text) { m_webcamFarm = text; }
    NyxSharedPtr<NyxString> muralData() const { return orEmpty(m_muralData); }
    void setMuralData(NyxSharedPtr<NyxString> const& text) { m_muralData = text; }
    NyxSharedPtr<KALOStringList> const& cookieList() const { return m_cookieList; }
    void setCookieList(NyxSharedPtr<KALOStringList> const& list) { m_cookieList = list; }
    NyxSharedPtr<NyxString> cacheCryptoKey() const { return orEmpty(m_cacheCryptoKey); }
    void setCacheCryptoKey(NyxSharedPtr<NyxString> const& text) { m_cacheCryptoKey = text; }
    NyxSharedPtr<NyxString> localCryptoKey() const { return orEmpty(m_localCryptoKey); }
    void setLocalCryptoKey(NyxSharedPtr<NyxString> const& text) { m_localCryptoKey = text; }
    NyxSharedPtr<NyxString> smsPhone() const { return orEmpty(m_smsPhone); }
    void setSmsPhone(NyxSharedPtr<NyxString> const& text) { m_smsPhone = text; }
    NyxSharedPtr<NyxString> tCookie() const { return orEmpty(m_tCookie); }
    void setTCookie(NyxSharedPtr<NyxString> const& text) { m_tCookie = text; }
    int tCookieExpiry() const { return m_tCookieExpiry; }
    void setTCookieExpiry(int value) { m_tCookieExpiry = value; }
    void setTCookieExpiry(NyxSharedPtr<NyxString const> const& text) { m_tCookieExpiry = StrToIntegerValue(text); }
    int isSongwavePlusUser() const { return m_isSongwavePlusUser; }
    void setIsSongwavePlusUser(int value) { m_isSongwavePlusUser = value; }
    void setIsSongwavePlusUser(NyxSharedPtr<NyxString const> const& text) { m_isSongwavePlusUser = StrToBooleanValue(text); }
    // The display image mode the server keeps for the account; none when it sent none.
    std::optional<int> showAvatarInList() const { return m_showAvatarInList; }
    void setShowAvatarInList(NyxSharedPtr<NyxString const> const& text) { m_showAvatarInList = StrToIntegerValue(text); }
    NyxSharedPtr<KALOBuffer> const& iconChecksum() const { return m_iconChecksum; }
    void setIconChecksum(NyxSharedPtr<KALOBuffer> const& checksum) { m_iconChecksum = checksum; }
    NyxSharedPtr<NyxString> firstName() const { return orEmpty(m_firstName); }
    void setFirstName(NyxSharedPtr<NyxString> const& text) { m_firstName = text; }
    NyxSharedPtr<NyxString> lastName() const { return orEmpty(m_lastName); }
    void setLastName(NyxSharedPtr<NyxString> const& text) { m_lastName = text; }
    NyxSharedPtr<NyxString> const& callForwardingNumber() const { return m_callForwardingNumber; }
    void setCallForwardingNumber(NyxSharedPtr<NyxString const> const& text) { m_callForwardingNumber = copyOf(text); }
    std::vector<NyxSharedPtr<KALOIdentity>>& avatarIdList() { return m_avatarIdList; }
    std::vector<NyxSharedPtr<KALOAvatarInfo>>& avatarInfoList() { return m_avatarInfoList; }
    std::vector<NyxSharedPtr<KALOUserInfo>>& attributedBuddies() { return m_attributedBuddies; }

private:
    int m_hasMail = 0;
    NyxSharedPtr<KALOIdentity> m_user{new KALOIdentity};
    NyxSharedPtr<KALOIdentity> m_blindedUser{new KALOIdentity};
    int m_ageCode = 0;
    // Texts stay unset until the server sends them; their getters give an empty string for one unsent.
    NyxSharedPtr<NyxString> m_webcamFarm;
    NyxSharedPtr<NyxString> m_muralData;
    NyxSharedPtr<KALOStringList> m_cookieList{new KALOStringList};
    NyxSharedPtr<NyxString> m_cacheCryptoKey;
    NyxSharedPtr<NyxString> m_localCryptoKey;
    NyxSharedPtr<NyxString> m_smsPhone;
    NyxSharedPtr<NyxString> m_tCookie;
    int m_tCookieExpiry = 0;
    int m_isSongwavePlusUser = 0;
    std::optional<int> m_showAvatarInList;
    NyxSharedPtr<KALOBuffer> m_iconChecksum;
    NyxSharedPtr<NyxString> m_firstName;
    NyxSharedPtr<NyxString> m_lastName;
    NyxSharedPtr<NyxString> m_callForwardingNumber;
    std::vector<NyxSharedPtr<KALOIdentity>> m_avatarIdList;
    std::vector<NyxSharedPtr<KALOAvatarInfo>> m_avatarInfoList;
    std::vector<NyxSharedPtr<KALOUserInfo>> m_attributedBuddies;
};
