#include "kalo/Records/KALOPreloginData.h"

KALOPreloginData::KALOPreloginData() : m_iconChecksum(new KALOBuffer(static_cast<unsigned char const*>(nullptr), 0)) {}

void KALOPreloginData::setHasMail(NyxSharedPtr<NyxString> const& text)
{
    m_hasMail = text && text->compare(NyxString("TRUE"), 1) == 0 ? 1 : 0;
}
