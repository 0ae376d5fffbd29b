#pragma once
// The records the conversation modules exchange with the application: an instant message, a
// voxclip, a chat room with its members, a peer-to-peer session offer and a file description.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALORecordSupport.h"
#include "kalo/Util/KALOStringConversions.h"

#include <cstdint>
#include <vector>

class KALOInstantMessage : public NyxObject {
public:
    NyxSharedPtr<NyxString> messageText() const { return orEmpty(m_messageText); }
    void setMessageText(NyxSharedPtr<NyxString const> const& text) { m_messageText = copyOf(text); }
    void setMessageText(std::string_view utf8) { m_messageText = textOf(utf8); }
    NyxSharedPtr<NyxString> hash() const { return m_hash; }
    void setHash(NyxSharedPtr<NyxString const> const& text) { m_hash = copyOf(text); }
    int hasFormatting() const { return m_hasFormatting; }
    void setHasFormatting(int value) { m_hasFormatting = value; }
    std::uint32_t timestamp() const { return m_timestamp; }
    void setTimestamp(std::uint32_t value) { m_timestamp = value; }
    void setTimestamp(NyxSharedPtr<NyxString const> const& text) { m_timestamp = std::uint32_t(StrToIntegerValue(text)); }
    int isMURALCapable() const { return m_isMURALCapable; }
    void setIsMURALCapable(int value) { m_isMURALCapable = value; }
    NyxSharedPtr<NyxString> muralId() const { return orEmpty(m_muralId); }
    bool hasMuralId() const { return m_muralId && !m_muralId->isEmpty(); }
    void setMuralId(NyxSharedPtr<NyxString const> const& text) { m_muralId = copyOf(text); }
    int muralFlag() const { return m_muralFlag; }
    void setMuralFlag(int value) { m_muralFlag = value; }
    void setMuralFlag(NyxSharedPtr<NyxString const> const& text) { m_muralFlag = StrToIntegerValue(text); }
    int isAnonymous() const { return m_isAnonymous; }
    void setIsAnonymous(int value) { m_isAnonymous = value; }
    NyxSharedPtr<NyxString> anonymousDisplayName() const { return orEmpty(m_anonymousDisplayName); }
    bool hasAnonymousDisplayName() const { return m_anonymousDisplayName && !m_anonymousDisplayName->isEmpty(); }
    void setAnonymousDisplayName(NyxSharedPtr<NyxString const> const& text) { m_anonymousDisplayName = copyOf(text); }
    std::uint32_t displayType() const { return m_displayType; }
    void setDisplayType(std::uint32_t value) { m_displayType = value; }

private:
    // Texts never set read as empty strings, made when asked for: most messages set the text alone.
    NyxSharedPtr<NyxString> m_messageText;
    NyxSharedPtr<NyxString> m_hash;
    int m_hasFormatting = 0;
    std::uint32_t m_timestamp = 0;
    int m_isMURALCapable = 0;
    NyxSharedPtr<NyxString> m_muralId;
    int m_muralFlag = 0;
    int m_isAnonymous = 0;
    NyxSharedPtr<NyxString> m_anonymousDisplayName;
    std::uint32_t m_displayType = 0;
};

class KALOVoxclipInfo : public NyxObject {
public:
    NyxSharedPtr<KALOIdentity> const& sender() const { return m_sender; }
    void setSender(NyxSharedPtr<KALOIdentity> const& identity) { m_sender = identity; }
    NyxSharedPtr<KALOIdentity> const& recipient() const { return m_recipient; }
    void setRecipient(NyxSharedPtr<KALOIdentity> const& identity) { m_recipient = identity; }
    NyxSharedPtr<NyxString> const& hash() const { return m_hash; }
    void setHash(NyxSharedPtr<NyxString> const& text) { m_hash = text; }
    NyxSharedPtr<NyxString> const& text() const { return m_text; }
    void setText(NyxSharedPtr<NyxString> const& text) { m_text = text; }
    NyxSharedPtr<NyxString> const& voxclipID() const { return m_voxclipID; }
    void setVoxclipID(NyxSharedPtr<NyxString> const& text) { m_voxclipID = text; }

private:
    NyxSharedPtr<KALOIdentity> m_sender{new KALOIdentity};
    NyxSharedPtr<KALOIdentity> m_recipient{new KALOIdentity};
    NyxSharedPtr<NyxString> m_hash = emptyString();
    NyxSharedPtr<NyxString> m_text = emptyString();
    NyxSharedPtr<NyxString> m_voxclipID = emptyString();
};

class KALOChatUserInfo : public NyxObject, public KALOIdentityHolder {
public:
    std::uint32_t age() const { return m_age; }
    void setAge(std::uint32_t value) { m_age = value; }
    void setAge(NyxSharedPtr<NyxString const> const& text) { m_age = std::uint32_t(StrToIntegerValue(text)); }
    std::uint32_t timestamp() const { return m_timestamp; }
    void setTimestamp(std::uint32_t value) { m_timestamp = value; }
    void setTimestamp(NyxSharedPtr<NyxString const> const& text) { m_timestamp = std::uint32_t(StrToIntegerValue(text)); }
    NyxSharedPtr<NyxString> const& location() const { return m_location; }
    void setLocation(NyxSharedPtr<NyxString> const& text) { m_location = text; }
    NyxSharedPtr<NyxString> const& nickname() const { return m_nickname; }
    void setNickname(NyxSharedPtr<NyxString> const& text) { m_nickname = text; }
    std::uint32_t flag() const { return m_flag; }
    void setFlag(std::uint32_t value) { m_flag = value; }
    void setFlag(NyxSharedPtr<NyxString const> const& text) { m_flag = std::uint32_t(StrToIntegerValue(text)); }
    std::uint32_t isWebcam() const { return m_flag & 0x10; }
    std::uint32_t isMale() const { return m_flag & 0x8000; }
    std::uint32_t isFemale() const { return m_flag & 0x10000; }

private:
    std::uint32_t m_age = 0;
    std::uint32_t m_timestamp = 0;
    NyxSharedPtr<NyxString> m_location = emptyString();
    NyxSharedPtr<NyxString> m_nickname = emptyString();
    std::uint32_t m_flag = 0;
};

