#include "kalo/Records/KALOConferenceData.h"

void KALOConferenceData::addInvited(NyxSharedPtr<NyxString> const& names)
{
    for (auto const& name : splitAtCommas(names))
        m_invited.insert(KALOIdentity::make(NyxSharedPtr<NyxString const>(name)));
}

NyxSharedPtr<NyxString> KALOConferenceDataList::stringDataIndex(int position, int& key) const
{
    if (position < 0 || position >= numberData()) {
        key = -1;
        return {};
    }
    auto entry = std::next(m_data.begin(), position);
    key = entry->first;
    return entry->second;
}

NyxSharedPtr<NyxString> KALOConferenceDataList::stringData(int key, int& found) const
{
    auto const entry = m_data.find(key);
    found = entry != m_data.end();
    return found ? entry->second : NyxSharedPtr<NyxString>();
}

int KALOConferenceDataList::integerData(int key, int& found) const
{
    return StrToIntegerValue(stringData(key, found));
}

unsigned long long KALOConferenceDataList::bigIntegerData(int key, int& found) const
{
    return StrTo64BitValue(stringData(key, found));
}
