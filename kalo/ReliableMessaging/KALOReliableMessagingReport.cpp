#include "kalo/ReliableMessaging/KALOReliableMessagingReport.h"

void KALOSentRMsgStat::fillRMTimeCounters()
{
    for (int bucket = 1; bucket <= 9; ++bucket)
        timeCounters.insert({bucket, 0});
}

void KALORcvdAckStat::fillAckHandle()
{
    handles.insert({1, 0});
    handles.insert({2, 0});
}

unsigned int KALORcvdAckStat::countOf(KALORcvdAckHandle handle) const
{
    auto const found = handles.find(handle);
    return found == handles.end() ? 0 : found->second;
}

void KALORcvdAckStat::raise(KALORcvdAckHandle handle)
{
    auto const found = handles.find(handle);
    if (found != handles.end())
        ++found->second;
}

void KALOBadAckTable::seed()
{
    m_entries.clear();
    for (KALORMNotifier routeKind : {0, 1})
        for (int resendKind : {0, 1})
            m_entries.insert({routeKind, KALOBadAckMessage{resendKind}});
}

KALOBadAckMessage& KALOBadAckTable::at(KALORMNotifier routeKind, int resendKind)
{
    auto [begin, end] = m_entries.equal_range(routeKind);
    for (auto it = begin; it != end; ++it)
        if (it->second.resendKind == resendKind)
            return it->second;
    return m_entries.insert({routeKind, KALOBadAckMessage{resendKind}})->second;
}

bool KALOFindUserInfo::operator()(NyxSharedPtr<KALOUserInfo> const& candidate) const
{
    if (!candidate)
        return false;
    NyxSharedPtr<KALOIdentity> const wanted = m_record ? m_record->identity() : m_identity;
    return wanted && candidate->identity() && wanted->compare(candidate->identity()) == 0;
}
