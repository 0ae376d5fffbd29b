#pragma once
// Records of the add-on services: a news alert, a plug-in description with its ordering, and a
// desktop widget with its visitors.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALORecordSupport.h"
#include "kalo/Records/KALOUserInfo.h"
#include "kalo/Util/KALOStringConversions.h"

#include <vector>

class KALONewsAlertData : public NyxObject {
public:
    NyxSharedPtr<NyxString> targetUser() const { return m_targetUser; }
    void setTargetUser(NyxSharedPtr<NyxString> const& text) { m_targetUser = text; }
    NyxSharedPtr<NyxString> sender() const { return m_sender; }
    void setSender(NyxSharedPtr<NyxString> const& text) { m_sender = text; }
    NyxSharedPtr<NyxString> msg() const { return m_msg; }
    void setMsg(NyxSharedPtr<NyxString> const& text) { m_msg = text; }
    NyxSharedPtr<NyxString> alertDocTitle() const { return m_alertDocTitle; }
    void setAlertDocTitle(NyxSharedPtr<NyxString> const& text) { m_alertDocTitle = text; }
    NyxSharedPtr<NyxString> alertType() const { return m_alertType; }
    void setAlertType(NyxSharedPtr<NyxString> const& text) { m_alertType = text; }
    NyxSharedPtr<NyxString> url() const { return m_url; }
    void setURL(NyxSharedPtr<NyxString> const& text) { m_url = text; }
    NyxSharedPtr<NyxString> alertButtonLabel() const { return m_alertButtonLabel; }
    void setAlertButtonLabel(NyxSharedPtr<NyxString> const& text) { m_alertButtonLabel = text; }
    NyxSharedPtr<NyxString> alertButtonLink() const { return m_alertButtonLink; }
    void setAlertButtonLink(NyxSharedPtr<NyxString> const& text) { m_alertButtonLink = text; }
    NyxSharedPtr<NyxString> alertMinDimension() const { return m_alertMinDimension; }
    void setAlertMinDimension(NyxSharedPtr<NyxString> const& text) { m_alertMinDimension = text; }
    NyxSharedPtr<NyxString> adSpaceId() const { return m_adSpaceId; }
    void setAdSpaceId(NyxSharedPtr<NyxString> const& text) { m_adSpaceId = text; }

private:
    NyxSharedPtr<NyxString> m_targetUser;
    NyxSharedPtr<NyxString> m_sender;
    NyxSharedPtr<NyxString> m_msg;
    NyxSharedPtr<NyxString> m_alertDocTitle;
    NyxSharedPtr<NyxString> m_alertType;
    NyxSharedPtr<NyxString> m_url;
    NyxSharedPtr<NyxString> m_alertButtonLabel;
    NyxSharedPtr<NyxString> m_alertButtonLink;
    NyxSharedPtr<NyxString> m_alertMinDimension;
    NyxSharedPtr<NyxString> m_adSpaceId;
};

class KALOPluginInfo : public NyxObject {
public:
    struct less {
        bool operator()(NyxSharedPtr<KALOPluginInfo const> const& left, NyxSharedPtr<KALOPluginInfo const> const& right) const
        {
            if (!right)
                return false;
            return !left || left->compare(right) < 0;
        }
    };

    NyxSharedPtr<NyxString> pluginId() const { return m_pluginId; }
    void setPluginId(NyxSharedPtr<NyxString const> const& text) { m_pluginId = copyOf(text); }
    double version() const { return m_version; }
    void setVersion(double value) { m_version = value; }
    NyxSharedPtr<NyxString> locale() const { return m_locale; }
    void setLocale(NyxSharedPtr<NyxString const> const& text) { m_locale = copyOf(text); }
    int type() const { return m_type; }
    void setType(int value) { m_type = value; }
    // By id, then type, then locale, then version.
    int compare(NyxSharedPtr<KALOPluginInfo const> const& other) const;

private:
    NyxSharedPtr<NyxString> m_pluginId = emptyString();
    double m_version = 0.0;
    NyxSharedPtr<NyxString> m_locale = emptyString();
    int m_type = 4;
};

class KALOOrvaneWidgetVisitor : public NyxObject {
public:
    int id() const { return m_id; }
    void setId(int value) { m_id = value; }
    void setId(NyxSharedPtr<NyxString const> const& text) { m_id = StrToIntegerValue(text); }
    KALO_CloudType cloudId() const { return m_cloudId; }
    void setCloudId(KALO_CloudType value) { m_cloudId = value; }
    void setCloudId(NyxSharedPtr<NyxString const> const& text) { m_cloudId = static_cast<KALO_CloudType>(StrToIntegerValue(text)); }
    NyxSharedPtr<KALOUserStatusInfo> status() const { return m_status; }
    void setStatus(NyxSharedPtr<KALOUserStatusInfo> const& status) { m_status = status; }
    long long loginTime() const { return m_loginTime; }
    void setLoginTime(long long value) { m_loginTime = value; }
    void setLoginTime(NyxSharedPtr<NyxString const> const& text) { m_loginTime = static_cast<long long>(StrTo64BitValue(text)); }
    unsigned long long capabilityMatrix() const { return m_capabilityMatrix; }
    void setCapabilityMatrix(unsigned long long value) { m_capabilityMatrix = value; }
    void setCapabilityMatrix(NyxSharedPtr<NyxString const> const& text) { m_capabilityMatrix = StrTo64BitValue(text); }
    NyxSharedPtr<NyxString> name() const { return m_name; }
    void setName(NyxSharedPtr<NyxString const> const& text) { m_name = copyOf(text); }

private:
    int m_id = -1;
    KALO_CloudType m_cloudId = static_cast<KALO_CloudType>(-1);
    NyxSharedPtr<KALOUserStatusInfo> m_status;
    long long m_loginTime = 0;
    unsigned long long m_capabilityMatrix = 0;
    NyxSharedPtr<NyxString> m_name;
};

class KALOOrvaneWidgetInfo : public NyxObject {
public:
    enum Status : std::int32_t { DefaultStatus = 0 };

    NyxSharedPtr<NyxString> id() const { return m_id; }
    void setId(NyxSharedPtr<NyxString const> const& text) { m_id = copyOf(text); }
    NyxSharedPtr<NyxString> name() const { return m_name; }
    void setName(NyxSharedPtr<NyxString const> const& text) { m_name = copyOf(text); }
    Status status() const { return m_status; }
    void setStatus(Status value) { m_status = value; }
    void setStatus(NyxSharedPtr<NyxString const> const& text) { m_status = static_cast<Status>(StrToIntegerValue(text)); }
    std::vector<NyxSharedPtr<KALOOrvaneWidgetVisitor>> const& visitors() const { return m_visitors; }
    void setVisitors(std::vector<NyxSharedPtr<KALOOrvaneWidgetVisitor>> const& visitors) { m_visitors = visitors; }

private:
    NyxSharedPtr<NyxString> m_id = emptyString();
    NyxSharedPtr<NyxString> m_name = emptyString();
    Status m_status = DefaultStatus;
    std::vector<NyxSharedPtr<KALOOrvaneWidgetVisitor>> m_visitors;
};
