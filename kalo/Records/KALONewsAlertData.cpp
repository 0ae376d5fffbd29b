#include "kalo/Records/KALONewsAlertData.h"

int KALOPluginInfo::compare(NyxSharedPtr<KALOPluginInfo const> const& other) const
{
    if (int const byId = m_pluginId->compare(*other->m_pluginId, 1))
        return byId;
    if (int const byType = m_type - other->m_type)
        return byType;
    if (int const byLocale = m_locale->compare(*other->m_locale, 1))
        return byLocale;
    if (m_version == other->m_version)
        return 0;
    return m_version < other->m_version ? -1 : 1;
}
