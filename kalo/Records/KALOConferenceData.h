#pragma once
// The records of conferences: one client-hosted conference (room, text, voice flag, members and
// invited users), and the numbered attribute values and member lists of server-side conferences.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALORecordSupport.h"
#include "kalo/Util/KALOStringConversions.h"

#include <map>
#include <set>
#include <vector>

class KALOConferenceData : public NyxObject {
public:
    // Each identity once, in identity order.
    using IdentitySet = std::set<NyxSharedPtr<KALOIdentity>, KALOIdentity::less>;

    NyxSharedPtr<NyxString> roomName() const { return m_roomName; }
    void setRoomName(NyxSharedPtr<NyxString const> const& text) { m_roomName = copyOf(text); }
    IdentitySet const& invited() const { return m_invited; }
    void setInvited(IdentitySet const& identities) { m_invited = identities; }
    void addInvited(NyxSharedPtr<KALOIdentity> const& identity) { m_invited.insert(identity); }
    // One identity (cloud 0) per comma-separated user name, untrimmed.
    void addInvited(NyxSharedPtr<NyxString> const& names);
    void removeInvited(NyxSharedPtr<KALOIdentity> const& identity) { m_invited.erase(identity); }
    IdentitySet const& users() const { return m_users; }
    void setUsers(IdentitySet const& identities) { m_users = identities; }
    void addUser(NyxSharedPtr<KALOIdentity> const& identity) { m_users.insert(identity); }
    NyxSharedPtr<NyxString> text() const { return m_text; }
    void setText(NyxSharedPtr<NyxString const> const& text) { m_text = copyOf(text); }
    int textIsUTF8() const { return m_textIsUTF8; }
    void setTextIsUTF8(int value) { m_textIsUTF8 = value; }
    void setTextIsUTF8(NyxSharedPtr<NyxString const> const& text) { m_textIsUTF8 = StrToBooleanValue(text); }
    int isVoice() const { return m_isVoice; }
    void setIsVoice(int value) { m_isVoice = value; }
    void setIsVoice(NyxSharedPtr<NyxString const> const& text) { m_isVoice = StrToBooleanValue(text); }

private:
    NyxSharedPtr<NyxString> m_roomName = emptyString();
    IdentitySet m_invited;
    IdentitySet m_users;
    NyxSharedPtr<NyxString> m_text = emptyString();
    int m_textIsUTF8 = 0;
    int m_isVoice = 0;
};

// Attribute values by number, in ascending key order; numbers are kept as decimal text.
class KALOConferenceDataList : public NyxObject {
public:
    int numberData() const { return static_cast<int>(m_data.size()); }
    // The value at a position in key order with its key; none and key -1 outside the entries.
    NyxSharedPtr<NyxString> stringDataIndex(int position, int& key) const;
    NyxSharedPtr<NyxString> stringData(int key, int& found) const;
    int integerData(int key, int& found) const;
    unsigned long long bigIntegerData(int key, int& found) const;
    void SetStringData(int key, NyxSharedPtr<NyxString> value) { m_data[key] = value; }
    void SetIntegerData(int key, int value) { m_data[key] = NyxString::make(value); }
    void SetBigIntegerData(int key, unsigned long long value) { m_data[key] = NyxString::make(value); }

private:
    std::map<int, NyxSharedPtr<NyxString>> m_data;
};

class KALOConferenceUser : public NyxObject {
public:
    NyxSharedPtr<KALOIdentity> user() const { return m_user; }
    void setUser(NyxSharedPtr<KALOIdentity> const& identity) { m_user = identity; }
    int userType() { return m_userType; }
    void setUserType(int value) { m_userType = value; }
    int userAge() { return m_userAge; }
    void setUserAge(int value) { m_userAge = value; }
    unsigned long long userFlags() { return m_userFlags; }
    void setUserFlags(unsigned long long value) { m_userFlags = value; }
    NyxSharedPtr<NyxString> userLocation() const { return m_userLocation; }
    void setUserLocation(NyxSharedPtr<NyxString> const& text) { m_userLocation = text; }
    unsigned long long userTimeStamp() { return m_userTimeStamp; }
    void setUserTimeStamp(unsigned long long value) { m_userTimeStamp = value; }
    NyxSharedPtr<NyxString> userGender() const { return m_userGender; }
    void setUserGender(NyxSharedPtr<NyxString> const& text) { m_userGender = text; }

private:
    NyxSharedPtr<KALOIdentity> m_user;
    int m_userType = 0;
    int m_userAge = 0;
    unsigned long long m_userFlags = 0;
    NyxSharedPtr<NyxString> m_userLocation;
    unsigned long long m_userTimeStamp = 0;
    NyxSharedPtr<NyxString> m_userGender;
};

class KALOConferenceUserList : public NyxObject {
public:
    int numIdentities() const { return m_count; }
    NyxSharedPtr<KALOConferenceUser> const& getConferenceUser(unsigned int index) const { return m_users[index]; }
    void pushBack(NyxSharedPtr<KALOConferenceUser> const& user)
    {
        m_users.push_back(user);
        ++m_count;
    }

private:
    int m_count = 0;
    std::vector<NyxSharedPtr<KALOConferenceUser>> m_users;
};
