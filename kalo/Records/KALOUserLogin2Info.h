#pragma once
// The client facts that the second-stage login sends: cookies, country and cobrand codes, CPU
// information and the client version.

#include "kalo/Records/KALOVersionInfo.h"

class KALOUserLogin2Info : public NyxObject {
public:
    KALOUserLogin2Info();

    // Every string getter returns a copy and every string setter stores one.
    NyxSharedPtr<NyxString> orvCookie() const;
    void setOrvCookie(NyxSharedPtr<NyxString const> const& value);
    NyxSharedPtr<NyxString> tCookie() const;
    void setTCookie(NyxSharedPtr<NyxString const> const& value);
    NyxSharedPtr<NyxString> countryCode() const;
    void setCountryCode(NyxSharedPtr<NyxString const> const& value);
    NyxSharedPtr<NyxString> cobrandCode() const;
    void setCobrandCode(NyxSharedPtr<NyxString const> const& value);
    NyxSharedPtr<NyxString> cpuInfo() const;
    void setCPUInfo(NyxSharedPtr<NyxString const> const& value);

    // The held version record (shared), empty when there is none.
    NyxSharedPtr<KALOVersionInfo const> versionInfo() const { return m_versionInfo; }
    void setVersionInfo(NyxSharedPtr<KALOVersionInfo const> const& value) { m_versionInfo = value; }

private:
    NyxSharedPtr<NyxString> m_orvCookie;
    NyxSharedPtr<NyxString> m_tCookie;
    NyxSharedPtr<NyxString> m_countryCode;
    NyxSharedPtr<NyxString> m_cobrandCode;
    NyxSharedPtr<NyxString> m_cpuInfo;
    NyxSharedPtr<KALOVersionInfo const> m_versionInfo;
};
