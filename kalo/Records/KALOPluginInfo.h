#pragma once
// One client plug-in as the plug-in messages describe it: id, type, version and locale.

#include "kalo/Records/KALORecordSupport.h"

#include "kalo/Records/KALOIdentity.h"

class KALOPluginInfo : public NyxObject {
public:
    NyxSharedPtr<NyxString> pluginId() const { return m_pluginId; }
    void setPluginId(NyxSharedPtr<NyxString const> const& id) { m_pluginId = copyOf(id); }
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    double version() const { return m_version; }
    void setVersion(double version) { m_version = version; }
    NyxSharedPtr<NyxString> locale() const { return m_locale; }
    void setLocale(NyxSharedPtr<NyxString const> const& locale) { m_locale = copyOf(locale); }

private:
    NyxSharedPtr<NyxString> m_pluginId = emptyString();
    int m_type = 4;
    double m_version = 0;
    NyxSharedPtr<NyxString> m_locale = emptyString();
};
