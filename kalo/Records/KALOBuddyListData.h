#pragma once
// Buddy groups, one buddy move between groups, and the whole buddy list as it arrives at login.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALORecordSupport.h"
#include "kalo/Util/KALOStringConversions.h"

#include <vector>

class KALOMoveInfo : public NyxObject {
public:
    NyxSharedPtr<KALOIdentity> identity() const { return m_identity; }
    void setIdentity(NyxSharedPtr<KALOIdentity> const& identity) { m_identity = identity; }
    NyxSharedPtr<NyxString> sourceGroup() const { return m_sourceGroup; }
    void setSourceGroup(NyxSharedPtr<NyxString> const& group) { m_sourceGroup = group; }
    NyxSharedPtr<NyxString> targetGroup() const { return m_targetGroup; }
    void setTargetGroup(NyxSharedPtr<NyxString> const& group) { m_targetGroup = group; }
    // -1 until the server has answered.
    int errorCode() const { return m_errorCode; }
    void setErrorCode(int code) { m_errorCode = code; }
    void setErrorCode(NyxSharedPtr<NyxString const> const& text) { m_errorCode = StrToIntegerValue(text); }

private:
    NyxSharedPtr<KALOIdentity> m_identity{new KALOIdentity};
    NyxSharedPtr<NyxString> m_sourceGroup = emptyString();
    NyxSharedPtr<NyxString> m_targetGroup = emptyString();
    int m_errorCode = -1;
};

class KALOGroupItem : public NyxObject {
public:
    NyxSharedPtr<NyxString> displayName() const { return m_displayName; }
    void setDisplayName(NyxSharedPtr<NyxString> const& name) { m_displayName = name; }
    NyxSharedPtr<KALOIdentityList>& users() { return m_users; }
    NyxSharedPtr<KALOIdentityList> const& users() const { return m_users; }

private:
    NyxSharedPtr<NyxString> m_displayName = emptyString();
    NyxSharedPtr<KALOIdentityList> m_users{new KALOIdentityList};
};

class KALOGroupItemList : public NyxObject {
public:
    int numItems() const { return m_count; }
    NyxSharedPtr<KALOGroupItem> const& getItem(unsigned int index) const { return m_items[index]; }
    void pushBack(NyxSharedPtr<KALOGroupItem> const& item)
    {
        m_items.push_back(item);
        ++m_count;
    }
    // Appends the groups of lines "name:member,member\n" (the last line needs no line feed); a
    // line with an empty name or member list makes no group. The count becomes the number of
    // groups this call made.
    int loadFromStringList(NyxSharedPtr<NyxString> const& text);

private:
    int m_count = 0;
    std::vector<NyxSharedPtr<KALOGroupItem>> m_items;
};

class KALOBuddyListData : public NyxObject {
public:
    NyxSharedPtr<KALOGroupItemList>& buddyList() { return m_buddyList; }
    NyxSharedPtr<KALOGroupItemList> const& buddyList() const { return m_buddyList; }
    NyxSharedPtr<KALOIdentityList>& ignoreList() { return m_ignoreList; }
    NyxSharedPtr<KALOIdentityList> const& ignoreList() const { return m_ignoreList; }
    NyxSharedPtr<KALOIdentityList>& invisibleToList() { return m_invisibleToList; }
    NyxSharedPtr<KALOIdentityList> const& invisibleToList() const { return m_invisibleToList; }
    NyxSharedPtr<KALOIdentityList>& visibleToList() { return m_visibleToList; }
    NyxSharedPtr<KALOIdentityList> const& visibleToList() const { return m_visibleToList; }
    NyxSharedPtr<KALOIdentityList>& unauthList() { return m_unauthList; }
    NyxSharedPtr<KALOIdentityList> const& unauthList() const { return m_unauthList; }

private:
    NyxSharedPtr<KALOGroupItemList> m_buddyList{new KALOGroupItemList};
    NyxSharedPtr<KALOIdentityList> m_ignoreList{new KALOIdentityList};
    NyxSharedPtr<KALOIdentityList> m_invisibleToList{new KALOIdentityList};
    NyxSharedPtr<KALOIdentityList> m_visibleToList{new KALOIdentityList};
    NyxSharedPtr<KALOIdentityList> m_unauthList{new KALOIdentityList};
};
