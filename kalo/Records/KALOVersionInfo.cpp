#include "kalo/Records/KALOVersionInfo.h"

#include <cstdio>

KALOVersionInfo::KALOVersionInfo() : m_prefix(NyxString::make("prl")) {}

NyxSharedPtr<NyxString> KALOVersionInfo::prefix() const
{
    return NyxString::make(NyxSharedPtr<NyxString const>(m_prefix));
}

void KALOVersionInfo::setPrefix(NyxSharedPtr<NyxString const> const& prefix)
{
    m_prefix = NyxString::make(prefix);
}

NyxSharedPtr<NyxString> KALOVersionInfo::getAsString(int withPrefix) const
{
    char text[50]; // 49 characters and the terminator: snprintf cuts longer texts
    if (withPrefix) {
        NyxSharedPtr<NyxBuffer<char> const> ascii = m_prefix->toAscii();
        std::snprintf(text, sizeof text, "%s%u.%u.%u.%u", ascii.get() && ascii->data() ? ascii->data() : "",
                      unsigned(m_majorRev), unsigned(m_minorRev), unsigned(m_nonReleaseRev), unsigned(m_buildNumber));
    } else {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(m_majorRev), unsigned(m_minorRev),
                      unsigned(m_nonReleaseRev), unsigned(m_buildNumber));
    }
    return NyxString::make(text);
}

void KALOVersionInfo::setFromString(NyxSharedPtr<NyxString const> const&) {}