// Members compare by their identities.
inline bool operator==(NyxSharedPtr<KALOChatUserInfo> const& left, NyxSharedPtr<KALOChatUserInfo> const& right)
{
    return left->identity() == right->identity();
}
inline bool operator<(NyxSharedPtr<KALOChatUserInfo> const& left, NyxSharedPtr<KALOChatUserInfo> const& right)
{
    return left->identity() < right->identity();
}

class KALOChatData : public NyxObject {
public:
    NyxSharedPtr<NyxString> const& roomName() const { return m_roomName; }
    void setRoomName(NyxSharedPtr<NyxString> const& text) { m_roomName = text; }
    NyxSharedPtr<NyxString> const& topic() const { return m_topic; }
    void setTopic(NyxSharedPtr<NyxString> const& text) { m_topic = text; }
    std::uint32_t spaceID() const { return m_spaceID; }
    void setSpaceID(std::uint32_t value) { m_spaceID = value; }
    void setSpaceID(NyxSharedPtr<NyxString const> const& text) { m_spaceID = std::uint32_t(StrToIntegerValue(text)); }
    int isFirstJoin() const { return m_isFirstJoin; }
    void setIsFirstJoin(int value) { m_isFirstJoin = value; }
    void setIsFirstJoin(NyxSharedPtr<NyxString const> const& text) { m_isFirstJoin = StrToBooleanValue(text); }
    std::vector<NyxSharedPtr<KALOChatUserInfo>> const& users() const { return m_users; }
    void setUsers(std::vector<NyxSharedPtr<KALOChatUserInfo>> const& users) { m_users = users; }
    void addUser(NyxSharedPtr<KALOChatUserInfo> const& user) { m_users.push_back(user); }
    std::uint32_t categoryID() const { return m_categoryID; }
    void setCategoryID(std::uint32_t value) { m_categoryID = value; }
    void setCategoryID(NyxSharedPtr<NyxString const> const& text) { m_categoryID = std::uint32_t(StrToIntegerValue(text)); }

private:
    NyxSharedPtr<NyxString> m_roomName = emptyString();
    NyxSharedPtr<NyxString> m_topic = emptyString();
    std::uint32_t m_spaceID = 0;
    int m_isFirstJoin = 0;
    std::vector<NyxSharedPtr<KALOChatUserInfo>> m_users;
    std::uint32_t m_categoryID = 0;
};

class KALOP2PSessionData : public NyxObject {
public:
    NyxSharedPtr<KALOIdentity> targetUser() const { return m_targetUser; }
    void setTargetUser(NyxSharedPtr<KALOIdentity> const& identity) { m_targetUser = identity; }
    NyxSharedPtr<KALOIdentity> const& sender() const { return m_sender; }
    void setSender(NyxSharedPtr<KALOIdentity> const& identity) { m_sender = identity; }
    NyxSharedPtr<NyxString> const& ipAddress() const { return m_ipAddress; }
    void setIpAddress(NyxSharedPtr<NyxString> const& text) { m_ipAddress = text; }
    NyxSharedPtr<KALOIdentityList> const& senderIdentities() const { return m_senderIdentities; }
    void setSenderIdentities(NyxSharedPtr<KALOIdentityList> const& list) { m_senderIdentities = list; }
    // A new list from the comma-separated names; a list held elsewhere is left alone.
    void setSenderIdentitiesFromCommaString(NyxSharedPtr<NyxString> const& text)
    {
        m_senderIdentities = NyxSharedPtr<KALOIdentityList>(new KALOIdentityList);
        m_senderIdentities->loadCommaString(text);
    }
    std::uint32_t sessionID() const { return m_sessionID; }
    void setSessionID(std::uint32_t value) { m_sessionID = value; }
    void setSessionID(NyxSharedPtr<NyxString const> const& text) { m_sessionID = std::uint32_t(StrToIntegerValue(text)); }
    int flag() const { return m_flag; }
    void setFlag(int value) { m_flag = value; }
    void setFlag(NyxSharedPtr<NyxString const> const& text) { m_flag = StrToIntegerValue(text); }

private:
    NyxSharedPtr<KALOIdentity> m_targetUser{new KALOIdentity};
    NyxSharedPtr<KALOIdentity> m_sender{new KALOIdentity};
    NyxSharedPtr<NyxString> m_ipAddress = emptyString();
    NyxSharedPtr<KALOIdentityList> m_senderIdentities{new KALOIdentityList};
    std::uint32_t m_sessionID = 0;
    int m_flag = 0;
};

class KALOFileTransferInfo : public NyxObject {
public:
    std::uint32_t size() const { return m_size; }
    void setSize(std::uint32_t value) { m_size = value; }
    NyxSharedPtr<NyxString> const& token() const { return m_token; }
    void setToken(NyxSharedPtr<NyxString> const& text) { m_token = text; }

private:
    std::uint32_t m_size = 0;
    NyxSharedPtr<NyxString> m_token = emptyString();
};
