#include "kalo/Records/KALOUserLogin2Info.h"

namespace {

NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString> const& text)
{
    return NyxString::make(NyxSharedPtr<NyxString const>(text));
}

} // namespace

KALOUserLogin2Info::KALOUserLogin2Info()
    : m_orvCookie(new NyxString()), m_tCookie(new NyxString()), m_countryCode(new NyxString()),
      m_cobrandCode(new NyxString()), m_cpuInfo(new NyxString())
{
}

NyxSharedPtr<NyxString> KALOUserLogin2Info::orvCookie() const { return copyOf(m_orvCookie); }
void KALOUserLogin2Info::setOrvCookie(NyxSharedPtr<NyxString const> const& value) { m_orvCookie = NyxString::make(value); }
NyxSharedPtr<NyxString> KALOUserLogin2Info::tCookie() const { return copyOf(m_tCookie); }
void KALOUserLogin2Info::setTCookie(NyxSharedPtr<NyxString const> const& value) { m_tCookie = NyxString::make(value); }
NyxSharedPtr<NyxString> KALOUserLogin2Info::countryCode() const { return copyOf(m_countryCode); }
void KALOUserLogin2Info::setCountryCode(NyxSharedPtr<NyxString const> const& value) { m_countryCode = NyxString::make(value); }
NyxSharedPtr<NyxString> KALOUserLogin2Info::cobrandCode() const { return copyOf(m_cobrandCode); }
void KALOUserLogin2Info::setCobrandCode(NyxSharedPtr<NyxString const> const& value) { m_cobrandCode = NyxString::make(value); }
NyxSharedPtr<NyxString> KALOUserLogin2Info::cpuInfo() const { return copyOf(m_cpuInfo); }
void KALOUserLogin2Info::setCPUInfo(NyxSharedPtr<NyxString const> const& value) { m_cpuInfo = NyxString::make(value); }
